#pragma once
// The store's SQLite connection, owned by its worker thread: the database, the statements its
// busiest operations prepare once and keep, and the copying of the write-ahead journal back into
// the file on a thread of its own, so that a commit never waits for it.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace pelnor {

// Checkpoints a database's write-ahead journal on its own thread and connection when asked.
// PASSIVE checkpoints wait for nobody: the writer goes on committing meanwhile.
class WalCheckpointer
{
public:
    // Throws SQLite::Exception when the file cannot be opened a second time.
    explicit WalCheckpointer(const std::string &path);
    // Finishes a checkpoint under way, then ends the thread and closes its connection.
    ~WalCheckpointer();

    WalCheckpointer(const WalCheckpointer &) = delete;
    WalCheckpointer &operator=(const WalCheckpointer &) = delete;

    void request();

private:
    void loop();

    SQLite::Database m_db;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_requested = false;
    bool m_stopping = false;
    std::thread m_thread;
};

class StoreConnection : public SQLite::Database
{
public:
    StoreConnection(const std::string &path, int flags);
    ~StoreConnection();

    // Hands the journal's checkpoints to a thread of their own; without one (the file cannot be
    // opened twice, or has no write-ahead journal) the commits checkpoint as SQLite's default
    // does. Call once the journal mode is set.
    void checkpointAside();

    // A statement prepared on its first use and kept for the connection's life. It is reset and
    // its parameters cleared when the handle goes, so no read stays open. One handle per SQL text
    // at a time.
    class Cached
    {
    public:
        explicit Cached(SQLite::Statement &statement) : m_statement(statement) {}
        ~Cached();
        Cached(const Cached &) = delete;
        Cached &operator=(const Cached &) = delete;
        SQLite::Statement &operator*() const { return m_statement; }
        SQLite::Statement *operator->() const { return &m_statement; }

    private:
        SQLite::Statement &m_statement;
    };
    Cached cached(const std::string &sql) { return Cached(prepared(sql)); }
    // The kept statement itself, for a Cached made later (one in an optional).
    SQLite::Statement &prepared(const std::string &sql);

private:
    static int onCommit(void *self, struct sqlite3 *db, const char *name, int frames);

    std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> m_statements;
    // Destroyed before the statements and the connection: its thread ends first.
    std::unique_ptr<WalCheckpointer> m_checkpointer;
};

// The store connection behind a store job's database (every job's database is one).
StoreConnection &storeConnection(SQLite::Database &db);

} // namespace pelnor
