#pragma once
// A cursor over the bytes of IMAP server responses: atoms, numbers, quoted strings, literals,
// NIL and parenthesised lists. It never reads past the bytes it was given: when a response is
// not complete yet it throws ImapNeedMoreData, which tells the connection how long to wait.

#include "mail/imap/imap_response.h"
#include "mail/mail_errors.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace pelnor {

// The server sent something that is not IMAP.
class ImapParseError : public ImapProtocolError
{
public:
    using ImapProtocolError::ImapProtocolError;
};

// The bytes end before the response does. Either a line end is missing (retry once a line
// feed has come) or a literal is cut short (retry once `neededSize` bytes are there).
struct ImapNeedMoreData {
    qsizetype neededSize = 0;
    bool lineEnd = false;
};

class ImapTokenizer
{
public:
    // Nesting of lists and body parts beyond this is refused as hostile.
    static constexpr int kMaxDepth = 64;

    explicit ImapTokenizer(QByteArrayView bytes, qsizetype position = 0)
        : m_data(bytes.data()), m_size(bytes.size()), m_pos(position)
    {
    }

    qsizetype position() const { return m_pos; }

    char peek() const
    {
        if (m_pos >= m_size)
            throw ImapNeedMoreData{0, true};
        return m_data[m_pos];
    }
    bool peekIs(char c) const { return peek() == c; }
    bool atLineEnd() const
    {
        const char c = peek();
        return c == '\r' || c == '\n';
    }
    void advance() { ++m_pos; }

    void expect(char c);
    void expectSpace() { expect(' '); }
    // Skips any blanks; true when there was one.
    bool skipSpaces();
    // CR LF (a bare LF is accepted too).
    void expectLineEnd();
    // The word at the cursor is the given one (ASCII, case-insensitive) and is followed by a
    // blank, a bracket or the line end. Consumes it when it is.
    bool tryKeyword(const char *upperWord);

    // ATOM-CHARs; fails when there is none.
    QByteArray readAtom();
    // The same without a copy: valid as long as the bytes are.
    QByteArrayView readAtomView();
    // ATOM-CHARs and "]" (the ASTRING-CHAR set).
    QByteArray readAStringAtom();
    // A flag or mailbox attribute: "\Seen", "\*", "$Forwarded", "keyword".
    QByteArray readFlag();
    qint64 readNumber();
    // A quoted string or a literal.
    QByteArray readString();
    // A quoted string without escapes, as a view of the bytes; nullopt (nothing consumed) for
    // anything else.
    std::optional<QByteArrayView> readPlainQuotedView();
    // NIL gives nullopt; else a string. Tolerates an atom where a string belongs.
    std::optional<QByteArray> readNString();
    QByteArray readAString();
    // Everything up to the line end, not consuming it.
    QByteArray readRestOfLine();
    // Any value: NIL, number, atom, string or a list of values.
    ImapValue readValue(int depth = 0);
    // Values separated by blanks up to the line end.
    std::vector<ImapValue> readValuesToLineEnd();

    [[noreturn]] void fail(const char *what) const;

    static bool isAtomChar(char c);
    // value * 10 + digit, false when that would not fit.
    static bool addDigit(qint64 &value, char digit);

private:
    bool isLiteral8() const;
    QByteArray readQuoted();
    QByteArray readLiteral();

    const char *m_data;
    qsizetype m_size;
    qsizetype m_pos;
};

} // namespace pelnor
