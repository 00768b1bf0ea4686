/*
 * Writes the text that follows the colon of a header in built messages. Callers turn their content
 * into tokens: quoted strings, Q encoded words, addresses, RFC 2231 parameter segments, or words
 * of ids. HeaderFolder joins the tokens with single spaces and breaks a line before any token that
 * would pass kFoldWidth. Text that is not printable ASCII, or that has a token longer than
 * kLongestUnbrokenToken, is switched to encoded words. Address checks and line-break removal keep
 * CR and LF out of every value. Dates and random ids are written from fixed tables.
 */
#include "mail/mime/mime_header_format.h"

#include <QRandomGenerator>

#include <algorithm>

namespace pelnor::mimeheader {

namespace {

// Encoded text per word; with "=?utf-8?Q?" and "?=" a word stays well inside one line.
constexpr qsizetype kEncodedTextWidth = 45;
// Percent-encoded text per RFC 2231 segment.
constexpr qsizetype kParameterSegmentWidth = 54;
// A token longer than this cannot be folded into the RFC 5322 limit of 998 octets a line.
constexpr qsizetype kLongestUnbrokenToken = 900;

constexpr char kHex[] = "0123456789ABCDEF";

// The UTF-8 bytes of each code point in turn.
QList<QByteArray> codePointsUtf8(const QString &text)
{
    QList<QByteArray> result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A valid surrogate pair stays together, so a character outside the BMP is never split
        // across two encoded words or parameter segments.
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size()
            && text[i + 1].isLowSurrogate();
        result.append(text.mid(i, pair ? 2 : 1).toUtf8());
        if (pair)
            ++i;
    }
    return result;
}

bool allFoldable(const QList<QByteArray> &tokens)
{
    // True when no token is longer than kLongestUnbrokenToken; an empty list also gives true.
    return std::all_of(tokens.begin(), tokens.end(), [](const QByteArray &token) {
        return token.size() <= kLongestUnbrokenToken;
    });
}

bool isQSafe(char c)
{
    // Only letters, digits and !*+-/ go unencoded in a Q word within a phrase. Everything else,
    // '_' and '=' included, is written as =XX.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!'
        || c == '*' || c == '+' || c == '-' || c == '/';
}

bool isAttributeChar(char c)
{
    // Any byte outside this set is percent-encoded, such as space, quote, '%', '*', '\'' or a
    // non-ASCII byte.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$&+-.^_`{|}~").contains(c);
}

void appendHex(QByteArray &out, char marker, unsigned char byte)
{
    // The marker is followed by two upper-case hex digits: byte 0xC3 with '=' gives "=C3".
    out += marker;
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

// Characters that cannot stand in an address of a header, or would end or split it.
bool isForbiddenInAddress(QChar c)
{
    // White space and controls are rejected by category, so non-ASCII spaces and separators are
    // caught as well.
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        break;
    }
    // ASCII specials that would end the address or open a comment, group or list are refused; '@'
    // and '.' pass.
    return c.unicode() < 0x80 && QByteArrayView("<>(),;:\"\\").contains(char(c.unicode()));
}

QString printableForDetail(const QString &text)
{
    QString out;
    for (QChar c : text)
        out += c.category() == QChar::Other_Control ? QChar(u'?') : c;
    return out;
}

// A display name as a quoted string when it is printable ASCII, else as encoded words.
QList<QByteArray> phraseTokens(const QString &name)
{
    QList<QByteArray> tokens;
    if (isPrintableAscii(name)) {
        QByteArray quoted = "\"";
        for (QChar c : name) {
            // Backslash and double quote are escaped: Jo "Al" becomes "Jo \"Al\"".
            if (c == u'\\' || c == u'"')
                quoted += '\\';
            quoted += char(c.unicode());
        }
        quoted += '"';
        // A quoted string may fold at its spaces; unfolding gives it back unchanged.
        tokens = quoted.split(' ');
    }
    // A name that is not printable ASCII, or whose quoted form has a piece longer than
    // kLongestUnbrokenToken, becomes Q encoded words.
    if (tokens.isEmpty() || !allFoldable(tokens))
        tokens = qEncodedWords(name);
    return tokens;
}

QList<QByteArray> addressTokens(const QByteArray &headerName, const Address &address, bool keepText)
{
    if (!isWritableAddress(address.address)) {
        if (keepText) {
            // The entry as the field showed it: "name <address>", or the bare text.
            const QString text = address.name.isEmpty()
                ? address.address
                : address.name + QStringLiteral(" <") + address.address + u'>';
            QList<QByteArray> tokens = phraseTokens(withoutLineBreaks(text));
            // Appending ":;" makes the phrase an empty group. For example, the address "bad addr"
            // with no name is written as "bad addr":; instead of as a mailbox. qEncodedWords
            // always returns at least one token, so last() exists.
            tokens.last() += ":;";
            return tokens;
        }
        throw MailException(MailErrorKind::server,
                            QStringLiteral("address not allowed in %1: %2")
                                .arg(QString::fromLatin1(headerName),
                                     printableForDetail(address.address)));
    }
    const QByteArray bare = address.address.toUtf8();
    if (address.name.isEmpty())
        return {bare};
    QList<QByteArray> tokens = phraseTokens(address.name);
    tokens.append('<' + bare + '>');
    return tokens;
}

} // namespace

