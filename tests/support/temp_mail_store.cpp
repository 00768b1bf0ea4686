#include "temp_mail_store.h"

#include "event_loop.h"
#include "sync_wait.h"

#include <exception>

namespace pelnor::test {

TempMailStore::TempMailStore(bool openNow)
    : m_path(m_dir.filePath(QStringLiteral("mail.db"))),
      m_store(std::make_unique<SqliteMailStore>([this] { return now; }))
{
    if (openNow)
        open();
}

TempMailStore::~TempMailStore()
{
    if (!m_store->isOpen())
        return;
    try {
        syncWait(m_store->close());
    } catch (const SyncWaitTimeout &) {
        // Already a failure of the test; a destructor must not throw it on.
    }
}

void TempMailStore::open()
{
    syncWait(m_store->open(m_path));
}

void settle(MailStore &store)
{
    for (int level = 0; level < 3; ++level) {
        settle();
        // Jobs run in the order they were started: once this one is back, every earlier one is.
        try {
            syncWait(store.loadAccounts());
        } catch (const SyncWaitTimeout &) {
            throw;
        } catch (const std::exception &) {
            // A closed store refuses on the worker, which is just as good.
        }
    }
    settle();
}

std::unique_ptr<SQLite::Database> TempMailStore::connect() const
{
    auto db = std::make_unique<SQLite::Database>(m_path.toStdString(),
                                                 SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db->exec("PRAGMA foreign_keys = ON");
    db->exec("PRAGMA busy_timeout = 10000");
    return db;
}

} // namespace pelnor::test
