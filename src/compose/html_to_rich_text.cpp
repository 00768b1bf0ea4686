/*
 * Walks the parsed body once, without recursion, keeping a stack of frames in which each element
 * inherits its parent's text and line styles and adds its own. Text nodes become text ops with
 * collapsed white space, pictures become embeds, and each finished line becomes a "\n" op carrying
 * the line attributes of the innermost open frame. Block elements close the line before them and
 * their own line when they are left. At the end, neighbouring texts with equal attributes are
 * merged into single inserts.
 */
#include "compose/html_to_rich_text.h"

#include "html/html_document.h"
#include "html/html_node.h"
#include "html/inline_style.h"


#include <vector>

namespace pelnor {

namespace {

// Only elements in the HTML namespace match, so an SVG "a" or "title" never counts as the HTML
// one.
bool isOneOf(const HtmlNode &element, std::initializer_list<const char *> tags)
{
    if (element.elementNamespace() != HtmlNode::Namespace::Html)
        return false;
    for (const char *tag : tags) {
        if (element.tagName() == QLatin1String(tag))
            return true;
    }
    return false;
}

// A skipped element loses its whole subtree, because enter() then returns false and its children
// are never visited.
bool isSkipped(const HtmlNode &element)
{
    if (element.elementNamespace() != HtmlNode::Namespace::Html)
        return true; // svg and math draw rather than say
    if (isOneOf(element, {"head", "script", "style", "template", "title", "noscript", "iframe",
                          "object", "embed", "select", "textarea", "button", "input", "map"}))
        return true;
    // The attribute counts by presence alone, whatever its value.
    if (element.hasAttribute(u"hidden"))
        return true;
    // Only "none" hides, compared after trimming and ignoring case; any other display value leaves
    // the element shown.
    const std::optional<QString> display = InlineStyle::of(element).value(u"display");
    return display && display->trimmed().compare(QLatin1String("none"), Qt::CaseInsensitive) == 0;
}

// Table cells are not blocks: enter() separates them with a space, so a row reads as one line.
bool isBlock(const HtmlNode &element)
{
    return isOneOf(element, {"address", "article", "aside", "blockquote", "center", "dd",
                             "details", "dialog", "div", "dl", "dt", "fieldset", "figcaption",
                             "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6",
                             "header", "hr", "li", "main", "menu", "nav", "ol", "p", "pre",
                             "section", "summary", "table", "caption", "thead", "tbody",
                             "tfoot", "tr", "ul", "body"});
}

// "h3" gives 3; "hr" and "h7" give 0 because their second character is not a digit from 1 to 6.
int headingLevel(const HtmlNode &element)
{
    if (element.elementNamespace() != HtmlNode::Namespace::Html || element.tagName().size() != 2
        || element.tagName()[0] != QLatin1Char('h'))
        return 0;
    const int digit = element.tagName()[1].unicode() - '0';
    return digit >= 1 && digit <= 6 ? digit : 0;
}

// Inline CSS wins over the align attribute, which wins over a center tag. When CSS gives an
// unknown value such as "start", the result is none even if the attribute is valid, since the
// attribute is only read when CSS is silent.
std::optional<QString> alignmentOf(const HtmlNode &element)
{
    std::optional<QString> align = InlineStyle::of(element).value(u"text-align");
    if (!align)
        align = element.attribute(u"align");
    if (!align && element.hasTag(u"center"))
        align = QStringLiteral("center");
    if (!align)
        return std::nullopt;
    const QString value = align->trimmed().toLower();
    if (value == QLatin1String("left") || value == QLatin1String("right")
        || value == QLatin1String("center") || value == QLatin1String("justify"))
        return value;
    return std::nullopt;
}

// "700" and "bolder" give true, "500" and "normal" false; the caller assigns the result, so a
// false here also clears inherited bold.
bool isBoldWeight(const QString &weight)
{
    const QString value = weight.trimmed().toLower();
    if (value == QLatin1String("bold") || value == QLatin1String("bolder"))
        return true;
    bool number = false;
    const int n = value.toInt(&number);
    return number && n >= 600;
}

// Only ASCII white space collapses; a no-break space stays as an ordinary character.
bool isAsciiSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')
           || c == QLatin1Char('\r') || c == QLatin1Char('\f');
}

// Only flags that are set are written, so two equal styles give equal JSON, which compact() needs
// to merge neighbouring texts.
struct TextStyle {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool code = false;
    std::optional<QString> color;
    std::optional<QString> link;

