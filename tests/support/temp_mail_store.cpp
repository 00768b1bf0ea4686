#include "temp_mail_store.h"

#include "sync_wait.h"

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
    if (m_store->isOpen())
        syncWait(m_store->close());
}

void TempMailStore::open()
{
    syncWait(m_store->open(m_path));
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
