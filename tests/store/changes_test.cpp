// Change events and live message queries.
#include "store_fixtures.h"
#include "support/event_loop.h"
#include "support/sync_wait.h"
#include "support/temp_mail_store.h"

#include "store/message_watch.h"
#include "store/placeholder_uid.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace pelnor;
using namespace pelnor::test;

namespace {

// Setup ends with settle() before the counter is connected, so the events caused by creating the
// account, folder and two messages are not counted.
class StoreChanges : public ::testing::Test
{
protected:
    void SetUp() override
    {
        syncWait(temp->saveAccount(makeAccount(QStringLiteral("a"))));
        inbox = syncWait(temp->insertFolder(QStringLiteral("a"), makeFolder("INBOX", FolderRole::inbox)));
        syncWait(temp->upsertHeaders(inbox, {makeHeader(1, 1), makeHeader(2, 2)}));
        settle();
        QObject::connect(&temp.store(), &MailStore::changes, [this] { ++events; });
    }

    // Events that reached listeners once the operation and everything it posted have run.
    template<typename T>
    int eventsOf(QCoro::Task<T> task)
    {
        const int before = events;
        // Exceptions are swallowed so that an operation which fails can still be counted,
        // expecting no event.
        try {
            syncWait(std::move(task));
        } catch (const std::exception &) {
        }
        // The event is posted rather than sent during the call, so settle() lets it reach the
        // counter before the difference is taken.
        settle();
        return events - before;
    }

    // Row id of the first message of the inbox, in the order folderQuery's results give.
    qint64 firstRow() { return syncWait(temp->messages(folderQuery(inbox)))[0].id; }

    TempMailStore temp;
    qint64 inbox = 0;
    int events = 0;
};

// Counts the queries a watch runs and can act while one is in flight.
class CountingStore : public SqliteMailStore
{
public:
    // Counts every query and runs the hook before the base query is created. Whatever the hook
    // posts is therefore handled while this query is still being awaited.
    QCoro::Task<QList<MessageRow>> messages(MessageQuery query) override
    {
        ++queries;
        if (duringQuery)
            duringQuery();
        auto rows = SqliteMailStore::messages(std::move(query));
        co_return co_await rows;
    }

    int queries = 0;
    std::function<void()> duringQuery;
};

} // namespace

TEST_F(StoreChanges, EventArrivesAfterTheOperationHasReturned)
{
    const auto save = [this]() -> QCoro::Task<int> {
        co_await temp->saveAccount(makeAccount(QStringLiteral("b")));
        co_return events; // the caller runs on before any listener hears of it
    };
    // The coroutine returns 0 because the event has not been delivered yet.
    EXPECT_EQ(syncWait(save()), 0);
    settle();
    // One event arrives after settle() runs the posted work.
    EXPECT_EQ(events, 1);
}

TEST_F(StoreChanges, ChangesToAccountsFoldersAndMessagesEmitOneEventEach)
{
    const qint64 other = syncWait(temp->insertFolder(QStringLiteral("a"), makeFolder("Other")));
    settle();
    // The folder created above and its event are settled and the counter is reset, so each
    // expectation below sees only its own call.
    events = 0;
    EXPECT_EQ(eventsOf(temp->saveAccount(makeAccount(QStringLiteral("a")))), 1);
    EXPECT_EQ(eventsOf(temp->upsertFolders(QStringLiteral("a"), {makeFolder("INBOX", FolderRole::inbox),
                                                                 makeFolder("Other")})),
              1);
    EXPECT_EQ(eventsOf(temp->insertFolder(QStringLiteral("a"), makeFolder("X"))), 1);
    EXPECT_EQ(eventsOf(temp->renameFolderLocal(other, QStringLiteral("Renamed"))), 1);
    // Deleting a folder id that does not exist still emits one event, as does deleting the unknown
    // account "nobody" further down.
    EXPECT_EQ(eventsOf(temp->deleteFolderLocal(424242)), 1);
    EXPECT_EQ(eventsOf(temp->upsertHeaders(inbox, {makeHeader(3, 3)})), 1);
    EXPECT_EQ(eventsOf(temp->applyFlags(inbox, {{3, MailFlags{MailFlag::seen}}})), 1);
    // The real uid 3 makes this a change; a list holding only a placeholder uid emits nothing, as
    // checked below.
    EXPECT_EQ(eventsOf(temp->removeUids(inbox, {3, placeholderUid(1)})), 1);
    EXPECT_EQ(eventsOf(temp->moveLocal({firstRow()}, other)), 1);
    EXPECT_EQ(eventsOf(temp->removeMessages({firstRow()})), 1);
    EXPECT_EQ(eventsOf(temp->clearFolder(inbox)), 1);
    EXPECT_EQ(eventsOf(temp->clearLegacySignature(QStringLiteral("a"))), 1);
    EXPECT_EQ(eventsOf(temp->deleteAccount(QStringLiteral("nobody"))), 1);

    // Bodies, sync state, the queue, picture senders, empty input and failures: no event.
    syncWait(temp->upsertHeaders(inbox, {makeHeader(4, 4)}));
    settle();
    // An empty body leaves the new row's preview as it was, so no event.
    EXPECT_EQ(eventsOf(temp->saveBody(firstRow(), MessageContent{})), 0);
    // Unless it changes the row's preview: the lists show that.
    const MessageContent text{QStringLiteral("Hello"), std::nullopt, {}, {}};
    EXPECT_EQ(eventsOf(temp->saveBody(firstRow(), text)), 1);
    // Saving the same text again leaves the preview unchanged, so no event.
    EXPECT_EQ(eventsOf(temp->saveBody(firstRow(), text)), 0);
    EXPECT_EQ(eventsOf(temp->updateFolderSync(inbox, 1, 2, 3)), 0);
    EXPECT_EQ(eventsOf(temp->enqueue(makeAction(QStringLiteral("a")))), 0);
    EXPECT_EQ(eventsOf(temp->allowImages(QStringLiteral("x@y"), QStringLiteral("a"))), 0);
    EXPECT_EQ(eventsOf(temp->removeUids(inbox, {placeholderUid(9)})), 0);
    EXPECT_EQ(eventsOf(temp->upsertHeaders(inbox, {})), 0);
    // Folder 999 does not exist, so storing a header in it emits nothing.
    EXPECT_EQ(eventsOf(temp->upsertHeaders(999, {makeHeader(5, 5)})), 0);
    // The account already has an INBOX, so this insert emits nothing whether it fails or not;
    // eventsOf swallows any exception.
    EXPECT_EQ(eventsOf(temp->insertFolder(QStringLiteral("a"), makeFolder("INBOX"))), 0);
}

