// The composition root as the program's start builds it, over the loopback Dovecot, announcing
// through a notification daemon (python3-dbusmock's) on the test's private session bus.

#include "accounts/account_service.h"
#include "app/app_services.h"
#include "l10n/l10n.h"
#include "notify/local_notifier.h"
#include "settings/app_settings.h"
#include "settings/ini_settings_store.h"
#include "store/sqlite_mail_store.h"
#include "support/sync_wait.h"
#include "support/temp_mail_store.h"
#include "support/test_servers.h"
#include "support/trusted_test_authority.h"
#include "sync/mailbox_service.h"

#include "dbus_mock.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelnor {
namespace {

using test::syncWait;

// Why the daemon cannot be mocked here, or empty. The mock takes the notification service's
// name, so it runs only on the bus that tests/servers/with-keyring made for this process.
QString noDaemonMock()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        return QStringLiteral("needs dbus-daemon");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import dbusmock")});
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit
        || python.exitCode() != 0)
        return QStringLiteral("needs python3-dbusmock");
    const QString privateBus = qEnvironmentVariable("PELNOR_PRIVATE_SESSION_BUS");
    if (privateBus.isEmpty() || privateBus != qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"))
        return QStringLiteral("needs a private session bus (run through tests/servers/with-keyring)");
    return QString();
}

// The services go in the order the program ends them: live sessions, then the store.
struct ServicesEnd {
    AppServices &services;
    ~ServicesEnd()
    {
        syncWait(services.mailbox().stopLive());
        syncWait(services.store().close());
    }
};

TEST(AppNotificationItest, NewInboxMailOfAFreshAccountIsAnnouncedOnce)
{
    PELNOR_REQUIRE_TEST_SERVERS();
    const QString missing = noDaemonMock();
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    L10n::use(QLocale(QLocale::English));
    const test::TestServers &servers = test::TestServers::instance();
    test::TrustedTestAuthority trust;
    test::NotificationDaemonMock daemon(QStringLiteral("body actions"));
    const test::TestAccount user = servers.newAccount();

    // As the start does: settings from their file, an opened store, the system's notifier, the
    // refresh scheduler; credentials, backends and sender the program's own.
    QTemporaryDir dir;
    AppInputs inputs;
    auto settingsStore = std::make_shared<IniSettingsStore>(dir.filePath(QStringLiteral("settings.ini")));
    inputs.settings = syncWait(AppSettings::load(settingsStore));
    inputs.store = std::make_unique<SqliteMailStore>();
    syncWait(inputs.store->open(dir.filePath(QStringLiteral("mail.db"))));
    std::unique_ptr<LocalNotifier> notifier = syncWait(LocalNotifier::create());
    inputs.launchTap = notifier->launchTap();
    inputs.notifier = std::move(notifier);
    inputs.schedulerFactory = refreshScheduler();
    AppServices services(std::move(inputs));
    const ServicesEnd end{services};
    syncWait(services.whenAccountsLoaded());

    // The servers' own addresses (user@localhost) are not ones a user could add.
    const QString email = user.user + QStringLiteral("@loopback.test");
    NewAccount request;
    request.displayName = QStringLiteral("Inbox watcher");
    request.email = email;
    request.imap = ServerConfig{servers.host(), servers.imapTlsPort(), Security::ssl};
    request.smtp = ServerConfig{servers.host(), servers.smtpTlsPort(), Security::ssl};
    request.login = user.user;
    request.password = user.password;
    syncWait(services.accounts().add(request));

    // The inbox's first sync announces what is there already: nothing.
    syncWait(services.mailbox().refresh());
    ASSERT_TRUE(services.mailbox().errors().isEmpty());
    servers.addMessage(user.user, QStringLiteral("INBOX"),
                       "From: Lena Vogel <lena@example.de>\r\nTo: " + user.address.toUtf8()
                           + "\r\nSubject: Quarterly figures\r\n"
                             "Date: Wed, 16 Dec 2026 10:00:00 +0000\r\n"
                             "Message-ID: <app-notify-1@example.de>\r\n\r\nHello\r\n");
    syncWait(services.mailbox().refresh());
    ASSERT_TRUE(daemon.waitForCalls(QStringLiteral("Notify"), 1));

    // A later refresh finds the message known. Whatever it set off has reached the daemon once
    // the store is idle and a call behind it on the same connection is answered.
    syncWait(services.mailbox().refresh());
    test::settle(services.store());
    const QDBusMessage roundTrip = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetCapabilities")));
    ASSERT_EQ(roundTrip.type(), QDBusMessage::ReplyMessage) << roundTrip.errorMessage().toStdString();

    const QString expected = QStringLiteral("Notify \"PelnorMail\" 0 \"\" \"Lena Vogel\" "
                                            "\"Quarterly figures\nInbox watcher <%1>\" "
                                            "[\"default\", \"\"] {} -1")
                                 .arg(email);
    EXPECT_EQ(daemon.calls(QStringLiteral("Notify")).join(QLatin1Char('|')).toStdString(),
              expected.toStdString());
    EXPECT_TRUE(services.mailbox().errors().isEmpty());
}

} // namespace
} // namespace pelnor
