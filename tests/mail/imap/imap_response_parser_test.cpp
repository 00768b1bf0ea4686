/*
 * Tests for ImapResponseParser::parse, which reads one response from the front of a byte buffer.
 * It returns the response, or none while input is still missing, along with how many bytes it
 * consumed and how many it needs next. Malformed input throws ImapParseError, and input past the
 * size limits throws ImapInputLimitError. Some faults are not thrown: a response the client did
 * not ask for, or a FETCH it cannot read, is marked unreadable and skipped to its real end. The
 * two helpers require exactly one complete response and unwrap its typed body, so each case states
 * only what it checks.
 */
#include "mail/imap/imap_response_parser.h"

#include <gtest/gtest.h>

using namespace pelnor;

namespace {

// Throws on incomplete input so a case stops right there rather than reading an empty response,
// and demands that every byte was consumed, so each sample must hold one response with its CRLF
// and nothing after it.
ImapResponse parseOne(const QByteArray &bytes)
{
    const auto outcome = ImapResponseParser::parse(bytes);
    if (!outcome.response)
        throw std::runtime_error("incomplete: " + bytes.toStdString());
    EXPECT_EQ(outcome.consumed, bytes.size()) << bytes.constData();
    return *outcome.response;
}

// as<T>() gives null when the response is another kind, so a wrong dispatch fails the test here;
// the body is returned as a copy.
template<typename T>
T parseAs(const QByteArray &bytes)
{
    const ImapResponse r = parseOne(bytes);
    const T *body = r.as<T>();
    if (!body)
        throw std::runtime_error("wrong response type: " + bytes.toStdString());
    return *body;
}

// One FETCH with UID, flags, size, an envelope whose To list holds a group, a two-part multipart
// body structure and MODSEQ; it is checked whole and also cut at every byte in the test of
// incomplete input.
const QByteArray kEnvelopeFetch =
    "* 12 FETCH (UID 4827 FLAGS (\\Seen $Forwarded) RFC822.SIZE 4286 ENVELOPE ("
    "\"Wed, 17 Jul 1996 02:23:25 -0700 (PDT)\" \"=?utf-8?B?0J/RgNC40LLQtdGC?=\" "
    "((\"Terry Gray\" NIL \"gray\" \"cac.washington.edu\")) "
    "((\"Terry Gray\" NIL \"gray\" \"cac.washington.edu\")) "
    "((\"Terry Gray\" NIL \"gray\" \"cac.washington.edu\")) "
    "((NIL NIL \"imap\" \"cac.washington.edu\")(NIL NIL \"team\" NIL)"
    "(\"Ann\" NIL \"ann\" \"example.org\")(NIL NIL NIL NIL)) "
    "NIL NIL \"<B27397-0100000@cac.washington.edu>\" \"<id@host>\") "
    "BODYSTRUCTURE ((\"TEXT\" \"PLAIN\" (\"CHARSET\" \"US-ASCII\") NIL NIL \"7BIT\" 1152 23)"
    "(\"APPLICATION\" \"PDF\" (\"NAME\" \"a.pdf\") \"<cid@x>\" NIL \"BASE64\" 4554 NIL "
    "(\"ATTACHMENT\" (\"FILENAME\" \"a.pdf\" \"SIZE\" \"3300\")) NIL NIL) \"MIXED\" "
    "(\"BOUNDARY\" \"xyz\") NIL NIL NIL) MODSEQ (12345))\r\n";

} // namespace