    Json toJson() const
    {
        Json json = Json::object();
        if (bold)
            json["bold"] = true;
        if (italic)
            json["italic"] = true;
        if (underline)
            json["underline"] = true;
        if (strike)
            json["strike"] = true;
        if (code)
            json["code"] = true;
        if (color)
            json["color"] = toStd(*color);
        if (link)
            json["link"] = toStd(*link);
        return json;
    }
};

// A header of 0 means none; only non-zero levels are written.
struct LineStyle {
    int header = 0;
    std::optional<QString> list; // "ordered" or "bullet"
    bool codeBlock = false;
    bool blockquote = false;
    std::optional<QString> align;

    Json toJson() const
    {
        Json json = Json::object();
        if (header)
            json["header"] = header;
        if (list)
            json["list"] = toStd(*list);
        if (codeBlock)
            json["code-block"] = true;
        if (blockquote)
            json["blockquote"] = true;
        if (align)
            json["align"] = toStd(*align);
        return json;
    }
};

// linesAtStart is the number of lines closed when the element was entered; leave() compares it to
// tell whether the element produced any line.
struct Frame {
    const HtmlNode *element = nullptr;
    TextStyle text;
    LineStyle line;
    bool block = false;
    qsizetype linesAtStart = 0;
};

// m_lineStart is the index in m_ops where the open line begins, so hasContent() is true once
// anything was added since the last closeLine(); m_lines counts closed lines.
class Converter
{
public:
    // The body's own frame stays at the bottom of the stack and is never left, so any line still
    // open at the end gets the body's line attributes.
    RichTextDocument run(const HtmlNode *body)
    {
        Frame root;
        root.element = body;
        m_frames.push_back(root);

        const HtmlNode *node = body->firstChild();
        while (node) {
            const bool descend = enter(*node);
            // An element whose children are walked is left only when the walk climbs back out of
            // it, keeping enter() and leave() paired.
            if (descend && node->firstChild()) {
                node = node->firstChild();
                continue;
            }
            // An entered element with no children is left at once, since the walk will not come
            // back up through it.
            if (descend)
                leave(*node);
            // Climbs while the current node is the last child, leaving each ancestor on the way;
            // those ancestors were all descended into, so each has a frame on the stack.
            while (node != body && !node->nextSibling()) {
                node = node->parent();
                if (node != body)
                    leave(*node);
            }
            node = node == body ? nullptr : node->nextSibling();
        }
        // Only an open line is closed, so a body whose last block already ended its line gets no
        // extra empty line.
        if (hasContent())
            closeLine();
        return compact();
    }

private:
    // Returns whether the node's children are walked (and leave() is called for it).
    bool enter(const HtmlNode &node)
    {
        // The reference is used before anything is pushed, and the child frame is copied from it
        // before push_back, which may reallocate the vector.
        const Frame &parent = m_frames.back();
        if (node.isText()) {
            addText(node.data(), parent);
            return false;
        }
        if (!node.isElement() || isSkipped(node))
            return false;

        // A br closes the line even when it is empty, so "<br><br>" after text leaves one blank
        // line.
        if (node.hasTag(u"br")) {
            closeLine();
            return false;
        }
        // A missing or blank src adds nothing; m_lastIsSpace becomes false so a blank after the
        // picture is kept.
        if (node.hasTag(u"img")) {
            const std::optional<QString> source = node.attribute(u"src");
            if (source && !source->trimmed().isEmpty()) {
                m_ops.append(RichTextOp::ofEmbed(Json{{"image", toStd(source->trimmed())}}));
                m_lastIsSpace = false;
            }
            return false;
        }

        // The child frame starts as a copy of its parent's, so styles are inherited and only added
        // or overridden below.
        Frame frame = parent;
        frame.element = &node;
        frame.block = isBlock(node);
        applyTextStyle(node, frame);
        applyLineStyle(node, frame);

        // closeLine() runs before the new frame is pushed, so that line carries the parent's line
        // attributes, not the block's.
        if (frame.block && hasContent())
            closeLine(); // the text before the block is a line of the outer context
        // Separates cells: "<tr><td>a</td><td>b</td></tr>" becomes "a b" on one line, with no
        // space before the first cell because the line is still empty.
        if (isOneOf(node, {"td", "th"}) && hasContent() && !m_lastIsSpace)
            addSpace(frame);
        // Taken after the preceding line was closed, so that line does not count as the block's
        // own.
        frame.linesAtStart = m_lines;
        m_frames.push_back(frame);
        return true;
    }

