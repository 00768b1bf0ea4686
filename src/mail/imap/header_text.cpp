/*
 * Turns raw header bytes into text in two separate ways. decodeHeaderText drops line breaks, scans
 * for encoded words, buffers the decoded bytes of neighbouring words that share a charset and
 * converts each buffered run with QStringDecoder, keeping plain text between words in order.
 * parseMessageDate splits a date into words, skipping parenthesised comments, reads day, month,
 * year, clock and zone from fixed positions, and returns UTC milliseconds.
 */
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

// Q encoding: '_' becomes a space and '=' followed by two hex digits becomes that byte, so "=3D"
// gives 3*16+13 = 61; any other '=' is copied unchanged.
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
    // Names are compared in lower case; empty, UTF-8 and US-ASCII go straight to fromUtf8, which
    // reads ASCII bytes unchanged.
    if (name.isEmpty() || name == "utf-8" || name == "utf8" || name == "us-ascii")
        return QString::fromUtf8(bytes);
    QStringDecoder decoder(name.constData());
    // A charset QStringDecoder does not know falls back to UTF-8 instead of failing.
    if (!decoder.isValid())
        return QString::fromUtf8(bytes);
    return decoder.decode(bytes);
}

// One decoded word: its charset, its bytes after B or Q decoding but before charset conversion,
// and the index just past its closing "?=".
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
    // The encoding must be a single character between two '?', so a longer code such as "BX" makes
    // the candidate plain text.
    if (q1 < 0 || q1 + 2 >= raw.size() || raw.at(q1 + 2) != '?')
        return std::nullopt;
    const char encoding = raw.at(q1 + 1);
    const qsizetype textStart = q1 + 3;
    const qsizetype close = raw.indexOf("?=", textStart);
    if (close < 0)
        return std::nullopt;
    const QByteArrayView text(raw.constData() + textStart, close - textStart);
    // A text with a space or tab is rejected, and its bytes stay in the plain text around it.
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
    // Folding is undone by dropping CR and LF bytes only; the blank that followed them stays in
    // the text.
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
    // Converts the buffered bytes of consecutive same-charset words at once and empties the
    // buffer; it runs before plain text is appended and whenever the charset changes, so output
    // stays in order.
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
                // Same-charset words are joined as bytes before conversion, so a multibyte
                // character whose bytes are split across two words is rebuilt; a different charset
                // forces the buffer out first.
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
        // A "=?" that does not start a valid word is stepped over and remains part of the plain
        // text.
        ++i;
    }
    const QByteArray tail = raw.mid(plainStart);
    // The buffer is flushed before the tail so the last encoded words come before any trailing
    // plain text.
    flush();
    out += QString::fromUtf8(tail);
    return out;
}

