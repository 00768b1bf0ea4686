#pragma once
// A cursor over the bytes of IMAP server responses: atoms, numbers, quoted strings, literals,
// NIL and parenthesised lists. It never reads past the bytes it was given: when a response is
// not complete yet it throws ImapNeedMoreData, which tells the connection how long to wait.

#include "mail/imap/imap_response.h"
#include "mail/mail_errors.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <optional>

namespace pelnor {

// The server sent something that is not IMAP.
class ImapParseError : public ImapProtocolError
{
public:
    using ImapProtocolError::ImapProtocolError;
};

// The limit of ImapInputLimits that a server's data passed.
enum class ImapLimit { line, literal, response };

// The server sent more than a limit of ImapInputLimits allows. Not a parse error: the data may
// be well formed, but it is not waited for or kept.
class ImapInputLimitError : public ImapProtocolError
{
public:
    explicit ImapInputLimitError(ImapLimit limit = ImapLimit::response)
        : ImapProtocolError(QStringLiteral("the server sent too much data")), m_limit(limit)
    {
    }
    ImapLimit limit() const { return m_limit; }

private:
    ImapLimit m_limit;
};

// How much a server may send before the client gives up on it, in bytes.
struct ImapInputLimits {
    // One line outside literals, its line end included. The numbers of a SEARCH answer are
    // held to `response` instead: a large folder's answer is one long line.
    qsizetype line = qsizetype(1) << 20;
    // One literal, judged by its announced size before any of it is read.
    qsizetype literal = qsizetype(256) << 20;
    // One response, literals included; the connection also holds the untagged data that one
    // command collects to this.
    qsizetype response = qsizetype(512) << 20;
};

// The bytes end before the response does. Either a line end is missing (retry once a line
// feed has come) or a literal is cut short (retry once `neededSize` bytes are there).
struct ImapNeedMoreData {
    qsizetype neededSize = 0;
    bool lineEnd = false;
    // Where the unfinished line starts (a line end missing), and whether the line limit holds
    // for it.
    qsizetype lineStart = 0;
    bool lineLimited = true;
};

class ImapTokenizer
{
public:
    // Nesting of lists and body parts beyond this is refused as hostile.
    static constexpr int kMaxDepth = 64;

    explicit ImapTokenizer(QByteArrayView bytes, qsizetype position = 0,
                           ImapInputLimits limits = ImapInputLimits())
        : m_data(bytes.data()), m_size(bytes.size()), m_pos(position), m_lineStart(position),
          m_limits(limits)
    {
    }

    qsizetype position() const { return m_pos; }
    const ImapInputLimits &limits() const { return m_limits; }
    // Where the current line began: the response's start, or the end of its last literal.
    qsizetype lineStart() const { return m_lineStart; }
    // The current line is exempt from the line limit (the numbers of a SEARCH answer).
    void unlimitLine() { m_lineLimited = false; }
    bool lineLimited() const { return m_lineLimited; }
    // Throws ImapInputLimitError when the unfinished line at the end of the bytes is too long
    // already to end within the line limit.
    void checkUnfinishedLine() const;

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
    // The same, also when a server sends the number as a quoted string ("2279").
    qint64 readLenientNumber();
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

    // Starts again at `position`, the start of a response.
    void restart(qsizetype position)
    {
        m_pos = position;
        m_lineStart = position;
        m_lineLimited = true;
    }
    // Moves past the line end that ends the response, whatever lies before it: literals are
    // honoured (their data may hold line ends), quoted strings too, anything else is passed
    // over. `atom` sees each atom outside strings with its depth of parentheses.
    void skipToResponseEnd(const std::function<void(QByteArrayView atom, int depth)> &atom);

    [[noreturn]] void fail(const char *what) const;

    static bool isAtomChar(char c);
    // value * 10 + digit, false when that would not fit.
    static bool addDigit(qint64 &value, char digit);

private:
    bool isLiteral8() const;
    // A well-formed literal announcement ("{12}", "{12+}", then the line end) starts here.
    bool literalAhead() const;
    QByteArray readQuoted();
    QByteArray readLiteral();

    void checkLine() const;

    const char *m_data;
    qsizetype m_size;
    qsizetype m_pos;
    qsizetype m_lineStart;
    bool m_lineLimited = true;
    ImapInputLimits m_limits;
};

} // namespace pelnor
