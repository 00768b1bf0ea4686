/*
 * Parses one IMAP server response from the front of a byte buffer. Parser wraps an ImapTokenizer
 * over the whole buffer and branches on the first byte: "+" gives a continuation, "*" gives
 * untagged data, and anything else is a tagged status line. Untagged data branches again on a
 * leading number (FETCH, EXISTS, RECENT, EXPUNGE) or on a keyword. Every branch ends by requiring
 * the line end, so the tokenizer's position afterwards is the number of bytes consumed. A FETCH or
 * unknown untagged response that fails to parse is rescanned from byte 0 to its end and returned
 * marked unreadable instead of thrown. ImapResponseParser::parse turns a shortage of bytes into an
 * Outcome without a response and applies the whole-response size limit.
 */
#include "mail/imap/imap_response_parser.h"

namespace pelnor {

namespace {

// Folds ASCII only, on a copy; 8-bit bytes such as raw UTF-8 pass through unchanged, so the result
// never depends on locale.
QByteArray upper(QByteArray text)
{
    for (char &c : text) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return text;
}

// The same ASCII-only folding toward lower case, used for media types, encodings and disposition
// types.
QByteArray lower(QByteArray text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

// Both sides are compared without case and without allocating, so lowerToken can pass its
// lower-case table entries here.
bool is(QByteArrayView word, QByteArrayView upperKeyword)
{
    return word.compare(upperKeyword, Qt::CaseInsensitive) == 0;
}

// Lower-cased body-structure tokens (media types, encodings); the common ones come from static
// data, without an allocation per message.
QByteArray lowerToken(ImapTokenizer &t)
{
    static const QByteArray common[] = {
        QByteArrayLiteral("text"),        QByteArrayLiteral("plain"),
        QByteArrayLiteral("html"),        QByteArrayLiteral("multipart"),
        QByteArrayLiteral("mixed"),       QByteArrayLiteral("alternative"),
        QByteArrayLiteral("related"),     QByteArrayLiteral("application"),
        QByteArrayLiteral("image"),       QByteArrayLiteral("message"),
        QByteArrayLiteral("rfc822"),      QByteArrayLiteral("7bit"),
        QByteArrayLiteral("8bit"),        QByteArrayLiteral("base64"),
        QByteArrayLiteral("quoted-printable"), QByteArrayLiteral("binary"),
        QByteArrayLiteral("pdf"),         QByteArrayLiteral("octet-stream"),
        QByteArrayLiteral("png"),         QByteArrayLiteral("jpeg"),
    };
    // A table entry is returned only when the sizes match and the bytes agree ignoring case, so
    // "TEXT" yields the shared "text".
    if (const auto view = t.readPlainQuotedView()) {
        for (const QByteArray &known : common) {
            if (known.size() == view->size() && is(*view, known))
                return known;
        }
        // A plain quoted token not in the table is lowered into a new array.
        return lower(view->toByteArray());
    }
    // A quoted string with an escape leaves the position unmoved in readPlainQuotedView, so it is
    // reread here with unescaping; NIL becomes an empty token, which later tests such as part.type
    // == "text" simply fail to match.
    return lower(t.readNString().value_or(QByteArray()));
}

// Tags, response codes, sequence sets and FETCH item names are sliced straight from m_bytes by
// recorded start positions, which holds only because the tokenizer starts at byte 0 of that same
// buffer.
class Parser
{
public:
    Parser(QByteArrayView bytes, const ImapInputLimits &limits)
        : m_bytes(bytes), t(bytes, 0, limits)
    {
    }

    ImapResponse response();
    qsizetype position() const { return t.position(); }
    ImapTokenizer &tokenizer() { return t; }

    // Static and tokenizer-based, so ImapResponseParser can run them on a tokenizer positioned
    // anywhere.
    static ImapEnvelope envelope(ImapTokenizer &t);
    static ImapBodyPart body(ImapTokenizer &t, int depth);

private:
    ImapStatusResponse statusRest(ImapStatus status);
    ImapResponseCode code();
    ImapResponse::Body untagged();
    ImapFetchResponse fetchOrSkip(qint64 sequence);
    ImapOtherResponse otherOrSkip(ImapOtherResponse other);
    void fetch(ImapFetchResponse &f);
    ImapListResponse list(bool lsub);
    ImapSearchResponse search();
    QList<QByteArray> flagList();
    ImapSequenceSet sequenceSet();

    static QList<ImapAddress> addressList(ImapTokenizer &t);
    static QList<ImapBodyParameter> parameters(ImapTokenizer &t);
    static QList<ImapBodyParameter> parametersFrom(const ImapValue &value);
    static std::optional<ImapBodyDisposition> dispositionFrom(const ImapValue &value);

    QByteArrayView m_bytes;
    ImapTokenizer t;
};

// Expects an upper-cased word; any other word yields nullopt, which untagged() reads as "not a
// status response".
std::optional<ImapStatus> statusOf(const QByteArray &word)
{
    if (word == "OK")
        return ImapStatus::ok;
    if (word == "NO")
        return ImapStatus::no;
    if (word == "BAD")
        return ImapStatus::bad;
    if (word == "BYE")
        return ImapStatus::bye;
    if (word == "PREAUTH")
        return ImapStatus::preauth;
    return std::nullopt;
}

ImapResponse Parser::response()
{
    ImapResponse r;
    const char c = t.peek();
    if (c == '+') {
        t.advance();
        // The blank after "+" is optional; the continuation text is the rest of the line, possibly
        // empty.
        if (!t.atLineEnd() && t.peekIs(' '))
            t.advance();
        r.type = ImapResponse::Type::continuation;
        r.body = ImapContinuation{t.readRestOfLine()};
        t.expectLineEnd();
        return r;
    }
    if (c == '*') {
        t.advance();
        t.expectSpace();
        r.type = ImapResponse::Type::untagged;
        r.body = untagged();
        return r;
    }
    r.type = ImapResponse::Type::tagged;
    const qsizetype start = t.position();
    // The tag is the run of atom bytes up to a blank, stopping before any "+", so "A001 OK done"
    // gives tag "A001".
    while (ImapTokenizer::isAtomChar(t.peek()) && !t.peekIs('+'))
        t.advance();
    if (t.position() == start)
        t.fail("expected a tag");
    r.tag = QByteArray(m_bytes.data() + start, t.position() - start);
    t.expectSpace();
    const auto status = statusOf(upper(t.readAtom()));
    // PREAUTH and BYE are only accepted untagged; a tagged line must carry OK, NO or BAD.
    if (!status || *status == ImapStatus::preauth || *status == ImapStatus::bye)
        t.fail("expected OK, NO or BAD after the tag");
    r.body = statusRest(*status);
    return r;
}

// rawText starts after the blanks that follow the status word and keeps the bracketed code, while
// text is only what follows the code. For example, "OK [UIDNEXT 5] done" gives text "done" and
// rawText "[UIDNEXT 5] done", neither holding the line end.
ImapStatusResponse Parser::statusRest(ImapStatus status)
{
    ImapStatusResponse s;
    s.status = status;
    t.skipSpaces();
    const qsizetype rawStart = t.position();
    if (!t.atLineEnd() && t.peekIs('[')) {
        t.advance();
        s.code = code();
        t.expect(']');
        // The blank after "]" is optional, so "[READ-ONLY]done" still yields the text "done".
        if (!t.atLineEnd() && t.peekIs(' '))
            t.advance();
    }
    s.text = t.readRestOfLine();
    s.rawText = QByteArray(m_bytes.data() + rawStart, t.position() - rawStart);
    t.expectLineEnd();
    return s;
}

// Takes the longest run of digits, colons and commas and lets ImapSequenceSet::parse judge it. A
// set using "*" ends the run early, and an empty run fails, because parse rejects empty text.
ImapSequenceSet Parser::sequenceSet()
{
    const qsizetype start = t.position();
    for (char c = t.peek(); (c >= '0' && c <= '9') || c == ':' || c == ','; c = t.peek())
        t.advance();
    const auto set =
        ImapSequenceSet::parse(QByteArrayView(m_bytes.data() + start, t.position() - start));
    if (!set)
        t.fail("expected a UID set");
    return *set;
}

// The name runs to a blank, "]" or line end and is upper-cased. Known codes fill typed fields, and
// others are stepped over to "]", with a line end refused. rawArguments always holds the trimmed
// bytes between the name and "]". For example, "[COPYUID 38 10:12 20:22]" gives number 38, set
// 10:12, secondSet 20:22 and rawArguments "38 10:12 20:22".
ImapResponseCode Parser::code()
{
    ImapResponseCode code;
    const qsizetype nameStart = t.position();
    for (char c = t.peek(); c != ' ' && c != ']' && c != '\r' && c != '\n'; c = t.peek())
        t.advance();
    if (t.position() == nameStart)
        t.fail("expected a response code");
    code.name = upper(QByteArray(m_bytes.data() + nameStart, t.position() - nameStart));
    // A code without arguments, such as READ-ONLY, returns here with empty atoms and rawArguments.
    if (t.peekIs(']'))
        return code;
    t.expectSpace();
    const qsizetype argsStart = t.position();
    const QByteArray &name = code.name;
    if (name == "CAPABILITY") {
        t.skipSpaces();
        while (!t.peekIs(']')) {
            code.atoms.append(upper(t.readAtom()));
            t.skipSpaces();
        }
    } else if (name == "PERMANENTFLAGS") {
        code.atoms = flagList();
    } else if (name == "UIDVALIDITY" || name == "UIDNEXT" || name == "UNSEEN"
               || name == "HIGHESTMODSEQ") {
        code.number = t.readNumber();
    } else if (name == "APPENDUID") {
        code.number = t.readNumber();
        t.expectSpace();
        code.set = sequenceSet();
    } else if (name == "COPYUID") {
        code.number = t.readNumber();
        t.expectSpace();
        code.set = sequenceSet();
        t.expectSpace();
        code.secondSet = sequenceSet();
    } else {
        for (char c = t.peek(); c != ']'; c = t.peek()) {
            if (c == '\r' || c == '\n')
                t.fail("expected \"]\"");
            t.advance();
        }
    }
    // Blanks before "]" are consumed so that the caller's expect(']') meets the bracket.
    t.skipSpaces();
    code.rawArguments = QByteArray(m_bytes.data() + argsStart, t.position() - argsStart).trimmed();
    return code;
}

// Flags must be separated by blanks. "(\Seen \Draft)" is read, but "(\Seen\Draft)" fails, since
// readFlag stops at the second backslash. Blanks after "(" and before ")" are allowed, and the
// loop leaves only on ")", which the advance below consumes.
QList<QByteArray> Parser::flagList()
{
    QList<QByteArray> flags;
    t.expect('(');
    t.skipSpaces();
    while (!t.peekIs(')')) {
        flags.append(t.readFlag());
        if (!t.skipSpaces() && !t.peekIs(')'))
            t.fail("expected a blank or \")\"");
    }
    t.advance();
    return flags;
}

ImapResponse::Body Parser::untagged()
{
    // A leading digit marks message data: "* 12 FETCH (...)" goes to fetchOrSkip, "* 3 EXISTS"
    // becomes a count, and any other word after a number becomes an ImapOtherResponse that keeps
    // the number.
    if (t.peek() >= '0' && t.peek() <= '9') {
        const qint64 number = t.readNumber();
        t.expectSpace();
        const QByteArrayView word = t.readAtomView();
        if (is(word, "FETCH")) {
            t.skipSpaces();
            return fetchOrSkip(number);
        }
        ImapCountResponse count;
        count.number = number;
        if (is(word, "EXISTS")) {
            count.kind = ImapCountResponse::Kind::exists;
        } else if (is(word, "RECENT")) {
            count.kind = ImapCountResponse::Kind::recent;
        } else if (is(word, "EXPUNGE")) {
            count.kind = ImapCountResponse::Kind::expunge;
        } else {
            ImapOtherResponse other;
            other.number = number;
            other.name = upper(word.toByteArray());
            return otherOrSkip(std::move(other));
        }
        t.skipSpaces();
        t.expectLineEnd();
        return count;
    }
    // Otherwise the first atom names the response; here a status word is accepted even as PREAUTH
    // or BYE.
    const QByteArray word = upper(t.readAtom());
    if (const auto status = statusOf(word))
        return statusRest(*status);
    if (word == "CAPABILITY") {
        ImapCapabilityResponse caps;
        t.skipSpaces();
        // Capabilities are upper-cased and read until the line end, with any number of blanks
        // between them.
        while (!t.atLineEnd()) {
            caps.capabilities.append(upper(t.readAtom()));
            t.skipSpaces();
        }
        t.expectLineEnd();
        return caps;
    }
    if (word == "LIST" || word == "LSUB")
        return list(word == "LSUB");
    if (word == "SEARCH")
        return search();
    if (word == "FLAGS") {
        t.expectSpace();
        ImapFlagsResponse flags{flagList()};
        t.skipSpaces();
        t.expectLineEnd();
        return flags;
    }
    // Accepts both "VANISHED (EARLIER) 1:5" and "VANISHED 1:5"; earlier is set only for the
    // parenthesised form.
    if (word == "VANISHED") {
        ImapVanishedResponse vanished;
        t.expectSpace();
        if (t.peekIs('(')) {
            t.advance();
            if (!t.tryKeyword("EARLIER"))
                t.fail("expected EARLIER");
            t.expect(')');
            t.expectSpace();
            vanished.earlier = true;
        }
        vanished.uids = sequenceSet();
        t.skipSpaces();
        t.expectLineEnd();
        return vanished;
    }
    ImapOtherResponse other;
    other.name = word;
    return otherOrSkip(std::move(other));
}

// Whatever the generic value reader can take becomes values. A parse error, or a value running
// past the response, instead leaves only the name, the number and the unreadable message.
ImapOtherResponse Parser::otherOrSkip(ImapOtherResponse other)
{
    try {
        other.values = t.readValuesToLineEnd();
        t.expectLineEnd();
        return other;
    } catch (const ImapParseError &error) {
        other.unreadable = error.message();
    } catch (const ImapNeedMoreData &) {
        other.unreadable = QStringLiteral("data runs past the end of its response");
    }
    // Nothing of the client's depends on data it did not ask for: skipped, the session goes
    // on, and a command that did ask for it can refuse the answer alone.
    other.values.clear();
    // The tokenizer restarts at 0 rather than at the failure point, so quotes and literals that
    // began before the failure are recognised and the real line end is found. If this skip runs
    // out of bytes too, its ImapNeedMoreData leaves the function and parse reports that more is
    // needed.
    t.restart(0);
    t.skipToResponseEnd([](QByteArrayView, int) {});
    return other;
}

// A delimiter of NIL becomes nullopt; the mailbox is an astring.
ImapListResponse Parser::list(bool lsub)
{
    ImapListResponse entry;
    entry.lsub = lsub;
    t.expectSpace();
    entry.attributes = flagList();
    t.expectSpace();
    if (t.tryKeyword("NIL"))
        entry.delimiter = std::nullopt;
    else
        entry.delimiter = t.readString();
    t.expectSpace();
    entry.mailbox = t.readAString();
    // LIST-EXTENDED data such as ("CHILDINFO" ("SUBSCRIBED")) is not needed.
    t.readValuesToLineEnd();
    t.expectLineEnd();
    return entry;
}

// Numbers are separated by blanks, with an optional "(MODSEQ n)" anywhere on the line. For
// example, "* SEARCH 2 5 (MODSEQ 917)" gives numbers [2, 5] and modSeq 917, and a bare "* SEARCH"
// gives no numbers.
ImapSearchResponse Parser::search()
{
    ImapSearchResponse result;
    // All of a large folder's UIDs may come on this one line.
    t.unlimitLine();
    t.skipSpaces();
    while (!t.atLineEnd()) {
        if (t.peekIs('(')) {
            t.advance();
            if (!t.tryKeyword("MODSEQ"))
                t.fail("expected MODSEQ");
            t.expectSpace();
            result.modSeq = t.readNumber();
            t.expect(')');
        } else {
            result.numbers.append(t.readNumber());
        }
        if (!t.skipSpaces() && !t.atLineEnd())
            t.fail("expected a blank");
    }
    t.expectLineEnd();
    return result;
}

ImapFetchResponse Parser::fetchOrSkip(qint64 sequence)
{
    // f is filled in place, so a UID that fetch read before failing survives into skipped.uid.
    ImapFetchResponse f;
    f.sequence = sequence;
    std::optional<QString> reason;
    try {
        fetch(f);
        return f;
    } catch (const ImapParseError &error) {
        reason = error.message();
    } catch (const ImapNeedMoreData &) {
        // The data asks for more than its own response holds (a quoted string running past
        // the line end, say): unreadable as well, if the response is complete. Otherwise the
        // skip below asks for more in its turn.
        reason = QStringLiteral("FETCH data runs past the end of its response");
    }
    {
        // One message's data that cannot be read must not end the session: the response is
        // skipped to its end and stands for the message it names, so the caller can ask again.
        ImapFetchResponse skipped;
        skipped.sequence = sequence;
        skipped.uid = f.uid;
        skipped.unreadable = reason;
        std::optional<qint64> foundUid;
        bool afterUid = false;
        t.restart(0);
        // The callback keeps the first all-digit atom that directly follows a UID atom at depth 1,
        // the FETCH item list. So "(FLAGS (\Seen) UID 42 ...)" yields 42 even when the failure
        // came before UID was parsed. A value that overflows qint64 is ignored.
        t.skipToResponseEnd([&](QByteArrayView atom, int depth) {
            if (afterUid && !foundUid) {
                qint64 value = 0;
                bool digits = !atom.isEmpty();
                for (char c : atom)
                    digits = digits && c >= '0' && c <= '9' && ImapTokenizer::addDigit(value, c);
                if (digits)
                    foundUid = value;
            }
            afterUid = depth == 1 && is(atom, "UID");
        });
        // A UID that fetch already parsed wins over the scanned one.
        if (!skipped.uid)
            skipped.uid = foundUid;
        return skipped;
    }
}

// Item names are letters, digits, dots and hyphens, so "RFC822.SIZE" is one name and
// "BODY[HEADER]<0>" splits into name BODY, section HEADER and origin 0. Every item must be
// followed by a blank or ")".
void Parser::fetch(ImapFetchResponse &f)
{
    t.expect('(');
    t.skipSpaces();
    while (!t.peekIs(')')) {
        const qsizetype nameStart = t.position();
        for (char c = t.peek(); (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
                                || (c >= '0' && c <= '9') || c == '.' || c == '-';
             c = t.peek())
            t.advance();
        if (t.position() == nameStart)
            t.fail("expected a FETCH item");
        const QByteArrayView name(m_bytes.data() + nameStart, t.position() - nameStart);
        std::optional<QByteArray> section;
        std::optional<qint64> origin;
        if (t.peekIs('[')) {
            t.advance();
            const qsizetype sectionStart = t.position();
            bool quoted = false;
            // Inside quotes a "]" does not close the section, and a backslash steps over the next
            // byte, so a quoted header field name holding "]" stays in the section.
            for (char c = t.peek(); quoted || c != ']'; c = t.peek()) {
                if (c == '\r' || c == '\n')
                    t.fail("expected \"]\"");
                if (c == '"')
                    quoted = !quoted;
                else if (c == '\\' && quoted)
                    t.advance();
                t.advance();
            }
            // Upper-cased, so "body[header]" and "BODY[HEADER]" are stored alike, quoted field
            // names included.
            section = upper(
                QByteArray(m_bytes.data() + sectionStart, t.position() - sectionStart));
            t.advance();
            if (t.peekIs('<')) {
                t.advance();
                origin = t.readNumber();
                t.expect('>');
            }
        }
        // At least one blank is required after the item name; any further blanks are tolerated.
        t.expectSpace();
        t.skipSpaces();
        // A bracketed BODY stores its content, with NIL as an absent value; BODY without brackets
        // is read as a body structure below.
        if (section) {
            if (is(name, "BODY")) {
                f.sections.append({*section, origin, t.readNString()});
            } else {
                t.readValue(); // BINARY[...] and other sections are not asked for
            }
        } else if (is(name, "UID")) {
            f.uid = t.readNumber();
        } else if (is(name, "FLAGS")) {
            f.flags = flagList();
        } else if (is(name, "RFC822.SIZE")) {
            // Also accepts the size as digits in plain quotes.
            f.size = t.readLenientNumber();
        } else if (is(name, "ENVELOPE")) {
            f.envelope = envelope(t);
        } else if (is(name, "BODYSTRUCTURE") || is(name, "BODY")) {
            f.bodyStructure = body(t, 0);
        } else if (is(name, "INTERNALDATE")) {
            f.internalDate = t.readNString();
        } else if (is(name, "MODSEQ")) {
            t.expect('(');
            f.modSeq = t.readNumber();
            t.expect(')');
        } else if (is(name, "RFC822")) {
            f.sections.append({QByteArray(), std::nullopt, t.readNString()});
        } else if (is(name, "RFC822.HEADER")) {
            f.sections.append({QByteArrayLiteral("HEADER"), std::nullopt, t.readNString()});
        } else if (is(name, "RFC822.TEXT")) {
            f.sections.append({QByteArrayLiteral("TEXT"), std::nullopt, t.readNString()});
        } else {
            // Unknown items are read as one generic value and dropped.
            t.readValue();
        }
        if (!t.skipSpaces() && !t.peekIs(')'))
            t.fail("expected a blank or \")\"");
    }
    t.advance();
    t.skipSpaces();
    t.expectLineEnd();
}

// NIL gives an empty list. Otherwise each address is four nstrings in parentheses, with blanks
// between and around them optional.
QList<ImapAddress> Parser::addressList(ImapTokenizer &t)
{
    QList<ImapAddress> addresses;
    if (t.tryKeyword("NIL"))
        return addresses;
    t.expect('(');
    t.skipSpaces();
    while (t.peekIs('(')) {
        t.advance();
        ImapAddress a;
        t.skipSpaces();
        a.name = t.readNString();
        t.skipSpaces();
        a.adl = t.readNString();
        t.skipSpaces();
        a.mailbox = t.readNString();
        t.skipSpaces();
        a.host = t.readNString();
        t.skipSpaces();
        t.expect(')');
        addresses.append(std::move(a));
        t.skipSpaces();
    }
    t.expect(')');
    return addresses;
}

// Ten fields in fixed order: the six address fields go through addressList, and the others are
// nstrings, where NIL becomes nullopt.
ImapEnvelope Parser::envelope(ImapTokenizer &t)
{
    ImapEnvelope e;
    t.expect('(');
    t.skipSpaces();
    e.date = t.readNString();
    t.skipSpaces();
    e.subject = t.readNString();
    t.skipSpaces();
    e.from = addressList(t);
    t.skipSpaces();
    e.sender = addressList(t);
    t.skipSpaces();
    e.replyTo = addressList(t);
    t.skipSpaces();
    e.to = addressList(t);
    t.skipSpaces();
    e.cc = addressList(t);
    t.skipSpaces();
    e.bcc = addressList(t);
    t.skipSpaces();
    e.inReplyTo = t.readNString();
    t.skipSpaces();
    e.messageId = t.readNString();
    t.skipSpaces();
    t.expect(')');
    return e;
}

// Name/value pairs are read as nstrings, with NIL becoming empty, and names keep their case. A
// name directly followed by ")" fails, so an odd count is refused. For example, ("charset"
// "utf-8") gives one parameter.
QList<ImapBodyParameter> Parser::parameters(ImapTokenizer &t)
{
    QList<ImapBodyParameter> params;
    if (t.tryKeyword("NIL"))
        return params;
    t.expect('(');
    t.skipSpaces();
    while (!t.peekIs(')')) {
        ImapBodyParameter p;
        p.name = t.readNString().value_or(QByteArray());
        t.skipSpaces();
        if (t.peekIs(')'))
            t.fail("parameter without a value");
        p.value = t.readNString().value_or(QByteArray());
        t.skipSpaces();
        params.append(std::move(p));
    }
    t.advance();
    return params;
}

// Takes the same pairs from an already-read generic list, as multipart extension data arrives.
// Pairs are taken two at a time, a pair whose name is not a string is skipped, and a last unpaired
// item is ignored.
QList<ImapBodyParameter> Parser::parametersFrom(const ImapValue &value)
{
    QList<ImapBodyParameter> params;
    if (!value.isList())
        return params;
    for (size_t i = 0; i + 1 < value.items.size(); i += 2) {
        if (value.items[i].isString())
            params.append({value.items[i].text, value.items[i + 1].text});
    }
    return params;
}

// A bare string is taken as the type alone. A list needs a string as its first item, lowered into
// the type, with an optional parameter list second. NIL or any other shape gives nullopt.
std::optional<ImapBodyDisposition> Parser::dispositionFrom(const ImapValue &value)
{
    if (value.isString())
        return ImapBodyDisposition{lower(value.text), {}};
    if (!value.isList() || value.items.empty() || !value.items.front().isString())
        return std::nullopt;
    ImapBodyDisposition d;
    d.type = lower(value.items.front().text);
    if (value.items.size() > 1)
        d.parameters = parametersFrom(value.items[1]);
    return d;
}

// Depth is checked on entry, and children and extension values are read at depth + 1, so deep
// nesting fails with a parse error rather than deep recursion. A "(" directly inside the part's
// parenthesis marks a multipart; otherwise it is a single part with fields in fixed order.
ImapBodyPart Parser::body(ImapTokenizer &t, int depth)
{
    if (depth > ImapTokenizer::kMaxDepth)
        t.fail("body parts nested too deeply");
    ImapBodyPart part;
    t.expect('(');
    t.skipSpaces();
    std::vector<ImapValue> extension;
    auto readExtension = [&] {
        t.skipSpaces();
        while (!t.peekIs(')')) {
            extension.push_back(t.readValue(depth + 1));
            if (!t.skipSpaces() && !t.peekIs(')'))
                t.fail("expected a blank or \")\"");
        }
    };
    if (t.peekIs('(')) {
        part.type = QByteArrayLiteral("multipart");
        while (t.peekIs('(')) {
            part.children.push_back(body(t, depth + 1));
            t.skipSpaces();
        }
        // A ")" right after the children leaves the subtype empty.
        if (!t.peekIs(')'))
            part.subtype = lowerToken(t);
        // The first two multipart extension fields are parameters and disposition.
        readExtension();
        if (extension.size() > 0)
            part.parameters = parametersFrom(extension[0]);
        if (extension.size() > 1)
            part.disposition = dispositionFrom(extension[1]);
    } else {
        part.type = lowerToken(t);
        t.skipSpaces();
        part.subtype = lowerToken(t);
        t.skipSpaces();
        part.parameters = parameters(t);
        t.skipSpaces();
        part.id = t.readNString();
        t.skipSpaces();
        part.description = t.readNString();
        t.skipSpaces();
        part.encoding = lowerToken(t);
        t.skipSpaces();
        // A NIL size is read as 0.
        if (t.tryKeyword("NIL"))
            part.size = 0;
        else
            part.size = t.readLenientNumber();
        t.skipSpaces();
        // The envelope, nested body and line count are read only when "(" follows; a message part
        // without them is read like any other single part.
        if (part.type == "message" && (part.subtype == "rfc822" || part.subtype == "global")
            && t.peekIs('(')) {
            part.envelope = envelope(t);
            t.skipSpaces();
            part.children.push_back(body(t, depth + 1));
            t.skipSpaces();
            part.lines = t.readLenientNumber();
        } else if (part.type == "text" && ((t.peek() >= '0' && t.peek() <= '9') || t.peekIs('"'))) {
            part.lines = t.readLenientNumber();
        }
        readExtension();
        // The first single-part extension field is kept as md5 only when it is a string.
        if (extension.size() > 0 && extension[0].isString())
            part.md5 = extension[0].text;
        if (extension.size() > 1)
            part.disposition = dispositionFrom(extension[1]);
    }
    // Fields after the second are kept unread as generic values, moved out because extension is
    // discarded.
    if (extension.size() > 2)
        part.extension.assign(std::make_move_iterator(extension.begin() + 2),
                              std::make_move_iterator(extension.end()));
    t.expect(')');
    return part;
}

} // namespace

ImapResponseParser::Outcome ImapResponseParser::parse(QByteArrayView bytes,
                                                      const ImapInputLimits &limits)
{
    Outcome outcome;
    Parser parser(bytes, limits);
    try {
        outcome.response = parser.response();
        outcome.consumed = parser.position();
    } catch (const ImapNeedMoreData &needed) {
        const ImapTokenizer &t = parser.tokenizer();
        outcome.needed = needed;
        // A shortage at a line end first checks the unfinished line against the line limit, then
        // reports where that line starts and whether it is limited.
        if (needed.lineEnd) {
            t.checkUnfinishedLine();
            outcome.needed.lineStart = t.lineStart();
            outcome.needed.lineLimited = t.lineLimited();
        } else if (needed.neededSize > limits.response) {
            throw ImapInputLimitError();
        }
        return outcome;
    }
    // A complete response longer than the limit is refused after parsing.
    if (outcome.consumed > limits.response)
        throw ImapInputLimitError();
    return outcome;
}

// Starts at the tokenizer's current position and leaves it just past the closing parenthesis.
ImapEnvelope ImapResponseParser::parseEnvelope(ImapTokenizer &t)
{
    return Parser::envelope(t);
}

ImapBodyPart ImapResponseParser::parseBodyStructure(ImapTokenizer &t, int depth)
{
    return Parser::body(t, depth);
}

} // namespace pelnor
