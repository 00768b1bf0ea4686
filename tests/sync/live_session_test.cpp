// Live IDLE sessions against the in-memory server, driven through the mailbox service: coalesced
// syncs, the fall-back to polling, the retry of IDLE and closing. Intervals are shortened; the
// checks count what happened, never how long it took.
#include "mailbox_fixture.h"

using namespace pelnor;
using namespace pelnor::test;
using namespace std::chrono_literals;

namespace {

const QString kInbox = QStringLiteral("INBOX");

class LiveSessionTest : public MailboxFixture
{
public:
    explicit LiveSessionTest(LiveTiming timing = slowLive()) : MailboxFixture(timing) {}

    Account startWithOneAccount()
    {
        const Account a = addAccount(QStringLiteral("a"), QStringLiteral("a"));
        syncWait(service.start());
        return a;
    }

    void emitIdle(IdleEventKind kind) { server->emitIdle(kInbox, IdleEvent{kind, std::nullopt}); }
    int idleAttempts() const { return logged(QStringLiteral("idle INBOX")); }
};

// Polls often; tries IDLE again only after several polls.
class LiveSessionPolling : public LiveSessionTest
{
protected:
    LiveSessionPolling() : LiveSessionTest(LiveTiming{20ms, 400ms}) {}
};

// Would try IDLE again before the second poll, were a retry due.
class LiveSessionQuickRetry : public LiveSessionTest
{
protected:
    LiveSessionQuickRetry() : LiveSessionTest(LiveTiming{20ms, 30ms}) {}
};

} // namespace

TEST_F(LiveSessionTest, EveryKindOfEventSyncsTheAccountAndEventsDuringASyncCauseExactlyOneMore)
{
    startWithOneAccount();
    ASSERT_TRUE(eventually([&] { return idleAttempts() == 1; }));
    ASSERT_EQ(syncs.value("a"), 1); // the start's refresh

    for (const IdleEventKind kind :
         {IdleEventKind::newMessages, IdleEventKind::expunged, IdleEventKind::flagsChanged}) {
        const int before = syncs.value("a");
        emitIdle(kind);
        EXPECT_TRUE(eventually([&] { return syncs.value("a") == before + 1 && service.busy() == 0; }));
    }

    holdSyncs = true;
    const int before = syncs.value("a");
    emitIdle(IdleEventKind::newMessages);
    ASSERT_TRUE(eventually([&] { return syncs.value("a") == before + 1; }));
    for (int i = 0; i < 10; ++i) {
        emitIdle(i % 2 ? IdleEventKind::newMessages : IdleEventKind::flagsChanged);
        settle();
    }
    holdSyncs = false;
    ASSERT_TRUE(eventually([&] { return syncs.value("a") == before + 2 && service.busy() == 0; }));
    settle();
    EXPECT_EQ(syncs.value("a"), before + 2);
    EXPECT_EQ(idleAttempts(), 1); // one IDLE connection all along
    EXPECT_EQ(logged(QStringLiteral("idleCancel INBOX")), 0);
}

TEST_F(LiveSessionTest, NewMailThroughIdleReachesTheStoreAndTheHook)
{
    startWithOneAccount();
    ASSERT_TRUE(eventually([&] { return idleAttempts() == 1; }));
    const int before = notifications;

    server->addMessage(kInbox, header(QStringLiteral("fresh")));
    emitIdle(IdleEventKind::newMessages);
    ASSERT_TRUE(eventually([&] { return service.allInboxesUnread() == 1 && service.busy() == 0; }));
    EXPECT_EQ(storedRows("a", kInbox).value(0).subject, "fresh");
    ASSERT_EQ(newMail.size(), 1);
    EXPECT_EQ(newMail[0].second.value(0).subject, "fresh");
    EXPECT_TRUE(eventually([&] { return notifications > before; }));
}

TEST_F(LiveSessionQuickRetry, AServerWithoutIdleIsPolledWithoutFurtherIdleAttempts)
{
    server->supportsIdle = false;
    startWithOneAccount();
    ASSERT_TRUE(eventually([&] { return syncs.value("a") >= 5; }));
    EXPECT_EQ(idleAttempts(), 1);
    EXPECT_EQ(logged(QStringLiteral("idleCancel INBOX")), 1);
    // Only syncs connect now: one login for the attempt, one per sync.
    ASSERT_TRUE(holdNextSync("a"));
    EXPECT_EQ(service.busy(), 1);
    EXPECT_EQ(connects(QStringLiteral("a")), syncs.value("a") + 1);
    EXPECT_EQ(server->openConnections, 1);
}

