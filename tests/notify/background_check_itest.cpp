// The background check against the loopback Dovecot, announcing through the notification mock.

#include "accounts/secure_credential_store.h"
#include "notify/background_check.h"
#include "support/sync_wait.h"
#include "support/temp_mail_store.h"
#include "support/test_servers.h"
#include "support/trusted_test_authority.h"

#include "../settings/fake_settings_store.h"
#include "dbus_mock.h"

#include <gtest/gtest.h>

namespace pelnor {
namespace {

using test::syncWait;

// Runs three checks that share one database path. The first finds the pre-existing inbox and
// returns 0. After one message is delivered to the server, the next check returns 1 and produces
// exactly one Notify call. The check after that returns 0 and makes no further call, so each
// message is announced once across separate runs.
TEST(BackgroundCheckItest, ANewInboxMessageIsAnnouncedByTheNextCheckOnly)
{
    PELNOR_REQUIRE_TEST_SERVERS();
    const auto &servers = test::TestServers::instance();
    test::TrustedTestAuthority trust;
    // The capabilities "body actions" leave out body-markup, so the body reaches the daemon's log
    // unescaped and the final contains() can match the literal "<".
    test::NotificationDaemonMock daemon(QStringLiteral("body actions"));
    const test::TestAccount user = servers.newAccount();

    test::TempMailStore temp;
    // The account id is built from the freshly created server login, so the saved account row and
    // the stored password share a key that is unique to this account.
    Account account{.id = QStringLiteral("bg-") + user.user,
                    .email = user.address,
                    .displayName = QStringLiteral("Background")};
    account.imap = ServerConfig{servers.host(), servers.imapTlsPort(), Security::ssl};
    account.smtp = ServerConfig{servers.host(), servers.smtpTlsPort(), Security::ssl};
    account.login = user.user;
    syncWait(temp->saveAccount(account));
    SecureCredentialStore credentials;
    // The password is saved under account.id, the same id the saved account carries.
    syncWait(credentials.save(account.id, user.password));

    auto settings = syncWait(AppSettings::load(std::make_shared<test::FakeSettingsStore>()));
    // The English locale fixes the texts of the notification that the last assertion compares.
    settings->setLocale(QLocale(QLocale::English));
    BackgroundCheckParts parts = defaultBackgroundCheckParts();
    const QString path = temp.path();
    // Only the database path is replaced, pointing the check at the temporary store that holds the
    // account. The lambda captures a copy of the path string.
    parts.databasePath = [path]() -> QCoro::Task<QString> { co_return path; };

    // The first sync of the inbox announces what is there already: nothing.
    EXPECT_EQ(syncWait(backgroundCheck(settings.get(), parts)), 0);
    // The message is delivered after the first check, so it is the only thing the second check can
    // count as new.
    servers.addMessage(user.user, QStringLiteral("INBOX"),
                       "From: Lena Vogel <lena@example.de>\r\nTo: " + user.address.toUtf8()
                           + "\r\nSubject: Quarterly figures\r\n"
                             "Date: Wed, 16 Dec 2026 10:00:00 +0000\r\n"
                             "Message-ID: <bg-1@example.de>\r\n\r\nHello\r\n");
    EXPECT_EQ(syncWait(backgroundCheck(settings.get(), parts)), 1);
    // Notify reaches the daemon asynchronously, so the test waits for it in the log before running
    // the third check.
    ASSERT_TRUE(daemon.waitForCalls(QStringLiteral("Notify"), 1));
    EXPECT_EQ(syncWait(backgroundCheck(settings.get(), parts)), 0);
    const QStringList notified = daemon.calls(QStringLiteral("Notify"));
    ASSERT_EQ(notified.size(), 1);
    // The title is the sender's name. The body is the subject, a line feed, then the account
    // label: display name followed by the address in angle brackets.
    EXPECT_TRUE(notified.first().contains(
        QStringLiteral("\"Lena Vogel\" \"Quarterly figures\nBackground <")))
        << notified.first().toStdString();
}

} // namespace
} // namespace pelnor