TEST(ImapResponseParser, StatusResponsesAndCodes)
{
    // text is what follows the bracketed code, while rawText keeps the code as it came on the
    // line.
    const ImapResponse tagged = parseOne("A7 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n");
    EXPECT_EQ(tagged.type, ImapResponse::Type::tagged);
    EXPECT_EQ(tagged.tag, "A7");
    ASSERT_TRUE(tagged.status());
    EXPECT_EQ(tagged.status()->status, ImapStatus::no);
    EXPECT_EQ(tagged.status()->code->name, "AUTHENTICATIONFAILED");
    EXPECT_EQ(tagged.status()->text, "Authentication failed.");
    EXPECT_EQ(tagged.status()->rawText, "[AUTHENTICATIONFAILED] Authentication failed.");

    const auto greeting = parseAs<ImapStatusResponse>(
        "* OK [CAPABILITY IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE STARTTLS "
        "AUTH=PLAIN] Dovecot ready.\r\n");
    // Capability atoms inside a response code come back upper-cased, so "IMAP4rev1" is expected as
    // "IMAP4REV1".
    EXPECT_EQ(greeting.code->atoms,
              (QList<QByteArray>{"IMAP4REV1", "SASL-IR", "LOGIN-REFERRALS", "ID", "ENABLE",
                                 "IDLE", "STARTTLS", "AUTH=PLAIN"}));

    // number is set only for codes that carry one; 3857529045 and 715194045007 do not fit 32 bits,
    // which is why it is a qint64.
    const struct {
        QByteArray line;
        QByteArray name;
        std::optional<qint64> number;
    } numbered[] = {
        {"* OK [UIDVALIDITY 3857529045] UIDs valid\r\n", "UIDVALIDITY", 3857529045},
        {"* OK [UIDNEXT 4392] Predicted next UID\r\n", "UIDNEXT", 4392},
        {"* OK [HIGHESTMODSEQ 715194045007] Highest\r\n", "HIGHESTMODSEQ", 715194045007},
        {"* OK [NOMODSEQ] Sorry, this mailbox format doesn't support modsequences\r\n",
         "NOMODSEQ", std::nullopt},
        {"A2 OK [READ-WRITE] Select completed.\r\n", "READ-WRITE", std::nullopt},
        {"* OK [ALERT] System shutdown in 10 minutes\r\n", "ALERT", std::nullopt},
        {"A3 NO [TRYCREATE] Mailbox doesn't exist: Foo\r\n", "TRYCREATE", std::nullopt},
    };
    for (const auto &c : numbered) {
        const ImapResponse r = parseOne(c.line);
        ASSERT_TRUE(r.status() && r.status()->code) << c.line.constData();
        EXPECT_EQ(r.status()->code->name, c.name);
        EXPECT_EQ(r.status()->code->number, c.number);
    }

    const auto flags = parseAs<ImapStatusResponse>(
        "* OK [PERMANENTFLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft \\*)] Flags\r\n");
    // Unlike capabilities, flag atoms keep their case and backslash as sent, "\\*" included.
    EXPECT_EQ(flags.code->atoms,
              (QList<QByteArray>{"\\Answered", "\\Flagged", "\\Deleted", "\\Seen", "\\Draft",
                                 "\\*"}));

    // APPENDUID puts its UIDVALIDITY in number and the new UID in set; COPYUID keeps its source
    // and destination sets, written back with their ranges, as in "319:320".
    const ImapResponse append = parseOne("A4 OK [APPENDUID 38505 3955] APPEND completed\r\n");
    EXPECT_EQ(append.status()->code->number, 38505);
    EXPECT_EQ(append.status()->code->set.lastNumber(), 3955);
    const ImapResponse copy = parseOne("A5 OK [COPYUID 38505 304,319:320 3956:3958] Done\r\n");
    EXPECT_EQ(copy.status()->code->set.toBytes(), "304,319:320");
    EXPECT_EQ(copy.status()->code->secondSet.toBytes(), "3956:3958");

    // No text at all after the status, and lower-case keywords.
    const ImapResponse bare = parseOne("A9 ok\r\n");
    EXPECT_EQ(bare.status()->status, ImapStatus::ok);
    EXPECT_TRUE(bare.status()->text.isEmpty());

    const ImapResponse bye = parseOne("* BYE Autologout; idle for too long\r\n");
    EXPECT_EQ(bye.status()->status, ImapStatus::bye);
    // Text after "+ " is kept, and a bare "+" with no text is still a continuation.
    const ImapResponse cont = parseOne("+ idling\r\n");
    EXPECT_EQ(cont.type, ImapResponse::Type::continuation);
    EXPECT_EQ(cont.as<ImapContinuation>()->text, "idling");
    EXPECT_EQ(parseOne("+\r\n").type, ImapResponse::Type::continuation);
}

