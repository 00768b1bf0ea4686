#pragma once
// A SqliteMailStore on a fresh database file in a temporary folder (WAL needs a real file),
// opened and with a settable clock.

#include "store/sqlite_mail_store.h"

#include <SQLiteCpp/Database.h>

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace pelnor::test {

class TempMailStore
{
public:
    // Opens the store unless open is false (for tests that prepare the file first).
    explicit TempMailStore(bool open = true);
    ~TempMailStore();

    TempMailStore(const TempMailStore &) = delete;
    TempMailStore &operator=(const TempMailStore &) = delete;

    SqliteMailStore &store() { return *m_store; }
    SqliteMailStore *operator->() { return m_store.get(); }
    QString path() const { return m_path; }

    void open();
    // A second connection to the same file, for looking at and changing rows directly.
    std::unique_ptr<SQLite::Database> connect() const;

    // The store's clock, in milliseconds since the epoch.
    qint64 now = 1700000000000;

private:
    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<SqliteMailStore> m_store;
};

// settle() for work that goes through a store: besides the posted events, every job already
// started on its worker thread has finished and its reply is delivered, including jobs that
// those replies start in turn (a few levels deep). Works on a closed store too.
void settle(MailStore &store);

} // namespace pelnor::test
