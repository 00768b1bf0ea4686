#include "store/html_scan.h"

namespace pelnor::html_scan {

namespace {

// indexOf from a position that only grows, remembering the last hit so that repeated failed
// searches (an opening without its closing, thousands of times) stay linear in all.
class ForwardFinder
{
public:
    ForwardFinder(const QString &text, QString needle) : m_text(text), m_needle(std::move(needle)) {}

    // The first occurrence at or after from, or -1.
    qsizetype find(qsizetype from)
    {
        if (m_exhausted)
            return -1;
        if (m_hit >= from)
            return m_hit;
        m_hit = m_text.indexOf(m_needle, from, Qt::CaseInsensitive);
        if (m_hit < 0)
            m_exhausted = true;
        return m_hit;
    }

private:
    const QString &m_text;
    QString m_needle;
    qsizetype m_hit = -1;
    bool m_exhausted = false;
};

} // namespace

bool wordAt(QStringView text, qsizetype at, QLatin1String word)
{
    return text.mid(at, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

QString replaceRawElements(const QString &html, QStringView replacement)
{
    struct Element {
        QLatin1String name;
        ForwardFinder closing;
    };
    Element elements[] = {
        {QLatin1String("style"), ForwardFinder(html, QStringLiteral("</style>"))},
        {QLatin1String("script"), ForwardFinder(html, QStringLiteral("</script>"))},
        {QLatin1String("head"), ForwardFinder(html, QStringLiteral("</head>"))},
    };
    ForwardFinder tagEnd(html, QStringLiteral(">"));
    // The finders' positions only grow because replaceTags tries the "<"s from left to right.
    const TagMatcher rawElementEnd = [&](QStringView text, qsizetype i) -> qsizetype {
        // No name is a prefix of another, so at most one can match here.
        for (Element &element : elements) {
            if (!wordAt(text, i + 1, element.name))
                continue;
            const qsizetype gt = tagEnd.find(i + 1 + element.name.size());
            if (gt < 0)
                return -1;
            const qsizetype close = element.closing.find(gt + 1);
            return close < 0 ? -1 : close + element.name.size() + 3;
        }
        return -1;
    };
    return replaceTags(html, rawElementEnd, replacement);
}

QString replaceDelimited(const QString &text, QStringView open, QStringView close, QStringView replacement)
{
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    for (;;) {
        const qsizetype start = text.indexOf(open, copied);
        if (start < 0)
            break;
        const qsizetype end = text.indexOf(close, start + open.size());
        if (end < 0)
            break; // no later opening can close either
        out += QStringView(text).mid(copied, start - copied);
        out += replacement;
        copied = end + close.size();
    }
    out += QStringView(text).mid(copied);
    return out;
}

QString replaceTags(const QString &text, const TagMatcher &matcher, QStringView replacement)
{
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    qsizetype i = text.indexOf(u'<');
    while (i >= 0) {
        const qsizetype end = matcher(text, i);
        if (end < 0) {
            i = text.indexOf(u'<', i + 1);
            continue;
        }
        out += QStringView(text).mid(copied, i - copied);
        out += replacement;
        copied = end;
        i = text.indexOf(u'<', end);
    }
    out += QStringView(text).mid(copied);
    return out;
}

} // namespace pelnor::html_scan
