/*
 * Follows, in one pass over the tokens from HtmlTokenScanner, how the tree builder would open and
 * close elements, and throws HtmlParseError once a tag has more attributes or the stack of open
 * elements grows deeper than HtmlParseLimits allows. StructureTracker keeps three pieces of shared
 * state: a stack of open elements, a list of active formatting elements with markers, and a flag
 * per element id that tells whether the element is still open. run tells the scanner before each
 * token whether it is in SVG or MathML content. It then routes start tags to startTag, end tags to
 * endTag and text to reconstruct. Each tag's behaviour comes from a static table of flag bits
 * keyed by name, and checkHtmlStructure runs a fresh tracker once per input.
 */
#include "html/html_parse_guard.h"

#include "html/html_token_scanner.h"

#include <QHash>

#include <vector>

namespace pelnor {

namespace {

// Bits combined per tag name in tagFlags, so one name can carry several; "table", for example, is
// Boundary, ClosesP, Special and Breakout at once.
enum Flag : unsigned {
    Void = 1u << 0,
    Ignored = 1u << 1,       // html, head, body: the tree builder keeps one of each
    Boundary = 1u << 2,      // ends the default element scope
    ClosesP = 1u << 3,
    Special = 1u << 4,
    Formatting = 1u << 5,
    RawText = 1u << 6,
    Foreign = 1u << 7,       // svg, math
    Breakout = 1u << 8,      // HTML start tags that end foreign content
    Integration = 1u << 9,   // foreign elements whose content is HTML again
    Marker = 1u << 10,       // opens a new level of the list of active formatting elements
};

// Built once on first use. value() on a name missing from every list gives 0, so unknown tags act
// as plain inline elements with no flags.
const QHash<QString, unsigned> &tagFlags()
{
    static const QHash<QString, unsigned> flags = [] {
        QHash<QString, unsigned> f;
        auto add = [&](std::initializer_list<const char *> names, unsigned flag) {
            for (const char *name : names)
                f[QString::fromLatin1(name)] |= flag;
        };
        add({"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image",
             "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr"},
            Void);
        add({"html", "head", "body"}, Ignored);
        add({"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template",
             "foreignobject", "desc", "mi", "mo", "mn", "ms", "mtext", "annotation-xml"},
            Boundary);
        add({"address", "article", "aside", "blockquote", "center", "details", "dialog", "dir",
             "div", "dl", "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3",
             "h4", "h5", "h6", "header", "hgroup", "hr", "main", "menu", "nav", "ol", "p", "pre",
             "listing", "section", "summary", "table", "ul", "li", "dd", "dt", "plaintext", "xmp"},
            ClosesP);
        add({"address", "applet", "area", "article", "aside", "base", "basefont", "bgsound",
             "blockquote", "body", "br", "button", "caption", "center", "col", "colgroup", "dd",
             "details", "dir", "div", "dl", "dt", "embed", "fieldset", "figcaption", "figure",
             "footer", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head",
             "header", "hgroup", "hr", "html", "iframe", "img", "input", "keygen", "li", "link",
             "listing", "main", "marquee", "menu", "meta", "nav", "noembed", "noframes",
             "noscript", "object", "ol", "p", "param", "plaintext", "pre", "script", "section",
             "select", "source", "style", "summary", "table", "tbody", "td", "template",
             "textarea", "tfoot", "th", "thead", "title", "tr", "track", "ul", "wbr", "xmp"},
            Special);
        add({"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike",
             "strong", "tt", "u"},
            Formatting);
        add({"script", "style", "xmp", "iframe", "noembed", "noframes", "title", "textarea"},
            RawText);
        add({"svg", "math"}, Foreign);
        add({"b", "big", "blockquote", "body", "br", "center", "code", "dd", "div", "dl", "dt",
             "em", "embed", "h1", "h2", "h3", "h4", "h5", "h6", "head", "hr", "i", "img", "li",
             "listing", "menu", "meta", "nobr", "ol", "p", "pre", "ruby", "s", "small", "span",
             "strong", "strike", "sub", "sup", "table", "tt", "u", "ul", "var", "font"},
            Breakout);
        add({"foreignobject", "desc", "title", "mi", "mo", "mn", "ms", "mtext", "annotation-xml"},
            Integration);
        add({"td", "th", "caption", "applet", "object", "marquee", "template"}, Marker);
        return f;
    }();
    return flags;
}

// One entry of the stack of open elements.
struct Open
{
    QString name;
    unsigned flags;
    bool html;            // an HTML element (not SVG or MathML)
    bool foreignInside;   // its content is parsed as SVG or MathML
    // Index into m_onStack, handed out in push order and never reused, so an id stays valid after
    // its element is popped.
    int id;
};

// An entry of the list of active formatting elements: a formatting element (with the text of its
// start tag standing in for its attributes) or a marker.
struct Active
{
    QString name;
    // Two entries count as identical in addActive only when both name and key match; `<b class=x>`
    // and `<b>` differ.
    QString key;
    int id;  // of the open element it stands for; -1 for a marker
};

class StructureTracker
{
public:
    explicit StructureTracker(const HtmlParseLimits &limits) : m_limits(limits) {}