namespace {

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// The word's first three letters, lower-cased, against a table of three-letter names; the
// 1-based index or 0.
int nameIndex(QByteArrayView word, const char *const *names, int count)
{
    // Only the first three letters count, so "September" and "Sept" both match "sep"; words
    // shorter than three letters match nothing.
    if (word.size() < 3)
        return 0;
    const char w[3] = {lowerAscii(word[0]), lowerAscii(word[1]), lowerAscii(word[2])};
    for (int i = 0; i < count; ++i) {
        if (w[0] == names[i][0] && w[1] == names[i][1] && w[2] == names[i][2])
            return i + 1;
    }
    return 0;
}

const char *const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                               "jul", "aug", "sep", "oct", "nov", "dec"};
const char *const kDays[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

std::optional<int> number(QByteArrayView word)
{
    // At most nine digits keeps n below 10^9, within int.
    if (word.isEmpty() || word.size() > 9)
        return std::nullopt;
    int n = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Offset in minutes of a zone such as "+0200", "-0530", "GMT" or "EST".
int zoneOffset(QByteArrayView zone)
{
    if ((zone.startsWith('+') || zone.startsWith('-')) && zone.size() == 5) {
        // For "+0530" the digits read as 530, giving 5*60 + 30 = 330 minutes; "-0530" gives -330.
        const auto digits = number(zone.sliced(1));
        if (!digits)
            return 0;
        const int minutes = (*digits / 100) * 60 + *digits % 100;
        return zone.startsWith('-') ? -minutes : minutes;
    }
    static const struct {
        const char *name;
        int hours;
    } names[] = {{"UT", 0},   {"UTC", 0},  {"GMT", 0},  {"Z", 0},    {"EST", -5},
                 {"EDT", -4}, {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6},
                 {"PST", -8}, {"PDT", -7}};
    for (const auto &n : names) {
        // Zone names are compared ignoring case, so "est" gives -300.
        if (QByteArrayView(n.name).compare(zone, Qt::CaseInsensitive) == 0)
            return n.hours * 60;
    }
    // Military zones and anything else: RFC 5322 says to read them as +0000.
    return 0;
}

} // namespace

qint64 parseMessageDate(const QByteArray &input)
{
    // Words split on blanks and commas, with comments such as "(CET)" left out; a date has at
    // most a handful of them.
    QByteArrayView words[8];
    int count = 0;
    int depth = 0;
    qsizetype start = -1;
    const auto close = [&](qsizetype end) {
        // Words past the eighth are dropped; the parser reads at most six.
        if (start >= 0 && count < 8)
            words[count++] = QByteArrayView(input.constData() + start, end - start);
        start = -1;
    };
    for (qsizetype i = 0; i < input.size(); ++i) {
        const char c = input.at(i);
        if (c == '(') {
            // A '(' ends the current word, and depth counts nested parentheses so an inner ')'
            // does not end the comment early.
            close(i);
            ++depth;
        } else if (c == ')') {
            if (depth > 0)
                --depth;
        } else if (depth > 0) {
            continue;
        } else if (c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\n') {
            close(i);
        } else if (start < 0) {
            start = i;
        }
    }
    close(input.size());
    int i = 0;
    // The expected order after an optional day name is day, month, year, clock and an optional
    // zone.
    if (count > 0 && nameIndex(words[0], kDays, 7))
        i = 1; // day name
    // Day, month, year and clock are required; the zone is optional.
    if (count - i < 4)
        return 0;
    std::optional<int> day = number(words[i]);
    // The month is read from the second word first; if the first word is not a number the two are
    // read the other way round below.
    int month = nameIndex(words[i + 1], kMonths, 12);
    if (!day) {
        // "Jan 2 2006 ..."
        month = nameIndex(words[i], kMonths, 12);
        day = number(words[i + 1]);
    }
    const std::optional<int> yearWord = number(words[i + 2]);
    if (!day || !month || !yearWord)
        return 0;
    int year = *yearWord;
    // Two-digit years: 49 becomes 2049 and 50 becomes 1950; a three-digit year gets 1900 added.
    if (words[i + 2].size() <= 2)
        year += year < 50 ? 2000 : 1900;
    else if (words[i + 2].size() == 3)
        year += 1900;
    // hh:mm or hh:mm:ss
    const QByteArrayView clock = words[i + 3];
    const qsizetype colon1 = clock.indexOf(':');
    if (colon1 < 0)
        return 0;
    // colon2 counts from just after the first colon, hence colon1 + 2 + colon2 for the seconds: in
    // "09:05:30", colon1 = 2 and colon2 = 2, so the minutes are "05" and the seconds start at
    // index 6.
    const qsizetype colon2 = clock.sliced(colon1 + 1).indexOf(':');
    const auto hour = number(clock.first(colon1));
    const auto minute = number(colon2 < 0 ? clock.sliced(colon1 + 1)
                                          : clock.sliced(colon1 + 1, colon2));
    const auto second = colon2 < 0 ? std::optional<int>(0)
                                   : number(clock.sliced(colon1 + 2 + colon2));
    // A second of 60 passes here and is clamped to 59 below, since QTime rejects 60.
    if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 60)
        return 0;
    const int offset = i + 4 < count ? zoneOffset(words[i + 4]) : 0;
    // QDate rejects days that do not exist, such as day 31 of a 30-day month, giving 0.
    const QDate date(year, month, *day);
    if (!date.isValid())
        return 0;
    const QDateTime utc(date, QTime(*hour, *minute, std::min(*second, 59)), Qt::UTC);
    // The offset is local time minus UTC, so subtracting it gives UTC: 10:00 at +0200 becomes
    // 08:00 UTC.
    return utc.toMSecsSinceEpoch() - qint64(offset) * 60 * 1000;
}

} // namespace pelnor