TEST(ImapResponseParser, MailboxData)
{
    // Also in the CAPABILITY response names are upper-cased: "move" becomes "MOVE", "Idle" becomes
    // "IDLE".
    const auto caps = parseAs<ImapCapabilityResponse>("* CAPABILITY IMAP4rev1 move Idle\r\n");
    EXPECT_EQ(caps.capabilities, (QList<QByteArray>{"IMAP4REV1", "MOVE", "IDLE"}));

    // The mailbox name stays as raw bytes; modified UTF-7 such as "&BB4..." is not decoded here.
    const auto list = parseAs<ImapListResponse>(
        "* LIST (\\HasNoChildren \\Sent) \"/\" \"Sent &BB4EQgQ,BEAEMAQyBDsENQQ9BD0ESwQ1-\"\r\n");
    EXPECT_EQ(list.attributes, (QList<QByteArray>{"\\HasNoChildren", "\\Sent"}));
    EXPECT_EQ(list.delimiter, QByteArray("/"));
    EXPECT_EQ(list.mailbox, "Sent &BB4EQgQ,BEAEMAQyBDsENQQ9BD0ESwQ1-");

    // A literal mailbox name, a NIL delimiter, an atom name, an escaped delimiter and
    // LIST-EXTENDED data.
    EXPECT_EQ(parseAs<ImapListResponse>("* LIST () \".\" {7}\r\nA \"b\" c\r\n").mailbox,
              "A \"b\" c");
    // A NIL delimiter leaves the optional empty rather than holding an empty string.
    const auto flat = parseAs<ImapListResponse>("* LIST (\\Noselect) NIL INBOX\r\n");
    EXPECT_FALSE(flat.delimiter.has_value());
    EXPECT_EQ(flat.mailbox, "INBOX");
    // On the wire the delimiter is a quoted, escaped backslash, and it comes back as one byte;
    // "Work\x" is read as an atom name.
    EXPECT_EQ(parseAs<ImapListResponse>("* LIST () \"\\\\\" Work\\x\r\n").delimiter,
              QByteArray("\\"));
    // The extended data after the name does not leak into mailbox.
    EXPECT_EQ(parseAs<ImapListResponse>(
                  "* LIST (\\Subscribed) \"/\" \"Foo\" (\"CHILDINFO\" (\"SUBSCRIBED\"))\r\n")
                  .mailbox,
              "Foo");

    EXPECT_EQ(parseAs<ImapSearchResponse>("* SEARCH 2 84 882\r\n").numbers,
              (QList<qint64>{2, 84, 882}));
    EXPECT_TRUE(parseAs<ImapSearchResponse>("* SEARCH\r\n").numbers.isEmpty());
    // A trailing "(MODSEQ n)" is split from the numbers into modSeq.
    const auto modseq = parseAs<ImapSearchResponse>("* SEARCH 2 5 (MODSEQ 917162500)\r\n");
    EXPECT_EQ(modseq.numbers, (QList<qint64>{2, 5}));
    EXPECT_EQ(modseq.modSeq, 917162500);

    const auto exists = parseAs<ImapCountResponse>("* 23 EXISTS\r\n");
    EXPECT_EQ(exists.kind, ImapCountResponse::Kind::exists);
    EXPECT_EQ(exists.number, 23);
    EXPECT_EQ(parseAs<ImapCountResponse>("* 3 EXPUNGE\r\n").kind,
              ImapCountResponse::Kind::expunge);
    EXPECT_EQ(parseAs<ImapCountResponse>("* 0 RECENT\r\n").kind, ImapCountResponse::Kind::recent);

    // "405,407,410:425" holds 1 + 1 + 16 = 18 UIDs, so count() expands ranges.
    const auto vanished = parseAs<ImapVanishedResponse>("* VANISHED 405,407,410:425\r\n");
    EXPECT_FALSE(vanished.earlier);
    EXPECT_EQ(vanished.uids.count(), 18);
    EXPECT_TRUE(parseAs<ImapVanishedResponse>("* VANISHED (EARLIER) 300:310\r\n").earlier);

    EXPECT_EQ(parseAs<ImapFlagsResponse>("* FLAGS (\\Answered \\Seen $Junk)\r\n").flags.size(), 3);
    // An unknown response keeps its values as a tree: values[0] is the parenthesized list, and its
    // item 3 is the literal "abc".
    const auto other = parseAs<ImapOtherResponse>(
        "* ID (\"name\" \"Dovecot\" \"x\" {3}\r\nabc)\r\n");
    EXPECT_EQ(other.name, "ID");
    ASSERT_EQ(other.values.size(), 1u);
    EXPECT_EQ(other.values[0].items[3].text, "abc");
    EXPECT_EQ(parseAs<ImapOtherResponse>("* 5 XWEIRD foo [bar]\r\n").number, 5);
    // The largest qint64 is accepted; one more, in VANISHED, must throw in the malformed-input
    // test.
    EXPECT_EQ(parseAs<ImapSearchResponse>("* SEARCH 1 (MODSEQ 9223372036854775807)\r\n").modSeq,
              std::numeric_limits<qint64>::max());
}

