// Draining: order, claims, the error classes with their attempt counting, and the run chain.
#include "queue_test_fixture.h"

#include "store/store_errors.h"

using namespace pelnor;
using namespace pelnor::test;

namespace {

using Drain = QueueTest;

// Builds a createFolder payload {"path": path}; the tests compare it with the log line
// "createFolder <path>".
Json createPayload(const char *path)
{
    Json payload = Json::object();
    payload["path"] = path;
    return payload;
}

} // namespace

// With nothing queued, the drain neither calls the server nor asks the authenticator for
// credentials.
TEST_F(Drain, EmptyQueueTouchesNothing)
{
    drain();
    EXPECT_TRUE(server->log.isEmpty());
    EXPECT_TRUE(authenticator.requested.isEmpty());
}

TEST_F(Drain, RunsActionsInQueueOrderAndDeletesEach)
{
    enqueue(PendingActionKind::createFolder, R"({"path":"Work"})");
    enqueue(PendingActionKind::renameFolder, R"({"from":"Work","to":"Jobs"})");
    // Only known flag names reach the server: "bogus" and the number 3 are dropped, so the log
    // shows "+seen -flagged" and the uids in payload order, 4,2.
    enqueue(PendingActionKind::setFlags,
            R"({"folderId":1,"path":"INBOX","uids":[4,2],"add":["seen","bogus",3],"remove":["flagged"]})");
    enqueue(PendingActionKind::deleteMessages, R"({"path":"INBOX","uids":[7]})");
    enqueue(PendingActionKind::deleteFolder, R"({"path":"Jobs"})");
    drain();
    EXPECT_EQ(server->log, (QStringList{"createFolder Work", "renameFolder Work Jobs",
                                        "setFlags INBOX 4,2 +seen -flagged",
                                        "deletePermanently INBOX 7", "deleteFolder Jobs"}));
    // Each action that succeeded has been deleted from the queue.
    EXPECT_TRUE(rows().isEmpty());
}

// network, timeout, tls and authFailed end the drain and leave B queued. server, notFound and
// imapDisabled are recorded on A while the drain goes on to run B.
TEST_F(Drain, EachErrorClassIsRecordedAndOnlyTransientOnesEndTheDrain)
{
    const struct {
        MailErrorKind kind;
        bool ends;
    } cases[] = {
        {MailErrorKind::network, true},  {MailErrorKind::timeout, true},
        {MailErrorKind::tls, true},      {MailErrorKind::authFailed, true},
        {MailErrorKind::server, false},  {MailErrorKind::notFound, false},
        {MailErrorKind::imapDisabled, false},
    };
    for (const auto &c : cases) {
        const QString name = mailErrorKindName(c.kind);
        SCOPED_TRACE(name.toStdString());
        const qint64 failing = enqueue(PendingActionKind::createFolder, createPayload("A"));
        const qint64 next = enqueue(PendingActionKind::createFolder, createPayload("B"));
        // The log is cleared for each case, so the checks see only this case's calls.
        server->log.clear();
        server->failNext(QStringLiteral("createFolder"), error(c.kind));
        drain();

        const std::optional<PendingAction> failed = row(failing);
        ASSERT_TRUE(failed);
        // Each failure counts one attempt and records the error kind's name on the row.
        EXPECT_EQ(failed->attempts, 1);
        EXPECT_EQ(failed->error, name);
        EXPECT_EQ(PendingQueue::isTransient(name), c.ends);
        // Whether B is still queued and whether the server saw it depend only on whether the error
        // is transient.
        EXPECT_EQ(row(next).has_value(), c.ends);
        EXPECT_EQ(server->log.contains("createFolder B"), !c.ends);

        // The failed row is not claimed any more: a new drain takes it at once.
        for (const PendingAction &action : rows())
            syncWait(temp->done(*action.id, std::nullopt));
    }
    // Names outside the known kinds count as not transient.
    EXPECT_FALSE(PendingQueue::isTransient(QStringLiteral("unexpected")));
}

// Deleting a folder the fake server does not have fails with notFound on every run; the row stays
// through four failures and is dropped at the fifth.
TEST_F(Drain, ANonSendActionIsDroppedAtItsFifthFailure)
{
    const qint64 id = enqueue(PendingActionKind::deleteFolder, R"({"path":"Gone"})");
    for (int run = 1; run <= 4; ++run) {
        drain();
        const std::optional<PendingAction> action = row(id);
        ASSERT_TRUE(action) << "run " << run;
        EXPECT_EQ(action->attempts, run);
        EXPECT_EQ(action->error, QStringLiteral("notFound"));
    }
    drain();
    EXPECT_FALSE(row(id));
    // The server saw all five attempts, so dropping the row happens after the failed call, not
    // instead of it.
    EXPECT_EQ(server->log.count("deleteFolder Gone"), 5);
}

