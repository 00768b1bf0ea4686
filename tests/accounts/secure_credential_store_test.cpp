#include "accounts/secure_credential_store.h"

#include "support/sync_wait.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelnor;
using namespace pelnor::test;

// With no protected store to talk to, every call fails, and nothing is written in the clear: the
// library's plain-text fallback stays off. The session bus of this process points nowhere, so
// the test can never reach a real keyring.
TEST(SecureCredentialStore, WithoutASecretServiceEveryCallFails)
{
    QTemporaryDir config;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelnor-test-bus");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    const QString password = QStringLiteral("clear-text-probe-7391");

    for (const char *desktop : {"GNOME", "KDE"}) {
        qputenv("XDG_CURRENT_DESKTOP", desktop);
        SecureCredentialStore store;
        const auto fails = [](QCoro::Task<void> task) {
            try {
                syncWait(std::move(task));
            } catch (const CredentialStoreError &) {
                return true;
            }
            return false;
        };
        EXPECT_TRUE(fails(store.save(QStringLiteral("acc-1"), password))) << desktop;
        EXPECT_TRUE(fails(store.remove(QStringLiteral("acc-1")))) << desktop;
        bool readFailed = false;
        try {
            syncWait(store.read(QStringLiteral("acc-1")));
        } catch (const CredentialStoreError &) {
            readFailed = true;
        }
        EXPECT_TRUE(readFailed) << desktop;
    }

    QDirIterator files(config.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(password.toUtf8())) << file.fileName().toStdString();
    }
}
