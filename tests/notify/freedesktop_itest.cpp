// New-mail notifications through a freedesktop notification daemon (python3-dbusmock's) on a
// private session bus.

#include "l10n/l10n.h"
#include "notify/freedesktop_backend.h"
#include "notify/local_notifier.h"
#include "support/sync_wait.h"

#include "dbus_mock.h"

#include <QDBusMessage>

#include <gtest/gtest.h>

namespace pelnor {
namespace {

using test::NotificationDaemonMock;
using test::syncWait;

// The display name is empty, so the account label in the bodies falls back to the bare email
// address.
Account account(const QString &id, const QString &email)
{
    return Account{.id = id, .email = email, .displayName = QString()};
}

// Every row has the same sender, so each new-mail title is "Lena Vogel"; the other row fields keep
// their defaults.
MessageRow row(qint64 id, const QString &subject)
{
    MessageRow r;
    r.id = id;
    r.from = Address{QStringLiteral("Lena Vogel"), QStringLiteral("lena@example.de")};
    r.subject = subject;
    return r;
}

std::unique_ptr<LocalNotifier> freedesktopNotifier()
{
    // Creating the notifier fails with an exception when no daemon is on the bus, as the last test
    // shows.
    return syncWait(LocalNotifier::create(std::make_unique<FreedesktopBackend>()));
}

class Freedesktop : public ::testing::Test
{
protected:
    void SetUp() override { L10n::use(QLocale(QLocale::English)); }
};

// The arguments run: app name, replaces id, empty icon, summary, body, the "default" action, empty
// hints and timeout -1. Anna's second notification replaces id 1, the id the daemon gave her
// first, so each account keeps one notification. Boris's and the info notification start fresh
// with 0, and the info one carries no action.
TEST_F(Freedesktop, NotifyCarriesTheTextsTheDefaultActionAndOneSlotPerAccount)
{
    NotificationDaemonMock daemon(QStringLiteral("body actions"));
    auto notifier = freedesktopNotifier();
    const Account anna = account(QStringLiteral("anna"), QStringLiteral("anna@example.org"));
    syncWait(notifier->showNewMail(anna, {row(1, QStringLiteral("Lunch?"))}));
    syncWait(notifier->showNewMail(anna, {row(2, QStringLiteral("Again"))}));
    syncWait(notifier->showNewMail(account(QStringLiteral("boris"), QStringLiteral("b@example.ru")),
                                   {row(3, QStringLiteral("Hi"))}));
    syncWait(notifier->showInfo(QStringLiteral("Tray"), QStringLiteral("Hint")));
    ASSERT_TRUE(daemon.waitForCalls(QStringLiteral("Notify"), 4));
    const QString expected = QStringLiteral(
        "Notify \"PelnorMail\" 0 \"\" \"Lena Vogel\" \"Lunch?\nanna@example.org\" [\"default\", \"\"] {} -1|"
        "Notify \"PelnorMail\" 1 \"\" \"Lena Vogel\" \"Again\nanna@example.org\" [\"default\", \"\"] {} -1|"
        "Notify \"PelnorMail\" 0 \"\" \"Lena Vogel\" \"Hi\nb@example.ru\" [\"default\", \"\"] {} -1|"
        "Notify \"PelnorMail\" 0 \"\" \"Tray\" \"Hint\" [] {} -1");
    // The calls are joined with '|' so that a mismatch prints the whole sequence at once.
    EXPECT_EQ(daemon.calls(QStringLiteral("Notify")).join(QLatin1Char('|')).toStdString(),
              expected.toStdString());
}

// The default mock lists body-markup, so <, ", > and & arrive as entities. With only "body"
// listed, the subject passes through raw.
TEST_F(Freedesktop, MarkupIsEscapedOnlyWhereTheDaemonReadsIt)
{
    const QString subject = QStringLiteral(R"(<img src="http://example.net/x.png"> & co)");
    const Account anna = account(QStringLiteral("anna"), QStringLiteral("a@example.org"));
    {
        NotificationDaemonMock daemon; // lists body-markup
        auto notifier = freedesktopNotifier();
        syncWait(notifier->showNewMail(anna, {row(1, subject)}));
        ASSERT_TRUE(daemon.waitForCalls(QStringLiteral("Notify"), 1));
        EXPECT_TRUE(daemon.calls(QStringLiteral("Notify")).first().contains(
            QStringLiteral("&lt;img src=&quot;http://example.net/x.png&quot;&gt; &amp; co")));
    }
    {
        NotificationDaemonMock daemon(QStringLiteral("body"));
        auto notifier = freedesktopNotifier();
        syncWait(notifier->showNewMail(anna, {row(1, subject)}));
        ASSERT_TRUE(daemon.waitForCalls(QStringLiteral("Notify"), 1));
        // The leading quote shows that the raw subject begins the body string.
        EXPECT_TRUE(daemon.calls(QStringLiteral("Notify")).first().contains(
            QStringLiteral(R"("<img src="http://example.net/x.png"> & co)")))
            << daemon.calls(QStringLiteral("Notify")).first().toStdString();
    }
}

// A tap is produced only for an ActionInvoked signal sent by the daemon, carrying an id it
// returned and the "default" action.
TEST_F(Freedesktop, OnlyTheDaemonsClickOnOurNotificationBecomesATap)
{
    NotificationDaemonMock daemon(QStringLiteral("body actions"));
    auto notifier = freedesktopNotifier();
    QList<NotificationTap> taps;
    QObject::connect(notifier.get(), &Notifier::tapped,
                     [&](const NotificationTap &tap) { taps.append(tap); });
    syncWait(notifier->showNewMail(account(QStringLiteral("anna"), QStringLiteral("a@example.org")),
                                   {row(7, QStringLiteral("One"))}));
    ASSERT_TRUE(daemon.waitForCalls(QStringLiteral("Notify"), 1));

    // Ignored: an id never shown, another action, and the right signal from someone else.
    daemon.emitActionInvoked(99, QStringLiteral("default"));
    // Id 1 was shown, but the "reply" action is not turned into a tap.
    daemon.emitActionInvoked(1, QStringLiteral("reply"));
    // A separately named connection has its own unique name on the bus, so its signal comes from a
    // different sender than the daemon's.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                          QStringLiteral("spoofer"));
    QDBusMessage spoof = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    // The argument types, a uint then a string, match the "us" signature the daemon itself uses.
    spoof << 1u << QStringLiteral("default");
    ASSERT_TRUE(other.send(spoof));
    // A round trip on that connection: the bus has routed the spoof before this returns.
    other.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"));

    daemon.emitActionInvoked(1, QStringLiteral("default"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !taps.isEmpty(); }, 30000));
    // Processing pending events once more lets any late extra tap arrive before the list is
    // compared.
    QTest::qWait(0);
    // Exactly one tap results, carrying anna's account id and the message id of row 7.
    EXPECT_EQ(taps, QList<NotificationTap>{NotificationTap(QStringLiteral("anna"), 7)});
    // Dropping the named connection keeps it from leaking into later tests in the same process.
    QDBusConnection::disconnectFromBus(QStringLiteral("spoofer"));
}

TEST_F(Freedesktop, CreateFailsWithoutADaemon)
{
    // No mock is started here, so no notification service is registered on the bus.
    EXPECT_ANY_THROW(freedesktopNotifier());
}

} // namespace
} // namespace pelnor
