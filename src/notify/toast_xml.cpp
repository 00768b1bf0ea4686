/*
 * Builds the toast's XML text by hand, passing every string that comes from mail through
 * xmlEscaped.
 */
#include "notify/toast_xml.h"

namespace pelnor {

namespace {

// The Char production of XML 1.0: other control codes, U+FFFE and U+FFFF fall outside it.
bool allowedInXml(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
           || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace

QString xmlEscaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar unit = text[i];
        const char32_t c = unit.unicode();
        // Every character beyond the first plane is allowed.
        if (unit.isHighSurrogate() && i + 1 < size && text[i + 1].isLowSurrogate()) {
            // Both units of a valid pair are copied unchanged, for example U+1F600 as D83D DE00.
            out.append(unit);
            out.append(text[++i]);
            continue;
        }
        // A lone surrogate is not a character at all.
        if (unit.isSurrogate() || !allowedInXml(c))
            continue;
        // A character such as U+0001 never gets here; a newline falls to the default and is kept
        // as it is.
        switch (c) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        case '\'': out += QStringLiteral("&apos;"); break;
        // Kept as references so that a parser does not normalise them away.
        case '\r': out += QStringLiteral("&#13;"); break;
        case '\t': out += QStringLiteral("&#9;"); break;
        default: out.append(unit);
        }
    }
    return out;
}

QString toastXml(const QString &title, const QString &body, const std::optional<QString> &launch)
{
    QString xml = QStringLiteral("<toast");
    // The launch attribute is delimited by double quotes, so escaping the quote keeps the
    // payload's JSON inside it.
    if (launch)
        xml += QStringLiteral(" launch=\"%1\"").arg(xmlEscaped(*launch));
    xml += QStringLiteral("><visual><binding template=\"ToastGeneric\"><text>");
    // Example: a subject a<b becomes a&lt;b.
    xml += xmlEscaped(title);
    xml += QStringLiteral("</text><text>");
    xml += xmlEscaped(body);
    xml += QStringLiteral("</text></binding></visual></toast>");
    return xml;
}

} // namespace pelnor
