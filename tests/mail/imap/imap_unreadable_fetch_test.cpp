// One message whose FETCH answer cannot be read: the others are stored complete, it is asked for
// again without its body structure, and the connection serves on.
#include "imap_backend_fixture.h"

using namespace pelnor;
using namespace pelnor::test;

namespace {

// A multipart/mixed structure: a text part plus a base64 PDF with an attachment disposition, which
// is what sets hasAttachments.
const QByteArray kMixed = "((\"text\" \"plain\" NIL NIL NIL \"7bit\" 10 1)(\"application\" \"pdf\" "
                          "(\"name\" \"a.pdf\") NIL NIL \"base64\" 400 NIL (\"attachment\" NIL) NIL) "
                          "\"mixed\")";

// The subject and message-id both carry the uid, so each stored header can be matched to its
// answer.
QByteArray envelope(qint64 uid)
{
    return "(\"Mon, 1 Jan 2024 10:00:00 +0000\" \"Subject " + QByteArray::number(uid)
           + "\" ((\"Ann\" NIL \"ann\" \"example.org\")) NIL NIL NIL NIL NIL NIL \"<m"
           + QByteArray::number(uid) + "@x>\")";
}

// The "S: " prefix marks a line the scripted server sends. Messages default to the mixed structure
// above.
QByteArray headerLine(qint64 sequence, qint64 uid, const QByteArray &bodyStructure = kMixed)
{
    return "S: * " + QByteArray::number(sequence) + " FETCH (UID " + QByteArray::number(uid)
           + " FLAGS (\\Seen) RFC822.SIZE 2000 ENVELOPE " + envelope(uid) + " BODYSTRUCTURE "
           + bodyStructure + ")";
}

// Same answer without BODYSTRUCTURE, matching the items the backend asks for when it fetches a
// message again.
QByteArray plainHeaderLine(qint64 sequence, qint64 uid)
{
    return "S: * " + QByteArray::number(sequence) + " FETCH (UID " + QByteArray::number(uid)
           + " FLAGS (\\Seen) RFC822.SIZE 2000 ENVELOPE " + envelope(uid) + ")";
}

// The text is taken by value, so kMixed itself is never changed.
QByteArray replaced(QByteArray text, const QByteArray &from, const QByteArray &to)
{
    return text.replace(from, to);
}

} // namespace

TEST_F(ImapBackendTest, OneUnreadableBodyStructureCostsOnlyItsAttachmentFlag)
{
    const struct {
        const char *name;
        QByteArray bodyStructure; // of the tenth message
        bool readable;            // read leniently, as servers are known to write it
    } cases[] = {
        {"size as a word", replaced(kMixed, " 400 ", " \"four hundred\" "), false},
        {"parameter without a value", replaced(kMixed, "(\"name\" \"a.pdf\")", "(\"name\")"), false},
        {"nested too deeply", QByteArray(70, '(') + kMixed + QByteArray(70, ')'), false},
        {"one ) too many", kMixed + ")", false},
        {"one ) too few", kMixed.chopped(1), false},
        {"size as a quoted number", replaced(kMixed, " 400 ", " \"400\" "), true},
        {"NIL for the parameters", replaced(kMixed, "(\"name\" \"a.pdf\")", "NIL"), true},
    };
    for (const auto &c : cases) {
        // Each case gets a fresh server and backend, so command tags restart at A1.
        ScriptedImapServer s;
        s.implicitTls().script({"S: * OK ready", "C: A1 LOGIN \"joe\" \"secret\"",
                                "S: A1 OK [CAPABILITY IMAP4rev1] in", "C: A2 SELECT \"INBOX\"",
                                "S: * 10 EXISTS", "S: A2 OK done",
                                "C: A3 FETCH 1:10 (UID FLAGS RFC822.SIZE ENVELOPE BODYSTRUCTURE)"});
        for (int i = 1; i <= 9; ++i)
            s.script({headerLine(i, 100 + i)});
        s.script({headerLine(10, 110, c.bodyStructure), "S: A3 OK done"});
        // The retry uses A4 only in unreadable cases, which moves the following search to A5.
        int tag = 4;
        if (!c.readable) {
            s.script({"C: A4 UID FETCH 110 (UID FLAGS RFC822.SIZE ENVELOPE)", plainHeaderLine(10, 110),
                      "S: A4 OK done"});
            tag = 5;
        }
        const QByteArray t = "A" + QByteArray::number(tag);
        // The connection still serves the next command.
        s.script({"C: " + t + " UID SEARCH UNSEEN", "S: * SEARCH", "S: " + t + " OK done"});
        ImapMailBackend b(500ms, options());
        syncWait(b.connect({QStringLiteral("127.0.0.1"), s.serverPort(), Security::ssl},
                           {QStringLiteral("joe"), QStringLiteral("secret")}));
        // With only 10 messages and a limit of 200, the whole 1:10 range is fetched by sequence
        // number.
        const QList<MessageHeader> headers = syncWait(b.fetchLatest(QStringLiteral("INBOX"), 200));
        ASSERT_EQ(headers.size(), 10) << c.name;
        for (const MessageHeader &h : headers) {
            EXPECT_EQ(h.subject, QStringLiteral("Subject %1").arg(h.uid)) << c.name;
            EXPECT_EQ(h.from.address, QStringLiteral("ann@example.org")) << c.name;
            EXPECT_EQ(h.flags, MailFlags{MailFlag::seen}) << c.name;
            EXPECT_EQ(h.size, 2000) << c.name;
            // Only uid 110, when it is fetched again without its body structure, loses the
            // attachment flag. A leniently read structure keeps it.
            EXPECT_EQ(h.hasAttachments, h.uid != 110 || c.readable) << c.name << " uid " << h.uid;
        }
        // A message recovered by the retry is not reported as unreadable.
        EXPECT_TRUE(b.takeUnreadableMessages().isEmpty()) << c.name;
        SearchQuery unseen;
        unseen.unseenOnly = true;
        // The empty SEARCH answer matters less than its arrival: it shows the connection still
        // takes commands.
        EXPECT_TRUE(syncWait(b.search(QStringLiteral("INBOX"), unseen)).isEmpty()) << c.name;
        // finished() means the whole script was consumed, and problem() describes the first
        // mismatch.
        EXPECT_TRUE(s.finished()) << c.name << ": " << s.problem().toStdString();
    }
}

