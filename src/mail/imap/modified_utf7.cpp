/*
 * Converts mailbox names between QString and the modified UTF-7 bytes that IMAP uses. Printable
 * ASCII stays as it is, '&' becomes "&-", and each run of other UTF-16 units is written as '&',
 * then modified BASE64, then '-'. Decoding first tries a strict reading, and it falls back to
 * reading the bytes as UTF-8 when they break any of its rules.
 */
#include "mail/imap/modified_utf7.h"

#include <QList>

#include <optional>

namespace pelnor {

namespace {

// This is the BASE64 alphabet with ',' in place of '/'. alphabetIndex is its inverse and gives -1
// for any other character.
constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

int alphabetIndex(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == ',')
        return 63;
    return -1;
}

// Packs the units 16 bits at a time, emits each full 6 bits, and pads the remainder with zero
// bits. Example: the single unit 0x00E9 gives 'A' (0) and 'O' (14); the 4 bits left are shifted to
// 0x24, giving 'k', so the result is "&AOk-".
void flushShifted(QByteArray &out, const QList<char16_t> &units)
{
    out += '&';
    quint32 buffer = 0;
    int bits = 0;
    for (char16_t u : units) {
        buffer = (buffer << 16) | u;
        bits += 16;
        while (bits >= 6) {
            bits -= 6;
            out += kAlphabet[(buffer >> bits) & 0x3f];
        }
    }
    if (bits > 0)
        out += kAlphabet[(buffer << (6 - bits)) & 0x3f];
    out += '-';
}

// Gives nullopt rather than guessing when the name holds an 8-bit byte, an '&' without a closing
// '-', a character outside the alphabet, or a run whose leftover bits are not a short zero
// padding.
std::optional<QString> strictDecode(const QByteArray &name)
{
    QString out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char c = name.at(i);
        if (static_cast<unsigned char>(c) >= 0x80)
            return std::nullopt;
        if (c != '&') {
            out += QLatin1Char(c);
            continue;
        }
        const qsizetype end = name.indexOf('-', i + 1);
        if (end < 0)
            return std::nullopt;
        if (end == i + 1) {
            out += QLatin1Char('&');
            i = end;
            continue;
        }
        quint32 buffer = 0;
        int bits = 0;
        QString shifted;
        for (qsizetype j = i + 1; j < end; ++j) {
            const int v = alphabetIndex(name.at(j));
            if (v < 0)
                return std::nullopt;
            // Example: decoding "AOk" collects 18 bits. The unit 0x00E9 is taken once 16 bits are
            // there, and the 2 bits left are zero, so the run is accepted.
            buffer = (buffer << 6) | quint32(v);
            bits += 6;
            if (bits >= 16) {
                bits -= 16;
                shifted += QChar(char16_t((buffer >> bits) & 0xffff));
            }
        }
        // Left-over bits must be zero padding shorter than one unit.
        if (bits >= 6 || (buffer & ((1u << bits) - 1)) != 0 || shifted.isEmpty())
            return std::nullopt;
        out += shifted;
        i = end;
    }
    return out;
}

} // namespace

QByteArray encodeModifiedUtf7(const QString &name)
{
    QByteArray out;
    QList<char16_t> shifted;
    for (QChar ch : name) {
        const char16_t u = ch.unicode();
        // Only 0x20 to 0x7E are written as themselves. Control characters and everything above,
        // surrogate halves included, join the current shifted run.
        if (u >= 0x20 && u <= 0x7e) {
            if (!shifted.isEmpty()) {
                flushShifted(out, shifted);
                shifted.clear();
            }
            if (u == '&')
                out += "&-";
            else
                out += char(u);
        } else {
            shifted.append(u);
        }
    }
    if (!shifted.isEmpty())
        flushShifted(out, shifted);
    return out;
}

QString decodeModifiedUtf7(const QByteArray &name)
{
    if (auto decoded = strictDecode(name))
        return *decoded;
    return QString::fromUtf8(name);
}

} // namespace pelnor