TEST(StoreWatch, BurstDuringAQueryCausesExactlyOneMoreQuery)
{
    QTemporaryDir dir;
    CountingStore store;
    syncWait(store.open(dir.filePath(QStringLiteral("mail.db"))));
    syncWait(store.saveAccount(makeAccount(QStringLiteral("a"))));
    const qint64 inbox = syncWait(store.insertFolder(QStringLiteral("a"), makeFolder("INBOX")));
    settle();

    std::unique_ptr<MessageWatch> watch = store.watchMessages(folderQuery(inbox));
    QSignalSpy delivered(watch.get(), &MessageWatch::rowsChanged);
    // Three changes while the first query runs.
    store.duringQuery = [&store] {
        store.duringQuery = nullptr;
        QMetaObject::invokeMethod(&store, [&store] {
            for (int i = 0; i < 3; ++i)
                Q_EMIT store.changes();
        }, Qt::QueuedConnection);
    };
    watch->start();
    ASSERT_TRUE(delivered.wait());
    // Both deliveries may already have arrived during the first wait, so a second wait happens
    // only if needed.
    if (delivered.size() < 2) {
        ASSERT_TRUE(delivered.wait());
    }
    settle(store); // a third query would start from what is still posted or on the worker
    // Three changes during one query cause a single extra query, not three.
    EXPECT_EQ(store.queries, 2);
    EXPECT_EQ(delivered.size(), 2);

    // A real change afterwards runs one more and shows the new row.
    syncWait(store.upsertHeaders(inbox, {makeHeader(1, 1)}));
    ASSERT_TRUE(delivered.wait());
    EXPECT_EQ(store.queries, 3);
    // The row with uid 1 now shows in the delivered list.
    ASSERT_EQ(delivered.last().at(0).value<QList<MessageRow>>().size(), 1);

    // Cancelled: changes no longer reach it.
    watch->cancel();
    syncWait(store.upsertHeaders(inbox, {makeHeader(2, 2)}));
    settle(store);
    // After cancel, the stored header triggers no query.
    EXPECT_EQ(store.queries, 3);
    syncWait(store.close());
}

TEST(StoreWatch, FailedQueryIsReportedAndTheNextChangeRetries)
{
    TempMailStore temp;
    syncWait(temp->saveAccount(makeAccount(QStringLiteral("a"))));
    const qint64 inbox = syncWait(temp->insertFolder(QStringLiteral("a"), makeFolder("INBOX")));
    syncWait(temp->upsertHeaders(inbox, {makeHeader(1, 1)}));
    auto db = temp.connect();
    // The damaged recipient JSON makes reading the row fail, so the first query reports failure.
    db->exec("UPDATE messages SET to_json = 'damaged'");
    settle();

    std::unique_ptr<MessageWatch> watch = temp->watchMessages(folderQuery(inbox));
    QSignalSpy delivered(watch.get(), &MessageWatch::rowsChanged);
    QSignalSpy failed(watch.get(), &MessageWatch::failed);
    watch->start();
    // The failure is reported through failed, and no rows are delivered.
    ASSERT_TRUE(failed.wait());
    EXPECT_EQ(delivered.size(), 0);

    db->exec("UPDATE messages SET to_json = '[]'");
    // Emitting changes directly triggers a rerun without another write to the store.
    Q_EMIT temp->changes();
    ASSERT_TRUE(delivered.wait());
    EXPECT_EQ(delivered.last().at(0).value<QList<MessageRow>>().size(), 1);

    // Closed: a change runs no query and delivers nothing.
    syncWait(temp->close());
    Q_EMIT temp->changes();
    settle(temp.store());
    // After close, the emitted change delivers no rows and reports no new failure.
    EXPECT_EQ(delivered.size(), 1);
    EXPECT_EQ(failed.size(), 1);
}