    void leave(const HtmlNode &)
    {
        // The frame being left is still on top, so the "\n" written by closeLine() carries this
        // block's own line attributes.
        const Frame &frame = m_frames.back();
        if (frame.block) {
            // An empty heading or list item is still a line, as browsers show it.
            const bool alwaysLine = frame.element
                                    && (headingLevel(*frame.element) || frame.element->hasTag(u"li"));
            // The line-count check stops an item that already closed lines, such as one holding a
            // nested list, from adding an empty one.
            if (hasContent() || (alwaysLine && m_lines == frame.linesAtStart))
                closeLine();
        }
        m_frames.pop_back();
    }

    // Tags are applied first and inline CSS after, so "<b style=\"font-weight:normal\">" ends up
    // not bold.
    static void applyTextStyle(const HtmlNode &element, Frame &frame)
    {
        TextStyle &style = frame.text;
        if (isOneOf(element, {"b", "strong"}))
            style.bold = true;
        if (isOneOf(element, {"i", "em", "cite", "dfn", "var"}))
            style.italic = true;
        if (isOneOf(element, {"u", "ins"}))
            style.underline = true;
        if (isOneOf(element, {"s", "strike", "del"}))
            style.strike = true;
        // Inside a pre the whole line is a code block, so inline code is not marked again.
        if (isOneOf(element, {"code", "tt", "kbd", "samp"}) && !frame.line.codeBlock)
            style.code = true;
        if (element.hasTag(u"a")) {
            const std::optional<QString> href = element.attribute(u"href");
            if (href && !href->trimmed().isEmpty())
                style.link = href->trimmed();
        }
        if (element.hasTag(u"font")) {
            const std::optional<QString> color = element.attribute(u"color");
            if (color && !color->trimmed().isEmpty())
                style.color = color->trimmed();
        }
        const InlineStyle css = InlineStyle::of(element);
        if (css.isEmpty())
            return;
        if (const std::optional<QString> weight = css.value(u"font-weight"))
            style.bold = isBoldWeight(*weight);
        if (const std::optional<QString> fontStyle = css.value(u"font-style"))
            style.italic = fontStyle->trimmed().toLower() == QLatin1String("italic")
                           || fontStyle->trimmed().toLower() == QLatin1String("oblique");
        // Decorations only add: a CSS value cannot clear an underline or strike inherited from an
        // outer element.
        for (const char *property : {"text-decoration", "text-decoration-line"}) {
            if (const std::optional<QString> decoration = css.value(QString::fromLatin1(property))) {
                const QString value = decoration->toLower();
                if (value.contains(QLatin1String("underline")))
                    style.underline = true;
                if (value.contains(QLatin1String("line-through")))
                    style.strike = true;
            }
        }
        // The CSS colour is taken untrimmed, while a font colour above is trimmed.
        if (const std::optional<QString> color = css.value(u"color");
            color && !color->isEmpty())
            style.color = *color;
    }

    // An li takes its list type from the nearest enclosing ol, ul or menu: an li in a ul inside an
    // ol is a bullet, and one with no list ancestor is also a bullet.
    static void applyLineStyle(const HtmlNode &element, Frame &frame)
    {
        LineStyle &line = frame.line;
        if (const int level = headingLevel(element))
            line.header = level;
        if (element.hasTag(u"li")) {
            line.list = QStringLiteral("bullet");
            for (const HtmlNode *up = element.parent(); up; up = up->parent()) {
                if (up->hasTag(u"ol"))
                    line.list = QStringLiteral("ordered");
                if (up->hasTag(u"ol") || up->hasTag(u"ul") || up->hasTag(u"menu"))
                    break;
            }
        }
        // Clearing code here, together with the check when code tags are applied, keeps text in a
        // pre from also being inline code.
        if (element.hasTag(u"pre")) {
            line.codeBlock = true;
            frame.text.code = false;
        }
        if (element.hasTag(u"blockquote"))
            line.blockquote = true;
        // Alignment is read only from blocks, and child frames inherit it.
        if (frame.block) {
            if (const std::optional<QString> align = alignmentOf(element))
                line.align = align;
        }
    }