TEST(ImapResponseParser, FetchWithEnvelopeAndBodyStructure)
{
    const auto f = parseAs<ImapFetchResponse>(kEnvelopeFetch);
    EXPECT_EQ(f.sequence, 12);
    EXPECT_EQ(f.uid, 4827);
    EXPECT_EQ(f.flags, (QList<QByteArray>{"\\Seen", "$Forwarded"}));
    EXPECT_EQ(f.size, 4286);
    EXPECT_EQ(f.modSeq, 12345);
    ASSERT_TRUE(f.envelope);
    EXPECT_EQ(f.envelope->date, QByteArray("Wed, 17 Jul 1996 02:23:25 -0700 (PDT)"));
    EXPECT_EQ(f.envelope->from.size(), 1);
    EXPECT_EQ(f.envelope->from[0].name, QByteArray("Terry Gray"));
    EXPECT_EQ(f.envelope->from[0].host, QByteArray("cac.washington.edu"));
    // A group: start marker, member, end marker.
    ASSERT_EQ(f.envelope->to.size(), 4);
    // to[1] is (NIL NIL "team" NIL), which opens the group; to[3] is all NIL, which closes it;
    // to[2] is the member.
    EXPECT_TRUE(f.envelope->to[1].isGroupStart());
    EXPECT_TRUE(f.envelope->to[3].isGroupEnd());
    EXPECT_TRUE(f.envelope->cc.isEmpty());
    EXPECT_EQ(f.envelope->messageId, QByteArray("<id@host>"));

    ASSERT_TRUE(f.bodyStructure);
    const ImapBodyPart &root = *f.bodyStructure;
    // Type, subtype, encoding and disposition come back lower-cased ("MIXED" gives "mixed"), and
    // parameter("boundary") finds the upper-case "BOUNDARY" key.
    EXPECT_TRUE(root.isMultipart());
    EXPECT_EQ(root.subtype, "mixed");
    EXPECT_EQ(root.parameter("boundary"), QByteArray("xyz"));
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].type, "text");
    EXPECT_EQ(root.children[0].lines, 23);
    const ImapBodyPart &pdf = root.children[1];
    EXPECT_EQ(pdf.encoding, "base64");
    EXPECT_EQ(pdf.id, QByteArray("<cid@x>"));
    ASSERT_TRUE(pdf.disposition);
    EXPECT_EQ(pdf.disposition->type, "attachment");
    EXPECT_EQ(pdf.disposition->parameters.size(), 2);
    // partAt returns a pointer into the same tree, numbered from 1 by child, and null past the
    // last child.
    EXPECT_EQ(root.partAt("2"), &pdf);
    EXPECT_EQ(root.partAt("3"), nullptr);
}

TEST(ImapResponseParser, BodyStructureShapes)
{
    // Single part without extension data (BODY), and a single part's part 1 is itself.
    const auto plain = parseAs<ImapFetchResponse>(
        "* 1 FETCH (BODY (\"text\" \"plain\" NIL NIL NIL \"7bit\" 12 1))\r\n");
    ASSERT_TRUE(plain.bodyStructure);
    EXPECT_FALSE(plain.bodyStructure->isMultipart());
    // For a single part, "1" is the root itself, so the section numbering works whether or not the
    // message is multipart.
    EXPECT_EQ(plain.bodyStructure->partAt("1"), &*plain.bodyStructure);
    EXPECT_EQ(plain.bodyStructure->partAt("2"), nullptr);

    // message/rfc822 with a multipart inside: 2.2 is the inner attachment.
    const auto nested = parseAs<ImapFetchResponse>(
        "* 2 FETCH (UID 9 BODYSTRUCTURE ((\"text\" \"plain\" (\"charset\" \"utf-8\") NIL NIL "
        "\"quoted-printable\" 10 1 NIL NIL NIL NIL)(\"message\" \"rfc822\" NIL NIL NIL \"7bit\" 900 "
        "(NIL \"inner\" NIL NIL NIL NIL NIL NIL NIL NIL) ((\"text\" \"plain\" NIL NIL NIL \"7bit\" "
        "5 1)(\"image\" \"png\" NIL NIL NIL \"base64\" 300 NIL (\"attachment\" NIL) NIL) \"mixed\" "
        "NIL NIL NIL) 30 NIL (\"attachment\" (\"filename\" \"fwd.eml\")) NIL NIL) \"mixed\" "
        "(\"boundary\" \"b\") NIL NIL NIL))\r\n");
    // message/rfc822 carries the inner envelope and its own body structure before its line count,
    // and partAt descends through it: "2.2" is the inner multipart's second child.
    const ImapBodyPart &root = *nested.bodyStructure;
    ASSERT_EQ(root.children.size(), 2u);
    const ImapBodyPart &message = root.children[1];
    EXPECT_TRUE(message.isMessage());
    EXPECT_EQ(message.envelope->subject, QByteArray("inner"));
    EXPECT_EQ(message.lines, 30);
    const ImapBodyPart *inner = root.partAt("2.2");
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->type, "image");
    EXPECT_EQ(root.partAt("2.1")->type, "text");

    // Multipart with language, location and unknown extension data of every shape.
    const auto ext = parseAs<ImapFetchResponse>(
        "* 3 FETCH (BODYSTRUCTURE ((\"text\" \"html\" NIL NIL NIL \"8bit\" 3 1 \"md5sum\" "
        "(\"inline\" NIL) (\"en\" \"de\") \"http://x\" 42 (1 (2 \"three\"))) \"alternative\" "
        "NIL NIL \"en\" NIL))\r\n");
    const ImapBodyPart &html = ext.bodyStructure->children[0];
    EXPECT_EQ(html.md5, QByteArray("md5sum"));
    EXPECT_EQ(html.disposition->type, "inline");
    // Besides md5 and disposition, which have their own fields, the remaining four values
    // (language, location, 42 and the nested list) are kept in extension, whatever their shape.
    EXPECT_EQ(html.extension.size(), 4u);
}

