// Writing nodes as HTML, by the HTML5 serialisation rules: void elements without end tags,
// attribute values in double quotes, text escaped except inside raw-text elements. Raw text and
// comments are written so that no edit of the tree can end them early when the output is read
// again.

#include "html/html_node.h"

#include <QSet>

namespace pelnor {

namespace {

// Only HTML-namespace elements are void, so an SVG element with one of these names still gets an
// end tag. writeChildren never descends into a void element, so any children it holds are not
// written.
bool isVoid(const HtmlNode &e)
{
    if (e.elementNamespace() != HtmlNode::Namespace::Html)
        return false;
    static const QSet<QString> names = {
        "area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "img",
        "input", "keygen", "link", "meta", "param", "source", "track", "wbr"};
    return names.contains(e.tagName());
}

// Text whose parent is one of these HTML-namespace elements goes through writeRawText without
// escaping, so "&" and "<" in a script stay as written.
bool isRawText(const HtmlNode &e)
{
    if (e.elementNamespace() != HtmlNode::Namespace::Html)
        return false;
    static const QSet<QString> names = {"style", "script", "xmp", "iframe", "noembed", "noframes",
                                      "plaintext"};
    return names.contains(e.tagName());
}

// Unchanged characters are copied in runs, flushed only when a character needs an entity. For
// "a<b", "a" is flushed at i=1, "&lt;" follows, and the final append copies "b". The double quote
// is escaped only in attributes, whose values are always double-quoted.
void escapeText(QString &out, const QString &text, bool attribute)
{
    const QChar *data = text.constData();
    const qsizetype n = text.size();
    qsizetype run = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = data[i].unicode();
        const char16_t *entity = nullptr;
        switch (u) {
        case u'&': entity = u"&amp;"; break;
        case 0x00A0: entity = u"&nbsp;"; break;
        case u'<': entity = u"&lt;"; break;
        case u'>': entity = u"&gt;"; break;
        case u'"':
            if (attribute)
                entity = u"&quot;";
            break;
        default: break;
        }
        if (!entity)
            continue;
        out.append(data + run, i - run);
        out.append(QStringView(entity));
        run = i + 1;
    }
    out.append(data + run, n - run);
}

// Matches "</" plus this element's name in any letter case, whatever character follows. With
// parent "script", "a</Script>b" becomes "a<\/Script>b", because from = at + 2 resumes copying at
// the name.
void writeRawText(QString &out, const QString &text, const QString &parentName)
{
    // "</name" would end the element; "<\/" reads the same in CSS and script.
    const QString closer = QStringLiteral("</") + parentName;
    if (!text.contains(closer, Qt::CaseInsensitive)) {
        out += text;
        return;
    }
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(closer, from, Qt::CaseInsensitive);
        if (at < 0) {
            out += QStringView(text).mid(from);
            return;
        }
        out += QStringView(text).mid(from, at - from);
        out += u"<\\/";
        from = at + 2;
    }
}

// The replace repeats because one pass over "---" gives "- --". A leading ">" or "->" would end
// the comment at once, and a trailing "-" would merge with the closing "-->" into "--->", so each
// gets a space.
void writeComment(QString &out, const QString &data)
{
    QString safe = data;
    while (safe.contains(u"--"))
        safe.replace(QStringLiteral("--"), QStringLiteral("- -"));
    if (safe.startsWith(u'>') || safe.startsWith(u"->"))
        safe.prepend(u' ');
    if (safe.endsWith(u'-'))
        safe.append(u' ');
    out += u"<!--";
    out += safe;
    out += u"-->";
}

void writeStartTag(QString &out, const HtmlNode &e)
{
    out += u'<';
    out += e.tagName();
    for (const auto &a : e.attributes()) {
        out += u' ';
        out += a.name;
        out += u"=\"";
        escapeText(out, a.value, true);
        out += u'"';
    }
    out += u'>';
}

void writeEndTag(QString &out, const HtmlNode &e)
{
    out += u"</";
    out += e.tagName();
    out += u'>';
}

// A doctype with empty data is written as "<!DOCTYPE html>". Node types other than text, comment
// and doctype add nothing here.
void writeLeaf(QString &out, const HtmlNode &n)
{
    switch (n.type()) {
    case HtmlNode::Type::Text: {
        const HtmlNode *parent = n.parentElement();
        if (parent && isRawText(*parent))
            writeRawText(out, n.data(), parent->tagName());
        else
            escapeText(out, n.data(), false);
        break;
    }
    case HtmlNode::Type::Comment:
        writeComment(out, n.data());
        break;
    case HtmlNode::Type::Doctype:
        out += u"<!DOCTYPE ";
        out += n.data().isEmpty() ? QStringLiteral("html") : n.data();
        out += u'>';
        break;
    default:
        break;
    }
}

// Writes the children of `scope`, iteratively.
void writeChildren(QString &out, const HtmlNode &scope)
{
    // Depth-first walk without recursion. n moves down through firstChild and back up through
    // parent and nextSibling, so tree depth costs no stack. The tags of scope itself are never
    // written here.
    const HtmlNode *n = scope.firstChild();
    while (n) {
        if (n->isElement()) {
            writeStartTag(out, *n);
            const bool isVoidElement = isVoid(*n);
            if (!isVoidElement && n->firstChild()) {
                // The parser drops one line feed after these start tags; keep a leading one.
                if ((n->hasTag(u"pre") || n->hasTag(u"textarea") || n->hasTag(u"listing"))
                    && n->firstChild()->isText() && n->firstChild()->data().startsWith(u'\n'))
                    out += u'\n';
                n = n->firstChild();
                continue;
            }
            if (!isVoidElement)
                writeEndTag(out, *n);
        } else {
            writeLeaf(out, *n);
        }
        // Climb out of finished elements, closing them.
        while (n && n != &scope && !n->nextSibling()) {
            n = n->parent();
            if (n && n != &scope)
                writeEndTag(out, *n);
        }
        if (!n || n == &scope)
            break;
        n = n->nextSibling();
    }
}

} // namespace

QString HtmlNode::innerHtml() const
{
    QString out;
    writeChildren(out, *this);
    return out;
}

QString HtmlNode::startTagHtml() const
{
    QString out;
    if (isElement())
        writeStartTag(out, *this);
    return out;
}

// The leading line-feed check is repeated here because writeChildren applies it only to elements
// it enters, never to its own scope.
QString HtmlNode::outerHtml() const
{
    QString out;
    if (!isElement()) {
        if (m_type == Type::Document)
            writeChildren(out, *this);
        else
            writeLeaf(out, *this);
        return out;
    }
    writeStartTag(out, *this);
    if (!isVoid(*this)) {
        if ((hasTag(u"pre") || hasTag(u"textarea") || hasTag(u"listing")) && m_firstChild
            && m_firstChild->isText() && m_firstChild->data().startsWith(u'\n'))
            out += u'\n';
        writeChildren(out, *this);
        writeEndTag(out, *this);
    }
    return out;
}

} // namespace pelnor
