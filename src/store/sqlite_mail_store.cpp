// Opening and closing the store, and what every operation shares. The operations themselves
// stand by the tables they serve: sqlite_mail_store_accounts.cpp, _folders.cpp, _messages.cpp,
// _queue.cpp and _bodies_addresses.cpp (bodies, the address book and picture senders).

#include "store/sqlite_store_internal.h"
#include "store/store_schema.h"

#include <QDateTime>

namespace pelnor {

using namespace store_sql;

SqliteMailStore::SqliteMailStore(QObject *parent)
    : SqliteMailStore(Clock(), parent)
{
}

SqliteMailStore::SqliteMailStore(Clock clock, QObject *parent)
    : MailStore(parent), m_clock(std::move(clock)), m_worker(std::make_unique<StoreWorker>(this))
{
    if (!m_clock)
        m_clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

SqliteMailStore::~SqliteMailStore()
{
    // Ends the worker thread before the QObject part goes.
    m_worker.reset();
}

UnsyncedCommits::UnsyncedCommits(Database &db, bool active) : m_db(active ? &db : nullptr)
{
    if (m_db)
        m_db->exec("PRAGMA synchronous = NORMAL");
}

UnsyncedCommits::~UnsyncedCommits()
{
    if (!m_db)
        return;
    try {
        m_db->exec(kSyncedCommits);
    } catch (const SQLite::Exception &) {
        // Only a misused connection refuses the pragma; its next statement reports that.
    }
}

void SqliteMailStore::notifyChanged()
{
    QMetaObject::invokeMethod(
        this, [this]() { Q_EMIT changes(); }, Qt::QueuedConnection);
}

QCoro::Task<void> SqliteMailStore::open(QString path)
{
    auto job = m_worker->run<void>([path](StoreWorker::Connection &connection) {
        if (connection)
            throw StoreStateError("MailStore is already open");
        auto db = std::make_unique<StoreConnection>(utf8(path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        configureStoreDatabase(*db);
        prepareStoreDatabase(*db);
        db->checkpointAside();
        connection = std::move(db);
    });
    co_await job;
    m_open = true;
}

QCoro::Task<void> SqliteMailStore::close()
{
    m_open = false;
    auto job = m_worker->run<void>([](StoreWorker::Connection &connection) {
        if (connection) {
            try {
                // Builds that know no lag would not find the rows waiting for the index.
                SQLite::Transaction transaction(*connection);
                indexLaggingMessages(*connection);
                transaction.commit();
            } catch (const SQLite::Exception &) {
                // They are indexed when the store opens again.
            }
        }
        connection.reset();
    });
    co_await job;
}

} // namespace pelnor
