// Mailbox names go back to the server byte for byte as it listed them, also names that are not
// canonical modified UTF-7; only names the program makes up are encoded. And NAMESPACE.
#include "imap_backend_fixture.h"

#include "mail/imap/modified_utf7.h"

using namespace pelnor;
using namespace pelnor::test;

namespace {

struct OddName {
    QByteArray listed; // as the server sends it
    QString path;      // what it decodes to
};

// Each of these encodes back to other bytes than the server's.
const QList<OddName> &oddNames()
{
    static const QList<OddName> names = {
        {"Bad&Name", QStringLiteral("Bad&Name")},              // "&" not escaped
        {"&AGE-", QStringLiteral("a")},                        // printable ASCII shifted
        {"&AOk-&AOk-", QString::fromUtf8("éé")},               // two runs where one would do
        {"Gr\xc3\xbc\xc3\x9f" "e", QString::fromUtf8("Grüße")}, // raw UTF-8
        {"Trail&AOk", QStringLiteral("Trail&AOk")},            // run never ended
        {"Bits&AOl-", QStringLiteral("Bits&AOl-")},            // padding bits not zero
        {"Pad&AOkA-", QStringLiteral("Pad&AOkA-")},            // a whole sextet too many
        {"Mixed&AOk-\xc3\xbc", QString::fromUtf8("Mixed&AOk-ü")}, // UTF-8 after a run
        {"Upper&AOK-", QStringLiteral("Upper&AOK-")},          // a wrong last sextet
        {"Amp&&-", QStringLiteral("Amp&&-")},                  // "&" inside a run
        {"Ascii&AEEAQg-", QStringLiteral("AsciiAB")},          // "AB" shifted
        {"&ACY-", QStringLiteral("&")},                        // "&" shifted instead of "&-"
    };
    return names;
}

// The client's lines for a command whose mailbox argument is `mailbox`: quoted when it can be,
// else a literal that the server accepts with "+".
QList<QByteArray> command(const QByteArray &tag, const QByteArray &before,
                          const QByteArray &mailbox, const QByteArray &after)
{
    if (ImapCommand::isQuotable(mailbox))
        return {"C: " + tag + ' ' + before + ' ' + ImapCommand::quoted(mailbox) + after};
    return {"C: " + tag + ' ' + before + " {" + QByteArray::number(mailbox.size()) + '}',
            "S: + go", "C: " + mailbox + after};
}

} // namespace

TEST_F(ImapBackendTest, OddNamesAreSentAsListed)
{
    const QByteArray message = "Subject: x\r\n\r\nbody\r\n";
    expectLogin();
    server.script({"C: A2 LIST \"\" \"*\"", "S: * LIST (\\HasNoChildren) \"/\" INBOX"});
    for (const OddName &odd : oddNames()) {
        if (ImapCommand::isQuotable(odd.listed)) {
            server.send("* LIST (\\HasNoChildren) \"/\" " + ImapCommand::quoted(odd.listed));
        } else {
            server.sendRaw("* LIST (\\HasNoChildren) \"/\" {" + QByteArray::number(odd.listed.size())
                           + "}\r\n" + odd.listed + "\r\n");
        }
    }
    server.send("A2 OK List completed.");
    int tag = 3;
    const auto next = [&tag] { return "A" + QByteArray::number(tag++); };
    for (const OddName &odd : oddNames()) {
        // Into it from INBOX, selected again after the last round.
        const QByteArray select = next();
        server.script({"C: " + select + " SELECT \"INBOX\" (CONDSTORE)", "S: * 5 EXISTS",
                       "S: " + select + " OK [READ-WRITE] done"});
        const QByteArray into = next();
        server.script(command(into, "UID MOVE 1", odd.listed, {})).send(into + " OK moved");
        const QByteArray open = next();
        server.script(command(open, "SELECT", odd.listed, " (CONDSTORE)"))
            .script({"S: * 1 EXISTS", "S: * OK [UIDVALIDITY 9] x", "S: " + open + " OK done"});
        const QByteArray out = next();
        server.script({"C: " + out + " UID MOVE 1 \"INBOX\"", "S: " + out + " OK moved"});
        const QByteArray append = next();
        server.script(command(append, "APPEND", odd.listed, " {20}")).send("+ go");
        server.expectRaw(message + "\r\n").send(append + " OK appended");
    }
    expectLogout(tag);
    connect();

    const QList<RemoteFolder> folders = syncWait(backend.listFolders());
    ASSERT_EQ(folders.size(), oddNames().size() + 1);
    for (qsizetype i = 0; i < oddNames().size(); ++i) {
        const OddName &odd = oddNames().at(i);
        EXPECT_EQ(folders.at(i + 1).path, odd.path) << odd.listed.constData();
        EXPECT_EQ(folders.at(i + 1).mailboxName, odd.listed);
        EXPECT_NE(encodeModifiedUtf7(odd.path), odd.listed) << "not odd: " << odd.listed.constData();
    }
    for (const OddName &odd : oddNames()) {
        syncWait(backend.move(QStringLiteral("INBOX"), {1}, odd.path));
        EXPECT_EQ(syncWait(backend.selectFolder(odd.path)).uidValidity, 9);
        syncWait(backend.move(odd.path, {1}, QStringLiteral("INBOX")));
        syncWait(backend.append(odd.path, message, {}));
    }
    finish();
}

