// ImapMailBackend against the scripted server: the exact commands of every operation.
#include "imap_backend_fixture.h"
#include "imap_virtual_time.h"

#include "mail/imap/imap_response_parser.h"

#include <QDateTime>

using namespace pelnor;
using namespace pelnor::test;

namespace {

// Builds one complete untagged FETCH reply: flags empty, size 100, the given subject, message id
// "<m<uid>@x>" and a one-part text/plain structure. Sequence number and uid are separate so a test
// can make them disagree or arrive out of order.
QByteArray fetchLine(qint64 sequence, qint64 uid, const QByteArray &subject = "Hello")
{
    return "* " + QByteArray::number(sequence) + " FETCH (UID " + QByteArray::number(uid)
           + " FLAGS () RFC822.SIZE 100 ENVELOPE (\"Mon, 1 Jan 2024 10:00:00 +0000\" \"" + subject
           + "\" ((\"Ann\" NIL \"ann\" \"example.org\")) NIL NIL NIL NIL NIL NIL \"<m"
           + QByteArray::number(uid) + "@x>\") BODYSTRUCTURE (\"text\" \"plain\" NIL NIL NIL "
           "\"7bit\" 10 1 NIL NIL NIL NIL))";
}

// Returns the MailException a finished task failed with. If the task did not fail, or failed with
// another exception type, it records a test failure and returns a server-kind exception so the
// caller still has a value to inspect.
MailException mailFailureOf(const WatchedTask &task)
{
    try {
        if (task.error())
            std::rethrow_exception(task.error());
    } catch (const MailException &e) {
        return e;
    } catch (const std::exception &e) {
        ADD_FAILURE() << "not a MailException: " << e.what();
        return MailException(MailErrorKind::server);
    }
    ADD_FAILURE() << "no failure";
    return MailException(MailErrorKind::server);
}

// Keeps the order of the headers, so comparisons also check how the backend sorted them.
QList<qint64> uidsOf(const QList<MessageHeader> &headers)
{
    QList<qint64> uids;
    for (const MessageHeader &h : headers)
        uids.append(h.uid);
    return uids;
}

} // namespace

TEST(ImapHeaderConversion, EnvelopeBecomesMessageHeader)
{
    const QByteArray line =
        "* 1 FETCH (UID 42 FLAGS (\\SEEN \\flagged $Forwarded \\Recent) RFC822.SIZE 5120 "
        "ENVELOPE (\"Tue, 2 Jan 2024 10:00:00 +0100\" \"=?utf-8?Q?Re:_caf=C3=A9?=\" "
        "((\"\\\"Ann \\\\\\\"A\\\\\\\" Smith\\\"\" NIL \"ann\" \"example.org\")) NIL NIL "
        "((NIL NIL \"team\" NIL)(\"=?utf-8?B?0JHQvtCx?=\" NIL \"bob\" \"example.org\")(NIL NIL NIL "
        "NIL)(NIL NIL \"carol\" \"example.org\")) ((NIL NIL \"dave\" \"example.org\")) NIL NIL "
        "\"<abc@example.org>\") BODYSTRUCTURE ((\"text\" \"plain\" NIL NIL NIL \"7bit\" 1 1 NIL "
        "NIL NIL NIL)((\"image\" \"png\" NIL NIL NIL \"base64\" 2 NIL (\"ATTACHMENT\" NIL) NIL "
        "NIL) \"mixed\" NIL NIL NIL NIL) \"mixed\" NIL NIL NIL NIL))\r\n";
    const auto outcome = ImapResponseParser::parse(line);
    ASSERT_TRUE(outcome.response);
    // The FLAGS list shows that flag names match case-insensitively and that keywords and \Recent
    // are dropped. The ATTACHMENT disposition inside the nested multipart is what sets
    // hasAttachments.
    const MessageHeader h = messageHeaderFromFetch(*outcome.response->as<ImapFetchResponse>());
    EXPECT_EQ(h.uid, 42);
    // The quoted display name holds escaped quotes and backslashes; only one level of quoting is
    // left in the result.
    EXPECT_EQ(h.from, (Address{QStringLiteral("Ann \"A\" Smith"), QStringLiteral("ann@example.org")}));
    // Group markers are not addresses.
    EXPECT_EQ(h.to, (QList<Address>{{QString::fromUtf8("Боб"), QStringLiteral("bob@example.org")},
                                    {QString(), QStringLiteral("carol@example.org")}}));
    EXPECT_EQ(h.cc, (QList<Address>{{QString(), QStringLiteral("dave@example.org")}}));
    EXPECT_EQ(h.subject, QString::fromUtf8("Re: café"));
    // 10:00 at +0100 is 09:00 UTC.
    EXPECT_EQ(h.date, QDateTime(QDate(2024, 1, 2), QTime(9, 0), Qt::UTC).toMSecsSinceEpoch());
    EXPECT_EQ(h.flags, (MailFlags{MailFlag::seen, MailFlag::flagged}));
    EXPECT_TRUE(h.hasAttachments);
    EXPECT_EQ(h.size, 5120);
    // An envelope carries no body text, so the preview stays empty.
    EXPECT_EQ(h.preview, QString());
    EXPECT_EQ(h.messageId, QStringLiteral("<abc@example.org>"));

    // Nothing but a sequence number: every field at its default.
    const auto bare = ImapResponseParser::parse("* 3 FETCH (FLAGS ())\r\n");
    // A FETCH with only empty FLAGS must compare equal to a default-constructed header: uid,
    // addresses, size and flags all at their defaults.
    const MessageHeader empty = messageHeaderFromFetch(*bare.response->as<ImapFetchResponse>());
    EXPECT_EQ(empty, MessageHeader());
}

