#pragma once
// The assembled program as the runner starts it (AppStart over a host window, the real services:
// Secret Service credentials, IMAP and SMTP to the loopback Dovecot and aiosmtpd through relays
// that a journey can close), in a profile folder of its own that a second start reuses, and what
// a user does to it: clicks and keys on controls found by their keys.
//
// Only the outside edges differ from the program's own: no tray, no system notifications, start
// with the system in memory, English chosen in the settings, the end of the event loop recorded.

#include "journeys/port_relay.h"

#include "app/app_start.h"
#include "store/message_row.h"
#include "support/by_key.h"
#include "support/test_servers.h"
#include "support/trusted_test_authority.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

class QLineEdit;

namespace pelnor {

class ComposeScreen;
class MailShell;
class MessageList;
class PageStack;

namespace test {

class JourneyTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program over the profile and shows its window (1200 × 800).
    void launch();
    // Closes the window as a user does; the exit path runs and ends the loop with 0.
    void quitProgram();

    // From the first-run screen (or the header's Add mailbox) through "Other email" and the
    // manual settings to the connected mailbox and its inbox list.
    void addAccountByHand();
    // The manual step's fields, typed as a user would; the password is on the step before.
    void fillServerSettings();

    // The control with the key in the program's window; fails the test when there is none.
    template<typename T = QWidget>
    T *find(const QString &key) const;
    bool shown(const QString &key) const;
    void click(const QString &key);
    void click(QWidget *widget);
    // Replaces what the field holds by the text, typed key by key.
    void type(const QString &key, const QString &text);
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Clicks the action with the key in the popup menu with that key.
    void choose(const QString &menuKey, const QString &actionKey);

    AppServices &services() const { return *start->services(); }
    PageStack &pages() const;
    MailShell *shell() const;
    MessageList *list() const;
    // The compose screen on top of the root stack, or null.
    ComposeScreen *composer() const;
    QString accountId() const;
    std::optional<qint64> folderId(const QString &path) const;
    // The row the list shows with that subject.
    std::optional<MessageRow> row(const QString &subject) const;
    void clickRow(qint64 id);
    void clickFolder(qint64 folderId);
    // What the status strip says.
    QString statusText() const;
    // Nothing is left in the account's queue.
    bool queueDrained() const;
    // The texts the outbox bar shows for its items, in order, empty while it is hidden.
    QStringList outboxStates() const;

    // A message in the account's mailbox on the server; its uid.
    quint32 seed(const QString &mailbox, const QString &subject, const QString &body = QStringLiteral("Hello."),
                 const QStringList &flags = {});
    QString address() const { return login.user + QStringLiteral("@loopback.test"); }

    const TestServers *servers = nullptr;
    TestAccount login;
    std::unique_ptr<TrustedTestAuthority> trust;
    std::unique_ptr<PortRelay> imap;
    std::unique_ptr<PortRelay> smtp;
    std::unique_ptr<QTemporaryDir> profile;
    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<AppStart> start;
    QList<int> endCodes;
    QStringList startErrors;
    // What the program learns when it asks whether the machine has a network.
    bool networkUp = true;

private:
    void shoot();
    void stop();
};

template<typename T>
T *JourneyTest::find(const QString &key) const
{
    return byKey<T>(window.get(), key);
}

} // namespace test
} // namespace pelnor