    void run(QStringView html)
    {
        HtmlTokenScanner scanner(html);
        for (;;) {
            // Whether the current element's content is SVG or MathML can change with every tag, so
            // the scanner is told again before each token.
            scanner.setForeignContent(foreign());
            const auto token = scanner.next();
            if (token.kind == HtmlTokenScanner::Kind::End)
                return;
            if (token.kind == HtmlTokenScanner::Kind::StartTag) {
                // Checked before the tag touches the stack.
                if (token.attributeCount > m_limits.maxAttributesPerTag)
                    throw HtmlParseError("A tag of the HTML has too many attributes");
                const unsigned f = tagFlags().value(scanner.name());
                // Set before startTag because addActive stores it with any formatting element the
                // tag opens.
                m_key = html.mid(token.begin, token.end - token.begin).toString();
                const bool raw = startTag(scanner.name(), f, token.selfClosing);
                // Checked after startTag because one tag can push several entries: implied tr or
                // tbody elements, reopened formatting elements and the element itself.
                if (int(m_stack.size()) > m_limits.maxNestingDepth)
                    throw HtmlParseError("The HTML is nested too deeply");
                if (raw) {
                    // Everything after a plaintext start tag is text, so no later tag can change
                    // the stack and scanning stops.
                    if (scanner.name() == u"plaintext")
                        return;
                    scanner.rawText(scanner.name());
                }
            } else if (token.kind == HtmlTokenScanner::Kind::EndTag) {
                endTag(scanner.name(), tagFlags().value(scanner.name()));
            } else if (token.kind == HtmlTokenScanner::Kind::Text && !foreign()) {
                reconstruct();
                if (int(m_stack.size()) > m_limits.maxNestingDepth)
                    throw HtmlParseError("The HTML is nested too deeply");
            }
        }
    }

private:
    // An empty stack counts as HTML content.
    bool foreign() const { return !m_stack.empty() && m_stack.back().foreignInside; }

    // An element is HTML only when it is opened outside foreign content and is not svg or math.
    // Inside foreign content its content stays foreign unless it is an integration point. For
    // `<svg><foreignObject>`, svg has foreign content, foreignobject does not, and a following
    // `<div>` is HTML again.
    int push(const QString &name, unsigned f)
    {
        const bool inForeign = foreign();
        // The id is the count of elements pushed so far, including reopened ones, so ids run 0, 1,
        // 2 and so on.
        Open open{name, f, !inForeign && !(f & Foreign), false, int(m_onStack.size())};
        open.foreignInside = inForeign ? !(f & Integration) : bool(f & Foreign);
        // Only HTML cells, captions, applets, objects, marquees and templates add a marker; an SVG
        // element with the same name does not.
        const bool marker = open.html && (f & Marker);
        m_onStack.push_back(true);
        m_stack.push_back(std::move(open));
        if (marker)
            m_active.push_back({QString(), QString(), -1});
        return m_stack.back().id;
    }

    // Pops the top element, marks its id closed and, for an HTML marker element, drops the active
    // list back through its marker, which push added.
    void pop()
    {
        const Open &top = m_stack.back();
        m_onStack[size_t(top.id)] = false;
        if (top.html && (top.flags & Marker)) {
            // Closing a cell, caption or object clears the list back to its marker.
            while (!m_active.empty()) {
                const bool marker = m_active.back().id < 0;
                m_active.pop_back();
                if (marker)
                    break;
            }
        }
        m_stack.pop_back();
    }

    // Pops until `index` entries remain, so the element at `index` is popped too; popTo(i + 1)
    // keeps element i open.
    void popTo(qsizetype index)
    {
        while (qsizetype(m_stack.size()) > index)
            pop();
    }

    // Formatting elements closed by other tags are reopened before the next text or inline tag.
    void reconstruct()
    {
        if (m_active.empty())
            return;
        auto open = [&](const Active &a) { return a.id < 0 || m_onStack[size_t(a.id)]; };
        size_t k = m_active.size() - 1;
        if (open(m_active[k]))
            return;
        while (k > 0 && !open(m_active[k - 1]))
            --k;
        for (; k < m_active.size(); ++k)
            m_active[k].id = push(m_active[k].name, tagFlags().value(m_active[k].name));
    }