TEST_F(Drain, TransientFailuresCountButNeverDrop)
{
    // Four failures of any kind so far: a transient one keeps it, the next other one drops it.
    const qint64 id = enqueue(PendingActionKind::createFolder, createPayload("A"), 4,
                              QStringLiteral("network"));
    // A fifth failure that is transient keeps the row and raises its count to 5.
    server->failNext(QStringLiteral("createFolder"), error(MailErrorKind::timeout));
    drain();
    ASSERT_TRUE(row(id));
    EXPECT_EQ(row(id)->attempts, 5);
    EXPECT_EQ(row(id)->error, QStringLiteral("timeout"));

    // The next failure, a server error, finds the count already past four and drops the row.
    server->failNext(QStringLiteral("createFolder"), error(MailErrorKind::server));
    drain();
    EXPECT_FALSE(row(id));
}

TEST_F(Drain, OtherFailuresAreUnexpectedAndRetriedWithoutLimit)
{
    // A uid that is not a number is a payload of the wrong shape.
    const qint64 bad = enqueue(PendingActionKind::setFlags,
                               R"({"path":"INBOX","uids":["x"],"add":["seen"],"remove":[]})", 9,
                               QStringLiteral("unexpected"));
    // A path that is not a string also fails as "unexpected".
    const qint64 noPath = enqueue(PendingActionKind::createFolder, R"({"path":5})");
    enqueue(PendingActionKind::createFolder, createPayload("After"));
    drain();
    // A row that already has nine "unexpected" failures goes to ten and is still kept; these
    // failures never drop a row.
    EXPECT_EQ(row(bad)->attempts, 10);
    EXPECT_EQ(row(bad)->error, QStringLiteral("unexpected"));
    EXPECT_EQ(row(noPath)->error, QStringLiteral("unexpected"));
    // Neither bad payload reached the server, and their failures did not end the drain: the action
    // after them still ran.
    EXPECT_EQ(server->log, QStringList{"createFolder After"});
    drain();
    EXPECT_EQ(row(bad)->attempts, 11);
}

TEST_F(Drain, AnActionHeldByAnotherRunnerEndsTheDrain)
{
    const qint64 first = enqueue(PendingActionKind::createFolder, createPayload("A"));
    enqueue(PendingActionKind::createFolder, createPayload("B"));
    // The latency keeps the first drain inside createFolder A while the second queue runs.
    server->latency.insert(QStringLiteral("createFolder"), 300);
    auto running = queue.run(account, backend);
    waitUntil([&] { return server->log.contains("createFolder A"); });

    // A second process on the same database meets the claimed first action and stops, so it
    // neither runs it again nor skips ahead of it.
    FakeMailBackend otherConnection(server);
    syncWait(otherConnection.connect(account.imap, Credentials{account.login, QStringLiteral("pw")}));
    PendingQueue other(temp.store(), sender, authenticator);
    // A queue of its own, but on the same store, with its own connection; its run must return
    // without touching A or B.
    syncWait(other.run(account, otherConnection));
    // A is still held by the running drain while it runs.
    EXPECT_EQ(syncWait(temp->claim(first)), ClaimResult::busy);

    syncWait(std::move(running));
    // "connect ann" is the second connection logging in. B ran once, by the first drain, after A
    // finished.
    EXPECT_EQ(server->log, (QStringList{"createFolder A", "connect ann", "createFolder B"}));
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(Drain, AnActionGoneMeanwhileIsSkipped)
{
    // The second action is removed while the drain is waiting in A; the drain then skips it
    // without calling the server.
    enqueue(PendingActionKind::createFolder, createPayload("A"));
    const qint64 second = enqueue(PendingActionKind::createFolder, createPayload("B"));
    enqueue(PendingActionKind::createFolder, createPayload("C"));
    server->latency.insert(QStringLiteral("createFolder"), 200);
    auto running = queue.run(account, backend);
    waitUntil([&] { return server->log.contains("createFolder A"); });
    syncWait(temp->done(second, std::nullopt)); // discarded while the drain runs

    syncWait(std::move(running));
    EXPECT_EQ(server->log, (QStringList{"createFolder A", "createFolder C"}));
}

TEST_F(Drain, DrainsOfOneAccountRunOneAfterTheOther)
{
    enqueue(PendingActionKind::createFolder, createPayload("A"));
    server->latency.insert(QStringLiteral("createFolder"), 200);
    auto first = queue.run(account, backend);
    waitUntil([&] { return server->log.contains("createFolder A"); });
    // Queued after the first drain read the queue; the second drain must wait for the first
    // rather than meet its claim and give up.
    enqueue(PendingActionKind::createFolder, createPayload("B"));
    auto second = queue.run(account, backend);

    syncWait(std::move(second));
    EXPECT_EQ(server->log, (QStringList{"createFolder A", "createFolder B"}));
    syncWait(std::move(first));
    EXPECT_TRUE(rows().isEmpty());
}

// With the store closed, run throws StoreStateError. After reopening, a new drain on the same
// queue runs normally, so the failed run left nothing blocking later runs.
TEST_F(Drain, AStoreFailureFailsTheRunAndLeavesTheChainUsable)
{
    enqueue(PendingActionKind::createFolder, createPayload("A"));
    syncWait(temp->close());
    EXPECT_THROW(drain(), StoreStateError);
    temp.open();
    drain();
    EXPECT_EQ(server->log, QStringList{"createFolder A"});
    EXPECT_TRUE(rows().isEmpty());
}