TEST_F(LiveSessionPolling, ALostConnectionPollsAndThenTriesIdleAgain)
{
    struct Case {
        const char *name;
        std::function<void(LiveSessionTest &)> breakIt;
    };
    const QList<Case> cases = {
        {"connection lost", [](LiveSessionTest &t) { t.emitIdle(IdleEventKind::connectionLost); }},
        {"stream error", [](LiveSessionTest &t) {
             for (const auto &stream : t.server->streams) {
                 if (stream && stream->listening)
                     stream->fail(MailException(MailErrorKind::network));
             }
         }},
    };
    startWithOneAccount();
    ASSERT_TRUE(eventually([&] { return idleAttempts() == 1; }));

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int attempts = idleAttempts();
        const int before = syncs.value("a");
        c.breakIt(*this);
        // Polls while IDLE is down, one more sync at the retry, then IDLE again.
        ASSERT_TRUE(eventually([&] { return idleAttempts() == attempts + 1; }));
        EXPECT_GE(syncs.value("a"), before + 2);
        EXPECT_EQ(logged(QStringLiteral("idleCancel INBOX")), attempts);
        ASSERT_TRUE(eventually([&] { return service.busy() == 0; }));

        // Idling again: no more polls (the service shows no polling state, so this waits some
        // poll intervals).
        const int idling = syncs.value("a");
        runFor(100ms);
        EXPECT_EQ(syncs.value("a"), idling);
        EXPECT_EQ(server->openConnections, 1);
    }
}

TEST_F(LiveSessionTest, ABrokenConnectionIsCheckedAtOnceAndItsFailureRecorded)
{
    startWithOneAccount();
    ASSERT_TRUE(eventually([&] { return idleAttempts() == 1; }));
    ASSERT_TRUE(service.errors().isEmpty());

    // The server went away: the poll is an hour off, the failed check shows now.
    server->failAlways(QStringLiteral("connect"), MailException(MailErrorKind::network));
    emitIdle(IdleEventKind::connectionLost);
    EXPECT_TRUE(eventually([&] {
        return service.errors() == QMap<QString, MailErrorKind>{{"a", MailErrorKind::network}};
    }));
}

TEST_F(LiveSessionPolling, AFailingLoginPollsRecordingItsErrorAndRetriesUntilItWorks)
{
    server->failAlways(QStringLiteral("connect"), MailException(MailErrorKind::authFailed));
    startWithOneAccount();
    EXPECT_EQ(service.errors().value("a"), MailErrorKind::authFailed);
    // Long enough for several failed retries among the polls.
    ASSERT_TRUE(eventually([&] { return connects(QStringLiteral("a")) >= 25; }));
    EXPECT_EQ(idleAttempts(), 0);
    EXPECT_EQ(service.errors().value("a"), MailErrorKind::authFailed);

    server->failAlways(QStringLiteral("connect"), std::nullopt);
    EXPECT_TRUE(eventually([&] { return idleAttempts() == 1; }));
    EXPECT_TRUE(eventually([&] { return service.errors().isEmpty(); }));
}

TEST_F(LiveSessionTest, TheWatchedFolderIsTheStoredInboxOrElseINBOX)
{
    addAccount(QStringLiteral("a"), QStringLiteral("a"));
    addAccount(QStringLiteral("b"), QStringLiteral("b"));
    syncWait(temp->upsertFolders(
        QStringLiteral("a"), {RemoteFolder{QStringLiteral("Posteingang"), QStringLiteral("/"),
                                           FolderRole::inbox, {}}}));
    // The start's refresh fails for both, so the stored folders stay as they are.
    server->failNext(QStringLiteral("connect"), MailException(MailErrorKind::network));
    server->failNext(QStringLiteral("connect"), MailException(MailErrorKind::network));
    syncWait(service.start());
    EXPECT_TRUE(eventually([&] {
        return logged(QStringLiteral("idle Posteingang")) == 1 && idleAttempts() == 1;
    }));
}

TEST_F(LiveSessionQuickRetry, StopLiveEmptiesTheSessionsAtOnceWaitsForTheirSyncAndEndsPolling)
{
    server->supportsIdle = false;
    startWithOneAccount();
    ASSERT_TRUE(eventually([&] { return syncs.value("a") >= 3; }));
    ASSERT_TRUE(holdNextSync("a"));

    auto stopping = service.stopLive();
    EXPECT_FALSE(service.hasLiveSession("a"));
    settle();
    EXPECT_FALSE(stopping.isReady()); // the running sync is awaited, not stopped
    holdSyncs = false;
    syncWait(std::move(stopping));
    EXPECT_EQ(service.busy(), 0);

    const int stopped = syncs.value("a");
    runFor(100ms); // some poll intervals
    EXPECT_EQ(syncs.value("a"), stopped);
    EXPECT_EQ(server->openConnections, 0);
}

TEST_F(LiveSessionTest, ClosingWhileConnectingDropsTheConnectionAndStartsNothing)
{
    server->latency.insert(QStringLiteral("connect"), 50);
    addAccount(QStringLiteral("a"), QStringLiteral("a"));
    auto starting = service.start();
    // The refresh's login first, then the session's.
    ASSERT_TRUE(eventually([&] { return connects(QStringLiteral("a")) == 2; }));
    syncWait(std::move(starting));
    syncWait(service.stopLive());
    // The session's login ends after the stop, and is dropped.
    ASSERT_TRUE(eventually([&] { return server->connectCount == 2 && server->openConnections == 0; }));
    settle();
    EXPECT_EQ(idleAttempts(), 0);
    EXPECT_EQ(server->openConnections, 0);
}
