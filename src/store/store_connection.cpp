#include "store/store_connection.h"

#include <sqlite3.h>

namespace pelnor {

namespace {

// SQLite's own default: a checkpoint once the journal holds this many pages.
constexpr int kCheckpointFrames = 1000;
// Should the thread fall behind, the writer checkpoints itself from here on, so the journal
// stays bounded (64 MB at 4 KB pages).
constexpr int kInlineCheckpointFrames = 16000;

} // namespace

WalCheckpointer::WalCheckpointer(const std::string &path) : m_db(path, SQLite::OPEN_READWRITE)
{
    // A connection learns that the file has a write-ahead journal when it first reads it; until
    // then it has nothing to checkpoint.
    if (m_db.execAndGet("PRAGMA journal_mode").getString() != "wal")
        throw SQLite::Exception("the file has no write-ahead journal", SQLITE_MISUSE);
    m_thread = std::thread([this] { loop(); });
}

WalCheckpointer::~WalCheckpointer()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void WalCheckpointer::request()
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_requested)
            return;
        m_requested = true;
    }
    m_wake.notify_one();
}

void WalCheckpointer::loop()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_requested || m_stopping; });
        if (m_stopping)
            return;
        m_requested = false;
        lock.unlock();
        // A busy or failed checkpoint is tried again at a later commit; the journal keeps every
        // page meanwhile, so nothing is lost.
        sqlite3_wal_checkpoint_v2(m_db.getHandle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                  nullptr);
        lock.lock();
    }
}

StoreConnection::StoreConnection(const std::string &path, int flags) : SQLite::Database(path, flags)
{
}

StoreConnection::~StoreConnection() = default;

void StoreConnection::checkpointAside()
{
    if (m_checkpointer)
        return;
    const std::string mode = execAndGet("PRAGMA journal_mode").getString();
    const char *file = sqlite3_db_filename(getHandle(), "main");
    if (mode != "wal" || !file || !*file)
        return;
    try {
        m_checkpointer = std::make_unique<WalCheckpointer>(file);
    } catch (const SQLite::Exception &) {
        // The commits keep checkpointing themselves.
        return;
    }
    sqlite3_wal_hook(getHandle(), &StoreConnection::onCommit, this);
}

int StoreConnection::onCommit(void *self, sqlite3 *db, const char *name, int frames)
{
    auto *connection = static_cast<StoreConnection *>(self);
    if (frames >= kInlineCheckpointFrames || (frames >= kCheckpointFrames && !connection->m_checkpointer))
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    else if (frames >= kCheckpointFrames)
        connection->m_checkpointer->request();
    return SQLITE_OK;
}

StoreConnection::Cached::~Cached()
{
    m_statement.tryReset();
    try {
        m_statement.clearBindings();
    } catch (const SQLite::Exception &) {
        // Only a finalised statement refuses; its next use reports that.
    }
}

SQLite::Statement &StoreConnection::prepared(const std::string &sql)
{
    auto found = m_statements.find(sql);
    if (found == m_statements.end())
        found = m_statements.emplace(sql, std::make_unique<SQLite::Statement>(*this, sql)).first;
    return *found->second;
}

StoreConnection &storeConnection(SQLite::Database &db)
{
    return static_cast<StoreConnection &>(db);
}

} // namespace pelnor
