#include "mail/imap/header_text.h"

#include <QDateTime>
#include <QStringDecoder>

#include <optional>

namespace pelnor {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

QByteArray decodeQ(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0
                   && hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

QString decodeCharset(const QByteArray &charset, const QByteArray &bytes)
{
    const QByteArray name = charset.toLower();
    if (name.isEmpty() || name == "utf-8" || name == "utf8" || name == "us-ascii")
        return QString::fromUtf8(bytes);
    QStringDecoder decoder(name.constData());
    if (!decoder.isValid())
        return QString::fromUtf8(bytes);
    return decoder.decode(bytes);
}

struct EncodedWord {
    QByteArray charset;
    QByteArray bytes;
    qsizetype end = 0;
};

// An encoded word starting at `start` ("=?charset?B?text?="), or nullopt.
std::optional<EncodedWord> encodedWordAt(const QByteArray &raw, qsizetype start)
{
    if (!raw.mid(start).startsWith("=?"))
        return std::nullopt;
    const qsizetype q1 = raw.indexOf('?', start + 2);
    if (q1 < 0 || q1 + 2 >= raw.size() || raw.at(q1 + 2) != '?')
        return std::nullopt;
    const char encoding = raw.at(q1 + 1);
    const qsizetype textStart = q1 + 3;
    const qsizetype close = raw.indexOf("?=", textStart);
    if (close < 0)
        return std::nullopt;
    const QByteArrayView text(raw.constData() + textStart, close - textStart);
    if (text.contains(' ') || text.contains('\t'))
        return std::nullopt;
    EncodedWord word;
    word.charset = raw.mid(start + 2, q1 - start - 2);
    // RFC 2231 adds "*language" to the charset.
    if (const qsizetype star = word.charset.indexOf('*'); star >= 0)
        word.charset.truncate(star);
    if (encoding == 'B' || encoding == 'b')
        word.bytes = QByteArray::fromBase64(text.toByteArray());
    else if (encoding == 'Q' || encoding == 'q')
        word.bytes = decodeQ(text);
    else
        return std::nullopt;
    word.end = close + 2;
    return word;
}

QByteArray unfold(const QByteArray &raw)
{
    if (!raw.contains('\n'))
        return raw;
    QByteArray out;
    out.reserve(raw.size());
    for (char c : raw) {
        if (c != '\r' && c != '\n')
            out += c;
    }
    return out;
}

} // namespace

QString decodeHeaderText(const QByteArray &input)
{
    const QByteArray raw = unfold(input);
    if (!raw.contains("=?"))
        return QString::fromUtf8(raw);
    QString out;
    QByteArray pendingCharset;
    QByteArray pendingBytes;
    auto flush = [&] {
        if (!pendingBytes.isEmpty())
            out += decodeCharset(pendingCharset, pendingBytes);
        pendingBytes.clear();
        pendingCharset.clear();
    };
    qsizetype i = 0;
    qsizetype plainStart = 0;
    bool lastWasEncoded = false;
    while (i < raw.size()) {
        if (raw.at(i) == '=' && i + 1 < raw.size() && raw.at(i + 1) == '?') {
            if (auto word = encodedWordAt(raw, i)) {
                const QByteArray between = raw.mid(plainStart, i - plainStart);
                // White space between two encoded words is not part of the text.
                if (!(lastWasEncoded && between.trimmed().isEmpty())) {
                    flush();
                    out += QString::fromUtf8(between);
                }
                if (!pendingBytes.isEmpty() && word->charset.compare(pendingCharset,
                                                                     Qt::CaseInsensitive) != 0)
                    flush();
                pendingCharset = word->charset;
                pendingBytes += word->bytes;
                i = word->end;
                plainStart = i;
                lastWasEncoded = true;
                continue;
            }
        }
        ++i;
    }
    const QByteArray tail = raw.mid(plainStart);
    flush();
    out += QString::fromUtf8(tail);
    return out;
}

namespace {

int monthIndex(const QByteArray &word)
{
    static const char *const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    const QByteArray w = word.left(3).toLower();
    for (int i = 0; i < 12; ++i) {
        if (w == months[i])
            return i + 1;
    }
    return 0;
}

std::optional<int> number(const QByteArray &word)
{
    bool ok = false;
    const int n = word.toInt(&ok);
    if (!ok || n < 0)
        return std::nullopt;
    return n;
}

// Offset in minutes of a zone such as "+0200", "-0530", "GMT" or "EST".
std::optional<int> zoneOffset(const QByteArray &zone)
{
    if ((zone.startsWith('+') || zone.startsWith('-')) && zone.size() == 5) {
        const auto digits = number(zone.mid(1));
        if (!digits)
            return std::nullopt;
        const int minutes = (*digits / 100) * 60 + *digits % 100;
        return zone.startsWith('-') ? -minutes : minutes;
    }
    static const struct {
        const char *name;
        int hours;
    } names[] = {{"UT", 0},   {"UTC", 0},  {"GMT", 0},  {"Z", 0},    {"EST", -5},
                 {"EDT", -4}, {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6},
                 {"PST", -8}, {"PDT", -7}};
    const QByteArray upper = zone.toUpper();
    for (const auto &n : names) {
        if (upper == n.name)
            return n.hours * 60;
    }
    // Military zones and anything else: RFC 5322 says to read them as +0000.
    return 0;
}

} // namespace

qint64 parseMessageDate(const QByteArray &input)
{
    // Drop comments such as "(CET)", then split on blanks and commas.
    QByteArray text;
    text.reserve(input.size());
    int depth = 0;
    for (char c : input) {
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth > 0)
                --depth;
        } else if (depth == 0) {
            text += (c == ',' || c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
        }
    }
    QList<QByteArray> words = text.simplified().split(' ');
    words.removeAll(QByteArray());
    qsizetype i = 0;
    static const char *const dayNames[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    if (!words.isEmpty()) {
        const QByteArray first = words.first().left(3).toLower();
        for (const char *name : dayNames) {
            if (first == name)
                i = 1;
        }
    }
    if (words.size() - i < 4)
        return 0;
    std::optional<int> day = number(words.at(i));
    int month = monthIndex(words.at(i + 1));
    if (!day) {
        // "Jan 2 2006 ..."
        month = monthIndex(words.at(i));
        day = number(words.at(i + 1));
    }
    const std::optional<int> yearWord = number(words.at(i + 2));
    if (!day || !month || !yearWord)
        return 0;
    int year = *yearWord;
    if (words.at(i + 2).size() <= 2)
        year += year < 50 ? 2000 : 1900;
    else if (words.at(i + 2).size() == 3)
        year += 1900;
    const QList<QByteArray> clock = words.at(i + 3).split(':');
    if (clock.size() < 2 || clock.size() > 3)
        return 0;
    const auto hour = number(clock.at(0));
    const auto minute = number(clock.at(1));
    const auto second = clock.size() == 3 ? number(clock.at(2)) : std::optional<int>(0);
    if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 60)
        return 0;
    const int offset = i + 4 < words.size() ? zoneOffset(words.at(i + 4)).value_or(0) : 0;
    const QDate date(year, month, *day);
    if (!date.isValid())
        return 0;
    const QDateTime utc(date, QTime(*hour, *minute, std::min(*second, 59)), Qt::UTC);
    return utc.toMSecsSinceEpoch() - qint64(offset) * 60 * 1000;
}

} // namespace pelnor
