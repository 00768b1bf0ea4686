#include "store/html_text.h"

#include <QStringView>

namespace pelnor {

namespace {

// indexOf from a position that only grows, remembering the last hit so that repeated failed
// searches (an opening without its closing, thousands of times) stay linear in all.
class ForwardFinder
{
public:
    ForwardFinder(const QString &text, QString needle, Qt::CaseSensitivity cs)
        : m_text(text), m_needle(std::move(needle)), m_cs(cs)
    {
    }

    // The first occurrence at or after from, or -1.
    qsizetype find(qsizetype from)
    {
        if (m_exhausted)
            return -1;
        if (m_hit >= from)
            return m_hit;
        m_hit = m_text.indexOf(m_needle, from, m_cs);
        if (m_hit < 0)
            m_exhausted = true;
        return m_hit;
    }

private:
    const QString &m_text;
    QString m_needle;
    Qt::CaseSensitivity m_cs;
    qsizetype m_hit = -1;
    bool m_exhausted = false;
};

bool startsWithAt(const QString &text, qsizetype at, QLatin1String word)
{
    return QStringView(text).mid(at, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

// Step 1: <style ...>...</style>, <script ...>...</script>, <head ...>...</head>.
QString dropRawElements(const QString &in)
{
    struct Element {
        QLatin1String name;
        ForwardFinder closing;
    };
    Element elements[] = {
        {QLatin1String("style"), ForwardFinder(in, QStringLiteral("</style>"), Qt::CaseInsensitive)},
        {QLatin1String("script"), ForwardFinder(in, QStringLiteral("</script>"), Qt::CaseInsensitive)},
        {QLatin1String("head"), ForwardFinder(in, QStringLiteral("</head>"), Qt::CaseInsensitive)},
    };
    ForwardFinder tagEnd(in, QStringLiteral(">"), Qt::CaseSensitive);

    QString out;
    out.reserve(in.size());
    qsizetype copied = 0;
    qsizetype i = in.indexOf(u'<');
    while (i >= 0) {
        qsizetype matchEnd = -1;
        for (Element &element : elements) {
            if (!startsWithAt(in, i + 1, element.name))
                continue;
            const qsizetype gt = tagEnd.find(i + 1 + element.name.size());
            if (gt < 0)
                break;
            const qsizetype close = element.closing.find(gt + 1);
            if (close >= 0)
                matchEnd = close + element.name.size() + 3;
            break;
        }
        if (matchEnd < 0) {
            i = in.indexOf(u'<', i + 1);
            continue;
        }
        out += QStringView(in).mid(copied, i - copied);
        out += u' ';
        copied = matchEnd;
        i = in.indexOf(u'<', matchEnd);
    }
    out += QStringView(in).mid(copied);
    return out;
}

// Steps 2 and 3: from each open until the first close after it, replaced by one blank.
QString dropDelimited(const QString &in, const QString &open, const QString &close)
{
    QString out;
    out.reserve(in.size());
    qsizetype copied = 0;
    for (;;) {
        const qsizetype start = in.indexOf(open, copied);
        if (start < 0)
            break;
        const qsizetype end = in.indexOf(close, start + open.size());
        if (end < 0)
            break; // no later opening can close either
        out += QStringView(in).mid(copied, start - copied);
        out += u' ';
        copied = end + close.size();
    }
    out += QStringView(in).mid(copied);
    return out;
}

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
            if (j < n && in[j] == u'x' && j + 1 < n && isHexDigit(in[j + 1]))
                ++j;
            const qsizetype digits = j;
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
        if (j < 0 || j >= n || in[j] != u';') {
            i = in.indexOf(u'&', i + 1);
            continue;
        }
        out += QStringView(in).mid(copied, i - copied);
        const QStringView body = QStringView(in).mid(i + 1, j - i - 1);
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
    QString text = dropRawElements(html);
    text = dropDelimited(text, QStringLiteral("<!--"), QStringLiteral("-->"));
    text = dropDelimited(text, QStringLiteral("<"), QStringLiteral(">"));
    text = decodeEntities(text);
    return text.simplified();
}

} // namespace pelnor