TEST(ImapHeaderConversion, WithoutAnEnvelopeTheFetchedHeaderSpeaks)
{
    const QByteArray header = "From: =?utf-8?Q?Ann_Caf=C3=A9?= <ann@example.org>\r\n"
                              "To: team: bob@example.org, Carol <carol@example.org>;\r\n"
                              "Cc: dave@example.org\r\nSubject: =?utf-8?B?0J/RgNC40LLQtdGC?=\r\n"
                              "Date: Tue, 2 Jan 2024 10:00:00 +0100\r\nMessage-ID: <abc@example.org>\r\n\r\n";
    // The literal length is taken from the header bytes, so the framing stays correct if the
    // header text is edited.
    const QByteArray line = "* 1 FETCH (UID 42 FLAGS (\\Seen) BODY[HEADER.FIELDS (FROM TO CC SUBJECT DATE "
                            "MESSAGE-ID)] {" + QByteArray::number(header.size()) + "}\r\n" + header + ")\r\n";
    const auto outcome = ImapResponseParser::parse(line);
    ASSERT_TRUE(outcome.response);
    const MessageHeader h = messageHeaderFromFetch(*outcome.response->as<ImapFetchResponse>());
    EXPECT_EQ(h.uid, 42);
    EXPECT_EQ(h.from, (Address{QString::fromUtf8("Ann Café"), QStringLiteral("ann@example.org")}));
    // The group "team:" ... ";" contributes its members, and the group name is not an address.
    EXPECT_EQ(h.to, (QList<Address>{{QString(), QStringLiteral("bob@example.org")},
                                    {QStringLiteral("Carol"), QStringLiteral("carol@example.org")}}));
    EXPECT_EQ(h.cc, (QList<Address>{{QString(), QStringLiteral("dave@example.org")}}));
    EXPECT_EQ(h.subject, QString::fromUtf8("Привет"));
    EXPECT_EQ(h.date, QDateTime(QDate(2024, 1, 2), QTime(9, 0), Qt::UTC).toMSecsSinceEpoch());
    EXPECT_EQ(h.messageId, QStringLiteral("<abc@example.org>"));
    EXPECT_EQ(h.flags, MailFlags{MailFlag::seen});
}

TEST_F(ImapBackendTest, AnAttachmentTheStructureDoesNotDescribeIsDecodedByItsOwnHeader)
{
    expectLogin();
    expectSelect(2, "INBOX", 9);
    // After the structure reply, a second FETCH of 2.MIME reads the part's own header to learn its
    // encoding. That header's Content-Transfer-Encoding is folded onto the next line and upper
    // case, and it still selects base64.
    server.script({
        // The structure names one part only; the server still sends part 2.
        "C: A3 UID FETCH 7 (BODYSTRUCTURE BODY.PEEK[2])",
        "S: * 1 FETCH (UID 7 BODYSTRUCTURE (\"text\" \"plain\" NIL NIL NIL \"7bit\" 3 1) BODY[2] \"JVBERi0=\")",
        "S: A3 OK done", "C: A4 UID FETCH 7 (BODY.PEEK[2.MIME])",
        "S: * 1 FETCH (UID 7 BODY[2.MIME] {70}\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding:\r\n BASE64\r\n\r\n)",
        "S: A4 OK done",
        // No MIME header at all: the bytes as they came.
        "C: A5 UID FETCH 8 (BODYSTRUCTURE BODY.PEEK[1])", "S: * 2 FETCH (UID 8 BODY[1] \"plain\")",
        "S: A5 OK done", "C: A6 UID FETCH 8 (BODY.PEEK[1.MIME])", "S: A6 BAD no such section",
    });
    expectLogout(7);
    connect();
    EXPECT_EQ(syncWait(backend.fetchAttachment(QStringLiteral("INBOX"), 7, QStringLiteral("2"))),
              QByteArray("%PDF-"));
    EXPECT_EQ(syncWait(backend.fetchAttachment(QStringLiteral("INBOX"), 8, QStringLiteral("1"))),
              QByteArray("plain"));
    finish();
}

TEST_F(ImapBackendTest, ListFoldersWithRolesAndAttributes)
{
    expectLogin();
    server.script({
        "C: A2 LIST \"\" \"*\"",
        "S: * LIST (\\HasNoChildren) \"/\" \"INBOX\"",
        "S: * LIST (\\hasnochildren \\Sent \\X-Custom) \"/\" \"&BB4EQgQ,BEAEMAQyBDsENQQ9BD0ESwQ1-\"",
        "S: * LIST (\\NonExistent \\HasChildren) \"/\" \"Ghost\"",
        "S: * LIST (\\Noselect \\HasChildren) \"/\" Work",
    });
    // The name comes as a literal, which the structured script lines cannot express, so it is sent
    // raw.
    server.sendRaw("* LIST (\\HasNoChildren) \"/\" {11}\r\nWork/Drafts\r\n")
        .script({"S: * LIST () NIL \"Flat\"", "S: A2 OK List completed."});
    expectLogout(3);
    connect();
    const QList<RemoteFolder> folders = syncWait(backend.listFolders());
    // The display name is decoded from modified UTF-7 while the raw server name is kept in the
    // last field. Attributes come back in canonical case without the unknown \X-Custom, a
    // \NonExistent folder is left out, and a NIL delimiter becomes an empty string.
    const QList<RemoteFolder> expected = {
        {QStringLiteral("INBOX"), QStringLiteral("/"), FolderRole::inbox, {QStringLiteral("\\HasNoChildren")},
         "INBOX"},
        {QString::fromUtf8("Отправленные"), QStringLiteral("/"), FolderRole::sent,
         {QStringLiteral("\\HasNoChildren"), QStringLiteral("\\Sent")}, "&BB4EQgQ,BEAEMAQyBDsENQQ9BD0ESwQ1-"},
        {QStringLiteral("Work"), QStringLiteral("/"), FolderRole::none,
         {QStringLiteral("\\Noselect"), QStringLiteral("\\HasChildren")}, "Work"},
        {QStringLiteral("Work/Drafts"), QStringLiteral("/"), FolderRole::none, {QStringLiteral("\\HasNoChildren")},
         "Work/Drafts"},
        {QStringLiteral("Flat"), QString(), FolderRole::none, {}, "Flat"},
    };
    EXPECT_EQ(folders, expected);
    finish();
}

TEST_F(ImapBackendTest, SelectFolderIsAlwaysSentAndReportsModSeq)
{
    expectLogin();
    server.script({
        "C: A2 SELECT \"INBOX\" (CONDSTORE)", "S: * 3 EXISTS", "S: * OK [UIDVALIDITY 7] x",
        "S: * OK [UIDNEXT 40] x", "S: * OK [HIGHESTMODSEQ 9000] x", "S: A2 OK [READ-WRITE] done",
        "C: A3 SELECT \"INBOX\" (CONDSTORE)", "S: * 3 EXISTS", "S: * OK [UIDVALIDITY 7] x",
        "S: * OK [NOMODSEQ] No permanent modsequences", "S: A3 OK done",
    });
    expectLogout(4);
    connect();
    // FolderStatus reads here as UIDVALIDITY, UIDNEXT and HIGHESTMODSEQ, in that order.
    EXPECT_EQ(syncWait(backend.selectFolder(QStringLiteral("INBOX"))), (FolderStatus{7, 40, 9000}));
    // A second SELECT of the same folder is still sent. Without UIDNEXT the value is 0, and
    // NOMODSEQ gives no modseq.
    EXPECT_EQ(syncWait(backend.selectFolder(QStringLiteral("INBOX"))),
              (FolderStatus{7, 0, std::nullopt}));
    finish();
}

