/*
 * Reads IMAP tokens from a byte buffer at a current position m_pos, moving it only past what a
 * reader accepts. Syntax errors go through fail, which throws ImapParseError with the byte
 * position. Bytes ending too early throw ImapNeedMoreData, and sizes past a limit throw
 * ImapInputLimitError. Line length is counted from m_lineStart: a finished line is checked in
 * expectLineEnd and skipToResponseEnd, and a literal's data restarts the count after it.
 * skipToResponseEnd walks a response that could not be parsed, honouring quotes and literals, so
 * that it stops only at the real line end.
 */
#include "mail/imap/imap_tokenizer.h"

#include <limits>

namespace pelnor {

namespace {

// 0 for CTL, SP and the atom-specials ( ) { % * " \ ]; 1 for every other byte, 8-bit included,
// since servers do send raw UTF-8 in atoms.
struct AtomTable {
    bool atom[256];
    constexpr AtomTable() : atom()
    {
        for (int c = 0; c < 256; ++c)
            atom[c] = c > 0x20 && c != 0x7f;
        for (unsigned char c : {'(', ')', '{', '%', '*', '"', '\\', ']'})
            atom[c] = false;
    }
};

constexpr AtomTable kAtomTable;

} // namespace

bool ImapTokenizer::isAtomChar(char c)
{
    return kAtomTable.atom[static_cast<unsigned char>(c)];
}

// Always throws; the message names the expectation and the position, such as "expected a blank at
// byte 7".
void ImapTokenizer::fail(const char *what) const
{
    throw ImapParseError(QStringLiteral("unreadable server response: %1 at byte %2")
                             .arg(QLatin1String(what))
                             .arg(m_pos));
}

void ImapTokenizer::expect(char c)
{
    // Each case throws, so none falls through; the position moves only on a match.
    if (peek() != c) {
        switch (c) {
        case ' ': fail("expected a blank");
        case '(': fail("expected \"(\"");
        case ')': fail("expected \")\"");
        case ']': fail("expected \"]\"");
        default: fail("unexpected character");
        }
    }
    ++m_pos;
}

// The return value tells callers whether a separator was present between items.
bool ImapTokenizer::skipSpaces()
{
    bool any = false;
    while (peek() == ' ') {
        ++m_pos;
        any = true;
    }
    return any;
}

// Accepts CRLF or a bare LF. The finished line is checked before the next one starts, and limiting
// is switched on again for the new line.
void ImapTokenizer::expectLineEnd()
{
    if (peek() == '\r')
        ++m_pos;
    if (peek() != '\n')
        fail("expected the end of the line");
    ++m_pos;
    checkLine();
    m_lineStart = m_pos;
    m_lineLimited = true;
}

void ImapTokenizer::checkLine() const
{
    // The length counts the line end. Literal data is left out, because readLiteral moves
    // m_lineStart past it.
    if (m_lineLimited && m_pos - m_lineStart > m_limits.line)
        throw ImapInputLimitError(ImapLimit::line);
}

void ImapTokenizer::checkUnfinishedLine() const
{
    // Still without its line feed, the line will be at least one byte longer than it is.
    if (m_lineLimited && m_size - m_lineStart >= m_limits.line)
        throw ImapInputLimitError(ImapLimit::line);
}

// Matches the input ignoring its case and requires the word to end there. "NIL)" matches and
// "NILS" does not, while "[" may follow, as in a keyword before a section. When the buffer ends
// inside or right after the word, the match cannot be decided, so more bytes are asked for. The
// position moves only on success.
bool ImapTokenizer::tryKeyword(const char *upperWord)
{
    qsizetype i = 0;
    for (; upperWord[i]; ++i) {
        if (m_pos + i >= m_size)
            throw ImapNeedMoreData{0, true};
        char c = m_data[m_pos + i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c != upperWord[i])
            return false;
    }
    if (m_pos + i >= m_size)
        throw ImapNeedMoreData{0, true};
    const char next = m_data[m_pos + i];
    if (isAtomChar(next) && next != '[')
        return false;
    m_pos += i;
    return true;
}

QByteArrayView ImapTokenizer::readAtomView()
{
    const qsizetype start = m_pos;
    while (isAtomChar(peek()))
        ++m_pos;
    if (m_pos == start)
        fail("expected an atom");
    return QByteArrayView(m_data + start, m_pos - start);
}

QByteArray ImapTokenizer::readAtom()
{
    return readAtomView().toByteArray();
}

// Unlike readAtom, this also takes "]".
QByteArray ImapTokenizer::readAStringAtom()
{
    const qsizetype start = m_pos;
    for (char c = peek(); isAtomChar(c) || c == ']'; c = peek())
        ++m_pos;
    if (m_pos == start)
        fail("expected an atom");
    return QByteArray(m_data + start, m_pos - start);
}

// "\*" returns as two bytes, and an empty flag or a lone backslash fails. The table match is
// case-sensitive, so "\seen" is returned as a new array.
QByteArray ImapTokenizer::readFlag()
{
    const qsizetype start = m_pos;
    if (peek() == '\\') {
        ++m_pos;
        if (peek() == '*') {
            ++m_pos;
            return QByteArray(m_data + start, 2);
        }
    }
    while (isAtomChar(peek()))
        ++m_pos;
    if (m_pos == start || (m_pos == start + 1 && m_data[start] == '\\'))
        fail("expected a flag");
    // The system flags as servers spell them come from static data.
    static const QByteArray common[] = {
        QByteArrayLiteral("\\Seen"),          QByteArrayLiteral("\\Answered"),
        QByteArrayLiteral("\\Flagged"),       QByteArrayLiteral("\\Deleted"),
        QByteArrayLiteral("\\Draft"),         QByteArrayLiteral("\\Recent"),
        QByteArrayLiteral("\\HasNoChildren"), QByteArrayLiteral("\\HasChildren"),
    };
    const QByteArrayView flag(m_data + start, m_pos - start);
    for (const QByteArray &known : common) {
        if (flag == known)
            return known;
    }
    return flag.toByteArray();
}

// Refuses the digit, leaving value unchanged, when value * 10 + d would pass the qint64 maximum.
// For example, 922337203685477580 accepts 7, giving the maximum, but refuses 8.
bool ImapTokenizer::addDigit(qint64 &value, char digit)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    const int d = digit - '0';
    if (value > (max - d) / 10)
        return false;
    value = value * 10 + d;
    return true;
}