// The first line already holds the header name and its colon, so it has that much less room.
HeaderFolder::HeaderFolder(const QByteArray &headerName) : m_lineLength(headerName.size() + 1) {}

void HeaderFolder::add(const QByteArray &token)
{
    if (m_empty) {
        m_value = token;
        // The first token is never broken before; the 1 counts the space after the colon.
        m_lineLength += 1 + token.size();
        m_empty = false;
        return;
    }
    // Never break before an empty token: that would leave a line of white space only.
    if (!token.isEmpty() && m_lineLength + 1 + token.size() > kFoldWidth) {
        // "\n " starts a continuation line. A token wider than kFoldWidth still stands whole on a
        // line of its own.
        m_value += "\n ";
        // The new line holds the fold's space and the token. At length 72, a 10-byte token gives
        // 72 + 1 + 10 = 83 > 78, so it moves to a new line of length 11.
        m_lineLength = 1 + token.size();
    } else {
        m_value += ' ';
        m_lineLength += 1 + token.size();
    }
    m_value += token;
}

void HeaderFolder::addAll(const QList<QByteArray> &tokens)
{
    for (const QByteArray &token : tokens)
        add(token);
}

bool isPrintableAscii(const QString &text)
{
    // Tab and other controls are not printable, so text that holds them is encoded.
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

QList<QByteArray> qEncodedWords(const QString &text)
{
    QList<QByteArray> words;
    QByteArray encoded;
    for (const QByteArray &codePoint : codePointsUtf8(text)) {
        QByteArray piece;
        for (char c : codePoint) {
            // A space becomes '_', which the Q encoding reads back as a space.
            if (c == ' ')
                piece += '_';
            else if (isQSafe(c))
                piece += c;
            else
                appendHex(piece, '=', static_cast<unsigned char>(c));
        }
        // A word closes before a piece that would push its text past kEncodedTextWidth. Pieces are
        // whole code points, so "é" (=C3=A9, 6 characters) is never split: seven fill 42, and an
        // eighth would reach 48, so it starts the next word.
        if (!encoded.isEmpty() && encoded.size() + piece.size() > kEncodedTextWidth) {
            words.append("=?utf-8?Q?" + encoded + "?=");
            encoded.clear();
        }
        encoded += piece;
    }
    // Empty text still gives one empty encoded word, so callers always get at least one token.
    if (!encoded.isEmpty() || words.isEmpty())
        words.append("=?utf-8?Q?" + encoded + "?=");
    return words;
}

bool isWritableAddress(const QString &address)
{
    if (address.isEmpty())
        return false;
    return std::none_of(address.begin(), address.end(), isForbiddenInAddress);
}

QByteArray addressListValue(const QByteArray &headerName, const QList<Address> &addresses, bool keepText)
{
    HeaderFolder folder(headerName);
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        QList<QByteArray> tokens = addressTokens(headerName, addresses[i], keepText);
        // Every address but the last gets a comma on its last token, so the unfolded value reads
        // "a@b, c@d".
        if (i + 1 < addresses.size())
            tokens.last() += ',';
        folder.addAll(tokens);
    }
    return folder.value();
}

QByteArray unstructuredValue(const QByteArray &headerName, const QString &text)
{
    HeaderFolder folder(headerName);
    if (isPrintableAscii(text)) {
        const QList<QByteArray> words = text.toLatin1().split(' ');
        // Printable text is split at spaces for folding. If any single word is longer than
        // kLongestUnbrokenToken, the whole text is encoded instead.
        if (allFoldable(words)) {
            folder.addAll(words);
            return folder.value();
        }
    }
    folder.addAll(qEncodedWords(text));
    return folder.value();
}