TEST_F(ImapBackendTest, AMessageUnreadableEvenWithoutItsBodyStructureIsLeftOutAndNamed)
{
    expectLogin();
    expectSelect(2, "INBOX", 3);
    // An open upper bound makes the backend first search "UID 101:*" for the UIDs that exist.
    server.script({"C: A3 UID SEARCH UID 101:*", "S: * SEARCH 101 102 103", "S: A3 OK done",
                   "C: A4 UID FETCH 101:103 (UID FLAGS RFC822.SIZE ENVELOPE BODYSTRUCTURE)",
                   headerLine(1, 101), headerLine(2, 102, kMixed.chopped(1)),
                   // Without a readable UID it is asked for by its number.
                   "S: * 3 FETCH (UID x FLAGS () BODYSTRUCTURE " + kMixed + ")", "S: A4 OK done",
                   "C: A5 UID FETCH 102 (UID FLAGS RFC822.SIZE ENVELOPE)",
                   "S: * 2 FETCH (UID 102 FLAGS (\\Seen) ENVELOPE (\"Mon, 1 Jan 2024\" ((\"Ann\")))",
                   "S: A5 OK done", "C: A6 FETCH 3 (UID FLAGS RFC822.SIZE ENVELOPE)",
                   plainHeaderLine(3, 103), "S: A6 OK done"});
    expectLogout(7);
    connect();
    const QList<MessageHeader> headers =
        syncWait(backend.fetchHeaders(QStringLiteral("INBOX"), 101, std::nullopt));
    ASSERT_EQ(headers.size(), 2);
    EXPECT_EQ(headers[0].uid, 101);
    EXPECT_TRUE(headers[0].hasAttachments);
    EXPECT_EQ(headers[1].uid, 103);
    EXPECT_EQ(headers[1].subject, QStringLiteral("Subject 103"));
    // Message 103 came back without a body structure, so it has no attachment flag.
    EXPECT_FALSE(headers[1].hasAttachments);
    const QStringList left = backend.takeUnreadableMessages();
    ASSERT_EQ(left.size(), 1);
    // Each left-out message is named by uid together with the reason.
    EXPECT_TRUE(left[0].startsWith(QStringLiteral("uid 102: unreadable server response"))) << left[0].toStdString();
    // takeUnreadableMessages empties the list, so a second call finds nothing.
    EXPECT_TRUE(backend.takeUnreadableMessages().isEmpty());
    finish();
}