qint64 ImapTokenizer::readNumber()
{
    const qsizetype start = m_pos;
    qint64 value = 0;
    for (char c = peek(); c >= '0' && c <= '9'; c = peek()) {
        if (!addDigit(value, c))
            fail("number too large");
        ++m_pos;
    }
    if (m_pos == start)
        fail("expected a number");
    return value;
}

// Also takes digits in plain quotes such as "1234"; an empty, escaped or non-digit quoted value
// fails.
qint64 ImapTokenizer::readLenientNumber()
{
    if (peek() != '"')
        return readNumber();
    const std::optional<QByteArrayView> text = readPlainQuotedView();
    if (!text || text->isEmpty())
        fail("expected a number");
    qint64 value = 0;
    for (char c : *text) {
        if (c < '0' || c > '9')
            fail("expected a number");
        if (!addDigit(value, c))
            fail("number too large");
    }
    return value;
}

// Returns a view into the buffer without copying. nullopt leaves the position unchanged when no
// quote opens or when a backslash or line end comes first, so callers can fall back to a full
// string reader.
std::optional<QByteArrayView> ImapTokenizer::readPlainQuotedView()
{
    if (peek() != '"')
        return std::nullopt;
    for (qsizetype i = m_pos + 1;; ++i) {
        if (i >= m_size)
            throw ImapNeedMoreData{0, true};
        const char c = m_data[i];
        if (c == '"') {
            const QByteArrayView view(m_data + m_pos + 1, i - m_pos - 1);
            m_pos = i + 1;
            return view;
        }
        if (c == '\\' || c == '\r' || c == '\n')
            return std::nullopt;
    }
}

// Copies the escape-free prefix once, then appends byte by byte, taking the byte after each
// backslash as it is: "a\"b" yields a"b.
QByteArray ImapTokenizer::readQuoted()
{
    ++m_pos; // the opening quote
    const qsizetype start = m_pos;
    // Fast path: no escapes.
    while (true) {
        const char c = peek();
        if (c == '"') {
            QByteArray text(m_data + start, m_pos - start);
            ++m_pos;
            return text;
        }
        if (c == '\\')
            break;
        if (c == '\r' || c == '\n')
            fail("line end inside a quoted string");
        ++m_pos;
    }
    QByteArray text(m_data + start, m_pos - start);
    while (true) {
        char c = peek();
        if (c == '"') {
            ++m_pos;
            return text;
        }
        if (c == '\r' || c == '\n')
            fail("line end inside a quoted string");
        if (c == '\\') {
            ++m_pos;
            c = peek();
            if (c == '\r' || c == '\n')
                fail("line end inside a quoted string");
        }
        text += c;
        ++m_pos;
    }
}

