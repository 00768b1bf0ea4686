/*
 * Runs the assembled program in a temporary profile against the test servers and drives it through
 * its widgets. SetUp creates a fresh server account with its extra mailboxes, relays in front of
 * the IMAP and SMTP TLS ports, and an empty profile folder. launch builds AppStart over a host
 * window, with JourneyWorld supplying settings, database path, notifier, tray and loop end. The
 * click, type, press and choose helpers find controls by object name and act on them with QTest.
 * TearDown takes a screenshot and stops whatever a test left running. JourneyWorld holds
 * references to the fixture's endCodes, startErrors and networkUp, so stop resets the AppStart
 * before those are reused.
 */
#include "journeys/journey_fixture.h"

#include "app/app_entry.h"
#include "app/app_services.h"
#include "app/mail_app.h"
#include "notify/local_notifier.h"
#include "settings/app_settings.h"
#include "settings/ini_settings_store.h"
#include "store/sqlite_mail_store.h"
#include "support/event_loop.h"
#include "support/fake_autostart.h"
#include "support/sync_wait.h"
#include "sync/mailbox_service.h"
#include "ui/common/page_stack.h"
#include "ui/common/transient_bar.h"
#include "ui/compose/compose_screen.h"
#include "ui/compose/outbox_bar.h"
#include "ui/folders/folder_panel.h"
#include "ui/list/message_list.h"
#include "ui/list/message_list_model.h"
#include "ui/list/message_list_view.h"
#include "ui/shell/mail_home.h"
#include "ui/shell/mail_shell.h"
#include "ui/shell/status_bar.h"
#include "ui/theme/app_fonts.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

namespace pelnor::test {

using namespace std::chrono_literals;

namespace {

// The program's own world but for the edges a test cannot hand to the desktop.
class JourneyWorld final : public StartupWorld
{
public:
    // The references point into the fixture, which outlives every AppStart it creates.
    JourneyWorld(QString profile, QList<int> &endCodes, QStringList &errors, const bool &networkUp)
        : m_profile(std::move(profile)), m_endCodes(endCodes), m_errors(errors), m_networkUp(networkUp)
    {
    }

    AppWorld serviceWorld() override
    {
        AppWorld world;
        // The pointer is to the fixture's own flag, so when a test sets networkUp to false, the
        // program's next network check sees the change without a relaunch.
        const bool *up = &m_networkUp;
        world.networkCheck = [up] { return *up; };
        return world;
    }