TEST_F(ImapBackendTest, NamesFromTheFolderRowsServeAConnectionWithoutList)
{
    expectLogin();
    server.script({
        "C: A2 SELECT \"Bad&Name\" (CONDSTORE)", "S: * 0 EXISTS", "S: A2 OK done",
        // A name whose bytes decode to another path is not trusted: the path is encoded.
        "C: A3 SELECT \"Renamed&-Away\" (CONDSTORE)", "S: * 0 EXISTS", "S: A3 OK done",
        // A folder the program makes below an odd one keeps the parent's bytes.
        "C: A4 CREATE \"Bad&Name/Neu &AOk-\"", "S: A4 OK created",
        "C: A5 SELECT \"Bad&Name/Neu &AOk-\" (CONDSTORE)", "S: * 0 EXISTS", "S: A5 OK done",
    });
    expectLogout(6);
    connect();
    RemoteFolder odd{QStringLiteral("Bad&Name"), QStringLiteral("/"), FolderRole::none, {}, "Bad&Name"};
    RemoteFolder stale{QStringLiteral("Renamed&Away"), QStringLiteral("/"), FolderRole::none, {},
                       "Old&Name"};
    backend.useMailboxNames({odd, stale});
    syncWait(backend.selectFolder(QStringLiteral("Bad&Name")));
    syncWait(backend.selectFolder(QStringLiteral("Renamed&Away")));
    syncWait(backend.createFolder(QString::fromUtf8("Bad&Name/Neu é")));
    syncWait(backend.selectFolder(QString::fromUtf8("Bad&Name/Neu é")));
    finish();
}

TEST_F(ImapBackendTest, RenamesBelowOddNames)
{
    const QByteArray kRawChild = "Gr\xc3\xbc\xc3\x9f" "e";
    expectLogin();
    server.script({
        "C: A2 LIST \"\" \"*\"", "S: * LIST () \".\" INBOX", "S: * LIST () \".\" \"Bad&Name\"",
        "S: * LIST () \".\" \"Bad&Name.Kid&\"", "S: A2 OK done",
        // The new name is the program's, below the odd parent.
        "C: A3 RENAME \"Bad&Name.Kid&\" \"Bad&Name.Kind\"", "S: A3 OK done",
        "C: A4 SELECT \"Bad&Name.Kind\" (CONDSTORE)", "S: * 0 EXISTS", "S: A4 OK done",
        "C: A5 LIST \"\" \"*\"", "S: * LIST () \".\" INBOX", "S: * LIST () \".\" \"Bad&Name\"",
    });
    server.sendRaw("* LIST () \".\" {16}\r\nBad&Name." + kRawChild + "\r\n");
    server.script({
        "S: A5 OK done", "C: A6 RENAME \"Bad&Name\" \"Good\"", "S: A6 OK done",
        // The server renamed the raw UTF-8 child with its parent.
        "C: A7 SELECT {12}", "S: + go", "C: Good." + kRawChild + " (CONDSTORE)", "S: * 0 EXISTS",
        "S: A7 OK done",
    });
    expectLogout(8);
    connect();
    syncWait(backend.renameFolder(QStringLiteral("Bad&Name.Kid&"), QStringLiteral("Bad&Name.Kind")));
    syncWait(backend.selectFolder(QStringLiteral("Bad&Name.Kind")));
    syncWait(backend.renameFolder(QStringLiteral("Bad&Name"), QStringLiteral("Good")));
    syncWait(backend.selectFolder(QString::fromUtf8("Good.Grüße")));
    finish();
}

