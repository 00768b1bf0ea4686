// The durable queue: payloads inline and in pieces, rows that cannot be read, claims and results.
#include "store_fixtures.h"
#include "support/sync_wait.h"
#include "support/temp_mail_store.h"

#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

using namespace pelnor;
using namespace pelnor::test;

namespace {

class StoreQueue : public ::testing::Test
{
protected:
    // Each test starts with account "acc" saved, because pending_actions.account_id must name a
    // stored account; enqueueing for an unknown account throws, as the schema test shows.
    void SetUp() override { syncWait(temp->saveAccount(makeAccount(kAccount))); }

    // A payload whose JSON text is exactly bytes long: {"d":"xxx..."}
    static Json payloadOfSize(size_t bytes) { return Json{{"d", std::string(bytes - 8, 'x')}}; }

    // Account id for every action here; pending() returns only the rows whose account matches it.
    const QString kAccount = QStringLiteral("acc");
    // temp-> reaches the store and temp.connect() gives a raw SQLite connection to the same file.
    // temp.now is the clock the store reads: created_at is stamped from it, and advancing it makes
    // claims expire.
    TempMailStore temp;
};

} // namespace

TEST_F(StoreQueue, ActionsRoundTripInIdOrder)
{
    const Json flags = Json::parse(R"({"path":"INBOX","uids":[3,4],"add":["seen"],"remove":[]})");
    const qint64 first = syncWait(temp->enqueue(makeAction(kAccount, PendingActionKind::setFlags, flags)));
    // Non-ASCII key and value check that the payload text survives the write and the read
    // unchanged.
    PendingAction retried = makeAction(kAccount, PendingActionKind::deleteMessages, Json{{"ü", "ß"}});
    retried.attempts = 2;
    retried.error = QStringLiteral("server");
    // Whatever id the caller sets is discarded; enqueue returns the id the row actually got. That
    // is why the comparison further down only passes after id is set back to second.
    retried.id = 999; // ignored
    const qint64 second = syncWait(temp->enqueue(retried));
    EXPECT_GT(second, first);

    const QList<PendingAction> queued = syncWait(temp->pending(kAccount));
    ASSERT_EQ(queued.size(), 2);
    // An action enqueued with defaults reads back with 0 attempts and no error.
    EXPECT_EQ(queued[0], (PendingAction{first, kAccount, PendingActionKind::setFlags, flags, 0, std::nullopt}));
    retried.id = second;
    EXPECT_EQ(queued[1], retried);
    // Another account sees none of these rows.
    EXPECT_TRUE(syncWait(temp->pending(QStringLiteral("other"))).isEmpty());

    auto db = temp.connect();
    // The stored kind is short text ("delete" for deleteMessages), not the qualified name that
    // toString produces below.
    EXPECT_EQ(db->execAndGet("SELECT kind FROM pending_actions WHERE id = 2").getString(), "delete");
    EXPECT_EQ(scalar(*db, "SELECT created_at FROM pending_actions WHERE id = 1"), temp.now);
    EXPECT_EQ(toString(PendingActionKind::emptyFolder), "PendingActionKind.emptyFolder");
    EXPECT_EQ(toString(ClaimResult::busy), "ClaimResult.busy");
}

