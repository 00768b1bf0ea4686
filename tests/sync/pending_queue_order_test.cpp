// Places in the queue, the runs this process has claimed, and drains that open their own
// connection inside the account's chain.
#include "queue_test_fixture.h"

using namespace pelnor;
using namespace pelnor::test;

namespace {

using QueueOrder = QueueTest;

// Builds a createFolder payload. The "order" key is written only for a non-empty place, so
// create("B") carries no order and keeps its enqueue position behind earlier actions.
Json create(const char *path, PendingQueue::Place place = {})
{
    Json payload = Json::object();
    payload["path"] = path;
    if (!place.isEmpty())
        payload["order"] = PendingQueue::orderValue(place);
    return payload;
}

} // namespace

// Traces how places decide the run order. {a - 1} sorts before A, and {a} runs right after A at
// A's place. {a, 0} runs after that, so A3 follows A2 in the log even though A3 was enqueued
// first. B has no place and stays last.
TEST_F(QueueOrder, AnActionWithAPlaceRunsThere)
{
    const qint64 a = enqueue(PendingActionKind::createFolder, create("A"));
    enqueue(PendingActionKind::createFolder, create("B"));
    enqueue(PendingActionKind::createFolder, create("A3", {a, 0}));  // right after A's place
    enqueue(PendingActionKind::createFolder, create("A2", {a}));     // at A's place, after A
    enqueue(PendingActionKind::createFolder, create("A1", {a - 1})); // before A
    drain();
    EXPECT_EQ(server->log, (QStringList{"createFolder A1", "createFolder A", "createFolder A2",
                                        "createFolder A3", "createFolder B"}));
}