TEST_F(ImapBackendTest, SelectWithoutCondstoreHasNoParameter)
{
    // QRESYNC alone (enabled after the login) still asks for CONDSTORE; neither means a plain
    // SELECT.
    for (const QByteArray &caps : {QByteArray("IMAP4rev1 QRESYNC"), QByteArray("IMAP4rev1")}) {
        ScriptedImapServer s;
        s.implicitTls().script({"S: * OK ready", "C: A1 LOGIN \"joe\" \"secret\"",
                                "S: A1 OK [CAPABILITY " + caps + "] in"});
        // With QRESYNC the backend sends ENABLE as A2, so the SELECT moves to A3.
        if (caps.contains("QRESYNC")) {
            s.script({"C: A2 ENABLE QRESYNC", "S: * ENABLED QRESYNC", "S: A2 OK enabled",
                      "C: A3 SELECT \"INBOX\" (CONDSTORE)", "S: * 0 EXISTS", "S: A3 OK done"});
        } else {
            s.script({"C: A2 SELECT \"INBOX\"", "S: * 0 EXISTS", "S: A2 OK done"});
        }
        ImapMailBackend b(500ms, options());
        syncWait(b.connect({QStringLiteral("127.0.0.1"), s.serverPort(), Security::ssl},
                           {QStringLiteral("joe"), QStringLiteral("secret")}));
        EXPECT_EQ(syncWait(b.selectFolder(QStringLiteral("INBOX"))), (FolderStatus{0, 0, std::nullopt}));
        EXPECT_TRUE(s.finished()) << s.problem().toStdString();
    }
}

TEST_F(ImapBackendTest, FetchLatestRanges)
{
    const struct {
        qint64 exists;
        int count;
        // The expected message-number range is max(1, exists - count + 1):exists. For example 1000
        // and 200 give 801:1000, and 150 below 200 gives 1:150. Zero messages or a zero count send
        // no FETCH.
        QByteArray range; // empty: no FETCH
    } cases[] = {{150, 200, "1:150"}, {1000, 200, "801:1000"}, {0, 200, ""}, {5, 0, ""}, {1, 1, "1:1"}};
    for (const auto &c : cases) {
        ScriptedImapServer s;
        s.implicitTls().script({"S: * OK ready", "C: A1 LOGIN \"joe\" \"secret\"",
                                "S: A1 OK [CAPABILITY IMAP4rev1] in", "C: A2 SELECT \"INBOX\"",
                                "S: * " + QByteArray::number(c.exists) + " EXISTS", "S: A2 OK done"});
        if (!c.range.isEmpty()) {
            // The single reply line reuses the highest message number with uid 900, so a non-empty
            // range yields exactly one header.
            s.script({"C: A3 FETCH " + c.range + " (UID FLAGS RFC822.SIZE ENVELOPE BODYSTRUCTURE)",
                      "S: " + fetchLine(c.exists, 900), "S: A3 OK done"});
        }
        ImapMailBackend b(500ms, options());
        syncWait(b.connect({QStringLiteral("127.0.0.1"), s.serverPort(), Security::ssl},
                           {QStringLiteral("joe"), QStringLiteral("secret")}));
        const auto headers = syncWait(b.fetchLatest(QStringLiteral("INBOX"), c.count));
        EXPECT_EQ(headers.size(), c.range.isEmpty() ? 0 : 1) << c.exists;
        EXPECT_TRUE(s.finished()) << c.exists << s.problem().toStdString();
    }
}

TEST_F(ImapBackendTest, FetchLatestSortsByUidAndIgnoresUnsolicitedData)
{
    expectLogin();
    expectSelect(2, "INBOX", 3);
    // The reply for message 7 has no uid and lies outside the range, so it is not a header. The
    // trailing 4 EXISTS raises the known count for the next call.
    server.script({
        "C: A3 FETCH 1:3 (UID FLAGS RFC822.SIZE ENVELOPE BODYSTRUCTURE)",
        "S: " + fetchLine(1, 30),
        "S: " + fetchLine(2, 10),
        "S: * 7 FETCH (FLAGS (\\Seen))",
        "S: " + fetchLine(3, 20),
        "S: * 4 EXISTS",
        "S: A3 OK Fetch completed.",
        // A second call keeps the selection: its count follows what the server reported since.
        "C: A4 FETCH 3:4 (UID FLAGS RFC822.SIZE ENVELOPE BODYSTRUCTURE)",
        "S: " + fetchLine(3, 20),
        "S: " + fetchLine(4, 40),
        "S: A4 OK Fetch completed.",
    });
    expectLogout(5);
    connect();
    // Headers are sorted by uid, not by arrival: 30, 10, 20 become 10, 20, 30.
    EXPECT_EQ(uidsOf(syncWait(backend.fetchLatest(QStringLiteral("INBOX"), 200))),
              (QList<qint64>{10, 20, 30}));
    // A count of 2 over the 4 messages now known gives 3:4, with no new SELECT.
    EXPECT_EQ(uidsOf(syncWait(backend.fetchLatest(QStringLiteral("INBOX"), 2))), (QList<qint64>{20, 40}));
    finish();
}

TEST_F(ImapBackendTest, FetchHeadersSearchesAndFiltersTheRange)
{
    expectLogin();
    expectSelect(2, "INBOX", 400);
    // The search reply 400 lies below the requested 500, so it is discarded and no FETCH follows.
    server.script({
        // An open range answers with the highest UID even when it is below the start.
        "C: A3 UID SEARCH UID 500:*", "S: * SEARCH 400", "S: A3 OK done",
        // The selection is reused: no second SELECT.
        "C: A4 UID SEARCH UID 1:10", "S: * SEARCH 3 1 2", "S: A4 OK done",
        "C: A5 UID FETCH 1:3 (UID FLAGS RFC822.SIZE ENVELOPE BODYSTRUCTURE)",
        "S: " + fetchLine(3, 3), "S: " + fetchLine(1, 1), "S: " + fetchLine(2, 2),
        "S: * 9 FETCH (UID 77 FLAGS ())", "S: A5 OK done",
    });
    expectLogout(6);
    connect();
    EXPECT_TRUE(syncWait(backend.fetchHeaders(QStringLiteral("INBOX"), 500, std::nullopt)).isEmpty());
    // A start uid of 0 is searched as 1.
    EXPECT_EQ(uidsOf(syncWait(backend.fetchHeaders(QStringLiteral("INBOX"), 0, 10))),
              (QList<qint64>{1, 2, 3}));
    // toUid below the start: nothing at all is sent.
    EXPECT_TRUE(syncWait(backend.fetchHeaders(QStringLiteral("INBOX"), 20, 10)).isEmpty());
    finish();
}