TEST_F(ImapBackendTest, OtherFetchesFailOnAnUnreadableAnswerButKeepTheConnection)
{
    // Flags read wrong would be stored wrong: no guessing, the operation fails.
    expectLogin();
    expectSelect(2, "INBOX", 2);
    server.script({"C: A3 UID FETCH 1:2 (UID FLAGS)", "S: * 1 FETCH (UID 1 FLAGS (\\Seen))",
                   "S: * 2 FETCH (UID 2 FLAGS (\\Seen)", "S: A3 OK done",
                   "C: A4 UID FETCH 1:2 (UID FLAGS)", "S: * 1 FETCH (UID 1 FLAGS (\\Seen))",
                   "S: * 2 FETCH (UID 2 FLAGS ())", "S: A4 OK done"});
    expectLogout(5);
    connect();
    // The failure is reported as a server error, not as a connection error.
    const MailException e = failure(backend.fetchFlags(QStringLiteral("INBOX"), {1, 2}));
    EXPECT_EQ(e.kind(), MailErrorKind::server);
    const QList<qint64> uids{1, 2};
    // The repeated fetch on the same connection succeeds, which shows the bad answer was fully
    // passed over.
    EXPECT_EQ(syncWait(backend.fetchFlags(QStringLiteral("INBOX"), uids)).size(), 2);
    finish();
}

TEST_F(ImapBackendTest, AnAnswerLongerThanALineMayBeIsPassedOverAndAskedForAgain)
{
    // A message of 30,000 parts: its body structure alone is over a mebibyte on one line. The
    // answer is passed over to its end (past a literal that holds a line end and a "{9}"), the
    // message fetched again without it, and the folder's other nine stored as ever.
    QByteArray giant = "(";
    // Each part is 40 bytes, so 30,000 of them come to about 1.2 MB on one line.
    for (int i = 0; i < 30000; ++i)
        giant += "(\"text\" \"plain\" NIL NIL NIL \"7bit\" 10 1)";
    giant += " \"mixed\")";
    // This guards that the answer really exceeds the line limit, or else the test would prove
    // nothing.
    ASSERT_GT(giant.size(), ImapInputLimits().line);
    ScriptedImapServer s;
    s.implicitTls().script({"S: * OK ready", "C: A1 LOGIN \"joe\" \"secret\"",
                            "S: A1 OK [CAPABILITY IMAP4rev1] in", "C: A2 SELECT \"INBOX\"",
                            "S: * 10 EXISTS", "S: A2 OK done",
                            "C: A3 FETCH 1:10 (UID FLAGS RFC822.SIZE ENVELOPE BODYSTRUCTURE)"});
    for (int i = 1; i <= 4; ++i)
        s.script({headerLine(i, 100 + i)});
    // The bytes are written directly. The {12} literal holds "line", CR LF, " {9}" and CR LF, so a
    // skipper that did not count literal bytes would mistake "{9}" for a literal announcement.
    s.sendRaw("* 5 FETCH (UID 105 X-NOTE {12}\r\nline\r\n {9}\r\n FLAGS (\\Seen) BODYSTRUCTURE " + giant
              + " RFC822.SIZE 2000)\r\n");
    for (int i = 6; i <= 10; ++i)
        s.script({headerLine(i, 100 + i)});
    s.script({"S: A3 OK done", "C: A4 UID FETCH 105 (UID FLAGS RFC822.SIZE ENVELOPE)",
              plainHeaderLine(5, 105), "S: A4 OK done"});
    // The search takes A5 because the retry of message 105 used A4.
    s.script({"C: A5 UID SEARCH UNSEEN", "S: * SEARCH", "S: A5 OK done"});
    ImapMailBackend b(500ms, options());
    syncWait(b.connect({QStringLiteral("127.0.0.1"), s.serverPort(), Security::ssl},
                       {QStringLiteral("joe"), QStringLiteral("secret")}));
    const QList<MessageHeader> headers = syncWait(b.fetchLatest(QStringLiteral("INBOX"), 200));
    ASSERT_EQ(headers.size(), 10);
    for (const MessageHeader &h : headers) {
        EXPECT_EQ(h.subject, QStringLiteral("Subject %1").arg(h.uid));
        EXPECT_EQ(h.hasAttachments, h.uid != 105) << h.uid;
    }
    EXPECT_TRUE(b.takeUnreadableMessages().isEmpty());
    SearchQuery unseen;
    unseen.unseenOnly = true;
    EXPECT_TRUE(syncWait(b.search(QStringLiteral("INBOX"), unseen)).isEmpty());
    EXPECT_TRUE(s.finished()) << s.problem().toStdString();
    // What was read stayed within the limits; the long part was never held.
    ASSERT_TRUE(b.client());
    // The largest buffer the client held must stay within the line limit plus 64 KiB (65,536
    // bytes).
    EXPECT_LE(b.client()->largestBuffer(), ImapInputLimits().line + (64 << 10));
}
