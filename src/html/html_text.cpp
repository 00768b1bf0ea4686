/*
 * Decodes character references and turns HTML into plain text in one pass, without a tree.
 * htmlToPlainText pulls tokens from HtmlTokenScanner, skips or reads literally the content of a
 * few elements by name, and passes text to TextWriter. TextWriter decodes through
 * decodeHtmlEntities and collapses white space. Tags write nothing themselves: they only raise
 * pending line breaks or a pending space, which TextWriter writes before the next visible
 * character. Separators still pending at the start or the end are therefore dropped.
 */
#include "html/html_text.h"

#include "html/html_token_scanner.h"
#include "html/text_scan.h"

#include <QHash>

namespace pelnor {

namespace {

// Lookup is exact and case-sensitive, so "Uuml" and "uuml" are separate rows. A name not listed
// stays in the text as written.
const QHash<QString, char32_t> &namedReferences()
{
    static const QHash<QString, char32_t> names = {
        {"amp", U'&'},       {"lt", U'<'},         {"gt", U'>'},       {"quot", U'"'},
        {"apos", U'\''},     {"nbsp", 0xA0},       {"copy", 0xA9},     {"reg", 0xAE},
        {"trade", 0x2122},   {"hellip", 0x2026},   {"mdash", 0x2014},  {"ndash", 0x2013},
        {"laquo", 0xAB},     {"raquo", 0xBB},      {"bull", 0x2022},   {"euro", 0x20AC},
        {"lsquo", 0x2018},   {"rsquo", 0x2019},    {"ldquo", 0x201C},  {"rdquo", 0x201D},
        {"sbquo", 0x201A},   {"bdquo", 0x201E},    {"middot", 0xB7},   {"deg", 0xB0},
        {"times", 0xD7},     {"divide", 0xF7},     {"shy", 0xAD},      {"zwnj", 0x200C},
        {"zwj", 0x200D},     {"ensp", 0x2002},     {"emsp", 0x2003},   {"thinsp", 0x2009},
        {"iexcl", 0xA1},     {"cent", 0xA2},       {"pound", 0xA3},    {"yen", 0xA5},
        {"sect", 0xA7},      {"para", 0xB6},       {"uuml", 0xFC},     {"ouml", 0xF6},
        {"auml", 0xE4},      {"Uuml", 0xDC},       {"Ouml", 0xD6},     {"Auml", 0xC4},
        {"szlig", 0xDF},     {"eacute", 0xE9},     {"egrave", 0xE8},   {"agrave", 0xE0},
        {"ccedil", 0xE7},    {"rarr", 0x2192},     {"larr", 0x2190},   {"zwsp", 0x200B},
    };
    return names;
}

// Browsers read these numeric references as Windows-1252.
char32_t windows1252(char32_t c)
{
    static const char16_t map[32] = {
        0x20AC, 0x81, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x8D, 0x017D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D, 0x017E, 0x0178};
    return (c >= 0x80 && c <= 0x9F) ? map[c - 0x80] : c;
}

// 0, values above 0x10FFFF and surrogate values become U+FFFD. Values above 0xFFFF become a
// surrogate pair, so 0x1F600 adds two QChars.
void appendCodePoint(QString &out, char32_t c)
{
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x10000) {
        out += QChar(char16_t(c));
    } else {
        out += QChar::highSurrogate(c);
        out += QChar::lowSurrogate(c);
    }
}

// Decodes the reference at text[i] == '&'; returns the index after it, or i when it is none.
qsizetype decodeReference(QStringView text, qsizetype i, QString &out)
{
    const qsizetype n = text.size();
    qsizetype j = i + 1;
    if (j < n && text[j] == u'#') {
        ++j;
        const bool hex = j < n && (text[j] == u'x' || text[j] == u'X');
        if (hex)
            ++j;
        const qsizetype digits = j;
        char32_t value = 0;
        while (j < n) {
            const char16_t u = text[j].unicode();
            int d = -1;
            if (u >= '0' && u <= '9')
                d = u - '0';
            else if (hex && u >= 'a' && u <= 'f')
                d = u - 'a' + 10;
            else if (hex && u >= 'A' && u <= 'F')
                d = u - 'A' + 10;
            if (d < 0)
                break;
            // Digits stop counting once value passes 0x10FFFF, so a long run such as "&#99999999;"
            // cannot overflow char32_t and still ends as U+FFFD.
            if (value <= 0x10FFFF)
                value = value * (hex ? 16 : 10) + char32_t(d);
            ++j;
        }
        // "&#;" or "&#x" with no digits is no reference, and the caller copies it literally. For
        // numeric references the semicolon is optional.
        if (j == digits)
            return i;
        if (j < n && text[j] == u';')
            ++j;
        appendCodePoint(out, windows1252(value));
        return j;
    }
    // Reads the whole run of ASCII letters and digits, at most 32, and that run must match a name
    // exactly. So "&ampx;" stays literal rather than decoding as "&" followed by "x".
    while (j < n && j - i <= 32 && (textscan::isAsciiLetter(text[j]) || textscan::isAsciiDigit(text[j])))
        ++j;
    if (j == i + 1)
        return i;
    const QString name = text.mid(i + 1, j - i - 1).toString();
    const auto it = namedReferences().constFind(name);
    if (it == namedReferences().constEnd())
        return i;
    const bool semicolon = j < n && text[j] == u';';
    // Without a semicolon only these names decode: "&amp " gives "& ", while "&hellip " stays
    // literal.
    static const QStringList legacy = {"amp", "lt", "gt", "quot", "nbsp", "copy", "reg"};
    if (!semicolon && !legacy.contains(name))
        return i;
    appendCodePoint(out, *it);
    return semicolon ? j + 1 : j;
}

// Separators are held as pending state and written by put() only before the next visible
// character. A pending line break wins over a pending space, and nothing is written before the
// first character or right after a line feed.
class TextWriter
{
public:
    // Decoding comes before white-space handling, so "&#10;" outside preformatted text collapses
    // like a real line feed. NBSP becomes a plain space but counts as visible, so "a&nbsp;&nbsp;b"
    // keeps both spaces.
    void text(QStringView raw, bool preformatted)
    {
        const QString decoded = decodeHtmlEntities(raw);
        for (QChar c : decoded) {
            if (preformatted) {
                // CR is dropped, so CRLF gives one line feed. A line feed is appended directly,
                // even at the start, and cancels whatever was pending.
                if (c == u'\r')
                    continue;
                if (c == u'\n') {
                    m_out += u'\n';
                    m_pendingSpace = false;
                    m_pendingBreaks = 0;
                    continue;
                }
                put(c == QChar(0xA0) ? QChar(u' ') : c);
            } else if (textscan::isHtmlSpace(c)) {
                m_pendingSpace = true;
            } else {
                put(c == QChar(0xA0) ? QChar(u' ') : c);
            }
        }
    }