TEST_F(ImapBackendTest, FetchOlderFetchesTheWindowBelowWhenUidsAreDense)
{
    // fetchOlder(folder, beforeUid, count) first fetches the window of count uids just below
    // beforeUid: 1000 and 50 give 950:999.
    QByteArrayList script = {"C: A3 UID FETCH 950:999 (UID FLAGS RFC822.SIZE ENVELOPE BODYSTRUCTURE)"};
    for (int uid = 950; uid <= 999; ++uid)
        script.append("S: " + fetchLine(uid, uid));
    script.append("S: A3 OK done");
    expectLogin();
    expectSelect(2, "Archive", 999);
    server.script(script);
    expectLogout(4);
    connect();
    // Nothing below uid 1, and an empty page, ask for nothing.
    EXPECT_TRUE(syncWait(backend.fetchOlder(QStringLiteral("Archive"), 1, 50)).isEmpty());
    EXPECT_TRUE(syncWait(backend.fetchOlder(QStringLiteral("Archive"), 1000, 0)).isEmpty());
    // A full window is the whole page: no search, whatever lies below.
    const QList<MessageHeader> page = syncWait(backend.fetchOlder(QStringLiteral("Archive"), 1000, 50));
    ASSERT_EQ(page.size(), 50);
    EXPECT_EQ(page.first().uid, 950);
    EXPECT_EQ(page.last().uid, 999);
    finish();
}

TEST_F(ImapBackendTest, FetchOlderSearchesWiderWindowsAcrossHoles)
{
    expectLogin();
    expectSelect(2, "Archive", 40);
    // Trace for beforeUid 1000 and count 5: window 995:999 gives 2 headers; the next window, 10
    // wide, is 985:994, whose search holds 990 and an out-of-window 7; the next, 20 wide, is
    // 965:984, where the highest 975 and 980 fill the remaining two.
    server.script({
        // Two of the five right below are there.
        "C: A3 UID FETCH 995:999 (UID FLAGS RFC822.SIZE ENVELOPE BODYSTRUCTURE)",
        "S: " + fetchLine(39, 999), "S: " + fetchLine(38, 997), "S: A3 OK done",
        // The next window is twice as wide; a uid outside it in the answer is not taken.
        "C: A4 UID SEARCH UID 985:994", "S: * SEARCH 990 7", "S: A4 OK done",
        "C: A5 UID FETCH 990 (UID FLAGS RFC822.SIZE ENVELOPE BODYSTRUCTURE)",
        "S: " + fetchLine(37, 990), "S: A5 OK done",
        // This one holds more than the page still needs: its highest two end the page.
        "C: A6 UID SEARCH UID 965:984", "S: * SEARCH 966 970 975 980", "S: A6 OK done",
        "C: A7 UID FETCH 975,980 (UID FLAGS RFC822.SIZE ENVELOPE BODYSTRUCTURE)",
        "S: " + fetchLine(36, 980), "S: " + fetchLine(35, 975), "S: A7 OK done",
        // Near the start: the window stops at uid 1 and nothing is searched.
        "C: A8 UID FETCH 1:9 (UID FLAGS RFC822.SIZE ENVELOPE BODYSTRUCTURE)",
        "S: " + fetchLine(2, 4), "S: " + fetchLine(1, 2), "S: A8 OK done",
    });
    expectLogout(9);
    connect();
    // The combined page is returned in ascending uid order.
    EXPECT_EQ(uidsOf(syncWait(backend.fetchOlder(QStringLiteral("Archive"), 1000, 5))),
              (QList<qint64>{975, 980, 990, 997, 999}));
    // For beforeUid 10 the 50-wide window would start below 1, so it is clamped to 1:9 and fetched
    // directly. With no uid left below, the page ends with the two found.
    EXPECT_EQ(uidsOf(syncWait(backend.fetchOlder(QStringLiteral("Archive"), 10, 50))),
              (QList<qint64>{2, 4}));
    finish();
}

TEST_F(ImapBackendTest, FetchOlderEndsThePageWhereAFoundMessageWentMeanwhile)
{
    expectLogin();
    expectSelect(2, "Archive", 40);
    // Trace for beforeUid 100 and count 2: 98:99 is empty; the 4-wide search 94:97 finds three
    // uids, and the highest two, 95:96, are fetched.
    server.script({
        "C: A3 UID FETCH 98:99 (UID FLAGS RFC822.SIZE ENVELOPE BODYSTRUCTURE)", "S: A3 OK done",
        "C: A4 UID SEARCH UID 94:97", "S: * SEARCH 94 95 96", "S: A4 OK done",
        // 96 was expunged after the search: the page ends short rather than skip 94 below.
        "C: A5 UID FETCH 95:96 (UID FLAGS RFC822.SIZE ENVELOPE BODYSTRUCTURE)",
        "S: " + fetchLine(2, 95), "S: A5 OK done",
    });
    expectLogout(6);
    connect();
    // Only 95 comes back, and the page ends with it instead of searching on to 94.
    EXPECT_EQ(uidsOf(syncWait(backend.fetchOlder(QStringLiteral("Archive"), 100, 2))),
              QList<qint64>{95});
    finish();
}

TEST_F(ImapBackendTest, FetchFlags)
{
    expectLogin();
    expectSelect(2, "INBOX", 9);
    // Uids 6, 3, 5 are sorted and compressed to 3,5:6, and only UID and FLAGS are asked for.
    server.script({"C: A3 UID FETCH 3,5:6 (UID FLAGS)",
                   "S: * 1 FETCH (UID 3 FLAGS (\\Seen \\Answered))",
                   "S: * 2 FETCH (FLAGS () UID 5)",
                   "S: * 3 FETCH (UID 6 FLAGS (\\Deleted \\Draft $Label))",
                   "S: * 8 FETCH (UID 80 FLAGS (\\Seen))",
                   "S: A3 OK done"});
    expectLogout(4);
    connect();
    // An empty uid list sends no FETCH.
    EXPECT_TRUE(syncWait(backend.fetchFlags(QStringLiteral("INBOX"), {})).isEmpty());
    const auto flags = syncWait(backend.fetchFlags(QStringLiteral("INBOX"), {6, 3, 5}));
    // The reply order of UID and FLAGS does not matter, $Label is dropped, and uid 80, which was
    // not asked for, stays out of the result.
    const QHash<qint64, MailFlags> expected = {
        {3, MailFlags{MailFlag::seen, MailFlag::answered}},
        {5, MailFlags{}},
        {6, MailFlags{MailFlag::deleted, MailFlag::draft}}};
    EXPECT_EQ(flags, expected);
    finish();
}