    // In a code block "a\n\nb" gives "a", a closed line, an empty closed line, then "b".
    void addText(const QString &data, const Frame &frame)
    {
        if (frame.line.codeBlock) {
            // Preformatted: every line feed ends a line, blanks stay.
            qsizetype start = 0;
            for (;;) {
                const qsizetype feed = data.indexOf(QLatin1Char('\n'), start);
                const qsizetype end = feed < 0 ? data.size() : feed;
                if (end > start) {
                    m_ops.append(RichTextOp::ofText(data.mid(start, end - start), frame.text.toJson()));
                    m_lastIsSpace = false;
                }
                if (feed < 0)
                    break;
                closeLine();
                start = feed + 1;
            }
            return;
        }
        QString text;
        text.reserve(data.size());
        // A blank at the start of a line or after a blank is dropped. After "x", the data "  a  b
        // " gives " a b ", and m_lastIsSpace ends true.
        bool space = m_lastIsSpace || !hasContent();
        for (const QChar c : data) {
            if (isAsciiSpace(c)) {
                if (!space)
                    text += QLatin1Char(' ');
                space = true;
            } else {
                text += c;
                space = false;
            }
        }
        // Data that was only collapsed blanks adds nothing and leaves m_lastIsSpace as it was.
        if (text.isEmpty())
            return;
        m_ops.append(RichTextOp::ofText(text, frame.text.toJson()));
        m_lastIsSpace = space;
    }

    // Used only between table cells; the blank takes the cell's text attributes.
    void addSpace(const Frame &frame)
    {
        m_ops.append(RichTextOp::ofText(QStringLiteral(" "), frame.text.toJson()));
        m_lastIsSpace = true;
    }

    bool hasContent() const { return m_ops.size() > m_lineStart; }

    // Also runs for lines in a pre, so trailing blanks there are removed as well.
    void closeLine()
    {
        // Blanks at the end of a line do not show.
        while (hasContent() && m_ops.last().isText()
               && m_ops.last().text().endsWith(QLatin1Char(' '))) {
            // An op that is only blanks is removed and the loop moves on to the op before it; it
            // stops at an embed or once a shortened text is put back.
            QString text = m_ops.last().text();
            while (text.endsWith(QLatin1Char(' ')))
                text.chop(1);
            const Json attributes = m_ops.last().attributes();
            m_ops.removeLast();
            if (!text.isEmpty()) {
                m_ops.append(RichTextOp::ofText(text, attributes));
                break;
            }
        }
        const Frame &frame = m_frames.back();
        m_ops.append(RichTextOp::ofText(QStringLiteral("\n"), frame.line.toJson()));
        // The next line begins after the "\n" just added.
        m_lineStart = m_ops.size();
        m_lastIsSpace = false;
        ++m_lines;
    }

    // Neighbouring texts with the same attributes become one insert.
    RichTextDocument compact() const
    {
        RichTextDocument document;
        QString text;
        Json attributes;
        bool pending = false;
        for (const RichTextOp &op : m_ops) {
            if (op.isText() && pending && op.attributes() == attributes) {
                text += op.text();
                continue;
            }
            if (pending)
                document.insertText(text, attributes);
            pending = op.isText();
            if (pending) {
                text = op.text();
                attributes = op.attributes();
            } else {
                document.ops.append(op);
            }
        }
        if (pending)
            document.insertText(text, attributes);
        return document;
    }

    std::vector<Frame> m_frames;
    QList<RichTextOp> m_ops;
    qsizetype m_lineStart = 0;
    qsizetype m_lines = 0;
    bool m_lastIsSpace = false;
};

} // namespace

RichTextDocument htmlToRichText(QStringView html)
{
    // HtmlParseError from the parse is not caught here and reaches the caller.
    const std::unique_ptr<HtmlDocument> document = HtmlDocument::parse(html);
    return Converter().run(document->body());
}

} // namespace pelnor