    // Consecutive <br> add up to at most two line feeds, which is one blank line.
    void lineBreak() { m_pendingBreaks = qMin(m_pendingBreaks + 1, 2); }
    // Takes the larger count, so "</p><div>" gives one blank line rather than three line feeds.
    void block(int breaks) { m_pendingBreaks = qMax(m_pendingBreaks, breaks); }
    void space() { m_pendingSpace = true; }

    QString result() && { return std::move(m_out); }

private:
    void put(QChar c)
    {
        if (!m_out.isEmpty()) {
            if (m_pendingBreaks > 0)
                m_out += QString(m_pendingBreaks, u'\n');
            else if (m_pendingSpace && !m_out.endsWith(u'\n'))
                m_out += u' ';
        }
        m_pendingBreaks = 0;
        m_pendingSpace = false;
        m_out += c;
    }

    QString m_out;
    int m_pendingBreaks = 0;
    bool m_pendingSpace = false;
};

} // namespace

// An "&" that starts no known reference is copied, and scanning resumes at the next character, so
// "&&amp;" becomes "&&".
QString decodeHtmlEntities(QStringView text)
{
    if (!text.contains(u'&'))
        return text.toString();
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == u'&') {
            const qsizetype next = decodeReference(text, i, out);
            if (next > i) {
                i = next;
                continue;
            }
        }
        out += text[i];
        ++i;
    }
    return out;
}

// Start and end tags of listed elements act alike. Paragraph-level names ask for a blank line,
// line-level names for a line feed, td and th for a space, and br for a line break. Any other tag
// adds nothing.
QString htmlToPlainText(QStringView html)
{
    static const QStringList paragraphs = {"p", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote",
                                           "table", "ul", "ol", "dl", "pre", "hr"};
    static const QStringList lines = {"div", "tr", "li", "dt", "dd", "section", "article",
                                      "header", "footer", "address", "center", "form",
                                      "fieldset", "figure", "main", "nav", "aside", "caption",
                                      "tbody", "thead", "tfoot"};
    static const QStringList hidden = {"script", "style", "title", "iframe", "noembed",
                                       "noframes", "template"};
    HtmlTokenScanner scanner(html);
    TextWriter writer;
    int pre = 0;
    for (;;) {
        const auto token = scanner.next();
        switch (token.kind) {
        case HtmlTokenScanner::Kind::End:
            return std::move(writer).result();
        case HtmlTokenScanner::Kind::Text:
            writer.text(html.mid(token.begin, token.end - token.begin), pre > 0);
            break;
        case HtmlTokenScanner::Kind::StartTag:
        case HtmlTokenScanner::Kind::EndTag: {
            const QString &name = scanner.name();
            const bool start = token.kind == HtmlTokenScanner::Kind::StartTag;
            // rawText moves the scanner to the matching end tag, so the content never reaches the
            // writer. That end tag then comes from next() and matches no list.
            if (start && hidden.contains(name)) {
                scanner.rawText(name);  // the content is dropped
                break;
            }
            if (start && name == u"plaintext") {
                const auto rest = scanner.restAsText();
                writer.block(1);
                writer.text(html.mid(rest.begin, rest.end - rest.begin), true);
                break;
            }
            // The content is read without tag parsing, so "<textarea><b>x</textarea>" gives
            // "<b>x".
            if (start && (name == u"textarea" || name == u"xmp")) {
                const auto content = scanner.rawText(name);
                writer.text(html.mid(content.begin, content.end - content.begin), true);
                break;
            }
            if (name == u"br") {
                writer.lineBreak();
            } else if (paragraphs.contains(name)) {
                writer.block(2);
                // The count is clamped at 0, so a stray "</pre>" does not cancel the next "<pre>".
                if (name == u"pre")
                    pre = qMax(0, pre + (start ? 1 : -1));
            } else if (lines.contains(name)) {
                writer.block(1);
            } else if (name == u"td" || name == u"th") {
                writer.space();
            }
            break;
        }
        case HtmlTokenScanner::Kind::Comment:
        case HtmlTokenScanner::Kind::Doctype:
            break;
        }
    }
}

} // namespace pelnor
