#include "html/html_parse_guard.h"

#include "html/html_token_scanner.h"

#include <QHash>

#include <vector>

namespace pelnor {

namespace {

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
};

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
        return f;
    }();
    return flags;
}

struct Open
{
    QString name;
    unsigned flags;
    bool html;            // an HTML element (not SVG or MathML)
    bool foreignInside;   // its content is parsed as SVG or MathML
};

class StructureTracker
{
public:
    explicit StructureTracker(const HtmlParseLimits &limits) : m_limits(limits) {}

    void run(QStringView html)
    {
        HtmlTokenScanner scanner(html);
        for (;;) {
            scanner.setForeignContent(foreign());
            const auto token = scanner.next();
            if (token.kind == HtmlTokenScanner::Kind::End)
                return;
            if (token.kind == HtmlTokenScanner::Kind::StartTag) {
                if (token.attributeCount > m_limits.maxAttributesPerTag)
                    throw HtmlParseError("A tag of the HTML has too many attributes");
                const unsigned f = tagFlags().value(scanner.name());
                const bool raw = startTag(scanner.name(), f, token.selfClosing);
                if (int(m_stack.size()) > m_limits.maxNestingDepth)
                    throw HtmlParseError("The HTML is nested too deeply");
                if (raw) {
                    if (scanner.name() == u"plaintext")
                        return;
                    scanner.rawText(scanner.name());
                }
            } else if (token.kind == HtmlTokenScanner::Kind::EndTag) {
                endTag(scanner.name(), tagFlags().value(scanner.name()));
            }
        }
    }

private:
    bool foreign() const { return !m_stack.empty() && m_stack.back().foreignInside; }

    void push(const QString &name, unsigned f)
    {
        const bool inForeign = foreign();
        Open open{name, f, !inForeign && !(f & Foreign), false};
        open.foreignInside = inForeign ? !(f & Integration) : bool(f & Foreign);
        m_stack.push_back(std::move(open));
    }

    void popTo(qsizetype index) { m_stack.resize(size_t(index)); }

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

    void closeP()
    {
        const qsizetype p = find(u"p", Boundary, {"button"});
        if (p >= 0)
            popTo(p);
    }

    // Returns true when the element's content is raw text.
    bool startTag(const QString &name, unsigned f, bool selfClosing)
    {
        if (f & Ignored)
            return false;
        if (foreign()) {
            if (!(f & Breakout)) {
                if (!selfClosing)
                    push(name, f);
                return false;
            }
            while (foreign())
                m_stack.pop_back();
        }
        if (f & Foreign) {
            if (!selfClosing)
                push(name, f);
            return false;
        }
        if (f & ClosesP)
            closeP();
        if (name == u"li") {
            const qsizetype i = find(u"li", Boundary, {"ol", "ul"});
            if (i >= 0)
                popTo(i);
        } else if (name == u"dd" || name == u"dt") {
            const qsizetype i = qMax(find(u"dd", Boundary, {"dl"}), find(u"dt", Boundary, {"dl"}));
            if (i >= 0)
                popTo(i);
        } else if (name == u"option" || name == u"optgroup") {
            if (!m_stack.empty() && m_stack.back().name == u"option")
                m_stack.pop_back();
            if (name == u"optgroup" && !m_stack.empty() && m_stack.back().name == u"optgroup")
                m_stack.pop_back();
        } else if (name == u"td" || name == u"th") {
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
            endTag(name, f);
        }
        if (f & Void)
            return false;
        push(name, f);
        return (f & RawText) || name == u"plaintext";
    }

    void endTag(const QString &name, unsigned f)
    {
        if ((f & Ignored) || name == u"br")
            return;
        if (foreign()) {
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
            i = find(name, Boundary);
            if (i < 0)
                return;
            // With a block above it, the formatting element alone goes (the block stays open).
            for (size_t k = size_t(i) + 1; k < m_stack.size(); ++k) {
                if (m_stack[k].flags & Special) {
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

    const HtmlParseLimits &m_limits;
    std::vector<Open> m_stack;
};

} // namespace

void checkHtmlStructure(QStringView html, const HtmlParseLimits &limits)
{
    StructureTracker(limits).run(html);
}

} // namespace pelnor