TEST(ImapResponseParser, FetchSectionsAndLiterals)
{
    // The literal's size is taken from body.size(), so the announced count matches the bytes,
    // non-ASCII and CRLF included.
    const QByteArray body = "Subject: hi\r\n\r\n\x01\x02\xff binary\0 and CRLF\r\n";
    QByteArray response = "* 4 FETCH (UID 77 BODY[] {" + QByteArray::number(body.size())
                          + "}\r\n" + body + " BODY[1.2]<0> NIL BODY[HEADER.FIELDS (SUBJECT)] "
                          "\"x\")\r\n";
    const auto f = parseAs<ImapFetchResponse>(response);
    // Sections are keyed by the text inside the brackets: "" for BODY[], "1.2" with origin 0 from
    // "<0>", and NIL gives a section without data.
    ASSERT_TRUE(f.section(""));
    EXPECT_EQ(f.section("")->data, body);
    EXPECT_EQ(f.section("1.2")->origin, 0);
    EXPECT_FALSE(f.section("1.2")->data.has_value());
    EXPECT_EQ(f.section("HEADER.FIELDS (SUBJECT)")->data, QByteArray("x"));

    // Items nobody asked for are skipped, whatever their shape.
    const auto skipped = parseAs<ImapFetchResponse>(
        "* 5 FETCH (X-GM-LABELS (\\Inbox \"a b\") UID 3 BINARY.SIZE[1] 12 X-FOO {2}\r\nab "
        "INTERNALDATE \"17-Jul-1996 02:44:25 -0700\")\r\n");
    // X-GM-LABELS, BINARY.SIZE and the X-FOO literal are stepped over, and the UID and
    // INTERNALDATE around them are still read.
    EXPECT_EQ(skipped.uid, 3);
    EXPECT_EQ(skipped.internalDate, QByteArray("17-Jul-1996 02:44:25 -0700"));

    // A quoted string with escapes and 8-bit bytes.
    const auto quoted = parseAs<ImapFetchResponse>(
        "* 6 FETCH (ENVELOPE (NIL \"a \\\"q\\\" \\\\ \xd0\xaf\" NIL NIL NIL NIL NIL NIL NIL NIL))\r\n");
    // Escaped quote and backslash are unescaped, and the 8-bit bytes pass through unchanged.
    EXPECT_EQ(quoted.envelope->subject, QByteArray("a \"q\" \\ \xd0\xaf"));
}

TEST(ImapResponseParser, IncompleteInputAsksForMore)
{
    // Every cut of a complete response is "not yet", never an error; literals report how many
    // bytes they still need.
    const QList<QByteArray> samples = {
        kEnvelopeFetch,
        "* 4 FETCH (UID 77 BODY[] {11}\r\nhello\r\nworl)\r\n",
        "A1 OK [CAPABILITY IMAP4rev1 MOVE] Logged in\r\n",
        "* LIST (\\HasNoChildren) \"/\" {5}\r\nIN\"BX\r\n",
        "+ go ahead\r\n",
        "* XFOO ~{3}\r\nab\x01 ~peter\r\n",
    };
    // Every prefix, from empty up to one byte short, must give no response and must not throw,
    // since a throw would fail the test too.
    for (const QByteArray &sample : samples) {
        for (qsizetype cut = 0; cut < sample.size(); ++cut) {
            const auto outcome = ImapResponseParser::parse(QByteArrayView(sample).first(cut));
            EXPECT_FALSE(outcome.response) << sample.constData() << " cut at " << cut;
        }
        EXPECT_TRUE(ImapResponseParser::parse(sample).response);
    }
    // With 3 of the 100 literal bytes there, no line end is wanted; neededSize is the 25-byte
    // header before the data plus 100, so 125.
    const QByteArray literal = "* 4 FETCH (BODY[] {100}\r\nabc";
    const auto outcome = ImapResponseParser::parse(literal);
    EXPECT_FALSE(outcome.needed.lineEnd);
    EXPECT_EQ(outcome.needed.neededSize, literal.size() - 3 + 100);

    // Two responses in a row: only the first is consumed.
    const auto two = ImapResponseParser::parse("* 1 EXISTS\r\n* 2 EXISTS\r\n");
    // 12 is the length of "* 1 EXISTS\r\n"; the second response is left for the next call.
    EXPECT_EQ(two.consumed, 12);
}

