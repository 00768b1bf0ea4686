// Opening messages, attachments and older headers through one kept connection per account: reused
// while free and healthy, a fresh one while it is busy, closed when unused, after an error, and
// when the accounts change.
#include "sync_engine_fixture.h"

#include "accounts/account_service.h"
#include "sync/kept_connections.h"

#include "support/fake_credential_store.h"
#include "support/fake_mail_sender.h"

#include <QTest>

using namespace pelnor;
using namespace pelnor::test;
using namespace std::chrono_literals;

namespace {

const QString kInbox = QStringLiteral("INBOX");

class KeptConnectionsTest : public SyncEngineTest
{
protected:
    // The idle limit is how long an unused kept connection stays open; the short-idle fixture
    // passes 10 ms to see it close.
    explicit KeptConnectionsTest(std::chrono::milliseconds idleLimit = KeptConnections::kIdleLimit)
        : SyncEngineTest(20),
          kept(server->factory(), idleLimit),
          opener(temp.store(), server->factory(), authenticator, {}, 20, kept.factory())
    {
        // Each test starts from 30 INBOX messages already synced, with the server's log and
        // connect count cleared, so the counts below cover only the test's own work.
        fill(kInbox, 30);
        sync();
        server->log.clear();
        server->connectCount = 0;
    }

    QList<MessageRow> inbox() { return rows(kInbox); }

    QCoro::Task<MessageContent> open(const MessageRow &row) { return opener.openMessage(row); }

    // Declared before opener so that it is built first: opener gets its connections through
    // kept.factory().
    KeptConnections kept;
    SyncEngine opener;
};

class KeptConnectionsShortIdle : public KeptConnectionsTest
{
protected:
    KeptConnectionsShortIdle() : KeptConnectionsTest(10ms) {}
};

} // namespace

TEST_F(KeptConnectionsTest, TasksOneAfterAnotherShareOneLoginAndSyncsKeepTheirOwn)
{
    // Three opens one after another reuse the same login; the fourth task asks for a part that
    // does not exist and fails.
    const QList<MessageRow> rows = inbox();
    for (int i = 0; i < 3; ++i)
        syncWait(open(rows[i]));
    const AttachmentMeta part{"2", "a.pdf", "application/pdf", 3, std::nullopt};
    EXPECT_THROW(syncWait(opener.fetchAttachment(rows[3], part)), MailException); // no such part
    EXPECT_EQ(server->connectCount, 1);
    EXPECT_EQ(logged("connect"), QStringList{"connect me"});
    EXPECT_EQ(logged("fetchBody").size(), 3);
    EXPECT_EQ(logged("setFlags").size(), 3);

    // The failure closed it; the next task logs in again and keeps that connection.
    EXPECT_EQ(server->openConnections, 0);
    // 10 of the 30 filled messages are still older than what the setup's sync stored.
    EXPECT_EQ(syncWait(opener.loadOlder(account, folder(kInbox))), 10);
    syncWait(open(rows[4]));
    EXPECT_EQ(server->connectCount, 2);
    EXPECT_EQ(kept.idleCount(), 1);
    EXPECT_EQ(server->openConnections, 1);

    // A sync does not take it, and leaves it kept.
    sync();
    // The sync logged in on a connection of its own and closed it again, so only the kept one
    // stays open.
    EXPECT_EQ(server->connectCount, 3);
    EXPECT_EQ(server->openConnections, 1);
    EXPECT_EQ(kept.idleCount(), 1);
}

TEST_F(KeptConnectionsTest, ATaskWhileTheKeptConnectionIsBusyOpensAFreshOneThatIsClosedAfter)
{
    const QList<MessageRow> rows = inbox();
    // A 1000 ms fetchBody keeps the first open busy on the kept connection; waiting for its
    // fetchBody in the log makes the second open start while it is still busy.
    server->latency.insert(QStringLiteral("fetchBody"), 1000);
    auto first = open(rows[0]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !logged("fetchBody").isEmpty(); }, 20000));
    auto second = open(rows[1]);
    syncWait(std::move(first));
    syncWait(std::move(second));
    // The second open logged in afresh; afterwards only one connection is left kept and open.
    EXPECT_EQ(server->connectCount, 2);
    EXPECT_EQ(kept.idleCount(), 1);
    EXPECT_EQ(server->openConnections, 1);

    syncWait(open(rows[2]));
    EXPECT_EQ(server->connectCount, 2);
}

TEST_F(KeptConnectionsTest, ANewPasswordOrAChangeOfAccountsDropsTheKeptConnection)
{
    const QList<MessageRow> rows = inbox();
    syncWait(open(rows[0]));
    // The changed password makes the next open log in again, dropping the kept connection first.
    authenticator.passwords.insert(account.id, QStringLiteral("new secret"));
    syncWait(open(rows[1]));
    EXPECT_EQ(server->connectCount, 2);
    EXPECT_EQ(server->openConnections, 1);
    EXPECT_EQ(logged("disconnect").size(), 1); // the old one, on the way to the new login

    FakeCredentialStore credentials;
    FakeMailSender sender;
    AccountService::Parts parts;
    parts.backends = server->factory();
    AccountService accounts(temp.store(), credentials, sender, parts);
    // Loading the accounts counts as a change of accounts, which closes the kept connection.
    kept.follow(accounts);
    syncWait(accounts.load());
    EXPECT_TRUE(QTest::qWaitFor([&] { return server->openConnections == 0; }, 20000));
    EXPECT_EQ(kept.idleCount(), 0);
}

TEST_F(KeptConnectionsShortIdle, AnUnusedKeptConnectionIsClosed)
{
    syncWait(open(inbox()[0]));
    EXPECT_TRUE(QTest::qWaitFor([&] { return server->openConnections == 0; }, 20000));
    EXPECT_EQ(kept.idleCount(), 0);
    EXPECT_EQ(server->log.last(), "disconnect");

    // The idle close left nothing kept, so this open needs a second login.
    syncWait(open(inbox()[1]));
    EXPECT_EQ(server->connectCount, 2);
}
