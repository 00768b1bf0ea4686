/*
 * Turns the bytes of a text part into a QString, using the part's charset parameter. A named
 * charset goes through GMime's iconv wrapper, which also accepts alias names. UTF-8 goes straight
 * to Qt. A missing, ASCII or unknown charset is guessed: strict UTF-8 first, then windows-1252,
 * then Latin-1. Invalid bytes in the iconv path each become one U+FFFD, so decoding always yields
 * text.
 */
#include "mail/mime/mime_charset.h"

#include "mail/mime/gmime_shim.h"

#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace pelnor {

namespace {

const QByteArray kReplacement = QByteArrayLiteral("\xEF\xBF\xBD"); // U+FFFD in UTF-8

// Converts through iconv (with GMime's charset aliases); nullopt when the charset is unknown.
std::optional<QByteArray> iconvToUtf8(const QByteArray &bytes, const char *charset)
{
    gmime::ensureInitialised();
    iconv_t cd = g_mime_iconv_open("UTF-8", charset);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;

    QByteArray out;
    // The buffer starts at twice the input plus 64; ensureRoom grows it whenever iconv needs more.
    out.resize(bytes.size() * 2 + 64);
    qsizetype used = 0;
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    const auto ensureRoom = [&](qsizetype room) {
        if (out.size() - used < room)
            out.resize(std::max(out.size() * 2, used + room));
    };
    for (;;) {
        ensureRoom(16);
        char *outPos = out.data() + used;
        size_t outLeft = size_t(out.size() - used);
        // A null input resets a stateful charset (ISO-2022-JP) and writes its closing bytes.
        const size_t result = inLeft > 0 ? iconv(cd, &in, &inLeft, &outPos, &outLeft)
                                         : iconv(cd, nullptr, nullptr, &outPos, &outLeft);
        const int error = errno;
        // used is recomputed from outPos on every round, because a resize may move the buffer.
        used = outPos - out.data();
        if (result != size_t(-1)) {
            // After all input converts, one more round runs with in set to null. Its success ends
            // the loop, since in is then null.
            if (inLeft == 0 && in != nullptr) {
                in = nullptr; // input done: one more round to flush the shift state
                continue;
            }
            break;
        }
        if (error == E2BIG) {
            // Output full: the buffer doubles and iconv carries on from where it stopped.
            ensureRoom(out.size());
            continue;
        }
        // An invalid or truncated sequence costs one input byte and one U+FFFD, then conversion
        // goes on. A truncated tail of three bytes therefore gives three replacements.
        if ((error == EILSEQ || error == EINVAL) && inLeft > 0) {
            ensureRoom(kReplacement.size());
            memcpy(out.data() + used, kReplacement.constData(), size_t(kReplacement.size()));
            used += kReplacement.size();
            ++in;
            --inLeft;
            continue;
        }
        // Any other error ends conversion with what was written so far.
        break;
    }
    g_mime_iconv_close(cd);
    out.truncate(used);
    return out;
}

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    // Stateless decoding with hasError rejects invalid UTF-8 instead of substituting, so a
    // non-UTF-8 text falls through to CP1252.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString guessed(const QByteArray &bytes)
{
    if (std::optional<QString> text = strictUtf8(bytes))
        return *text;
    if (std::optional<QByteArray> converted = iconvToUtf8(bytes, "CP1252"))
        return QString::fromUtf8(*converted);
    // Latin-1 is reached only when iconv cannot open CP1252; it maps every byte, so the guess
    // never fails.
    return QString::fromLatin1(bytes);
}

} // namespace

QString decodeCharset(const QByteArray &bytes, const QByteArray &charset)
{
    const QByteArray name = charset.trimmed().toLower();
    if (name.isEmpty() || name == "us-ascii" || name == "ascii")
        return guessed(bytes);
    // fromUtf8 turns invalid sequences into U+FFFD.
    if (name == "utf-8" || name == "utf8")
        return QString::fromUtf8(bytes);
    if (std::optional<QByteArray> converted = iconvToUtf8(bytes, name.constData()))
        return QString::fromUtf8(*converted);
    return guessed(bytes);
}

} // namespace pelnor