TEST(ImapResponseParser, MalformedInputIsAClearError)
{
    // Numbers past qint64 (9223372036854775808 is max + 1), non-numeric codes and sets, an
    // unterminated quote in LIST, and trailing junk all throw here, unlike the unreadable
    // responses skipped further down.
    const QList<QByteArray> bad = {
        "garbage without tag structure\r\n",
        "A1 MAYBE fine\r\n",
        "* VANISHED 9223372036854775808\r\n",
        "* OK [UIDVALIDITY abc] x\r\n",
        "* OK [APPENDUID 1 x] x\r\n",
        "* LIST (\\A) \"/\" \"unterminated\r\n",
        "* SEARCH 1 x 3\r\n",
        "* 3 EXISTS junk\r\n",
    };
    for (const QByteArray &input : bad) {
        EXPECT_THROW(ImapResponseParser::parse(input), ImapParseError) << input.constData();
    }
}

TEST(ImapResponseParser, NamespaceDescriptorsWithoutBlanksBetween)
{
    // A real server's answer, then RFC 2342's own examples: the prefixes of each of the three
    // namespaces (personal, other users', shared), an empty list for NIL.
    const struct {
        QByteArray line;
        QList<QList<QByteArray>> prefixes;
    } cases[] = {
        {"* NAMESPACE ((\"INBOX.\" \".\")) NIL ((\"#shared.\" \".\")(\"shared.\" \".\"))",
         {{"INBOX."}, {}, {"#shared.", "shared."}}},
        {"* NAMESPACE ((\"\" \"/\")) NIL NIL", {{""}, {}, {}}},
        {"* NAMESPACE NIL NIL ((\"\" \".\"))", {{}, {}, {""}}},
        {"* NAMESPACE ((\"\" \"/\")) NIL ((\"Public Folders/\" \"/\"))",
         {{""}, {}, {"Public Folders/"}}},
        {"* NAMESPACE ((\"\" \"/\")) ((\"~\" \"/\")) ((\"#shared/\" \"/\")"
         "(\"#public/\" \"/\")(\"#ftp/\" \"/\")(\"#news.\" \".\"))",
         {{""}, {"~"}, {"#shared/", "#public/", "#ftp/", "#news."}}},
        {"* NAMESPACE ((\"INBOX.\" \".\")) NIL  NIL", {{"INBOX."}, {}, {}}},
        {"* NAMESPACE ((\"\" \"/\")(\"#mh/\" \"/\" \"X-PARAM\" (\"FLAG1\" \"FLAG2\"))) NIL NIL",
         {{"", "#mh/"}, {}, {}}},
        {"* NAMESPACE ((\"\" \"/\")) ((\"Other Users/\" \"/\")) NIL", {{""}, {"Other Users/"}, {}}},
        {"* NAMESPACE ((\"\" \"/\")) ((\"#Users/\" \"/\")) NIL", {{""}, {"#Users/"}, {}}},
        {"* NAMESPACE ((\"\" \"/\")) ((\"~\" \"/\")) NIL", {{""}, {"~"}, {}}},
    };
    // Each of the three namespace values is a list of descriptors, or empty for NIL; item 0 of a
    // descriptor is its prefix. The double blank before the last NIL and the X-PARAM extension
    // must not disturb this.
    for (const auto &c : cases) {
        const auto other = parseAs<ImapOtherResponse>(c.line + "\r\n");
        EXPECT_EQ(other.name, "NAMESPACE");
        EXPECT_FALSE(other.unreadable) << c.line.constData();
        ASSERT_EQ(other.values.size(), 3u) << c.line.constData();
        for (int kind = 0; kind < 3; ++kind) {
            QList<QByteArray> prefixes;
            for (const ImapValue &descriptor : other.values[kind].items)
                prefixes.append(descriptor.items.at(0).text);
            EXPECT_EQ(prefixes, c.prefixes[kind]) << c.line.constData() << " namespace " << kind;
        }
    }
    // Only lists may touch: an atom glued to a list is still no IMAP.
    EXPECT_TRUE(parseAs<ImapOtherResponse>("* X ((a)b)\r\n").unreadable);
    EXPECT_TRUE(parseAs<ImapOtherResponse>("* X (\"a\"(b))\r\n").unreadable);
}

