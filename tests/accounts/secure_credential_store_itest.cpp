// Runs against a real Secret Service: the test program is started by tests/servers/with-keyring.
#include "accounts/secure_credential_store.h"

#include "support/sync_wait.h"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

using namespace pelnor;
using namespace pelnor::test;

namespace {

// Passwords are compared, never printed, so a failure cannot show one.
bool holds(const std::optional<QString> &read, const QString &password)
{
    return read && *read == password;
}

// Reads the entry directly through QtKeychain under the store's default service, bypassing
// SecureCredentialStore, so the test sees the raw key and value layout. Any keychain error yields
// an empty string.
QCoro::Task<QString> readRawEntry(QString key)
{
    QKeychain::ReadPasswordJob job(QString::fromLatin1(SecureCredentialStore::kDefaultService));
    // The job lives on the coroutine frame, so auto-delete must be off; otherwise the library
    // would try to delete it after it finishes.
    job.setAutoDelete(false);
    job.setKey(key);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    co_return job.error() == QKeychain::NoError ? job.textData() : QString();
}

bool anyFileUnderHomeHolds(const QString &password)
{
    // Scans every file under home, hidden ones included, for the password's UTF-8 bytes. Files
    // that cannot be opened are skipped rather than failing the scan.
    QDirIterator files(QDir::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(password.toUtf8()))
            return true;
    }
    return false;
}

} // namespace

TEST(SecureCredentialStore, SaveReadOverwriteDelete)
{
    SecureCredentialStore store;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Random values make the cleartext scan meaningful, because a match can only come from this
    // run.
    const QString first = QStringLiteral("first-") + QUuid::createUuid().toString();
    const QString second = QStringLiteral("second-") + QUuid::createUuid().toString();

    // A fresh id has no entry, so read gives an empty optional rather than throwing.
    EXPECT_FALSE(syncWait(store.read(id)).has_value());

    syncWait(store.save(id, first));
    EXPECT_TRUE(holds(syncWait(store.read(id)), first));
    // The entry is keyed by the account id and holds the password alone.
    EXPECT_TRUE(syncWait(readRawEntry(QStringLiteral("account-password:") + id)) == first);

    syncWait(store.save(id, second));
    EXPECT_TRUE(holds(syncWait(store.read(id)), second));

    // The scan runs after the overwrite, so it looks for the value that should now be current.
    EXPECT_FALSE(anyFileUnderHomeHolds(second)) << "a password was stored in the clear";

    syncWait(store.remove(id));
    EXPECT_FALSE(syncWait(store.read(id)).has_value());
}

TEST(SecureCredentialStore, AccountsAreKeptApart)
{
    SecureCredentialStore store;
    const QString a = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString b = QUuid::createUuid().toString(QUuid::WithoutBraces);
    syncWait(store.save(a, QStringLiteral("pw-a")));
    syncWait(store.save(b, QStringLiteral("pw-b")));
    // Removing one account must leave the other account's entry readable. b is removed at the end
    // so no entry stays in the keyring.
    syncWait(store.remove(a));
    EXPECT_FALSE(syncWait(store.read(a)).has_value());
    EXPECT_TRUE(holds(syncWait(store.read(b)), QStringLiteral("pw-b")));
    syncWait(store.remove(b));
}