TEST_F(QueueOrder, ARunningDrainTakesWhatReplacedAnActionAtItsPlace)
{
    enqueue(PendingActionKind::createFolder, create("A"));
    const qint64 b = enqueue(PendingActionKind::createFolder, create("B"));
    enqueue(PendingActionKind::createFolder, create("C"));
    // A 200 ms delay on every createFolder keeps A in flight long enough for the rewrite to land
    // while the drain is still running.
    server->latency.insert(QStringLiteral("createFolder"), 200);
    auto running = queue.run(account, backend);
    // Waits until A has reached the server, so the drain has already read its list of actions
    // before B is replaced.
    waitUntil([&] { return server->log.contains("createFolder A"); });

    // B is rewritten while A runs; the drain read the queue before, yet runs the rewrite at B's
    // place, before C.
    PendingAction rewrite;
    rewrite.accountId = account.id;
    rewrite.kind = PendingActionKind::createFolder;
    rewrite.payload = create("B2", {b});
    // Replaces row b with B2, which carries b's own place. The expected log and the empty queue
    // show that the drain ran B2 in B's slot and left nothing behind.
    syncWait(temp->replaceAction(b, {rewrite}));

    syncWait(std::move(running));
    EXPECT_EQ(server->log, (QStringList{"createFolder A", "createFolder B2", "createFolder C"}));
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(QueueOrder, FinishedWaitsForThatOneActionOnly)
{
    const qint64 first = enqueue(PendingActionKind::createFolder, create("A"));
    const qint64 second = enqueue(PendingActionKind::createFolder, create("B"));
    // The 300 ms delay keeps the first action running while the test checks isRunning and
    // finished.
    server->latency.insert(QStringLiteral("createFolder"), 300);
    EXPECT_FALSE(queue.isRunning(first));
    auto running = queue.run(account, backend);
    // The second action is not running while the first one is, so the drain is expected to run one
    // action at a time.
    waitUntil([&] { return queue.isRunning(first); });
    EXPECT_FALSE(queue.isRunning(second));

    syncWait(queue.finished(first));
    // Its outcome is recorded, and the drain is not over: the wait was for the one action.
    EXPECT_FALSE(row(first).has_value());
    EXPECT_FALSE(queue.isRunning(first));
    EXPECT_FALSE(running.isReady());

    syncWait(std::move(running));
    EXPECT_FALSE(queue.isRunning(second));
    // Waiting on an action that is not running resolves immediately instead of blocking.
    syncWait(queue.finished(second)); // not running: at once
}

TEST_F(QueueOrder, RunConnectingOpensOneConnectionForABurstAndNoneForNothing)
{
    int opened = 0;
    // Counts each call and hands back a fake backend connected with the fixture's login and
    // password.
    auto connector = [&]() -> QCoro::Task<std::unique_ptr<MailBackend>> {
        ++opened;
        auto connection = std::make_unique<FakeMailBackend>(server);
        co_await connection->connect(account.imap, Credentials{account.login, QStringLiteral("pw")});
        co_return connection;
    };
    PendingQueue::Connector connect = connector;

    // With an empty queue, runConnecting is expected to call the connector zero times.
    syncWait(queue.runConnecting(account, connect));
    EXPECT_EQ(opened, 0);

    server->latency.insert(QStringLiteral("createFolder"), 50);
    // Four actions, each followed by its own flush, before the event loop gets a turn.
    std::vector<QCoro::Task<qint64>> queued;
    std::vector<QCoro::Task<void>> runs;
    for (const char *path : {"A", "B", "C", "D"}) {
        PendingAction action;
        action.accountId = account.id;
        action.kind = PendingActionKind::createFolder;
        action.payload = create(path);
        queued.push_back(temp->enqueue(action));
        // Each run task is created before its enqueue task has been awaited, so all four runs are
        // requested inside one burst.
        runs.push_back(queue.runConnecting(account, connect));
    }
    // All enqueues finish first, then the runs are awaited. One connector call and one disconnect
    // show that the burst shared a single connection, which was then closed.
    for (QCoro::Task<qint64> &enqueued : queued)
        syncWait(std::move(enqueued));
    for (QCoro::Task<void> &run : runs)
        syncWait(std::move(run));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(server->openConnections, 1); // the fixture's own backend
    EXPECT_EQ(server->log.count(QStringLiteral("disconnect")), 1);
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(QueueOrder, AFailedConnectionFailsTheRunAndTheChainGoesOn)
{
    enqueue(PendingActionKind::createFolder, create("A"));
    bool fail = true;
    auto connector = [&]() -> QCoro::Task<std::unique_ptr<MailBackend>> {
        auto connection = std::make_unique<FakeMailBackend>(server);
        // The throw happens inside the coroutine, so it only surfaces when syncWait awaits the
        // run.
        if (fail)
            throw MailException(MailErrorKind::network, QStringLiteral("down"));
        co_await connection->connect(account.imap, Credentials{account.login, QStringLiteral("pw")});
        co_return connection;
    };
    PendingQueue::Connector connect = connector;
    // The failed connection fails this run and leaves A queued. The log shows no trace of the
    // failed attempt.
    EXPECT_THROW(syncWait(queue.runConnecting(account, connect)), MailException);
    fail = false;
    // A later run on the same chain is not blocked by the earlier failure. It connects, runs A and
    // disconnects.
    syncWait(queue.runConnecting(account, connect));
    EXPECT_EQ(server->log, (QStringList{"connect ann", "createFolder A", "disconnect"}));
}

TEST_F(QueueOrder, EmptyingKeepsTheUidsItIsToldToKeep)
{
    for (int i = 0; i < 3; ++i)
        server->addMessage(QStringLiteral("Archive"), MessageHeader{});
    enqueue(PendingActionKind::emptyFolder,
            R"({"folderId":2,"path":"Archive","maxUid":3,"uidValidity":1,"exceptUids":[2]})");
    drain();
    EXPECT_EQ(server->folder(QStringLiteral("Archive"))->messages.keys(), (QList<qint64>{2}));
}

TEST_F(QueueOrder, RowsTakenOverAfterAMoveKeepTheirOwnFlags)
{
    const auto [id, uid] = addMessage(QStringLiteral("INBOX"), QStringLiteral("<a@x>"));
    const qint64 archive = folderIds.value("Archive");
    // Moves the row locally into Archive. The server-side move is queued separately further down,
    // as a hand-built payload.
    syncWait(temp->moveLocal({id}, archive));
    // Read here after the move was queued; that change waits behind the move.
    syncWait(temp->applyFlags(archive, {{messageRow(id).uid, MailFlags{MailFlag::seen}}}));
    // The payload names the source folder id, the row id, its original INBOX uid and the Archive
    // target.
    const std::string move = QStringLiteral(R"({"folderId":%1,"path":"INBOX","items":[{"id":%2,"uid":%3}],)"
                                            R"("targetFolderId":%4,"targetPath":"Archive"})")
                                 .arg(folderIds.value("INBOX")).arg(id).arg(uid).arg(archive).toStdString();
    enqueue(PendingActionKind::move, move.c_str());
    drain();
    // After the drain, the row is expected to hold a server uid. The seen flag applied under its
    // earlier uid must still be on it.
    EXPECT_TRUE(isServerUid(messageRow(id).uid));
    EXPECT_EQ(messageRow(id).flags, MailFlags{MailFlag::seen});
}