TEST_F(ImapBackendTest, FetchBodyOfAMissingMessage)
{
    expectLogin();
    expectSelect(2, "INBOX", 9);
    server.script({"C: A3 UID FETCH 42 BODY.PEEK[]", "S: A3 OK done"});
    expectLogout(4);
    connect();
    // A tagged OK without any FETCH data means the message is gone, reported as notFound with the
    // uid.
    const MailException e = failure(backend.fetchBody(QStringLiteral("INBOX"), 42));
    EXPECT_EQ(e.kind(), MailErrorKind::notFound);
    EXPECT_EQ(e.detail(), QStringLiteral("uid 42"));
    finish();
}

TEST_F(ImapBackendTest, FetchAttachmentDecodesThePart)
{
    const QByteArray structure =
        "BODYSTRUCTURE ((\"text\" \"plain\" NIL NIL NIL \"quoted-printable\" 9 1)(\"application\" "
        "\"pdf\" NIL NIL NIL \"base64\" 8 NIL (\"attachment\" NIL) NIL) \"mixed\" NIL NIL NIL)";
    expectLogin();
    expectSelect(2, "INBOX", 9);
    server.script({
        "C: A3 UID FETCH 7 (BODYSTRUCTURE BODY.PEEK[2])",
        "S: * 1 FETCH (UID 7 " + structure + " BODY[2] {10}\r\nJVBE\r\nRi0=)", "S: A3 OK done",
        "C: A4 UID FETCH 7 (BODYSTRUCTURE BODY.PEEK[1])",
        "S: * 1 FETCH (UID 7 " + structure + " BODY[1] {12}\r\ncaf=C3=\r\n=A9)", "S: A4 OK done",
        "C: A5 UID FETCH 7 (BODYSTRUCTURE BODY.PEEK[3])",
        "S: * 1 FETCH (UID 7 " + structure + " BODY[3] NIL)", "S: A5 OK done",
        // A single-part message: its body is part 1, not the whole message.
        "C: A6 UID FETCH 8 (BODYSTRUCTURE BODY.PEEK[1])",
        "S: * 2 FETCH (UID 8 BODYSTRUCTURE (\"application\" \"pdf\" NIL NIL NIL \"base64\" 4 NIL "
        "(\"attachment\" NIL) NIL) BODY[1] \"QUJD\")",
        "S: A6 OK done",
        "C: A7 UID FETCH 9 (BODYSTRUCTURE BODY.PEEK[1])", "S: A7 OK done",
    });
    expectLogout(8);
    connect();
    EXPECT_EQ(syncWait(backend.fetchAttachment(QStringLiteral("INBOX"), 7, QStringLiteral("2"))),
              QByteArray("%PDF-"));
    EXPECT_EQ(syncWait(backend.fetchAttachment(QStringLiteral("INBOX"), 7, QStringLiteral("1"))),
              QByteArray("caf\xc3\xa9"));
    MailException missing = failure(backend.fetchAttachment(QStringLiteral("INBOX"), 7, QStringLiteral("3")));
    EXPECT_EQ(missing.kind(), MailErrorKind::notFound);
    EXPECT_EQ(missing.detail(), QStringLiteral("part 3"));
    // An empty part id on a single-part message asks for BODY.PEEK[1].
    EXPECT_EQ(syncWait(backend.fetchAttachment(QStringLiteral("INBOX"), 8, QString())), QByteArray("ABC"));
    // No FETCH data for uid 9 reports the uid, not the part.
    EXPECT_EQ(failure(backend.fetchAttachment(QStringLiteral("INBOX"), 9, QStringLiteral("1"))).detail(),
              QStringLiteral("uid 9"));
    // A part id that is not a part number never reaches the wire.
    for (const char *bad : {"1] BODY[]", "1\r\nA9 DELETE INBOX", "0", "1..2", "x"}) {
        const MailException e = failure(
            backend.fetchAttachment(QStringLiteral("INBOX"), 7, QString::fromLatin1(bad)));
        EXPECT_EQ(e.kind(), MailErrorKind::notFound) << bad;
    }
    finish();
}

TEST_F(ImapBackendTest, SetFlags)
{
    expectLogin();
    expectSelect(2, "INBOX", 9);
    // The uid set is sorted and compressed to 1:3,7, and the flags are written \Seen before
    // \Flagged whatever order they were given in.
    server.script({
        "C: A3 UID STORE 1:3,7 +FLAGS.SILENT (\\Seen \\Flagged)", "S: A3 OK done",
        "C: A4 UID STORE 1:3,7 -FLAGS.SILENT (\\Draft)", "S: A4 OK done",
        "C: A5 UID STORE 5 -FLAGS.SILENT (\\Seen)", "S: A5 OK done",
    });
    expectLogout(6);
    connect();
    // Both sets empty: the folder is selected, nothing else is sent.
    syncWait(backend.setFlags(QStringLiteral("INBOX"), {1}, {}, {}));
    syncWait(backend.setFlags(QStringLiteral("INBOX"), {7, 3, 2, 1},
                              {MailFlag::flagged, MailFlag::seen}, {MailFlag::draft}));
    syncWait(backend.setFlags(QStringLiteral("INBOX"), {5}, {}, {MailFlag::seen}));
    // An empty uid list sends nothing, not even a STORE, so the logout follows as A6.
    syncWait(backend.setFlags(QStringLiteral("INBOX"), {}, {MailFlag::seen}, {}));
    finish();
}