QString withoutLineBreaks(const QString &text)
{
    QString out = text;
    out.remove(u'\r').remove(u'\n').remove(QChar(u'\0'));
    return out;
}

QByteArray wordsValue(const QByteArray &headerName, const QString &text)
{
    HeaderFolder folder(headerName);
    // Runs of spaces give empty tokens, and HeaderFolder never breaks before those, so the spacing
    // survives unfolding.
    folder.addAll(withoutLineBreaks(text).toUtf8().split(' '));
    return folder.value();
}

QList<QByteArray> parameterTokens(const QByteArray &name, const QString &value)
{
    if (isPrintableAscii(value)) {
        QByteArray quoted = name + "=\"";
        for (QChar c : value) {
            if (c == u'\\' || c == u'"')
                quoted += '\\';
            quoted += char(c.unicode());
        }
        quoted += '"';
        // The quoted form is used only when it fits in one token of kLongestUnbrokenToken.
        if (quoted.size() <= kLongestUnbrokenToken)
            return {quoted};
    }

    // RFC 2231: percent-encoded UTF-8, cut between characters into segments that fit a line.
    QList<QByteArray> segments;
    QByteArray current;
    for (const QByteArray &codePoint : codePointsUtf8(value)) {
        QByteArray piece;
        for (char c : codePoint) {
            if (isAttributeChar(c))
                piece += c;
            else
                appendHex(piece, '%', static_cast<unsigned char>(c));
        }
        // A segment is cut between code points once the next piece would pass
        // kParameterSegmentWidth.
        if (!current.isEmpty() && current.size() + piece.size() > kParameterSegmentWidth) {
            segments.append(current);
            current.clear();
        }
        current += piece;
    }
    segments.append(current);

    // One segment gives name*=utf-8''text, so "é" gives filename*=utf-8''%C3%A9. Several segments
    // give name*0*=utf-8''…, name*1*=…, with the charset only on the first.
    if (segments.size() == 1)
        return {name + "*=utf-8''" + segments.first()};
    QList<QByteArray> tokens;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        tokens.append(name + '*' + QByteArray::number(i) + "*=" + (i == 0 ? "utf-8''" : "")
                      + segments[i]);
    }
    return tokens;
}

QByteArray parameterisedValue(const QByteArray &headerName, const QByteArray &head,
                              const QList<QByteArray> &parameters)
{
    HeaderFolder folder(headerName);
    // Every token but the last gets a ';', so the unfolded value reads attachment;
    // filename="a.pdf"; size=12.
    folder.add(parameters.isEmpty() ? head : head + ';');
    for (qsizetype i = 0; i < parameters.size(); ++i)
        folder.add(i + 1 < parameters.size() ? parameters[i] + ';' : parameters[i]);
    return folder.value();
}

QByteArray rfc5322Date(const QDateTime &moment)
{
    static const char *const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate date = moment.date();
    const QTime time = moment.time();
    // offsetFromUtc is in seconds: +10800 gives +0300, and -16200 gives -270 minutes, written
    // -0430.
    const int offsetMinutes = moment.offsetFromUtc() / 60;
    const int absolute = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    // dayOfWeek runs from 1 (Monday) to 7, and month from 1 to 12, hence the minus one into each
    // table.
    return QByteArray(kDays[date.dayOfWeek() - 1]) + ", "
        + QByteArray::number(date.day()).rightJustified(2, '0') + ' ' + kMonths[date.month() - 1]
        + ' ' + QByteArray::number(date.year()).rightJustified(4, '0') + ' '
        + QByteArray::number(time.hour()).rightJustified(2, '0') + ':'
        + QByteArray::number(time.minute()).rightJustified(2, '0') + ':'
        + QByteArray::number(time.second()).rightJustified(2, '0') + ' '
        + (offsetMinutes < 0 ? '-' : '+') + QByteArray::number(absolute / 60).rightJustified(2, '0')
        + QByteArray::number(absolute % 60).rightJustified(2, '0');
}

QString randomMimeId()
{
    static constexpr char kAlphabet[] =
        "0123456789_abcdefghijklmnopqrstuvwxyz-ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static_assert(sizeof(kAlphabet) - 1 == 64);
    QString id;
    id.reserve(18);
    QRandomGenerator *random = QRandomGenerator::system();
    for (int i = 0; i < 18; ++i)
        id += QLatin1Char(kAlphabet[random->generate() & 63]);
    return id;
}

} // namespace pelnor::mimeheader