TEST_F(StoreQueue, LongPayloadsGoIntoPiecesOf256KiB)
{
    // payloadOfSize(262144) dumps to exactly 262144 bytes, which is 256 KiB. That is the largest
    // size that is still stored inline in payload.
    const Json exact = payloadOfSize(262144);
    // One byte longer, so the text is split: 262144 bytes go in seq 0 and the last byte in seq 1.
    const Json longer = payloadOfSize(262145);
    ASSERT_EQ(longer.dump().size(), 262145u);
    const qint64 inlineId = syncWait(temp->enqueue(makeAction(kAccount, PendingActionKind::append, exact)));
    const qint64 piecesId = syncWait(temp->enqueue(makeAction(kAccount, PendingActionKind::send, longer)));

    auto db = temp.connect();
    SQLite::Statement row(*db, "SELECT parts, length(payload) FROM pending_actions WHERE id = ?");
    row.bind(1, static_cast<int64_t>(inlineId));
    ASSERT_TRUE(row.executeStep());
    // Inline row: parts is 0 and the whole text is in payload.
    EXPECT_EQ(row.getColumn(0).getInt(), 0);
    EXPECT_EQ(row.getColumn(1).getInt(), 262144);
    row.reset();
    row.bind(1, static_cast<int64_t>(piecesId));
    ASSERT_TRUE(row.executeStep());
    // Row stored in pieces: parts counts them (2) and payload is left empty.
    EXPECT_EQ(row.getColumn(0).getInt(), 2);
    EXPECT_EQ(row.getColumn(1).getInt(), 0);
    // Only the long action has pieces, so the lengths of all pending_parts in seq order are
    // "262144,1".
    EXPECT_EQ(db->execAndGet("SELECT group_concat(length(data)) FROM (SELECT data FROM pending_parts"
                             " ORDER BY seq)").getString(), "262144,1");

    QList<PendingAction> queued = syncWait(temp->pending(kAccount));
    ASSERT_EQ(queued.size(), 2);
    EXPECT_EQ(queued[0].payload, exact);
    // pending() joins the pieces back into the same JSON.
    EXPECT_EQ(queued[1].payload, longer);

    // A missing piece: the action is skipped and stays stored.
    db->exec("DELETE FROM pending_parts WHERE seq = 1");
    // The action now has fewer pieces than its parts count, so pending() leaves it out. The row
    // itself is not deleted, as the COUNT below checks.
    queued = syncWait(temp->pending(kAccount));
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].id, inlineId);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM pending_actions"), 2);
}

TEST_F(StoreQueue, RowsThatCannotBeReadAreSkippedNotFatal)
{
    // makeAction with no kind gives setFlags, which is the first row expected back below.
    syncWait(temp->enqueue(makeAction(kAccount)));
    // At 300000 bytes this payload is stored in two pieces, so a seq 0 piece exists to corrupt
    // below.
    const qint64 broken = syncWait(temp->enqueue(makeAction(kAccount, PendingActionKind::send, payloadOfSize(300000))));
    auto db = temp.connect();
    // Writes rows directly, bypassing enqueue, so the queue holds rows the store itself would
    // never write; created_at is 0.
    const auto insertRaw = [&](const char *kind, const char *payload) {
        SQLite::Statement insert(*db, "INSERT INTO pending_actions (account_id, kind, payload, created_at)"
                                      " VALUES ('acc', ?, ?, 0)");
        insert.bind(1, kind);
        insert.bind(2, payload);
        insert.exec();
    };
    insertRaw("teleport", "{}");         // a kind of a newer build
    insertRaw("move", "not json");       // does not parse
    insertRaw("move", "[1,2]");          // not an object
    insertRaw("move", "{\"p\":\"\xff\"}"); // not UTF-8
    // Pieces that are not UTF-8.
    SQLite::Statement piece(*db, "UPDATE pending_parts SET data = ? WHERE action_id = ? AND seq = 0");
    const char bad[] = "{\"d\":\"\xc3\x28";
    // The length is given explicitly so the terminating NUL is not stored with the piece.
    piece.bind(1, bad, static_cast<int>(sizeof bad - 1));
    piece.bind(2, static_cast<int64_t>(broken));
    piece.exec();
    // Enqueued after all the broken rows, to show that reading carries on past them.
    syncWait(temp->enqueue(makeAction(kAccount, PendingActionKind::emptyFolder, Json{{"path", "Trash"}})));

    const QList<PendingAction> queued = syncWait(temp->pending(kAccount));
    // Seven rows are stored: setFlags, the long action, the four raw rows and emptyFolder. Only
    // the first and last can be read; the other five stay in the table.
    ASSERT_EQ(queued.size(), 2);
    EXPECT_EQ(queued[0].kind, PendingActionKind::setFlags);
    EXPECT_EQ(queued[1].kind, PendingActionKind::emptyFolder);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM pending_actions"), 7);
}