TEST_F(ImapBackendTest, PersonalNamespaceIsAskedOncePerConnection)
{
    const struct {
        QByteArray capabilities;
        QList<QByteArray> lines;
        std::optional<FolderNamespace> expected;
    } cases[] = {
        {"IMAP4rev1 NAMESPACE",
         {"C: A2 NAMESPACE", "S: * NAMESPACE ((\"INBOX.\" \".\")) NIL ((\"#shared.\" \".\"))",
          "S: A2 OK done"},
         FolderNamespace{QStringLiteral("INBOX."), QStringLiteral(".")}},
        {"IMAP4rev1 NAMESPACE",
         {"C: A2 NAMESPACE", "S: * NAMESPACE ((\"\" \"/\" \"X-PARAM\" (\"x\"))) NIL NIL",
          "S: A2 OK done"},
         FolderNamespace{QString(), QStringLiteral("/")}},
        {"IMAP4rev1 NAMESPACE",
         {"C: A2 NAMESPACE", "S: * NAMESPACE ((\"&AOk-.\" NIL)) NIL NIL", "S: A2 OK done"},
         FolderNamespace{QString::fromUtf8("é."), QString()}},
        // Descriptors without a blank between them, as RFC 2342 writes them.
        {"IMAP4rev1 NAMESPACE",
         {"C: A2 NAMESPACE",
          "S: * NAMESPACE ((\"INBOX.\" \".\")) NIL ((\"#shared.\" \".\")(\"shared.\" \".\"))",
          "S: A2 OK done"},
         FolderNamespace{QStringLiteral("INBOX."), QStringLiteral(".")}},
        {"IMAP4rev1 NAMESPACE",
         {"C: A2 NAMESPACE", "S: * NAMESPACE NIL NIL NIL", "S: A2 OK done"}, std::nullopt},
        // An answer that cannot be read is refused alone: the LOGOUT after it still goes out.
        {"IMAP4rev1 NAMESPACE",
         {"C: A2 NAMESPACE", "S: * NAMESPACE ((\"INBOX.\" \".\") junk", "S: A2 OK done"},
         std::nullopt},
        // A refusal leaves the connection usable and the folders where they are.
        {"IMAP4rev1 NAMESPACE", {"C: A2 NAMESPACE", "S: A2 NO not now"}, std::nullopt},
        // Not announced: not asked.
        {"IMAP4rev1", {}, std::nullopt},
    };
    for (const auto &c : cases) {
        ScriptedImapServer s;
        s.implicitTls().script({"S: * OK ready", "C: A1 LOGIN \"joe\" \"secret\"",
                                "S: A1 OK [CAPABILITY " + c.capabilities + "] in"});
        s.script(c.lines);
        const QByteArray t = "A" + QByteArray::number(c.lines.isEmpty() ? 2 : 3);
        s.script({"C: " + t + " LOGOUT", "S: * BYE bye", "S: " + t + " OK done"});
        ImapMailBackend b(500ms, options());
        syncWait(b.connect({QStringLiteral("127.0.0.1"), s.serverPort(), Security::ssl},
                           {QStringLiteral("joe"), QStringLiteral("secret")}));
        EXPECT_EQ(syncWait(b.personalNamespace()), c.expected) << c.lines.value(1).constData();
        EXPECT_EQ(syncWait(b.personalNamespace()), c.expected);
        syncWait(b.disconnect());
        EXPECT_TRUE(s.finished()) << c.lines.value(1).constData() << ": " << s.problem().toStdString();
    }
}

