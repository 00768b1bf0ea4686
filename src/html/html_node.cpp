/*
 * Keeps the tree of a document as parent, first and last child links plus a doubly linked sibling
 * list, and edits it only by relinking nodes. Every insertion goes through insertBefore, which
 * first detaches the node from wherever it is. Walks and queries follow nextInOrder, a loop that
 * climbs parent links instead of recursing. Attribute names are compared without regard to case.
 */
#include "html/html_node.h"

#include "html/html_document.h"
#include "html/html_selector.h"

#include <cassert>

namespace pelnor {

HtmlNode::HtmlNode(Key, HtmlDocument *document, Type type, QString name, Namespace ns)
    : m_document(document), m_type(type), m_namespace(ns), m_name(std::move(name))
{
}

bool HtmlNode::hasTag(QStringView lowerName) const
{
    // An exact compare, so the name given must already be lower case.
    return m_type == Type::Element && m_namespace == Namespace::Html && m_name == lowerName;
}

void HtmlNode::setTagName(const QString &name)
{
    m_name = m_namespace == Namespace::Html ? name.toLower() : name;
}

namespace {

bool sameName(const QString &stored, QStringView name)
{
    // The length check rules out names that differ in length before the case-insensitive compare.
    return stored.size() == name.size() && stored.compare(name, Qt::CaseInsensitive) == 0;
}

} // namespace

bool HtmlNode::hasAttribute(QStringView name) const
{
    for (const auto &a : m_attributes) {
        if (sameName(a.name, name))
            return true;
    }
    return false;
}

std::optional<QString> HtmlNode::attribute(QStringView name) const
{
    for (const auto &a : m_attributes) {
        if (sameName(a.name, name))
            return a.value;
    }
    return std::nullopt;
}

void HtmlNode::setAttribute(const QString &name, const QString &value)
{
    for (auto &a : m_attributes) {
        if (sameName(a.name, name)) {
            a.value = value;
            return;
        }
    }
    // A new name is stored lower-cased; when a name already matches, its stored spelling is kept
    // and only the first match changes.
    m_attributes.push_back({name.toLower(), value});
}

bool HtmlNode::removeAttribute(QStringView name)
{
    // Removes every attribute with that name, not just the first.
    return removeAttributesIf([&](const HtmlAttribute &a) { return sameName(a.name, name); }) > 0;
}

HtmlNode *HtmlNode::parentElement() const
{
    return m_parent && m_parent->isElement() ? m_parent : nullptr;
}

std::vector<HtmlNode *> HtmlNode::childNodes() const
{
    std::vector<HtmlNode *> result;
    for (HtmlNode *c = m_firstChild; c; c = c->m_next)
        result.push_back(c);
    return result;
}

std::vector<HtmlNode *> HtmlNode::childElements() const
{
    std::vector<HtmlNode *> result;
    for (HtmlNode *c = m_firstChild; c; c = c->m_next) {
        if (c->isElement())
            result.push_back(c);
    }
    return result;
}

bool HtmlNode::contains(const HtmlNode *node) const
{
    // Climbs from `node` to the root; a node counts as containing itself.
    for (; node; node = node->m_parent) {
        if (node == this)
            return true;
    }
    return false;
}

void HtmlNode::detach()
{
    // A node that is not in the tree is left as it is.
    if (!m_parent)
        return;
    if (m_previous)
        m_previous->m_next = m_next;
    else
        m_parent->m_firstChild = m_next;
    if (m_next)
        m_next->m_previous = m_previous;
    else
        m_parent->m_lastChild = m_previous;
    // The detached node keeps its own children; only its links to the outside are cleared.
    m_parent = m_previous = m_next = nullptr;
}

void HtmlNode::appendChild(HtmlNode *child)
{
    insertBefore(child, nullptr);
}

void HtmlNode::insertBefore(HtmlNode *child, HtmlNode *reference)
{
    assert(child && child->m_document == m_document);
    // Stops a node from being inserted under itself or one of its descendants, which would make a
    // cycle.
    assert(!child->contains(this));
    assert(!reference || reference->m_parent == this);
    // Inserting a node before itself leaves everything as it is; detaching it first would leave
    // `reference` unlinked.
    if (child == reference)
        return;
    child->detach();
    child->m_parent = this;
    if (!reference) {
        child->m_previous = m_lastChild;
        if (m_lastChild)
            m_lastChild->m_next = child;
        else
            m_firstChild = child;
        m_lastChild = child;
        return;
    }
    child->m_next = reference;
    child->m_previous = reference->m_previous;
    if (reference->m_previous)
        reference->m_previous->m_next = child;
    else
        m_firstChild = child;
    reference->m_previous = child;
}

void HtmlNode::remove()
{
    detach();
}

void HtmlNode::moveChildrenTo(HtmlNode *target)
{
    assert(target && target != this);
    // appendChild takes each first child out of this node, so the loop ends once all have moved. A
    // target equal to this node would keep moving the same first child.
    while (m_firstChild)
        target->appendChild(m_firstChild);
}

void HtmlNode::unwrap()
{
    if (!m_parent)
        return;
    // Each child in turn goes in just before this node, so the children keep their order in the
    // parent.
    while (m_firstChild)
        m_parent->insertBefore(m_firstChild, this);
    detach();
}

HtmlNode *HtmlNode::nextInOrder(const HtmlNode *scope) const
{
    // Preorder: the first child comes first, then the next node outside this one.
    if (m_firstChild)
        return m_firstChild;
    return nextSkippingChildren(scope);
}

HtmlNode *HtmlNode::nextSkippingChildren(const HtmlNode *scope) const
{
    // Climbs until a node has a next sibling, stopping at `scope`. For the last child of the last
    // child of `scope`, the result is null rather than a sibling of `scope`.
    for (const HtmlNode *n = this; n && n != scope; n = n->m_parent) {
        if (n->m_next)
            return n->m_next;
    }
    return nullptr;
}

QString HtmlNode::textContent() const
{
    // Other nodes join the data of all text nodes below them in document order, leaving comments
    // out.
    if (m_type == Type::Text || m_type == Type::Comment)
        return m_data;
    QString text;
    for (HtmlNode *n = m_firstChild; n; n = n->nextInOrder(this)) {
        if (n->m_type == Type::Text)
            text += n->m_data;
    }
    return text;
}

bool HtmlNode::matches(const HtmlSelector &selector) const
{
    return selector.matches(*this);
}

std::vector<HtmlNode *> HtmlNode::querySelectorAll(const HtmlSelector &selector) const
{
    std::vector<HtmlNode *> result;
    // Only descendants are tested; the node itself never appears in the result.
    for (HtmlNode *n = m_firstChild; n; n = n->nextInOrder(this)) {
        if (n->isElement() && selector.matches(*n))
            result.push_back(n);
    }
    return result;
}

HtmlNode *HtmlNode::querySelector(const HtmlSelector &selector) const
{
    for (HtmlNode *n = m_firstChild; n; n = n->nextInOrder(this)) {
        if (n->isElement() && selector.matches(*n))
            return n;
    }
    return nullptr;
}

} // namespace pelnor