    // The entry after the last marker for an element named `name`, or -1.
    qsizetype activeEntry(QStringView name) const
    {
        for (qsizetype i = qsizetype(m_active.size()) - 1; i >= 0; --i) {
            if (m_active[size_t(i)].id < 0)
                return -1;
            if (m_active[size_t(i)].name == name)
                return i;
        }
        return -1;
    }

    // Counts entries after the last marker with the same name and start-tag text. When three
    // exist, the earliest is removed before the new one is appended. Four `<b>` tags in a row
    // leave three entries, which bounds the work reconstruct can do.
    void addActive(const QString &name, int id)
    {
        // At most three identical entries after the last marker: the earliest goes.
        int same = 0;
        qsizetype earliest = -1;
        for (qsizetype i = qsizetype(m_active.size()) - 1; i >= 0 && m_active[size_t(i)].id >= 0; --i) {
            if (m_active[size_t(i)].name == name && m_active[size_t(i)].key == m_key) {
                ++same;
                earliest = i;
            }
        }
        if (same >= 3)
            m_active.erase(m_active.begin() + earliest);
        m_active.push_back({name, m_key, id});
    }

    // Index of the topmost `name` above every element with a flag in `stops`, or -1.
    qsizetype find(QStringView name, unsigned stops, std::initializer_list<const char *> alsoStop = {}) const
    {
        for (qsizetype i = qsizetype(m_stack.size()) - 1; i >= 0; --i) {
            const Open &o = m_stack[size_t(i)];
            if (o.html && o.name == name)
                return i;
            if (o.flags & stops)
                return -1;
            for (const char *s : alsoStop) {
                if (o.name == QLatin1StringView(s))
                    return -1;
            }
        }
        return -1;
    }

    // Index of the topmost element named one of `names`, or -1.
    qsizetype findAny(std::initializer_list<const char *> names) const
    {
        for (qsizetype i = qsizetype(m_stack.size()) - 1; i >= 0; --i) {
            for (const char *s : names) {
                if (m_stack[size_t(i)].name == QLatin1StringView(s))
                    return i;
            }
        }
        return -1;
    }

    // Closes an open p in button scope, together with everything above it.
    void closeP()
    {
        const qsizetype p = find(u"p", Boundary, {"button"});
        if (p >= 0)
            popTo(p);
    }

    // Returns true when the element's content is raw text.
    bool startTag(const QString &name, unsigned f, bool selfClosing)
    {
        // html, head and body are never pushed.
        if (f & Ignored)
            return false;
        if (foreign()) {
            // Inside SVG or MathML, any tag that does not break out is a foreign element, pushed
            // unless self-closed. A breakout tag first pops every element with foreign content and
            // is then handled as HTML.
            if (!(f & Breakout)) {
                if (!selfClosing)
                    push(name, f);
                return false;
            }
            while (foreign())
                pop();
        }
        // svg or math opened from HTML content; a self-closed `<svg/>` leaves the stack unchanged.
        if (f & Foreign) {
            if (!selfClosing)
                push(name, f);
            return false;
        }
        if (f & ClosesP)
            closeP();
        if (name == u"li") {
            // Opening a li closes the open li in list scope; ol and ul end the search.
            const qsizetype i = find(u"li", Boundary, {"ol", "ul"});
            if (i >= 0)
                popTo(i);
        } else if (name == u"dd" || name == u"dt") {
            // qMax picks whichever of dd and dt is higher on the stack.
            const qsizetype i = qMax(find(u"dd", Boundary, {"dl"}), find(u"dt", Boundary, {"dl"}));
            if (i >= 0)
                popTo(i);
        } else if (name == u"option" || name == u"optgroup") {
            if (!m_stack.empty() && m_stack.back().name == u"option")
                pop();
            if (name == u"optgroup" && !m_stack.empty() && m_stack.back().name == u"optgroup")
                pop();
        } else if (name == u"td" || name == u"th") {
            // Without a table context, or inside a template, the cell is ignored. Otherwise
            // everything above the context is popped and an implied tr is added unless the context
            // is a tr. For `<table><td>`, the stack becomes table, tr, td.
            const qsizetype i = findAny({"tr", "tbody", "thead", "tfoot", "table", "template", "html"});
            if (i < 0 || m_stack[size_t(i)].name == u"template")
                return false;
            popTo(i + 1);
            if (m_stack.back().name != u"tr")
                push(QStringLiteral("tr"), 0);
        } else if (name == u"tr") {
            const qsizetype i = findAny({"tbody", "thead", "tfoot", "table", "template"});
            if (i < 0 || m_stack[size_t(i)].name == u"template")
                return false;
            popTo(i + 1);
            // A row placed directly in a table gets an implied tbody.
            if (m_stack.back().name == u"table")
                push(QStringLiteral("tbody"), 0);
        } else if (name == u"tbody" || name == u"thead" || name == u"tfoot" || name == u"caption"
                   || name == u"colgroup") {
            const qsizetype i = findAny({"table", "template"});
            if (i < 0 || m_stack[size_t(i)].name == u"template")
                return false;
            popTo(i + 1);
        } else if (name == u"table") {
            const qsizetype i = findAny({"table", "tbody", "thead", "tfoot", "tr", "td", "th",
                                         "caption", "template"});
            if (i >= 0) {
                const QString &context = m_stack[size_t(i)].name;
                if (context != u"td" && context != u"th" && context != u"caption"
                    && context != u"template")
                    popTo(findAny({"table"}));
            }
        } else if (name == u"a" || name == u"nobr") {
            // An a or nobr still in the active list is closed through its end tag first, so these
            // elements never nest.
            if (activeEntry(name) >= 0)
                endTag(name, f);
        }
        // Runs before the push so that reopened formatting elements enclose the new element.
        if (!(f & Special) || (f & Formatting))
            reconstruct();
        // Void elements are never pushed. A self-closing slash on any other HTML tag is ignored,
        // and the element is pushed.
        if (f & Void)
            return false;
        const int id = push(name, f);
        if (f & Formatting)
            addActive(name, id);
        // The return value tells run to read the element's content as raw text.
        return (f & RawText) || name == u"plaintext";
    }