    QCoro::Task<std::unique_ptr<AppSettings>> loadSettings() override
    {
        // Settings live in the profile folder, so a second launch in the same test reads back what
        // the first one saved.
        auto store = std::make_shared<IniSettingsStore>(QDir(m_profile).filePath(QStringLiteral("settings.ini")));
        std::unique_ptr<AppSettings> settings = co_await AppSettings::load(store);
        // The user's choice, whatever the machine's language is.
        if (!settings->locale())
            settings->setLocale(QLocale(QLocale::English));
        co_return settings;
    }
    QCoro::Task<QString> databasePath() override
    {
        // The database also lives in the profile folder, which is why a relaunch shows the mail
        // stored by the earlier run.
        co_return QDir(m_profile).filePath(QStringLiteral("mail.db"));
    }
    QCoro::Task<std::unique_ptr<LocalNotifier>> createNotifier() override
    {
        // No notification daemon on the test's bus: the program goes on with the silent one.
        throw std::runtime_error("no notifications here");
        // The co_return keeps this function a coroutine, so the thrown error travels in the
        // returned task to whoever awaits it, not out of the call itself.
        co_return std::unique_ptr<LocalNotifier>();
    }
    std::unique_ptr<AutostartController> autostart() override { return std::make_unique<FakeAutostart>(); }
    // A null tray means the program runs without one.
    std::unique_ptr<AppTray> tray(AppSettings &, DesktopWindow &, TrayCallbacks) override { return nullptr; }
    QCoro::Task<void> showStartError(QString text, QString) override
    {
        // Collected texts are joined with " | " into launch's failure message when the start does
        // not succeed.
        m_errors.append(text);
        co_return;
    }
    // The exit code is recorded, not acted on; quitProgram expects exactly one code, 0.
    void endLoop(int code) override { m_endCodes.append(code); }

private:
    QString m_profile;
    QList<int> &m_endCodes;
    QStringList &m_errors;
    const bool &m_networkUp;
};

} // namespace

void JourneyTest::SetUp()
{
    PELNOR_REQUIRE_TEST_SERVERS();
    servers = &TestServers::instance();
    trust = std::make_unique<TrustedTestAuthority>();
    // With animations off, page pushes and pops run without animation during the journey.
    PageStack::setAnimationsEnabled(false);
    nameApplication();
    registerAppFonts();
    login = servers->newAccount();
    // These mailboxes exist on the server before the program first connects. The tests later read
    // Drafts, Sent and Trash and move mail into Archive.
    for (const char *mailbox : {"Drafts", "Sent", "Trash", "Archive"})
        servers->createMailbox(login.user, QString::fromLatin1(mailbox));
    // The program is pointed at these relays rather than at the servers, so a journey can close or
    // hold a relay to take a server away.
    imap = std::make_unique<PortRelay>(servers->imapTlsPort());
    smtp = std::make_unique<PortRelay>(servers->smtpTlsPort());
    // A relay reporting port 0 fails the setup before any test runs against it.
    ASSERT_NE(imap->port(), 0);
    ASSERT_NE(smtp->port(), 0);
    // Each test gets its own empty profile, removed when the fixture is destroyed.
    profile = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(profile->isValid());
}

void JourneyTest::TearDown()
{
    // The screenshot is taken only when a program was started, and before stop destroys the
    // window.
    if (start)
        shoot();
    stop();
}

void JourneyTest::launch()
{
    window = std::make_unique<QMainWindow>();
    window->resize(1200, 800);
    // JourneyWorld receives the profile path and references to the fixture's end codes, start
    // errors and network flag.
    start = std::make_unique<AppStart>(window.get(),
                                       std::make_unique<JourneyWorld>(profile->path(), endCodes, startErrors, networkUp));
    // If start fails, the errors JourneyWorld collected are printed with the failure.
    ASSERT_TRUE(syncWait(start->start())) << startErrors.join(QStringLiteral(" | ")).toStdString();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The program is ready only once a MailHome child exists and reports isReady.
    ASSERT_TRUE(waitUntil([&] {
        auto *home = window->findChild<MailHome *>();
        return home && home->isReady();
    }));
}

void JourneyTest::quitProgram()
{
    ASSERT_TRUE(start);
    // Closing the window is the user's way out. The exit path must finish within 30 s, and only
    // then does stop skip its own quit.
    window->close();
    ASSERT_TRUE(waitUntil([&] { return start->exitPath().isDone(); }, 30s));
    EXPECT_EQ(endCodes, QList<int>{0});
    stop();
}

void JourneyTest::stop()
{
    // Quit is called only when the exit path has not already finished. A failing quit is swallowed
    // so that the window and the program are still torn down.
    if (start && !start->exitPath().isDone()) {
        // What a journey left running ends the way the program ends.
        try {
            syncWait(start->quit(), 30000);
        } catch (...) {
        }
    }
    if (window)
        TransientBar::hideIn(window.get());
    // start is reset before window because AppStart was constructed with the window's pointer.
    start.reset();
    window.reset();
    // Clearing the codes lets a second launch and quit in the same test be checked against {0}
    // again.
    endCodes.clear();
    settle();
}

void JourneyTest::shoot()
{
    if (!window)
        return;
    // Layouts that a last change asked for are applied before the picture is taken.
    settle();
    // The folder comes from a build-time macro. Each test writes a PNG named after itself, so a
    // rerun replaces its earlier picture.
    const QString dir = QStringLiteral(PELNOR_JOURNEY_SCREENS);
    QDir().mkpath(dir);
    const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    window->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// --- the user's hands ----------------------------------------------------------------------

bool JourneyTest::shown(const QString &key) const
{
    if (!window)
        return false;
    // Several widgets may share one object name; the key counts as shown if any of them is
    // visible.
    for (QWidget *widget : window->findChildren<QWidget *>(key)) {
        if (widget->isVisible())
            return true;
    }
    return false;
}

void JourneyTest::click(const QString &key)
{
    click(find(key));
}

void JourneyTest::click(QWidget *widget)
{
    // QTest would deliver the click to a hidden or disabled widget anyway, so these assertions
    // make such a click a test failure. Being fatal assertions in a helper, they only return from
    // the helper, and the calling test goes on.
    ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString() << " is not shown";
    ASSERT_TRUE(widget->isEnabled()) << widget->objectName().toStdString() << " is disabled";
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

void JourneyTest::type(const QString &key, const QString &text)
{
    auto *edit = find<QLineEdit>(key);
    ASSERT_TRUE(edit->isVisible()) << key.toStdString() << " is not shown";
    click(edit);
    // Ctrl+A and Backspace empty the field first, so typing an empty string clears it, as the
    // search journey does.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

void JourneyTest::press(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    // Keys go where the program's focus is; with no focused widget they go to the main window.
    QWidget *target = QApplication::focusWidget();
    QTest::keyClick(target ? target : window.get(), key, modifiers);
}

void JourneyTest::choose(const QString &menuKey, const QString &actionKey)
{
    QMenu *menu = nullptr;
    // The popup opens asynchronously after the menu button's click, so its visibility is awaited
    // before its actions are looked up.
    ASSERT_TRUE(waitUntil([&] {
        menu = window->findChild<QMenu *>(menuKey);
        return menu && menu->isVisible();
    }));
    QAction *action = menu->findChild<QAction *>(actionKey);
    ASSERT_TRUE(action) << actionKey.toStdString();
    // The click lands at the centre of the action's own geometry inside the popup, as a user's
    // pointer would.
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
    // The offscreen platform leaves no window active once the popup is gone; a desktop gives
    // the activation back to the main window.
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));
}

// --- what the window shows -----------------------------------------------------------------

PageStack &JourneyTest::pages() const
{
    // Only valid after launch: start is dereferenced without a check.
    return start->mailApp()->pages();
}

MailShell *JourneyTest::shell() const
{
    // Null before launch, after stop, or while the window shows no MailHome.
    auto *home = window ? window->findChild<MailHome *>() : nullptr;
    return home ? home->shell() : nullptr;
}

MessageList *JourneyTest::list() const
{
    MailShell *mail = shell();
    return mail ? mail->messageList() : nullptr;
}

ComposeScreen *JourneyTest::composer() const
{
    // qobject_cast yields null whenever the top page is anything other than a compose screen.
    return qobject_cast<ComposeScreen *>(pages().top());
}

QString JourneyTest::accountId() const
{
    const QList<Account> accounts = services().mailbox().accountList();
    // The first account in the mailbox service's list, or an empty id when there is none.
    return accounts.isEmpty() ? QString() : accounts.first().id;
}

std::optional<qint64> JourneyTest::folderId(const QString &path) const
{
    // The first folder of the first account whose path matches exactly. It is empty when the
    // folders are not yet known.
    for (const LocalFolder &folder : services().mailbox().foldersOf(accountId())) {
        if (folder.path == path)
            return folder.id;
    }
    return std::nullopt;
}

std::optional<MessageRow> JourneyTest::row(const QString &subject) const
{
    MessageList *shownList = list();
    if (!shownList)
        return std::nullopt;
    // The subject must match exactly, and the first such row is returned; the list's current
    // filter and folder decide what is searched.
    for (const MessageRow &shownRow : shownList->shownRows()) {
        if (shownRow.subject == subject)
            return shownRow;
    }
    return std::nullopt;
}

void JourneyTest::clickRow(qint64 id)
{
    MessageListView *view = list()->view();
    const QRect rect = rectOfKey(view, MessageListKeys::row(id));
    // Left of the row's controls (flag, check), where a tap opens the message.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(rect.left() + rect.width() / 3, rect.center().y()));
}

void JourneyTest::clickFolder(qint64 id)
{
    // Folder rows are keyed "folders.folder." followed by the folder's id.
    click(find<FolderRow>(QStringLiteral("folders.folder.%1").arg(id)));
}

QString JourneyTest::statusText() const
{
    return byKey<StatusBar>(window.get(), QStringLiteral("status.bar"))->text();
}

bool JourneyTest::queueDrained() const
{
    // Blocks until the store reports the first account's pending changes; true only when that list
    // is empty.
    return syncWait(services().store().pending(accountId())).isEmpty();
}

QStringList JourneyTest::outboxStates() const
{
    QStringList states;
    MailShell *mail = shell();
    auto *bar = mail ? mail->findChild<OutboxBar *>() : nullptr;
    // A missing or hidden bar gives an empty list, so a test can wait for isEmpty once the outbox
    // clears.
    if (!bar || !bar->isVisible())
        return states;
    for (QLabel *label : bar->findChildren<QLabel *>(QStringLiteral("compose.outbox.state")))
        states.append(label->text());
    return states;
}

quint32 JourneyTest::seed(const QString &mailbox, const QString &subject, const QString &body,
                          const QStringList &flags)
{
    // The counter is shared by every test in the process. The minute is the counter modulo 10, so
    // the third seed is dated 10:03 and the eleventh 10:01, and the Message-ID stays unique by
    // counter and user.
    static int counter = 0;
    const QByteArray message =
        "From: Lena Vogel <lena@example.de>\r\nTo: " + address().toUtf8() + "\r\nSubject: " + subject.toUtf8()
        + "\r\nDate: Wed, 16 Dec 2026 10:0" + QByteArray::number(++counter % 10) + ":00 +0000\r\nMessage-ID: <journey-"
        + QByteArray::number(counter) + "-" + login.user.toUtf8()
        + "@example.de>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body.toUtf8() + "\r\n";
    // The returned value is the uid the server gave the new message.
    return servers->addMessage(login.user, mailbox, message, flags);
}

// --- adding the mailbox --------------------------------------------------------------------

void JourneyTest::fillServerSettings()
{
    // The ports typed are the relays', not the servers', so closing a relay cuts the program off.
    type(QStringLiteral("imapHost"), servers->host());
    type(QStringLiteral("imapPort"), QString::number(imap->port()));
    type(QStringLiteral("smtpHost"), servers->host());
    type(QStringLiteral("smtpPort"), QString::number(smtp->port()));
    // Both implicit TLS, the first choice of each box.
    for (const char *box : {"imapSecurity", "smtpSecurity"}) {
        auto *security = find<QComboBox>(QString::fromLatin1(box));
        if (security->currentIndex() != 0)
            security->setCurrentIndex(0);
    }
    // The login is typed last, after the manual step has shown its fields, and it is always the
    // fixture's account.
    type(QStringLiteral("accountLogin"), login.user);
}

void JourneyTest::addAccountByHand()
{
    // The first-run screen offers addAccount; once a mailbox exists, only the header button opens
    // the flow.
    if (shown(QStringLiteral("addAccount")))
        click(QStringLiteral("addAccount"));
    else
        click(QStringLiteral("addAccountHeader"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("provider-other")); }));
    click(QStringLiteral("provider-other"));
    click(QStringLiteral("instructionNext"));
    type(QStringLiteral("accountEmail"), address());
    type(QStringLiteral("accountPassword"), login.password);
    click(QStringLiteral("accountManual"));
    fillServerSettings();
    click(QStringLiteral("accountConnect"));
    // The wait needs at least one row in the list, so INBOX must hold a seeded message before this
    // is called.
    ASSERT_TRUE(waitUntil([&] {
        return shell() && list() && list()->loaded() && !list()->shownRows().isEmpty()
            && folderId(QStringLiteral("INBOX"));
    }, 60s));
}

} // namespace pelnor::test
