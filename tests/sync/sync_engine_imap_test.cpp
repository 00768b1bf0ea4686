// The engine over ImapMailBackend and a scripted server: the exact exchange of a sync that finds
// nothing changed, and a mail error after the server has reported changes.
#include "mail/imap_mail_backend.h"
#include "store/message_query.h"
#include "sync/sync_engine.h"

#include "support/fake_authenticator.h"
#include "support/scripted_imap_server.h"
#include "support/sync_wait.h"
#include "support/temp_mail_store.h"

#include <gtest/gtest.h>

using namespace pelnor;
using namespace pelnor::test;
using namespace std::chrono_literals;

namespace {

// The constructor stores INBOX with uids 1..3 reconciled at 460. It scripts the greeting, LOGIN,
// ENABLE QRESYNC and the SELECT response up to UIDNEXT. Each test then appends the rest of the
// SELECT response and everything after it, so tags continue from A3.
class SyncEngineScripted : public testing::Test
{
protected:
    SyncEngineScripted()
    {
        // The account uses Security::ssl, so the scripted server must use TLS from the start of
        // the connection.
        server.implicitTls();
        account.id = QStringLiteral("acc");
        account.email = QStringLiteral("joe@example.org");
        account.login = QStringLiteral("joe");
        account.imap = ServerConfig{QStringLiteral("127.0.0.1"), server.serverPort(), Security::ssl};
        syncWait(temp->saveAccount(account));
        authenticator.passwords.insert(account.id, QStringLiteral("secret"));

        // INBOX synchronised before: uids 1..3 stored, reconciled at HIGHESTMODSEQ 460.
        syncWait(temp->upsertFolders(account.id, {RemoteFolder{QStringLiteral("INBOX"), QStringLiteral("/"),
                                                               FolderRole::inbox, {}}}));
        // value(0) is the only folder stored, INBOX; an empty list would give id 0.
        inbox = syncWait(temp->folders(account.id)).value(0).id;
        QList<MessageHeader> headers;
        for (qint64 uid = 1; uid <= 3; ++uid) {
            MessageHeader h;
            h.uid = uid;
            h.subject = QStringLiteral("m%1").arg(uid);
            h.messageId = QStringLiteral("<m%1@x>").arg(uid);
            headers << h;
        }
        syncWait(temp->upsertHeaders(inbox, headers));
        // The SELECT line in the script expects exactly this uidValidity and modseq as its QRESYNC
        // parameters, so the stored values and the script must change together.
        syncWait(temp->updateFolderSync(inbox, 1700000000, 3, 460));
        syncWait(temp->setReconciledModSeq(inbox, 460));

        server.script({"S: * OK [CAPABILITY IMAP4rev1] ready", "C: A1 LOGIN \"joe\" \"secret\"",
                       "S: A1 OK [CAPABILITY IMAP4rev1 IDLE MOVE UIDPLUS CONDSTORE QRESYNC] in",
                       "C: A2 ENABLE QRESYNC", "S: * ENABLED QRESYNC", "S: A2 OK enabled",
                       "C: A3 SELECT \"INBOX\" (QRESYNC (1700000000 460))",
                       "S: * 3 EXISTS", "S: * OK [UIDVALIDITY 1700000000] ok",
                       "S: * OK [UIDNEXT 4] ok"});
    }

    // The folder list, asked for after the known folders are synced.
    static QByteArrayList listed(const QByteArray &tag)
    {
        // The tag is a parameter because tags count up through the session: A5 follows a single
        // search, and A7 follows a search and two fetches.
        return {"C: " + tag + " LIST \"\" \"*\"", "S: * LIST (\\HasNoChildren) \"/\" INBOX",
                "S: " + tag + " OK done"};
    }

    SyncResult sync()
    {
        // A fresh engine per call, with no before-sync hook and the default page size. Each
        // backend gets a 500 ms timeout and the scripted server's CA certificates.
        SyncEngine engine(temp.store(),
                          [](std::chrono::seconds) -> std::unique_ptr<MailBackend> {
                              return std::make_unique<ImapMailBackend>(
                                  500ms, ImapBackendOptions{ScriptedImapServer::caCertificates()});
                          },
                          authenticator, {});
        return syncWait(engine.syncAccount(account, std::nullopt));
    }

    QMap<qint64, MailFlags> storedFlags()
    {
        MessageQuery query;
        query.folderId = inbox;
        QMap<qint64, MailFlags> flags;
        for (const MessageRow &row : syncWait(temp->messages(query)))
            flags.insert(row.uid, row.flags);
        return flags;
    }

    // Reads the reconciled modseq of the first stored folder; the tests expect it to stay 460
    // unless the server reported a higher HIGHESTMODSEQ and the sync completed.
    std::optional<qint64> reconciled() { return syncWait(temp->folders(account.id)).value(0).reconciledModSeq; }

    ScriptedImapServer server;
    TempMailStore temp;
    FakeAuthenticator authenticator;
    Account account;
    qint64 inbox = 0;
};

} // namespace