TEST_F(ImapBackendTest, MoveAndDeleteFollowTheCapabilities)
{
    const struct {
        QByteArray capabilities;
        QList<QByteArray> moveLines;
        QList<QByteArray> deleteLines;
    } cases[] = {
        {"IMAP4rev1 MOVE UIDPLUS",
         {"C: A3 UID MOVE 4:5 \"&BBoEPgRABDcEOAQ9BDA-\"", "S: A3 OK done"},
         {"C: A4 UID STORE 9 +FLAGS.SILENT (\\Deleted)", "S: A4 OK done", "C: A5 UID EXPUNGE 9",
          "S: * 3 EXPUNGE", "S: A5 OK done"}},
        {"IMAP4rev1 UIDPLUS",
         {"C: A3 UID COPY 4:5 \"&BBoEPgRABDcEOAQ9BDA-\"", "S: A3 OK [COPYUID 1 4:5 10:11] done",
          "C: A4 UID STORE 4:5 +FLAGS.SILENT (\\Deleted)", "S: A4 OK done",
          "C: A5 UID EXPUNGE 4:5", "S: A5 OK done"},
         {"C: A6 UID STORE 9 +FLAGS.SILENT (\\Deleted)", "S: A6 OK done", "C: A7 UID EXPUNGE 9",
          "S: A7 OK done"}},
        {"IMAP4rev1",
         {"C: A3 UID COPY 4:5 \"&BBoEPgRABDcEOAQ9BDA-\"", "S: A3 OK done",
          "C: A4 UID STORE 4:5 +FLAGS.SILENT (\\Deleted)", "S: A4 OK done", "C: A5 EXPUNGE",
          "S: A5 OK done"},
         {"C: A6 UID STORE 9 +FLAGS.SILENT (\\Deleted)", "S: A6 OK done", "C: A7 EXPUNGE",
          "S: A7 OK done"}},
    };
    for (const auto &c : cases) {
        ScriptedImapServer s;
        s.implicitTls().script({"S: * OK ready", "C: A1 LOGIN \"joe\" \"secret\"",
                                "S: A1 OK [CAPABILITY " + c.capabilities + "] in",
                                "C: A2 SELECT \"INBOX\"", "S: * 9 EXISTS", "S: A2 OK done"});
        s.script(c.moveLines).script(c.deleteLines);
        ImapMailBackend b(500ms, options());
        syncWait(b.connect({QStringLiteral("127.0.0.1"), s.serverPort(), Security::ssl},
                           {QStringLiteral("joe"), QStringLiteral("secret")}));
        // An empty uid list sends nothing, and the target name is not even encoded.
        syncWait(b.move(QStringLiteral("INBOX"), {}, QStringLiteral("Trash")));
        syncWait(b.move(QStringLiteral("INBOX"), {5, 4}, QString::fromUtf8("Корзина")));
        syncWait(b.deletePermanently(QStringLiteral("INBOX"), {9}));
        // An empty delete likewise sends nothing; the script has no line left for it.
        syncWait(b.deletePermanently(QStringLiteral("INBOX"), {}));
        EXPECT_TRUE(s.finished()) << c.capabilities.constData() << ": " << s.problem().toStdString();
    }
}

TEST_F(ImapBackendTest, AppendSendsALiteral)
{
    const QByteArray message = "Subject: x\r\n\r\nbody\r\n";
    const QByteArray broken = "Subject: \xff\r\n\r\n";
    const QByteArray repaired = "Subject: \xef\xbf\xbd\r\n\r\n";
    expectLogin();
    // The literal of 20 bytes is "Subject: x\r\n" (12) + "\r\n" (2) + "body\r\n" (6). The flags go
    // out as \Seen \Draft whatever order they were passed in.
    server.script({"C: A2 APPEND \"Drafts\" (\\Seen \\Draft) {20}", "S: + Ready for literal data"})
        .expectRaw(message + "\r\n")
        .script({"S: A2 OK [APPENDUID 1700000000 31] Append completed.",
                 "C: A3 APPEND \"&BCcENQRABD0EPgQyBDgEOgQ4-\" {16}", "S: + go"})
        .expectRaw(repaired + "\r\n")
        .script({"S: A3 OK Append completed."});
    expectLogout(4);
    connect();
    EXPECT_EQ(syncWait(backend.append(QStringLiteral("Drafts"), message,
                                      {MailFlag::draft, MailFlag::seen})),
              31);
    // Byte 0xff is replaced by the three-byte UTF-8 replacement character, making 9 + 3 + 4 = 16
    // bytes. Without APPENDUID the result is nullopt, and empty flags send no flag list.
    EXPECT_EQ(syncWait(backend.append(QString::fromUtf8("Черновики"), broken, {})), std::nullopt);
    finish();
}

TEST_F(ImapBackendTest, SearchCriteria)
{
    const QByteArray cyrillic = QString::fromUtf8("отчёт").toUtf8();
    expectLogin();
    expectSelect(2, "INBOX", 9);
    // An empty query searches ALL, and the uids come back sorted. Quotes and backslashes in the
    // text are escaped inside the quoted string.
    server.script({
        "C: A3 UID SEARCH ALL", "S: * SEARCH 9 2 5", "S: A3 OK done",
        "C: A4 UID SEARCH TEXT \"say \\\"hi\\\" \\\\o/\"", "S: * SEARCH", "S: A4 OK done",
        "C: A5 UID SEARCH UNSEEN", "S: * SEARCH 4", "S: A5 OK done",
        "C: A6 UID SEARCH CHARSET UTF-8 TEXT {10}", "S: + go",
    });
    server.expect(cyrillic + " UNSEEN").script({"S: * SEARCH 8", "S: A6 OK done",
                                                "C: A7 UID SEARCH HEADER Message-ID \"<d1.x@example.org>\"",
                                                "S: * SEARCH 3", "S: A7 OK done",
                                                "C: A8 UID SEARCH UNSEEN UID 1:80",
                                                "S: * SEARCH 79 4", "S: A8 OK done"});
    expectLogout(9);
    connect();
    EXPECT_EQ(syncWait(backend.search(QStringLiteral("INBOX"), {})), (QList<qint64>{2, 5, 9}));
    EXPECT_TRUE(syncWait(backend.search(QStringLiteral("INBOX"), {QStringLiteral("say \"hi\" \\o/"), false}))
                    .isEmpty());
    EXPECT_EQ(syncWait(backend.search(QStringLiteral("INBOX"), {QString(), true})), QList<qint64>{4});
    EXPECT_EQ(syncWait(backend.search(QStringLiteral("INBOX"), {QString::fromUtf8("отчёт"), true})),
              QList<qint64>{8});
    SearchQuery byId;
    byId.messageId = QStringLiteral("<d1.x@example.org>");
    EXPECT_EQ(syncWait(backend.search(QStringLiteral("INBOX"), byId)), QList<qint64>{3});
    // An empty header text would match every message: nothing is asked.
    byId.messageId = QString();
    EXPECT_TRUE(syncWait(backend.search(QStringLiteral("INBOX"), byId)).isEmpty());
    SearchQuery unreadBelow;
    unreadBelow.unseenOnly = true;
    // belowUid 81 becomes UID 1:80.
    unreadBelow.belowUid = 81;
    EXPECT_EQ(syncWait(backend.search(QStringLiteral("INBOX"), unreadBelow)), (QList<qint64>{4, 79}));
    // No uid is below 1: nothing is asked.
    unreadBelow.belowUid = 1;
    EXPECT_TRUE(syncWait(backend.search(QStringLiteral("INBOX"), unreadBelow)).isEmpty());
    finish();
}