// Reads {n} or {n+}, a line end, then exactly n bytes. When fewer are present, ImapNeedMoreData
// carries the absolute offset where the data would end.
QByteArray ImapTokenizer::readLiteral()
{
    ++m_pos; // "{"
    const qsizetype digitsStart = m_pos;
    qint64 size = 0;
    for (char c = peek(); c >= '0' && c <= '9'; c = peek()) {
        // Refused as soon as its size is known, before any of its data is waited for.
        if (!addDigit(size, c) || size > m_limits.literal)
            throw ImapInputLimitError(ImapLimit::literal);
        ++m_pos;
    }
    if (m_pos == digitsStart)
        fail("expected the size of a literal");
    if (peek() == '+')
        ++m_pos;
    if (peek() != '}')
        fail("expected \"}\"");
    ++m_pos;
    // The header line ends here and is checked against the line limit like any other.
    expectLineEnd();
    if (m_size - m_pos < size)
        throw ImapNeedMoreData{m_pos + static_cast<qsizetype>(size), false};
    QByteArray data(m_data + m_pos, static_cast<qsizetype>(size));
    m_pos += static_cast<qsizetype>(size);
    // The literal's bytes, line ends included, do not count toward the following line.
    m_lineStart = m_pos;
    return data;
}

bool ImapTokenizer::isLiteral8() const
{
    // "~{" starts a binary literal; a "~" alone is the start of an atom such as "~peter".
    if (m_pos + 1 >= m_size)
        throw ImapNeedMoreData{0, true};
    return m_data[m_pos] == '~' && m_data[m_pos + 1] == '{';
}

// Looks ahead from "{" without moving. The result is true only for digits, an optional "+", "}"
// and a line end, so "{abc" or "{5} x" is not a literal.
bool ImapTokenizer::literalAhead() const
{
    auto at = [this](qsizetype i) {
        if (i >= m_size)
            throw ImapNeedMoreData{0, true};
        return m_data[i];
    };
    qsizetype i = m_pos + 1;
    const qsizetype digits = i;
    while (at(i) >= '0' && at(i) <= '9')
        ++i;
    if (i == digits)
        return false;
    if (at(i) == '+')
        ++i;
    if (at(i) != '}')
        return false;
    ++i;
    if (at(i) == '\r')
        ++i;
    return at(i) == '\n';
}

// Walks to the line feed that ends the response, reporting each atom with the parenthesis depth
// where it starts. Real literals are read through, so a line end inside their data is not taken as
// the end. The last line is checked against the line limit.
void ImapTokenizer::skipToResponseEnd(const std::function<void(QByteArrayView, int)> &atom)
{
    int depth = 0;
    while (true) {
        const char c = peek();
        if (c == '\n') {
            ++m_pos;
            checkLine();
            m_lineStart = m_pos;
            m_lineLimited = true;
            return;
        }
        if (c == '"') {
            // To the closing quote; a line end ends a broken one.
            ++m_pos;
            for (char d = peek(); d != '"' && d != '\r' && d != '\n'; d = peek()) {
                ++m_pos;
                if (d == '\\' && peek() != '\r' && peek() != '\n')
                    ++m_pos;
            }
            if (peek() == '"')
                ++m_pos;
            continue;
        }
        if ((c == '{' || (c == '~' && isLiteral8())) ) {
            const qsizetype start = m_pos;
            if (c == '~')
                ++m_pos;
            if (literalAhead()) {
                readLiteral();
                continue;
            }
            // A false literal start skips only the brace or tilde, and the scan goes on from the
            // next byte.
            m_pos = start + 1;
            continue;
        }
        if (c == '(' || c == ')') {
            depth += c == '(' ? 1 : -1;
            ++m_pos;
            continue;
        }
        if (isAtomChar(c)) {
            const qsizetype start = m_pos;
            while (isAtomChar(peek()))
                ++m_pos;
            atom(QByteArrayView(m_data + start, m_pos - start), depth);
            continue;
        }
        ++m_pos;
    }
}

