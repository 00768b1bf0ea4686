/*
 * Walks a parsed mail document from its root in document order and takes out or rewrites anything
 * that could run code, load or submit content, or change address resolution. Elements named in a
 * fixed set are dropped with their subtrees, forms are unwrapped, and attributes are filtered
 * through isSafeUrl and isSafeSrcset. Style sheet text goes through stripCssImports, which uses a
 * small CSS scanner (comments, strings, escapes, at-keywords, rule ends), so that "@import" inside
 * a comment or string is kept and an escaped spelling is still caught. cleanMailHtml parses, runs
 * the walk and serialises.
 */
#include "ui/message/mail_html_cleaner.h"

#include "html/html_document.h"
#include "html/html_text.h"
#include "html/text_scan.h"
#include "ui/message/mail_html.h"

#include <QSet>

namespace pelnor {

using namespace textscan;

namespace {

// Lower-case names; the walk lowers each tag name before looking it up, so "SCRIPT" matches too.
const QSet<QString> &removedElements()
{
    static const QSet<QString> names = {
        "script", "noscript", "link", "base", "iframe", "frame", "frameset", "object", "embed",
        "applet", "param", "portal", "input", "select", "textarea", "datalist", "keygen",
        "button", "noembed", "noframes"};
    return names;
}

// Looked up with the attribute name exactly as it stands.
const QSet<QString> &urlAttributes()
{
    static const QSet<QString> names = {
        "href", "src", "action", "formaction", "background", "poster", "lowsrc", "dynsrc",
        "cite", "longdesc", "usemap", "data", "codebase", "classid", "archive", "profile",
        "manifest", "icon", "xlink:href"};
    return names;
}

// Only an address that starts with a scheme outside the allowed list is refused; anything without
// a scheme counts as relative. Example: " JavaScript:x" becomes "JavaScript:x", whose scheme
// "javascript" is not allowed, so the result is false.
bool isSafeUrl(QStringView value)
{
    // Browsers ignore tabs and line breaks anywhere in an address and controls around it, so
    // "java&#9;script:" is still a script.
    QString url;
    url.reserve(value.size());
    for (QChar c : value) {
        // Every character at or below U+0020 is dropped, spaces included, not only those at the
        // ends.
        if (c.unicode() > 0x20)
            url += c;
    }
    if (url.isEmpty() || !isAsciiLetter(url[0]))
        return true;  // relative, or no address at all
    qsizetype i = 1;
    while (i < url.size() && (isAsciiLetter(url[i]) || isAsciiDigit(url[i]) || url[i] == u'+'
                              || url[i] == u'-' || url[i] == u'.'))
        ++i;
    // A character outside the scheme alphabet before any colon means no scheme, so "a/b:c" is
    // relative.
    if (i >= url.size() || url[i] != u':')
        return true;
    const QString scheme = url.left(i).toLower();
    static const QSet<QString> allowed = {"http", "https", "mailto", "ftp", "tel", "cid"};
    if (allowed.contains(scheme))
        return true;
    if (scheme == u"data") {
        // Everything after "data:", lowered, so "data:image/png;base64,..." passes and
        // "data:image/svg+xml,..." does not.
        const QString type = url.mid(i + 1).toLower();
        return type.startsWith(u"image/") && !type.startsWith(u"image/svg");
    }
    return false;
}

// Each comma-separated candidate is checked by its address, the text before its first space. An
// empty candidate, such as one after a trailing comma, is checked as an empty address and passes.
bool isSafeSrcset(QStringView value)
{
    for (QStringView candidate : value.split(u',')) {
        candidate = candidate.trimmed();
        const qsizetype space = candidate.indexOf(u' ');
        if (!isSafeUrl(space < 0 ? candidate : candidate.left(space)))
            return false;
    }
    return true;
}

// Value of one hexadecimal digit, or -1 for any other character.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// An at-keyword's name with CSS escapes decoded ("@\69mport" is "@import"); `i` ends after it.
QString atKeyword(QStringView css, qsizetype &i)
{
    QString name;
    const qsizetype n = css.size();
    while (i < n) {
        const QChar c = css[i];
        if (isWordChar(c) || c == u'-' || c.unicode() >= 0x80) {
            name += c;
            ++i;
        } else if (c == u'\\' && i + 1 < n && css[i + 1] != u'\n') {
            ++i;
            qsizetype j = i;
            uint code = 0;
            // A CSS escape reads at most six hex digits.
            for (; j < n && j - i < 6; ++j) {
                const int digit = hexDigit(css[j]);
                if (digit < 0)
                    break;
                code = code * 16 + uint(digit);
            }
            if (j > i) {
                // One space or line break after a hex escape belongs to the escape. Example: "\69
                // mport" reads 0x69 ('i'), drops the space, then continues with "mport".
                if (j < n && isHtmlSpace(css[j]))
                    ++j;
                // A zero code point or one beyond U+FFFF becomes U+FFFD.
                name += (code > 0 && code < 0x10000) ? QChar(char16_t(code)) : QChar(0xFFFD);
                i = j;
            } else {
                // A non-hex escape stands for the next character itself, so "\i" is 'i'.
                name += css[i];
                ++i;
            }
        } else {
            break;
        }
    }
    return name;
}

// Index after the string that opens at css[i].
qsizetype skipString(QStringView css, qsizetype i)
{
    const QChar quote = css[i];
    for (++i; i < css.size(); ++i) {
        // A backslash skips the next character, so an escaped quote does not end the string.
        if (css[i] == u'\\')
            ++i;
        else if (css[i] == quote || css[i] == u'\n')
            return i + 1;
    }
    return css.size();
}

qsizetype skipComment(QStringView css, qsizetype i)
{
    const qsizetype end = css.indexOf(u"*/", i + 2);
    return end < 0 ? css.size() : end + 2;
}

// The end of the at-rule whose body starts at i: after its ";" or its block, or at the "}" that
// closes the enclosing block.
qsizetype atRuleEnd(QStringView css, qsizetype i)
{
    int parens = 0;
    int braces = 0;
    while (i < css.size()) {
        const QChar c = css[i];
        if (c == u'/' && i + 1 < css.size() && css[i + 1] == u'*') {
            i = skipComment(css, i);
            continue;
        }
        if (c == u'"' || c == u'\'') {
            i = skipString(css, i);
            continue;
        }
        if (c == u'\\') {
            i += 2;
            continue;
        }
        if (c == u'(') {
            ++parens;
        } else if (c == u')') {
            // An unmatched ")" never drives the count below zero.
            parens = qMax(0, parens - 1);
        } else if (c == u'{') {
            ++braces;
        } else if (c == u'}') {
            // The brace is left unconsumed so that the enclosing block keeps its closing brace.
            if (braces == 0)
                return i;
            if (--braces == 0 && parens == 0)
                return i + 1;
        } else if (c == u';' && parens == 0 && braces == 0) {
            return i + 1;
        }
        ++i;
    }
    return css.size();
}

// Copies the sheet but leaves out each @import rule, from its "@" to atRuleEnd. Returns the input
// unchanged when nothing was cut.
QString stripCssImports(QStringView css)
{
    QString out;
    qsizetype copy = 0;
    qsizetype i = 0;
    while (i < css.size()) {
        const QChar c = css[i];
        if (c == u'/' && i + 1 < css.size() && css[i + 1] == u'*') {
            i = skipComment(css, i);
        } else if (c == u'"' || c == u'\'') {
            i = skipString(css, i);
        } else if (c == u'\\') {
            // An escaped character is skipped, so "\@import" is not read as an at-rule.
            i += 2;
        } else if (c == u'@') {
            const qsizetype start = i;
            ++i;
            // atKeyword moves i past the name, so scanning of any other at-rule resumes just after
            // its name.
            if (atKeyword(css, i).compare(u"import", Qt::CaseInsensitive) == 0) {
                const qsizetype end = atRuleEnd(css, i);
                out += css.mid(copy, start - copy);
                copy = i = end;
            }
        } else {
            ++i;
        }
    }
    // copy stays 0 only when no rule was cut, because a cut always moves it past the "@".
    if (copy == 0)
        return css.toString();
    out += css.mid(copy);
    return out;
}

// The children are rebuilt only when the text changed, so a sheet without imports keeps its nodes.
void cleanStyleSheet(HtmlNode &style)
{
    const QString css = style.textContent();
    const QString cleaned = stripCssImports(css);
    if (cleaned == css)
        return;
    while (style.firstChild())
        style.firstChild()->remove();
    style.appendChild(style.document().createText(cleaned));
}

void cleanAttributes(HtmlNode &element)
{
    // Event handlers are matched by the prefix in any case, while srcset and the address
    // attributes are matched by exact name.
    element.removeAttributesIf([](const HtmlAttribute &a) {
        if (a.name.startsWith(u"on", Qt::CaseInsensitive))
            return true;
        if (a.name == u"srcset")
            return !isSafeSrcset(a.value);
        return urlAttributes().contains(a.name) && !isSafeUrl(a.value);
    });
}

} // namespace

void cleanMailDocument(HtmlDocument &document)
{
    HtmlNode *root = document.root();
    // The loop takes the next node before changing the current one, because remove and unwrap
    // detach it from the walk.
    HtmlNode *n = root->firstChild();
    while (n) {
        // Text, comments and other non-element nodes are passed over.
        if (!n->isElement()) {
            n = n->nextInOrder(root);
            continue;
        }
        const QString &name = n->tagName();
        const bool html = n->elementNamespace() == HtmlNode::Namespace::Html;
        // Also in SVG and MathML: the view does not know namespaces and reads the names alone.
        if (removedElements().contains(name.toLower())) {
            // The next node is found past the subtree, which leaves with the element.
            HtmlNode *next = n->nextSkippingChildren(root);
            n->remove();
            n = next;
            continue;
        }
        if (name.compare(u"form", Qt::CaseInsensitive) == 0) {
            // After the unwrap, the form's first child takes the form's place, so its content is
            // still walked.
            HtmlNode *next = n->firstChild() ? n->firstChild() : n->nextSkippingChildren(root);
            n->unwrap();
            n = next;
            continue;
        }
        // The rename applies only to HTML-namespace elements and compares the name
        // case-sensitively.
        if (html && (name == u"xmp" || name == u"plaintext"))
            n->setTagName(QStringLiteral("pre"));
        cleanAttributes(*n);
        if (name == u"style") {
            cleanStyleSheet(*n);
            // An HTML style holds only its text. Inside SVG or MathML its content is markup like
            // any other (a script in it is an element), so it is walked as well.
            n = html ? n->nextSkippingChildren(root) : n->nextInOrder(root);
            continue;
        }
        n = n->nextInOrder(root);
    }
}

// When the parser throws, the markup is reduced to its text and escaped again, so no markup gets
// through.
QString cleanMailHtml(const QString &html)
{
    std::unique_ptr<HtmlDocument> document;
    try {
        document = HtmlDocument::parse(html);
    } catch (const HtmlParseError &) {
        return textToHtml(htmlToPlainText(html));
    }
    cleanMailDocument(*document);
    return document->toHtml();
}

} // namespace pelnor