TEST_F(ImapBackendTest, FolderChanges)
{
    expectLogin();
    // The server-side name is the modified UTF-7 form of the folder name.
    const QByteArray encoded = "&BB8EMAQ,BDoEMA-"; // Папка
    server.script({
        "C: A2 CREATE \"" + encoded + "\"", "S: A2 OK Create completed.",
        "C: A3 CREATE \"Exists\"", "S: A3 NO [ALREADYEXISTS] Mailbox already exists",
    });
    expectSelect(4, encoded, 1);
    server.script({
        // The selected folder is left with UNSELECT, never CLOSE.
        "C: A5 UNSELECT", "S: A5 OK done",
        "C: A6 LIST \"\" \"*\"", "S: * LIST () \"/\" \"INBOX\"", "S: * LIST () \"/\" \"" + encoded + "\"",
        "S: A6 OK done",
        "C: A7 RENAME \"" + encoded + "\" \"Work/2024\"", "S: A7 OK done",
        "C: A8 LIST \"\" \"*\"", "S: * LIST () \"/\" \"INBOX\"", "S: A8 OK done",
    });
    // After the rename the new path is selected afresh.
    expectSelect(9, "Work/2024", 0);
    server.script({
        // Delete of the selected folder closes it first.
        "C: A10 CLOSE", "S: A10 OK done",
        "C: A11 LIST \"\" \"*\"", "S: * LIST () \"/\" \"Work/2024\"", "S: A11 OK done",
        "C: A12 DELETE \"Work/2024\"", "S: A12 OK done",
    });
    expectLogout(13);
    connect();
    syncWait(backend.createFolder(QString::fromUtf8("Папка")));
    // ALREADYEXISTS becomes a server-kind failure.
    EXPECT_EQ(failure(backend.createFolder(QStringLiteral("Exists"))).kind(), MailErrorKind::server);
    syncWait(backend.selectFolder(QString::fromUtf8("Папка")));
    syncWait(backend.renameFolder(QString::fromUtf8("Папка"), QStringLiteral("Work/2024")));
    // The A8 LIST has no "Nope", so renaming it fails as notFound with detail "folder", and no
    // RENAME is sent.
    const MailException missing = failure(backend.renameFolder(QStringLiteral("Nope"), QStringLiteral("X")));
    EXPECT_EQ(missing.kind(), MailErrorKind::notFound);
    EXPECT_EQ(missing.detail(), QStringLiteral("folder"));
    // Empty flag sets only select the renamed folder, as A9.
    syncWait(backend.setFlags(QStringLiteral("Work/2024"), {}, {}, {}));
    syncWait(backend.deleteFolder(QStringLiteral("Work/2024")));
    finish();
}

TEST_F(ImapBackendTest, RenameWithoutUnselectExaminesThenCloses)
{
    expectLogin("IMAP4rev1");
    // Without UNSELECT, the folder is reopened with EXAMINE before CLOSE. CLOSE on a read-only
    // selection does not expunge \Deleted messages.
    server.script({"C: A2 SELECT \"Old\"", "S: * 2 EXISTS", "S: A2 OK [READ-WRITE] done",
                   "C: A3 EXAMINE \"Old\"", "S: * 2 EXISTS", "S: A3 OK [READ-ONLY] done",
                   "C: A4 CLOSE", "S: A4 OK done",
                   "C: A5 LIST \"\" \"*\"", "S: * LIST () \".\" Old", "S: A5 OK done",
                   "C: A6 RENAME \"Old\" \"New\"", "S: A6 OK done"});
    expectLogout(7);
    connect();
    syncWait(backend.selectFolder(QStringLiteral("Old")));
    syncWait(backend.renameFolder(QStringLiteral("Old"), QStringLiteral("New")));
    finish();
}

TEST_F(ImapBackendTest, FailuresAreMailExceptions)
{
    // Without a connection nothing is sent.
    ImapMailBackend unconnected(500ms, options());
    const MailException none = failure(unconnected.listFolders());
    EXPECT_EQ(none.kind(), MailErrorKind::network);
    EXPECT_EQ(none.detail(), QStringLiteral("not connected"));
    syncWait(unconnected.disconnect());

    // A refused login, with the password masked in the detail.
    server.script({"S: * OK ready", "C: A1 LOGIN \"joe\" \"secret\"",
                   "S: A1 NO [AUTHENTICATIONFAILED] Authentication failed for secret"});
    const MailException refused = failure(backend.connect(
        {QStringLiteral("127.0.0.1"), server.serverPort(), Security::ssl},
        {QStringLiteral("joe"), QStringLiteral("secret")}));
    EXPECT_EQ(refused.kind(), MailErrorKind::authFailed);
    EXPECT_EQ(refused.detail(), QStringLiteral("[AUTHENTICATIONFAILED] Authentication failed for ***"));
    syncWait(backend.disconnect());
    EXPECT_TRUE(server.finished()) << server.problem().toStdString();
}