    void endTag(const QString &name, unsigned f)
    {
        // `</br>` is ignored.
        if ((f & Ignored) || name == u"br")
            return;
        if (foreign()) {
            // Looks down through the foreign elements for one with this name and closes it and
            // everything above it. The search stops at the first HTML element, after testing that
            // element's name. If nothing matches, the tag goes on to the HTML rules below.
            for (qsizetype i = qsizetype(m_stack.size()) - 1; i >= 0; --i) {
                const Open &o = m_stack[size_t(i)];
                if (o.name == name) {
                    popTo(i);
                    return;
                }
                if (o.html)
                    break;
            }
        }
        qsizetype i = -1;
        if (name == u"p") {
            i = find(name, Boundary, {"button"});
        } else if (name == u"li") {
            i = find(name, Boundary, {"ol", "ul"});
        } else if (name == u"td" || name == u"th" || name == u"tr" || name == u"tbody"
                   || name == u"thead" || name == u"tfoot" || name == u"caption"
                   || name == u"colgroup") {
            i = find(name, 0, {"table", "template", "html"});
        } else if (name == u"table") {
            i = find(name, 0, {"template", "html"});
        } else if (f & Formatting) {
            // The active entry goes first, so a formatting element closed here is never reopened.
            const qsizetype entry = activeEntry(name);
            if (entry >= 0)
                m_active.erase(m_active.begin() + entry);
            i = find(name, Boundary);
            if (i < 0)
                return;
            // With a block above it, the formatting element alone goes (the block stays open).
            for (size_t k = size_t(i) + 1; k < m_stack.size(); ++k) {
                if (m_stack[k].flags & Special) {
                    m_onStack[size_t(m_stack[size_t(i)].id)] = false;
                    m_stack.erase(m_stack.begin() + i);
                    return;
                }
            }
        } else if (f & Special) {
            i = find(name, Boundary);
        } else {
            for (qsizetype k = qsizetype(m_stack.size()) - 1; k >= 0; --k) {
                if (m_stack[size_t(k)].name == name) {
                    i = k;
                    break;
                }
                if (m_stack[size_t(k)].flags & Special)
                    break;
            }
        }
        if (i >= 0)
            popTo(i);
    }

    // Only a reference, so the limits must outlive the tracker; checkHtmlStructure's temporary
    // tracker does not outlive the call.
    const HtmlParseLimits &m_limits;
    std::vector<Open> m_stack;
    std::vector<Active> m_active;
    // Holds one flag for every element ever pushed and never shrinks.
    std::vector<bool> m_onStack;  // by element id
    QString m_key;                // the text of the current start tag
};

} // namespace

void checkHtmlStructure(QStringView html, const HtmlParseLimits &limits)
{
    StructureTracker(limits).run(html);
}

} // namespace pelnor