TEST(ImapResponseParser, UnreadableResponsesOfNoInterestAreSkipped)
{
    // The client asked for none of these, so none may end the session: each ends where its
    // response does, literals honoured, and says why it could not be read.
    const QByteArray cases[] = {
        "* ID " + QByteArray(100, '(') + QByteArray(100, ')'),
        "* NAMESPACE ((\"a\" \"/\") x",
        "* STATUS {5}\r\nab)\r\n (MESSAGES \"2)",
        "* 7 XWEIRD (\"never closed)",
    };
    for (const QByteArray &response : cases) {
        // consumed must be response + 2, so the parser stops at the first CRLF outside a literal
        // and leaves the EXISTS behind it.
        const QByteArray stream = response + "\r\n* 2 EXISTS\r\n";
        const auto outcome = ImapResponseParser::parse(stream);
        ASSERT_TRUE(outcome.response) << response.constData();
        EXPECT_EQ(outcome.consumed, response.size() + 2) << response.constData();
        const auto *other = outcome.response->as<ImapOtherResponse>();
        ASSERT_TRUE(other) << response.constData();
        EXPECT_TRUE(other->unreadable) << response.constData();
        EXPECT_TRUE(other->values.empty());
        // Every cut before the CRLF is complete gives nothing, so even a broken response waits for
        // its own end.
        for (qsizetype cut = 0; cut < response.size() + 2; ++cut)
            EXPECT_FALSE(ImapResponseParser::parse(QByteArrayView(stream).first(cut)).response)
                << response.constData() << " cut at " << cut;
    }
}

TEST(ImapResponseParser, UnreadableFetchIsSkippedToItsEnd)
{
    // Each stands for its message and ends where the response does, so the next one is read.
    const QByteArray deep = QByteArray(100, '(') + QByteArray(100, ')');
    // Each case gives the UID expected to survive the fault, or none when no UID can be read.
    const struct {
        const char *name;
        QByteArray items;
        std::optional<qint64> uid;
    } cases[] = {
        {"size as a word", "(UID 7 BODYSTRUCTURE (\"text\" \"plain\" NIL NIL NIL \"7bit\" \"twelve\" 1))", 7},
        {"parameter without a value", "(UID 7 BODYSTRUCTURE (\"text\" \"plain\" (\"charset\") NIL NIL \"7bit\" 12 1))", 7},
        {"nested too deeply", "(UID 7 BODYSTRUCTURE " + deep + ")", 7},
        {"one ) too many", "(UID 7 BODYSTRUCTURE (\"text\" \"plain\" NIL NIL NIL \"7bit\" 12 1)))", 7},
        {"one ) too few", "(UID 7 BODYSTRUCTURE ((\"text\" \"plain\" NIL NIL NIL \"7bit\" 12 1) \"mixed\"", 7},
        // The literal holds a line end and a bracket: only its announced size counts.
        {"literal after the fault",
         "(UID 7 BODYSTRUCTURE (\"text\" \"plain\" NIL NIL NIL \"7bit\" x 1) BODY[] {9}\r\na)\r\n* 3 X)", 7},
        {"UID after the fault", "(BODYSTRUCTURE (\"text\") FLAGS () UID 9)", 9},
        {"no readable UID", "(UID five)", std::nullopt},
        {"no list at all", "UID 5)", std::nullopt},
        {"quoted string cut by the line end", "(UID 7 ENVELOPE (\"unterminated)", 7},
    };
    // An unreadable FETCH keeps its sequence number and any UID found, drops the body structure
    // and consumes just its own bytes.
    for (const auto &c : cases) {
        const QByteArray response = "* 4 FETCH " + c.items + "\r\n";
        const QByteArray stream = response + "* 2 EXISTS\r\n";
        const auto outcome = ImapResponseParser::parse(stream);
        ASSERT_TRUE(outcome.response) << c.name;
        EXPECT_EQ(outcome.consumed, response.size()) << c.name;
        const auto *fetched = outcome.response->as<ImapFetchResponse>();
        ASSERT_TRUE(fetched) << c.name;
        EXPECT_TRUE(fetched->unreadable) << c.name;
        EXPECT_EQ(fetched->sequence, 4) << c.name;
        EXPECT_EQ(fetched->uid, c.uid) << c.name;
        EXPECT_FALSE(fetched->bodyStructure) << c.name;
        // The EXISTS after it must parse from the remaining bytes, proving the skip ended in the
        // right place.
        const auto next = ImapResponseParser::parse(QByteArrayView(stream).sliced(outcome.consumed));
        EXPECT_TRUE(next.response && next.response->as<ImapCountResponse>()) << c.name;
        // Cut anywhere, it is still "not yet".
        for (qsizetype cut = 0; cut < response.size(); ++cut)
            EXPECT_FALSE(ImapResponseParser::parse(QByteArrayView(response).first(cut)).response)
                << c.name << " cut at " << cut;
    }
    // A literal too large to wait for is no skippable fault.
    EXPECT_THROW(ImapResponseParser::parse("* 1 FETCH (UID x BODY[] {99999999999999999999}\r\n"),
                 ImapInputLimitError);
}