QByteArray ImapTokenizer::readString()
{
    const char c = peek();
    if (c == '"')
        return readQuoted();
    if (c == '{')
        return readLiteral();
    // The "~" is skipped so that readLiteral sees the brace.
    if (c == '~' && isLiteral8()) {
        ++m_pos;
        return readLiteral();
    }
    fail("expected a string");
}

std::optional<QByteArray> ImapTokenizer::readNString()
{
    const char c = peek();
    if (c == '"' || c == '{')
        return readString();
    // NIL gives nullopt; any other bare token is returned as its text.
    if (tryKeyword("NIL"))
        return std::nullopt;
    // Some servers send bare atoms where a string belongs.
    return readAStringAtom();
}

QByteArray ImapTokenizer::readAString()
{
    const char c = peek();
    if (c == '"' || c == '{')
        return readString();
    return readAStringAtom();
}

// Stops before the CR of a CRLF, leaving the line end for expectLineEnd. Without a line feed in
// the buffer, the position moves to the end and more bytes are asked for.
QByteArray ImapTokenizer::readRestOfLine()
{
    const qsizetype start = m_pos;
    const void *end = memchr(m_data + m_pos, '\n', static_cast<size_t>(m_size - m_pos));
    if (!end) {
        m_pos = m_size;
        throw ImapNeedMoreData{0, true};
    }
    qsizetype stop = static_cast<const char *>(end) - m_data;
    m_pos = stop;
    if (stop > start && m_data[stop - 1] == '\r') {
        --stop;
        m_pos = stop;
    }
    return QByteArray(m_data + start, stop - start);
}

// Lists recurse under the kMaxDepth check. A digit run is a number only when it ends at a non-atom
// byte other than "[" and has at most 18 digits, so it fits qint64: "12)" is a number and "1:5" an
// atom. NIL returns the value as default-constructed.
ImapValue ImapTokenizer::readValue(int depth)
{
    if (depth > kMaxDepth)
        fail("lists nested too deeply");
    ImapValue value;
    const char c = peek();
    if (c == '(') {
        ++m_pos;
        value.type = ImapValue::Type::list;
        skipSpaces();
        while (peek() != ')') {
            value.items.push_back(readValue(depth + 1));
            // Lists may follow each other without a blank: RFC 2342 writes the descriptors of
            // a namespace so, and RFC 3501 the parts of a multipart body.
            const bool adjacentList = value.items.back().isList() && peek() == '(';
            if (!skipSpaces() && peek() != ')' && !adjacentList)
                fail("expected a blank or \")\"");
        }
        ++m_pos;
        return value;
    }
    if (c == '"' || c == '{' || (c == '~' && isLiteral8())) {
        value.type = ImapValue::Type::string;
        value.text = readString();
        return value;
    }
    if (c >= '0' && c <= '9') {
        const qsizetype start = m_pos;
        while (peek() >= '0' && peek() <= '9')
            ++m_pos;
        // "123abc" or "1:5" is an atom, not a number.
        if (!isAtomChar(peek()) && peek() != '[' && m_pos - start <= 18) {
            value.type = ImapValue::Type::number;
            value.number = QByteArrayView(m_data + start, m_pos - start).toLongLong();
            return value;
        }
        m_pos = start;
    }
    if (tryKeyword("NIL"))
        return value;
    // A generic atom: anything up to a blank, a bracket or the line end, sections included.
    const qsizetype start = m_pos;
    // Brackets nest, so "BODY[HEADER.FIELDS (SUBJECT)]" stays one atom although it holds blanks
    // and parentheses.
    int brackets = 0;
    while (true) {
        const char d = peek();
        if (d == '[') {
            ++brackets;
        } else if (d == ']') {
            if (brackets == 0)
                break;
            --brackets;
        } else if (d == '\r' || d == '\n' || d == '"' || d == '{') {
            break;
        } else if ((d == ' ' || d == '(' || d == ')') && brackets == 0) {
            break;
        }
        ++m_pos;
    }
    if (m_pos == start)
        fail("unexpected character");
    value.type = ImapValue::Type::atom;
    value.text = QByteArray(m_data + start, m_pos - start);
    return value;
}

// Reads blank-separated values and leaves the line end for the caller.
std::vector<ImapValue> ImapTokenizer::readValuesToLineEnd()
{
    std::vector<ImapValue> values;
    skipSpaces();
    while (!atLineEnd()) {
        values.push_back(readValue());
        skipSpaces();
    }
    return values;
}

} // namespace pelnor