TEST_F(ImapBackendTest, ATopLevelFolderIsCreatedBelowThePersonalNamespace)
{
    // Whoever asks (the queue, an older row), a bare name goes under "INBOX."; a name already
    // there, or below another folder, is left as it is.
    expectLogin("IMAP4rev1 NAMESPACE");
    server.script({"C: A2 NAMESPACE", "S: * NAMESPACE ((\"INBOX.\" \".\")) NIL NIL", "S: A2 OK done",
                   "C: A3 CREATE \"INBOX.Work\"", "S: A3 OK created",
                   "C: A4 CREATE \"INBOX.Work.2024\"", "S: A4 OK created",
                   "C: A5 CREATE \"INBOX.Projects\"", "S: A5 OK created"});
    expectLogout(6);
    connect();
    syncWait(backend.createFolder(QStringLiteral("Work")));
    syncWait(backend.createFolder(QStringLiteral("INBOX.Work.2024")));
    syncWait(backend.createFolder(QStringLiteral("INBOX.Projects")));
    finish();
}

TEST_F(ImapBackendTest, AfterANamespaceAnswerWithAdjacentDescriptorsTheConnectionServesOn)
{
    // What a sync, an opening, a flag and a queued move send after NAMESPACE on one connection.
    expectLogin("IMAP4rev1 NAMESPACE MOVE UIDPLUS");
    server.script({"C: A2 NAMESPACE",
                   "S: * NAMESPACE ((\"INBOX.\" \".\")) NIL ((\"#shared.\" \".\")(\"shared.\" \".\"))",
                   "S: A2 OK done", "C: A3 SELECT \"INBOX\"", "S: * 1 EXISTS",
                   "S: * OK [UIDVALIDITY 7] ok", "S: A3 OK done",
                   "C: A4 FETCH 1:1 (UID FLAGS RFC822.SIZE ENVELOPE BODYSTRUCTURE)",
                   "S: * 1 FETCH (UID 5 FLAGS () RFC822.SIZE 10 ENVELOPE (\"Mon, 1 Jan 2024 10:00:00 +0000\" "
                   "\"hi\" NIL NIL NIL NIL NIL NIL NIL \"<h@x>\") BODYSTRUCTURE (\"text\" \"plain\" NIL NIL NIL "
                   "\"7bit\" 3 1))",
                   "S: A4 OK done", "C: A5 UID FETCH 5 BODY.PEEK[]",
                   "S: * 1 FETCH (UID 5 BODY[] {21}\r\nSubject: hi\r\n\r\nbody\r\n)", "S: A5 OK done",
                   "C: A6 UID STORE 5 +FLAGS.SILENT (\\Seen)", "S: A6 OK done",
                   "C: A7 UID MOVE 5 \"INBOX.Archive\"", "S: A7 OK moved"});
    expectLogout(8);
    connect();
    EXPECT_EQ(syncWait(backend.personalNamespace()),
              (FolderNamespace{QStringLiteral("INBOX."), QStringLiteral(".")}));
    syncWait(backend.selectFolder(QStringLiteral("INBOX")));
    EXPECT_EQ(syncWait(backend.fetchLatest(QStringLiteral("INBOX"), 200)).size(), 1);
    const MessageContent content = syncWait(backend.fetchBody(QStringLiteral("INBOX"), 5));
    EXPECT_TRUE(content.text && content.text->contains(QStringLiteral("body")));
    syncWait(backend.setFlags(QStringLiteral("INBOX"), {5}, MailFlags{MailFlag::seen}, {}));
    syncWait(backend.move(QStringLiteral("INBOX"), {5}, QStringLiteral("INBOX.Archive")));
    finish();
}