TEST(ImapResponseParser, NumbersAsQuotedStringsAndNilParameters)
{
    // Sizes and line counts sent as quoted strings are read as numbers, and a NIL disposition
    // parameter list is accepted without marking the FETCH unreadable.
    const auto f = parseAs<ImapFetchResponse>(
        "* 1 FETCH (UID 3 RFC822.SIZE \"2279\" BODYSTRUCTURE ((\"text\" \"plain\" NIL NIL NIL "
        "\"7bit\" \"12\" \"1\")(\"application\" \"pdf\" NIL NIL NIL \"base64\" \"400\" NIL "
        "(\"attachment\" NIL)) \"mixed\"))\r\n");
    EXPECT_FALSE(f.unreadable);
    EXPECT_EQ(f.size, 2279);
    ASSERT_TRUE(f.bodyStructure);
    EXPECT_EQ(f.bodyStructure->children.at(0).size, 12);
    EXPECT_EQ(f.bodyStructure->children.at(0).lines, 1);
    EXPECT_EQ(f.bodyStructure->children.at(1).size, 400);
    EXPECT_EQ(f.bodyStructure->children.at(1).disposition->type, "attachment");
}

TEST(ImapResponseParser, InputLimits)
{
    ImapInputLimits limits;
    limits.line = 64;
    limits.literal = 16;
    limits.response = 128;
    const auto parse = [&](const QByteArray &bytes) { return ImapResponseParser::parse(bytes, limits); };
    // The line is built to exactly size bytes: 5 for "* OK ", size - 7 of 'x', and 2 for the CRLF.
    const auto okLine = [](qsizetype size) {
        return "* OK " + QByteArray(size - 7, 'x') + "\r\n"; // the line end included
    };

    // A line: at the limit it is read, one byte more fails, also before its line end came.
    EXPECT_TRUE(parse(okLine(64)).response);
    EXPECT_THROW(parse(okLine(65)), ImapInputLimitError);
    // At 63 bytes without its line end the line could still fit, so it waits; okLine(66) cut to 64
    // bytes already has no room left for its CRLF, so it throws early.
    EXPECT_FALSE(parse(okLine(64).chopped(1)).response);
    EXPECT_THROW(parse(okLine(66).chopped(2)), ImapInputLimitError);
    // Each line of a response counts on its own: a literal's end starts a new one.
    const auto afterLiteral = [](qsizetype size) {
        // The 3 literal bytes do not count toward the line: 15 bytes of " INTERNALDATE \"", size -
        // 19 of 'y' and 4 of "\")\r\n" make the line after the literal exactly size bytes.
        return "* 1 FETCH (UID 1 BODY[] {3}\r\nabc INTERNALDATE \"" + QByteArray(size - 19, 'y')
               + "\")\r\n";
    };
    EXPECT_TRUE(parse(afterLiteral(64)).response);
    EXPECT_THROW(parse(afterLiteral(65)), ImapInputLimitError);

    // A literal is judged by its announced size, before any of it is there.
    EXPECT_EQ(parse("* 1 FETCH (BODY[] {16}\r\n").needed.neededSize, 24 + 16);
    EXPECT_THROW(parse("* 1 FETCH (BODY[] {17}\r\n"), ImapInputLimitError);

    // A response: literals of 16 up to 128 bytes in all.
    const auto literals = [](int count, qsizetype lastSize) {
        QByteArray r = "* 1 FETCH (";
        for (int i = 1; i <= count; ++i) {
            const qsizetype size = i == count ? lastSize : 16;
            r += "BODY[" + QByteArray::number(i) + "] {" + QByteArray::number(size) + "}\r\n"
                 + QByteArray(size, 'z') + (i == count ? ")\r\n" : " ");
        }
        return r;
    };
    ASSERT_EQ(literals(4, 8).size(), 128);
    EXPECT_TRUE(parse(literals(4, 8)).response);
    // One more byte, 129, is over the response limit, which counts literal data too.
    EXPECT_THROW(parse(literals(4, 9)), ImapInputLimitError);
    // Refused once the literal that would pass the limit is announced.
    EXPECT_THROW(parse(literals(5, 16).first(120)), ImapInputLimitError);

    // The numbers of a SEARCH answer are one line as long as the response limit.
    QByteArray search = "* SEARCH";
    // 8 bytes plus 23 times 5 gives 123, so with its CRLF the line is 125: well over the 64-byte
    // line limit, yet accepted up to the 128-byte response limit.
    while (search.size() < 120)
        search += " 1234";
    EXPECT_TRUE(parse(search + "\r\n").response);
    // Five more bytes make 130, past the response limit.
    EXPECT_THROW(parse(search + " 1234\r\n"), ImapInputLimitError);
}