TEST_F(ImapBackendTest, TransportFailuresAndTimeLimits)
{
    // Base time-out 300 ms: an answer within 600 ms, a FETCH until nothing moves for 1200 ms, in
    // virtual time, to the millisecond.
    const struct {
        const char *name;
        QList<QByteArray> lines;
        bool close;
        std::optional<std::chrono::milliseconds> limit;
        MailErrorKind kind;
    } cases[] = {
        {"silent after SELECT", {"C: A2 SELECT \"INBOX\""}, false, 600ms, MailErrorKind::timeout},
        {"FETCH stalls", {"C: A2 SELECT \"INBOX\"", "S: * 5 EXISTS", "S: A2 OK done",
                          "C: A3 FETCH 1:5 (UID FLAGS RFC822.SIZE ENVELOPE BODYSTRUCTURE)",
                          "S: * 1 FETCH (UID 1)"}, false, 1200ms, MailErrorKind::timeout},
        {"BYE", {"C: A2 SELECT \"INBOX\"", "S: * BYE [UNAVAILABLE] Server going down"}, true,
         std::nullopt, MailErrorKind::network},
        {"hang-up", {"C: A2 SELECT \"INBOX\""}, true, std::nullopt, MailErrorKind::network},
        {"garbage", {"C: A2 SELECT \"INBOX\"", "S: * 5 EXISTS junk"}, false, std::nullopt,
         MailErrorKind::server},
        {"too much data", {"C: A2 SELECT \"INBOX\"", "S: * OK " + QByteArray(100000, 'x')}, false,
         std::nullopt, MailErrorKind::server},
    };
    for (const auto &c : cases) {
        ScriptedImapServer s;
        s.implicitTls().script({"S: * OK ready", "C: A1 LOGIN \"joe\" \"secret\"",
                                "S: A1 OK [CAPABILITY IMAP4rev1] in"});
        s.script(c.lines);
        if (c.close)
            s.closeConnection();
        auto clock = std::make_shared<ManualImapClock>();
        ImapBackendOptions o = options();
        o.clock = clock;
        // Lowering the line limit to 4096 makes the 100000-byte OK line exceed it.
        o.inputLimits.line = 4096;
        // Base time-out 300 ms: 600 is twice that for an answer, 1200 four times for a stalled
        // FETCH.
        ImapMailBackend b(300ms, o);
        syncWait(b.connect({QStringLiteral("127.0.0.1"), s.serverPort(), Security::ssl},
                           {QStringLiteral("joe"), QStringLiteral("secret")}));
        WatchedTask fetching(b.fetchLatest(QStringLiteral("INBOX"), 10));
        if (c.limit) {
            // The alarm is checked only once the script is done, so that it is the wait for the
            // next reply that is armed.
            ASSERT_TRUE(runUntil([&] { return s.finished() && clock->untilNextAlarm() == *c.limit; }))
                << c.name;
            // One millisecond short of the limit the task must still be running; the last
            // millisecond must end it.
            passTime(*clock, *c.limit - 1ms);
            EXPECT_FALSE(fetching.done()) << c.name;
            passTime(*clock, 1ms);
        }
        ASSERT_TRUE(runUntil([&] { return fetching.done(); })) << c.name;
        const MailException e = mailFailureOf(fetching);
        EXPECT_EQ(e.kind(), c.kind) << c.name << " " << e.detail().value_or(QString()).toStdString();
        if (c.kind == MailErrorKind::server && QByteArray(c.name) == "too much data")
            EXPECT_EQ(e.detail(), QStringLiteral("the server sent too much data"));
        // After any failure, disconnecting sends nothing and waits for nothing.
        syncWait(b.disconnect());
        // No alarm may remain armed after disconnecting from a failed connection.
        EXPECT_FALSE(clock->hasArmedAlarm()) << c.name;
    }
    // An untrusted certificate.
    ScriptedImapServer untrusted;
    untrusted.implicitTls(ScriptedImapServer::Certificate::untrusted).script({"S: * OK ready"});
    ImapMailBackend b(500ms, options());
    const MailException tls = failure(b.connect(
        {QStringLiteral("127.0.0.1"), untrusted.serverPort(), Security::ssl},
        {QStringLiteral("joe"), QStringLiteral("secret")}));
    EXPECT_EQ(tls.kind(), MailErrorKind::tls);
    EXPECT_EQ(tls.detail(), QStringLiteral("TlsCertificateError"));
    // PREAUTH where STARTTLS was still to come: no encryption is possible, so it is TLS that
    // failed, not the network.
    ScriptedImapServer preauth;
    preauth.script({"S: * PREAUTH [CAPABILITY IMAP4rev1] welcome back"});
    ImapMailBackend p(500ms, options());
    const MailException refused = failure(p.connect(
        {QStringLiteral("127.0.0.1"), preauth.serverPort(), Security::starttls},
        {QStringLiteral("joe"), QStringLiteral("secret")}));
    EXPECT_EQ(refused.kind(), MailErrorKind::tls);
    // Under STARTTLS, a PREAUTH greeting leaves no chance to encrypt, so it counts as a TLS
    // failure.
    EXPECT_EQ(refused.detail(),
              QStringLiteral("the server greeted with PREAUTH on a connection that needs STARTTLS"));
    syncWait(p.disconnect());
}

TEST_F(ImapBackendTest, DisconnectWaitsForLogoutFiveSecondsAtMost)
{
    expectLogin();
    // The LOGOUT gets no answer, so disconnect can finish only when its own time limit runs out.
    server.expect("A2 LOGOUT");
    auto clock = std::make_shared<ManualImapClock>();
    ImapBackendOptions o = options();
    o.clock = clock;
    ImapMailBackend b(kDefaultMailTimeout, o);
    syncWait(b.connect({QStringLiteral("127.0.0.1"), server.serverPort(), Security::ssl},
                       {QStringLiteral("joe"), QStringLiteral("secret")}));
    WatchedTask disconnecting(b.disconnect());
    // The 5-second wait starts once the LOGOUT has been read.
    ASSERT_TRUE(runUntil([&] { return server.finished() && clock->untilNextAlarm() == 5s; }));
    passTime(*clock, 5s - 1ms);
    EXPECT_FALSE(disconnecting.done());
    passTime(*clock, 1ms);
    ASSERT_TRUE(disconnecting.done());
    EXPECT_FALSE(disconnecting.error());
    // Even after a timed-out logout, the client is gone.
    EXPECT_EQ(b.client(), nullptr);
}

TEST_F(ImapBackendTest, ConnectOnAConnectedBackendLogsOutFirst)
{
    expectLogin();
    // The first server must see LOGOUT as A2 before the second connection logs in.
    expectLogout(2);
    ScriptedImapServer second;
    second.implicitTls().script({"S: * OK ready", "C: A1 LOGIN \"joe\" \"secret\"",
                                 "S: A1 OK [CAPABILITY IMAP4rev1] in"});
    connect();
    syncWait(backend.connect({QStringLiteral("127.0.0.1"), second.serverPort(), Security::ssl},
                             {QStringLiteral("joe"), QStringLiteral("secret")}));
    EXPECT_TRUE(server.finished()) << server.problem().toStdString();
    EXPECT_TRUE(second.finished()) << second.problem().toStdString();
}

TEST_F(ImapBackendTest, AHandedOnConnectionKeepsItsSelection)
{
    // One SELECT per folder opened, not per message; another folder selects, and what needs
    // fresh numbers (the newest headers) selects again.
    expectLogin();
    expectSelect(2, "INBOX", 9);
    server.script({"C: A3 UID FETCH 7 BODY.PEEK[]", "S: A3 OK done",
                   "C: A4 UID FETCH 8 BODY.PEEK[]", "S: A4 OK done"});
    expectSelect(5, "Archive", 2);
    server.script({"C: A6 UID FETCH 1 BODY.PEEK[]", "S: A6 OK done"});
    expectSelect(7, "Archive", 3);
    server.script({"C: A8 FETCH 3:3 (UID FLAGS RFC822.SIZE ENVELOPE BODYSTRUCTURE)", "S: A8 OK done"});
    expectLogout(9);
    connect();
    // Each fetch ends in notFound; only the commands sent matter here.
    failure(backend.fetchBody(QStringLiteral("INBOX"), 7));
    ASSERT_TRUE(backend.prepareForReuse());
    // After a reuse preparation on the same folder, the selection counts as carried.
    EXPECT_TRUE(backend.selectionCarried());
    failure(backend.fetchBody(QStringLiteral("INBOX"), 8));
    ASSERT_TRUE(backend.prepareForReuse());
    failure(backend.fetchBody(QStringLiteral("Archive"), 1));
    // Selecting a different folder clears it.
    EXPECT_FALSE(backend.selectionCarried());
    ASSERT_TRUE(backend.prepareForReuse());
    // fetchLatest selects Archive again even though it is already selected, for a fresh message
    // count.
    EXPECT_TRUE(syncWait(backend.fetchLatest(QStringLiteral("Archive"), 1)).isEmpty());
    // Three SELECTs in all: INBOX once for two fetches, Archive twice.
    EXPECT_EQ(backend.selectsSent(), 3);
    finish();
}
