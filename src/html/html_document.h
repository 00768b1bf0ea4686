#pragma once
// A parsed HTML document: the HTML5 parser (gumbo) builds it the way browsers do, whatever the
// input, and it can then be queried, edited and written out again.
//
// Mail is hostile input, and the HTML5 tree-building rules have inputs whose cost grows with the
// square of their size (deep nesting, formatting elements reopened over and over, thousands of
// attributes on one tag). parse() refuses such input with HtmlParseError before or while
// parsing, so no input can make it run for long or take much memory.

#include "html/html_node.h"

#include <QString>
#include <QStringView>

#include <deque>
#include <memory>
#include <stdexcept>
#include <vector>

namespace pelnor {

class HtmlParseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct HtmlParseLimits
{
    int maxNestingDepth = 512;        // open elements, as the start and end tags nest
    int maxAttributesPerTag = 256;
    double memoryPerInputByte = 64;   // parser memory allowed per byte of input...
    qint64 memoryBase = 32 << 20;     // ...plus this much
    double millisecondsPerMegabyte = 1000;  // last resort against inputs the checks above miss...
    qint64 millisecondsBase = 1000;         // ...plus this much
};

class HtmlDocument
{
public:
    HtmlDocument();
    ~HtmlDocument();
    HtmlDocument(const HtmlDocument &) = delete;
    HtmlDocument &operator=(const HtmlDocument &) = delete;

    // Parses a complete document (html, head and body are always present afterwards).
    // Throws HtmlParseError when the input goes beyond the limits.
    static std::unique_ptr<HtmlDocument> parse(QStringView html, const HtmlParseLimits &limits = {});

    HtmlNode *root() const { return m_root; }   // the document node
    HtmlNode *documentElement() const;          // html
    HtmlNode *head() const;
    HtmlNode *body() const;

    // New nodes, not yet in the tree.
    HtmlNode *createElement(const QString &tagName,
                            HtmlNode::Namespace ns = HtmlNode::Namespace::Html);
    HtmlNode *createText(const QString &text);
    HtmlNode *createComment(const QString &text);
    HtmlNode *createDoctype(const QString &name);

    std::vector<HtmlNode *> querySelectorAll(const HtmlSelector &selector) const;
    HtmlNode *querySelector(const HtmlSelector &selector) const;

    // The whole document as HTML.
    QString toHtml() const;

private:
    HtmlNode *make(HtmlNode::Type type, QString name, HtmlNode::Namespace ns);

    std::deque<HtmlNode> m_nodes;
    HtmlNode *m_root = nullptr;
};

} // namespace pelnor
