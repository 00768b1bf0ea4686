#pragma once
// One node of a parsed HTML document: the document itself, a doctype, an element, a text or a
// comment. Nodes belong to their HtmlDocument, which creates them and frees them all at once;
// taking a node out of the tree (remove) leaves it owned by the document, so pointers to it stay
// valid and it can be inserted again. Every walk over the tree is iterative, so the depth of a
// document never touches the call stack.

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace pelnor {

class HtmlDocument;
class HtmlSelector;

struct HtmlAttribute
{
    QString name;   // lower case; foreign attributes carry their prefix ("xlink:href")
    QString value;  // entities decoded

    friend bool operator==(const HtmlAttribute &, const HtmlAttribute &) = default;
};

class HtmlNode
{
public:
    enum class Type { Document, Doctype, Element, Text, Comment };
    enum class Namespace { Html, Svg, MathMl };

    // Only HtmlDocument makes nodes.
    class Key
    {
        friend class HtmlDocument;
        Key() = default;
    };
    HtmlNode(Key, HtmlDocument *document, Type type, QString name, Namespace ns);
    HtmlNode(const HtmlNode &) = delete;
    HtmlNode &operator=(const HtmlNode &) = delete;

    Type type() const { return m_type; }
    bool isElement() const { return m_type == Type::Element; }
    bool isText() const { return m_type == Type::Text; }
    HtmlDocument &document() const { return *m_document; }

    // Elements. HTML tag names are lower case; SVG names keep their case ("foreignObject").
    const QString &tagName() const { return m_name; }
    Namespace elementNamespace() const { return m_namespace; }
    // True for an HTML element whose tag name is `lowerName`.
    bool hasTag(QStringView lowerName) const;
    // Renames an element (an HTML element: the name is lower-cased).
    void setTagName(const QString &name);

    const std::vector<HtmlAttribute> &attributes() const { return m_attributes; }
    bool hasAttribute(QStringView name) const;
    // The value of the attribute `name` (compared without case), or nothing when absent.
    std::optional<QString> attribute(QStringView name) const;
    // Replaces the value in place, or appends the attribute.
    void setAttribute(const QString &name, const QString &value);
    bool removeAttribute(QStringView name);
    // Removes every attribute for which `drop(attribute)` is true; returns how many went.
    template<typename Predicate>
    int removeAttributesIf(Predicate drop)
    {
        const auto before = m_attributes.size();
        std::erase_if(m_attributes, drop);
        return int(before - m_attributes.size());
    }

    // Text and comment data, and the name of a doctype.
    const QString &data() const { return m_data; }
    void setData(const QString &data) { m_data = data; }

    // Tree.
    HtmlNode *parent() const { return m_parent; }
    HtmlNode *parentElement() const;
    HtmlNode *firstChild() const { return m_firstChild; }
    HtmlNode *lastChild() const { return m_lastChild; }
    HtmlNode *previousSibling() const { return m_previous; }
    HtmlNode *nextSibling() const { return m_next; }
    std::vector<HtmlNode *> childNodes() const;
    std::vector<HtmlNode *> childElements() const;
    bool hasChildNodes() const { return m_firstChild != nullptr; }
    // True when this node is `node` or one of its ancestors.
    bool contains(const HtmlNode *node) const;

    // Moves `child` (from wherever it is) to the end of this node's children.
    void appendChild(HtmlNode *child);
    // Moves `child` before `reference`, a child of this node (at the end when null).
    void insertBefore(HtmlNode *child, HtmlNode *reference);
    // Takes this node (with its subtree) out of the tree.
    void remove();
    // Moves all children, in order, to the end of `target`'s children.
    void moveChildrenTo(HtmlNode *target);
    // Replaces this node by its children.
    void unwrap();

    // Document order within the subtree of `scope` (the whole tree when null): the next node
    // after this one, and the next one that is not inside this one.
    HtmlNode *nextInOrder(const HtmlNode *scope = nullptr) const;
    HtmlNode *nextSkippingChildren(const HtmlNode *scope = nullptr) const;

    // All text below this node (the data of a text node).
    QString textContent() const;

    // Selector queries over the descendants, in document order.
    bool matches(const HtmlSelector &selector) const;
    std::vector<HtmlNode *> querySelectorAll(const HtmlSelector &selector) const;
    HtmlNode *querySelector(const HtmlSelector &selector) const;

    // HTML of this node with its subtree, and of its children only.
    QString outerHtml() const;
    QString innerHtml() const;
    // The start tag of this element alone.
    QString startTagHtml() const;

private:
    void detach();

    HtmlDocument *m_document;
    Type m_type;
    Namespace m_namespace;
    QString m_name;
    QString m_data;
    std::vector<HtmlAttribute> m_attributes;
    HtmlNode *m_parent = nullptr;
    HtmlNode *m_firstChild = nullptr;
    HtmlNode *m_lastChild = nullptr;
    HtmlNode *m_previous = nullptr;
    HtmlNode *m_next = nullptr;

    friend class HtmlDocument;
};

} // namespace pelnor
