// Folder names the server lists in forms that do not survive decoding and encoding again: a sync
// keeps the server's bytes in the folder rows, and a queue drain on a later connection, which
// lists nothing, names the folders with those bytes.
#include "mail/imap_mail_backend.h"
#include "store/message_query.h"
#include "sync/pending_queue.h"
#include "sync/sync_engine.h"

#include "support/fake_authenticator.h"
#include "support/fake_mail_sender.h"
#include "support/scripted_imap_server.h"
#include "support/sync_wait.h"
#include "support/temp_mail_store.h"

#include <gtest/gtest.h>

using namespace pelnor;
using namespace pelnor::test;
using namespace std::chrono_literals;

namespace {

// Spelled out byte by byte so the name reaches the client exactly as these bytes; it is seven
// bytes long, which is why the server's LIST line and every SELECT or MOVE of this name carry the
// literal size {7}.
const QByteArray kGruesse = "Gr\xc3\xbc\xc3\x9f" "e"; // raw UTF-8, as some servers send it

// Stores one account and its password once per test; each test then starts its own scripted
// servers and points the account's IMAP settings at them.
class MailboxNamesScripted : public testing::Test
{
protected:
    MailboxNamesScripted()
    {
        account.id = QStringLiteral("acc");
        account.email = QStringLiteral("joe@example.org");
        account.login = QStringLiteral("joe");
        syncWait(temp->saveAccount(account));
        authenticator.passwords.insert(account.id, QStringLiteral("secret"));
    }

    // The login both scripted servers expect, with the password stored in the constructor; the
    // tagged OK lists MOVE, and the second server's script does expect a UID MOVE.
    static void login(ScriptedImapServer &server)
    {
        server.implicitTls().script({"S: * OK ready", "C: A1 LOGIN \"joe\" \"secret\"",
                                     "S: A1 OK [CAPABILITY IMAP4rev1 MOVE UIDPLUS] in"});
    }

    // The short timeout makes a client that strays from the script fail the test instead of
    // hanging it; the scripted server's CA certificates let the TLS handshake verify.
    std::unique_ptr<ImapMailBackend> backend() const
    {
        return std::make_unique<ImapMailBackend>(500ms,
                                                 ImapBackendOptions{ScriptedImapServer::caCertificates()});
    }

    // On a missing folder it records a failure but still returns a default folder, so the
    // remaining expectations run and report too.
    LocalFolder folder(const QString &path)
    {
        for (const LocalFolder &f : syncWait(temp->folders(account.id))) {
            if (f.path == path)
                return f;
        }
        ADD_FAILURE() << "no stored folder " << path.toStdString();
        return {};
    }

    TempMailStore temp;
    FakeAuthenticator authenticator;
    FakeMailSender sender;
    Account account;
};

} // namespace

TEST_F(MailboxNamesScripted, SyncKeepsTheListedBytesAndTheQueueUsesThem)
{
    ScriptedImapServer first;
    login(first);
    // In IMAP's modified UTF-7 an ampersand opens an encoded run, so this name does not survive
    // decoding and encoding again.
    first.script({"C: A2 LIST \"\" \"*\"", "S: * LIST () \"/\" INBOX", "S: * LIST () \"/\" \"Bad&Name\""});
    // Sent raw because the name travels as a literal of its bytes rather than as a quoted string.
    first.sendRaw("* LIST () \"/\" {7}\r\n" + kGruesse + "\r\n");
    first.script({"S: A2 OK done"});
    // Only INBOX and the folder named in the sync call are selected, so the other name is listed
    // and stored but never selected here.
    first.script({"C: A3 SELECT \"INBOX\"", "S: * 0 EXISTS", "S: A3 OK done"});
    first.script({"C: A4 SELECT \"Bad&Name\"", "S: * 0 EXISTS", "S: A4 OK done"});
    first.script({"C: A5 LOGOUT", "S: * BYE", "S: A5 OK done"});
    account.imap = ServerConfig{QStringLiteral("127.0.0.1"), first.serverPort(), Security::ssl};
    // The factory ignores the requested timeout, and no drain hook is given.
    SyncEngine engine(temp.store(),
                      [this](std::chrono::seconds) -> std::unique_ptr<MailBackend> { return backend(); },
                      authenticator, {});
    // An empty SyncResult means no errors and no new rows.
    EXPECT_EQ(syncWait(engine.syncAccount(account, QStringLiteral("Bad&Name"))), SyncResult{});
    EXPECT_TRUE(first.finished()) << first.problem().toStdString();

    const LocalFolder odd = folder(QStringLiteral("Bad&Name"));
    const LocalFolder raw = folder(QString::fromUtf8("Grüße"));
    EXPECT_EQ(odd.mailboxName, "Bad&Name");
    EXPECT_EQ(raw.mailboxName, kGruesse);

    // A message of Bad&Name moved to Grüße while offline: the queued move names both by path.
    MessageHeader header;
    // UID 5 is the UID the second server expects in its UID MOVE.
    header.uid = 5;
    header.subject = QStringLiteral("moved");
    header.messageId = QStringLiteral("<moved@x>");
    syncWait(temp->upsertHeaders(odd.id, {header}));
    MessageQuery query;
    query.folderId = odd.id;
    const qint64 rowId = syncWait(temp->messages(query)).value(0).id;
    PendingAction move;
    move.accountId = account.id;
    move.kind = PendingActionKind::move;
    // targetPath holds the decoded path; the second script expects the raw literal, so a correct
    // run has to name the target from the stored mailboxName bytes, not by encoding this path
    // again.
    move.payload = Json{{"folderId", odd.id},
                        {"path", "Bad&Name"},
                        {"items", Json::array({Json{{"id", rowId}, {"uid", 5}}})},
                        {"targetFolderId", raw.id},
                        {"targetPath", toStd(raw.path)}};
    syncWait(temp->enqueue(move));

    ScriptedImapServer second;
    login(second);
    // The target is selected first, which gives UIDNEXT 3; after the move it is selected again and
    // searched from UID 3 on, where the moved message lands.
    second.script({"C: A2 SELECT {7}", "S: + go", "C: " + kGruesse, "S: * 0 EXISTS",
                   "S: * OK [UIDNEXT 3] x", "S: A2 OK done",
                   "C: A3 SELECT \"Bad&Name\"", "S: * 1 EXISTS", "S: A3 OK done",
                   "C: A4 UID MOVE 5 {7}", "S: + go", "C: " + kGruesse, "S: A4 OK moved",
                   "C: A5 SELECT {7}", "S: + go", "C: " + kGruesse, "S: * 1 EXISTS", "S: A5 OK done",
                   "C: A6 UID SEARCH UID 3:*", "S: * SEARCH", "S: A6 OK done",
                   "C: A7 LOGOUT", "S: * BYE", "S: A7 OK done"});
    PendingQueue queue(temp.store(), sender, authenticator);
    auto connection = backend();
    // A connection of its own with no LIST on it, so the only names the queue has are those stored
    // by the first sync.
    syncWait(connection->connect(ServerConfig{QStringLiteral("127.0.0.1"), second.serverPort(), Security::ssl},
                                 Credentials{QStringLiteral("joe"), QStringLiteral("secret")}));
    syncWait(queue.run(account, *connection));
    syncWait(connection->disconnect());
    EXPECT_TRUE(second.finished()) << second.problem().toStdString();
    // An empty queue afterwards shows that the move went through instead of being kept for a
    // retry.
    EXPECT_TRUE(syncWait(temp->pending(account.id)).isEmpty());
}