TEST_F(StoreQueue, ClaimsHoldForThirtyMinutes)
{
    const qint64 id = syncWait(temp->enqueue(makeAction(kAccount)));
    // The first claim takes the lease; any later claim while it holds gets busy.
    EXPECT_EQ(syncWait(temp->claim(id)), ClaimResult::claimed);
    EXPECT_EQ(syncWait(temp->claim(id)), ClaimResult::busy);
    temp.now += 1800000; // exactly the lease: still running
    EXPECT_EQ(syncWait(temp->claim(id)), ClaimResult::busy);
    // 1800000 ms is 30 minutes. One millisecond past that the lease has lapsed, so a new claim
    // succeeds; at exactly 1800000 it was still busy.
    temp.now += 1;
    EXPECT_EQ(syncWait(temp->claim(id)), ClaimResult::claimed);

    // release ends the claim at once, without waiting for the lease to run out.
    syncWait(temp->release(id));
    EXPECT_EQ(syncWait(temp->claim(id)), ClaimResult::claimed);
    // done with no error removes the action: a later claim reports gone and pending() is empty.
    syncWait(temp->done(id, std::nullopt));
    EXPECT_EQ(syncWait(temp->claim(id)), ClaimResult::gone);
    EXPECT_TRUE(syncWait(temp->pending(kAccount)).isEmpty());
}

TEST_F(StoreQueue, FailureCountsAnAttemptAndEndsTheClaim)
{
    // Starting at 4 shows that a failure adds one to the stored count rather than setting it.
    PendingAction action = makeAction(kAccount);
    action.attempts = 4;
    const qint64 id = syncWait(temp->enqueue(action));
    EXPECT_EQ(syncWait(temp->claim(id)), ClaimResult::claimed);
    // A failure keeps the row, raises attempts to 5, stores the message and clears claimed_at, so
    // the action can be claimed again.
    syncWait(temp->done(id, QStringLiteral("timeout")));

    const QList<PendingAction> queued = syncWait(temp->pending(kAccount));
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].attempts, 5);
    EXPECT_EQ(queued[0].error, "timeout");
    auto db = temp.connect();
    // The table holds a single row here, so execAndGet reads that row's claimed_at.
    EXPECT_TRUE(db->execAndGet("SELECT claimed_at FROM pending_actions").isNull());
}

TEST_F(StoreQueue, ReplaceActionSwapsOneRowForNewOnesAtOnce)
{
    // 400000 bytes is stored in two pieces, so replacing this action must also remove its
    // pending_parts rows.
    const qint64 send = syncWait(temp->enqueue(makeAction(kAccount, PendingActionKind::send, payloadOfSize(400000))));
    const qint64 later = syncWait(temp->enqueue(makeAction(kAccount, PendingActionKind::move)));
    const Json copy{{"path", "Sent"}, {"flags", {"seen"}}};
    // replaceAction deletes the given row and inserts the new actions in one step, returning their
    // ids.
    const QList<qint64> ids = syncWait(
        temp->replaceAction(send, {makeAction(kAccount, PendingActionKind::append, copy)}));
    ASSERT_EQ(ids.size(), 1);
    // The replacement gets a fresh id above later's, so it runs after later instead of taking the
    // old row's place in the order.
    EXPECT_GT(ids[0], later);

    const QList<PendingAction> queued = syncWait(temp->pending(kAccount));
    ASSERT_EQ(queued.size(), 2);
    EXPECT_EQ(queued[0].id, later);
    EXPECT_EQ(queued[1].payload, copy);
    auto db = temp.connect();
    // The removed action's pieces are gone with it.
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM pending_parts"), 0);

    // All or nothing: a replacement for an unknown account keeps the original row.
    EXPECT_THROW(syncWait(temp->replaceAction(later, {makeAction(QStringLiteral("nobody"))})),
                 SQLite::Exception);
    // The failed replacement left both rows as they were, including the one it was meant to
    // remove.
    EXPECT_EQ(syncWait(temp->pending(kAccount)).size(), 2);
}