TEST_F(SyncEngineScripted, AnUnchangedFolderCostsTheSelectAndOneSearch)
{
    // HIGHESTMODSEQ equals the stored 460, so no flag fetch is scripted. The search from UID 4
    // (lastUid 3 plus one) answers only uid 3, which is already stored, so LIST comes next.
    server.script(QByteArrayList{"S: * OK [HIGHESTMODSEQ 460] ok", "S: A3 OK [READ-WRITE] done",
                   "C: A4 UID SEARCH UID 4:*", "S: * SEARCH 3", "S: A4 OK done"}
                  + listed("A5") + QByteArrayList{"C: A6 LOGOUT", "S: * BYE", "S: A6 OK done"});
    EXPECT_EQ(sync(), SyncResult{});
    EXPECT_TRUE(server.finished()) << server.problem().toStdString();
    EXPECT_EQ(storedFlags().size(), 3);
    EXPECT_EQ(reconciled(), 460);
}

TEST_F(SyncEngineScripted, AMailErrorAfterReportedChangesStoresNothingOfThem)
{
    // The server reports uid 2 as vanished and a flag change on uid 1 at modseq 465, then the
    // search fails with NO. The expectations require that neither change reaches the store and
    // that the reconciled modseq stays at 460.
    server.script(QByteArrayList{"S: * OK [HIGHESTMODSEQ 470] ok", "S: * VANISHED (EARLIER) 2",
                   "S: * 1 FETCH (UID 1 FLAGS (\\Flagged) MODSEQ (465))",
                   "S: A3 OK [READ-WRITE] done", "C: A4 UID SEARCH UID 4:*",
                   "S: A4 NO [SERVERBUG] Internal error"}
                  + listed("A5") + QByteArrayList{"C: A6 LOGOUT", "S: * BYE", "S: A6 OK done"});
    const SyncResult result = sync();
    // The NO reply counts as a server error of the account, yet the script still continues with
    // LIST and LOGOUT.
    EXPECT_EQ(result.errors, (QMap<QString, MailErrorKind>{{account.id, MailErrorKind::server}}));
    // Why, in the server's words.
    EXPECT_EQ(result.errorTexts, (QMap<QString, QString>{{account.id, QStringLiteral("[SERVERBUG] Internal error")}}));
    EXPECT_TRUE(server.finished()) << server.problem().toStdString();
    EXPECT_EQ(storedFlags(), (QMap<qint64, MailFlags>{{1, {}}, {2, {}}, {3, {}}}));
    EXPECT_EQ(reconciled(), 460);
}

TEST_F(SyncEngineScripted, AMessageTheServerCannotDescribeIsLeftOutAndNamedTheRestIsStored)
{
    // Both new messages share this envelope; only their body structures differ.
    const QByteArray envelope = "(\"Mon, 1 Jan 2024 10:00:00 +0000\" \"new\" ((\"Ann\" NIL \"ann\" "
                                "\"example.org\")) NIL NIL NIL NIL NIL NIL \"<n@x>\")";
    // Uid 5's body structure has a parameter list holding only "charset" with no value. The engine
    // asks again for uid 5 without BODYSTRUCTURE, and this time gets an envelope holding only a
    // date.
    server.script(QByteArrayList{"S: * OK [HIGHESTMODSEQ 460] ok", "S: A3 OK [READ-WRITE] done",
                   "C: A4 UID SEARCH UID 4:*", "S: * SEARCH 4 5", "S: A4 OK done",
                   "C: A5 UID FETCH 4:5 (UID FLAGS RFC822.SIZE ENVELOPE BODYSTRUCTURE)",
                   "S: * 4 FETCH (UID 4 FLAGS () RFC822.SIZE 10 ENVELOPE " + envelope
                       + " BODYSTRUCTURE (\"text\" \"plain\" NIL NIL NIL \"7bit\" 10 1))",
                   "S: * 5 FETCH (UID 5 FLAGS () RFC822.SIZE 10 ENVELOPE " + envelope
                       + " BODYSTRUCTURE (\"text\" \"plain\" (\"charset\") NIL NIL \"7bit\" 10 1))",
                   "S: A5 OK done", "C: A6 UID FETCH 5 (UID FLAGS RFC822.SIZE ENVELOPE)",
                   "S: * 5 FETCH (UID 5 FLAGS () ENVELOPE (\"Mon, 1 Jan 2024\"))", "S: A6 OK done"}
                  + listed("A7") + QByteArrayList{"C: A8 LOGOUT", "S: * BYE", "S: A8 OK done"});
    const SyncResult result = sync();
    EXPECT_TRUE(server.finished()) << server.problem().toStdString();
    // A single message the server cannot describe is reported in errorDetails, not as an error of
    // the account.
    EXPECT_TRUE(result.errors.isEmpty());
    ASSERT_EQ(result.errorDetails.size(), 1);
    EXPECT_TRUE(result.errorDetails[0].startsWith(QStringLiteral("INBOX: uid 5: unreadable server response")))
        << result.errorDetails[0].toStdString();
    // Only uid 4 is new and stored; uid 5 is named in the detail instead.
    ASSERT_EQ(result.newRows.size(), 1);
    EXPECT_EQ(result.newRows[0].uid, 4);
    // Nothing of message 5 is stored, not even half of it.
    EXPECT_EQ(storedFlags().keys(), (QList<qint64>{1, 2, 3, 4}));
}
