/*
 * Turns an HTML body into one line of plain search text through passes in a fixed order: raw
 * elements, comments, tags, then entities, then white-space folding. Comments go before tags, so a
 * ">" inside a comment cannot end the tag pass early. Entities come last, so a decoded "&lt;" is
 * never taken for a tag.
 */
#include "store/html_text.h"

#include "store/html_scan.h"

#include <QStringView>

namespace pelnor {

namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

QString namedEntity(QStringView name)
{
    const QString lower = name.toString().toLower();
    if (lower == QLatin1String("nbsp"))
        return QStringLiteral(" ");
    if (lower == QLatin1String("amp"))
        return QStringLiteral("&");
    if (lower == QLatin1String("lt"))
        return QStringLiteral("<");
    if (lower == QLatin1String("gt"))
        return QStringLiteral(">");
    if (lower == QLatin1String("quot"))
        return QStringLiteral("\"");
    if (lower == QLatin1String("apos"))
        return QStringLiteral("'");
    // Any other well-formed named entity becomes a blank.
    return QStringLiteral(" ");
}

// body is what stands between "&#" and ";": decimal digits, or "x" and hexadecimal digits.
QString numericEntity(QStringView body)
{
    bool ok = false;
    qint64 code = 0;
    if (body.startsWith(u'x'))
        code = body.mid(1).toLongLong(&ok, 16);
    else
        code = body.toLongLong(&ok, 10);
    // Parse failures, zero and values above the Unicode range become a blank; "x110000" is
    // 1114112, past 0x10FFFF.
    if (!ok || code < 1 || code > 0x10FFFF)
        return QStringLiteral(" ");
    const char32_t ucs4 = static_cast<char32_t>(code);
    return QString::fromUcs4(&ucs4, 1);
}

// Step 4: "&(#x?[0-9a-fA-F]+|[a-zA-Z]+);"
QString decodeEntities(const QString &in)
{
    QString out;
    out.reserve(in.size());
    qsizetype copied = 0;
    qsizetype i = in.indexOf(u'&');
    const qsizetype n = in.size();
    while (i >= 0) {
        qsizetype j = i + 1;
        bool numeric = false;
        if (j < n && in[j] == u'#') {
            numeric = true;
            ++j;
            // The x counts only when a hex digit follows, so "&#x;" is no entity.
            if (j < n && in[j] == u'x' && j + 1 < n && isHexDigit(in[j + 1]))
                ++j;
            const qsizetype digits = j;
            // Hex digits are scanned even without x: "&#1a;" passes here, then base-10 parsing
            // fails and it becomes a blank.
            while (j < n && isHexDigit(in[j]))
                ++j;
            if (j == digits)
                j = -1;
        } else {
            const qsizetype letters = j;
            while (j < n && isAsciiLetter(in[j]))
                ++j;
            if (j == letters)
                j = -1;
        }
        // No digits or letters, or no closing semicolon: the & stays as text and the search moves
        // past it.
        if (j < 0 || j >= n || in[j] != u';') {
            i = in.indexOf(u'&', i + 1);
            continue;
        }
        out += QStringView(in).mid(copied, i - copied);
        const QStringView body = QStringView(in).mid(i + 1, j - i - 1);
        // body.mid(1) drops the "#", so numericEntity sees "x41" or "65".
        out += numeric ? numericEntity(body.mid(1)) : namedEntity(body);
        copied = j + 1;
        i = in.indexOf(u'&', copied);
    }
    out += QStringView(in).mid(copied);
    return out;
}

} // namespace

QString htmlToText(const QString &html)
{
    // Everything that goes becomes a blank, so that words on either side of a tag stay apart.
    QString text = html_scan::replaceRawElements(html, u" ");
    text = html_scan::replaceDelimited(text, u"<!--", u"-->", u" ");
    text = html_scan::replaceDelimited(text, u"<", u">", u" ");
    text = decodeEntities(text);
    return text.simplified();
}

} // namespace pelnor
