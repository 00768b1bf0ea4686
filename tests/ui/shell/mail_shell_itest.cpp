// The mail window against the loopback Dovecot with the real backend, sync engine, queue, mail
// actions and mailbox service: after the start the panel shows the account's folders, the list
// its inbox and the status line the time of the check; a row dropped on a folder is there on the
// server; a wrong password shows the account's error box with its two remedies.

#include "sync/queue_itest_support.h"

#include "l10n/l10n.h"
#include "settings/app_settings.h"
#include "settings/fake_settings_store.h"
#include "support/by_key.h"
#include "support/event_loop.h"
#include "support/fake_authenticator.h"
#include "support/fake_credential_store.h"
#include "support/fake_mail_sender.h"
#include "support/temp_mail_store.h"
#include "sync/mail_actions.h"
#include "sync/mailbox_service.h"
#include "sync/pending_queue.h"
#include "sync/sync_engine.h"
#include "ui/common/display_formats.h"
#include "ui/common/message_selection.h"
#include "ui/common/page_stack.h"
#include "ui/common/transient_bar.h"
#include "ui/context/ui_services.h"
#include "ui/folders/folder_panel.h"
#include "ui/list/message_drag.h"
#include "ui/list/message_list.h"
#include "ui/search/mail_search.h"
#include "ui/shell/mail_home.h"
#include "ui/shell/mail_shell.h"
#include "ui/shell/status_bar.h"

#include <QApplication>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace pelnor {
namespace {

using namespace test;

// Each backend the factory builds uses the timeout it is asked for, adds the test servers' CA
// certificates as extra roots so their TLS certificates verify, and renews IDLE every 25 minutes.
MailBackendFactory dovecotBackends()
{
    return [](std::chrono::seconds timeout) -> std::unique_ptr<MailBackend> {
        return std::make_unique<ImapMailBackend>(
            timeout, ImapBackendOptions{.extraRootCertificates = TestServers::instance().caCertificates(),
                                        .idleRenewal = std::chrono::minutes(25)});
    };
}

// The services of the program over a fresh account of the loopback servers.
struct World {
    // The account is saved into the temporary store before the account service loads, so the load
    // finds it. The password goes to the fake authenticator under the account id and may differ
    // from the server's, which is how the wrong-password test fails the login.
    explicit World(const TestAccount &login, const QString &password)
        : account(serverAccount(login))
    {
        syncWait(temp->saveAccount(account));
        authenticator.passwords.insert(account.id, password);
        syncWait(accounts.load());
    }

    // Members are built in the order declared, so each service below gets only members that
    // already exist. The account is built first, and the constructor body runs after every member.
    Account account;
    TempMailStore temp;
    FakeAuthenticator authenticator;
    FakeCredentialStore credentials;
    FakeMailSender sender;
    // Settings are loaded synchronously from an empty fake store.
    std::unique_ptr<AppSettings> settings =
        syncWait(AppSettings::load(std::make_shared<FakeSettingsStore>()));
    MailBackendFactory backends = dovecotBackends();
    // The same backend factory serves the accounts, the sync engine, the mailbox service, the
    // actions and the search, so every connection trusts the test CA.
    AccountService accounts{temp.store(), credentials, sender, {backends, {}, {}, {}}};
    PendingQueue queue{temp.store(), sender, authenticator};
    // The engine's callback hands each account and its open backend to the pending queue. The
    // queue is declared first, so it is built before the engine that calls it.
    SyncEngine engine{temp.store(), backends, authenticator,
                      [this](Account a, MailBackend &backend) { return queue.run(std::move(a), backend); }};
    MailboxService mailbox{accounts, engine, temp.store(), backends, authenticator};
    // The callback given to the actions returns the mailbox service's folder reload.
    MailActions actions{temp.store(), backends, authenticator, queue,
                        [this]() { return mailbox.reloadFolders(); }};
    MessageSelection selection;
    // The services hold references to the members above, so World must outlive every widget given
    // them.
    UiServices services{*settings, temp.store(), accounts, authenticator, engine, actions, selection, mailbox};
    MailSearch search{temp.store(), backends, authenticator};
};

class ShellOnDovecot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test needs the loopback servers.
        PELNOR_REQUIRE_TEST_SERVERS();
        // An English locale and no page animations make the compared texts fixed and page switches
        // immediate.
        L10n::use(QLocale(QLocale::English));
        PageStack::setAnimationsEnabled(false);
        servers = &TestServers::instance();
        // A fresh server account per test keeps tests apart. It gets a Projects folder and three
        // INBOX messages whose Message-IDs include the user name.
        login = servers->newAccount();
        servers->createMailbox(login.user, QStringLiteral("Projects"));
        for (int i = 1; i <= 3; ++i)
            servers->addMessage(login.user, QStringLiteral("INBOX"),
                                plainMessage(QStringLiteral("Shell %1").arg(i),
                                             QStringLiteral("<shell-%1-%2@localhost>").arg(i).arg(login.user)));
    }

    void TearDown() override
    {
        // World is set only once open() has run. The page stack goes before the queued actions are
        // flushed and live updates stopped. The window is declared after world, so it is destroyed
        // first and no widget outlives the services.
        if (world) {
            TransientBar::hideIn(&window);
            delete pages;
            syncWait(world->actions.flush(world->account.id));
            syncWait(world->mailbox.stopLive());
        }
    }

    void open(const QString &password)
    {
        // The password is passed through to World, so a test can open with a wrong one.
        world = std::make_unique<World>(login, password);
        world->services.provide<MailSearch>(world->search);
        // Search is added before the services go to the window, so widgets built below can find
        // it.
        world->services.provideTo(&window);
        auto *column = new QVBoxLayout(&window);
        // The page stack fills the window without margins, with the mail home as its root page.
        column->setContentsMargins(0, 0, 0, 0);
        pages = new PageStack(&window);
        column->addWidget(pages);
        home = new MailHome(world->services);
        pages->setRoot(home);
        window.resize(1200, 760);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The home creates its shell asynchronously, so the tests wait for it before asking for
        // its panel or list.
        ASSERT_TRUE(waitUntil([&] { return home->shell() != nullptr; }));
    }

    // Returns the folder with this exact path from the mailbox service's list for the account, or
    // nullopt while that list does not hold it yet. The tests poll it to wait for the first folder
    // sync.
    std::optional<LocalFolder> folder(const QString &path) const
    {
        for (const LocalFolder &f : world->mailbox.foldersOf(world->account.id)) {
            if (f.path == path)
                return f;
        }
        return std::nullopt;
    }

    // Set in SetUp and only read afterwards.
    const TestServers *servers = nullptr;
    TestAccount login;
    // Null until open() runs; TearDown checks it.
    std::unique_ptr<World> world;
    QWidget window;
    PageStack *pages = nullptr;
    MailHome *home = nullptr;
};

TEST_F(ShellOnDovecot, ShowsTheMailboxAndADroppedRowLandsInTheOtherFolderOnTheServer)
{
    open(login.password);
    MailShell *shell = home->shell();
    FolderPanel *panel = shell->folderPanel();
    // Both folders must come from the server before their ids can build the panel's row keys.
    ASSERT_TRUE(waitUntil([&] { return folder(QStringLiteral("INBOX")) && folder(QStringLiteral("Projects")); }));
    const LocalFolder projects = *folder(QStringLiteral("Projects"));
    const LocalFolder inbox = *folder(QStringLiteral("INBOX"));
    // Panel rows are keyed "folders.folder.<local id>".
    ASSERT_TRUE(waitUntil([&] {
        return hasKey(panel, QStringLiteral("folders.folder.%1").arg(inbox.id))
            && hasKey(panel, QStringLiteral("folders.folder.%1").arg(projects.id));
    }));
    MessageList *list = shell->messageList();
    // Three rows, one for each message added in SetUp, and INBOX is the folder selected.
    ASSERT_TRUE(waitUntil([&] { return list->loaded() && list->shownRows().size() == 3; }));
    EXPECT_EQ(world->mailbox.selectedFolderId(), inbox.id);

    // Waiting for no busy work and a recorded sync time means the status line has its final text.
    // The expected text formats lastSync as hours and minutes in the current locale, for example
    // "Last check — 14:05".
    ASSERT_TRUE(waitUntil([&] { return world->mailbox.busy() == 0 && world->mailbox.lastSync(); }));
    const QString time = formatSkeleton(world->mailbox.lastSync()->toMSecsSinceEpoch(),
                                        QStringLiteral("Hm"), L10n::current().localeName());
    EXPECT_TRUE(waitUntil([&] { return shell->statusBar()->text() == "Last check — " + time; }))
        << shell->statusBar()->text().toStdString();

    // A drag of the list's first row onto Projects, as the list starts it.
    const MessageRow dragged = list->shownRows().first();
    // The target row is found by key. The payload holds only the dragged row's id, as
    // messageRowsMimeData encodes it.
    auto *target = byKey<FolderRow>(panel, QStringLiteral("folders.folder.%1").arg(projects.id));
    std::unique_ptr<QMimeData> payload(messageRowsMimeData({dragged.id}));
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, payload.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // The enter event must be accepted first, as in a real drag, which only delivers a drop after
    // an accepted enter. This also checks that a folder row accepts the list's MIME data.
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::MoveAction, payload.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);

    EXPECT_TRUE(waitUntil([&] {
        // The local store can show the row in Projects before the server has it, so the store is
        // checked first and the server after the queue empties.
        const QList<MessageRow> moved = syncWait(world->temp->messagesByIds(QList<qint64>{dragged.id}));
        return !moved.isEmpty() && moved.first().folderId == projects.id;
    }));
    // Once the queue has carried the move out, a connection of its own sees it.
    EXPECT_TRUE(waitUntil([&] { return syncWait(world->temp->pending(world->account.id)).isEmpty(); }));
    // A second backend with its own login checks the server, apart from the program's connection.
    // The subject must be in Projects exactly once and gone from INBOX.
    std::unique_ptr<ImapMailBackend> second = imapBackend();
    const Credentials credentials{login.user, login.password};
    syncWait(second->connect(world->account.imap, credentials));
    EXPECT_EQ(headersWith(*second, QStringLiteral("Projects"), dragged.subject).size(), 1);
    EXPECT_TRUE(headersWith(*second, QStringLiteral("INBOX"), dragged.subject).isEmpty());
    syncWait(second->disconnect());
    // After the move the list drops the row: three become two.
    EXPECT_TRUE(waitUntil([&] { return list->shownRows().size() == 2; }));
}

TEST_F(ShellOnDovecot, AWrongPasswordShowsTheErrorBoxWithBothRemedies)
{
    // A password with a prefix can't be accepted, so the login fails with an authentication error.
    open(QStringLiteral("not-") + login.password);
    FolderPanel *panel = home->shell()->folderPanel();
    const QString id = world->account.id;
    // The error box appears only after the login attempt fails, which may take a while, hence the
    // 60-second limit.
    ASSERT_TRUE(waitUntil([&] { return hasKey(panel, QStringLiteral("folders.accountError.") + id); }, std::chrono::seconds(60)));
    EXPECT_EQ(world->mailbox.errors().value(id), MailErrorKind::authFailed);
    // The panel rebuilds on every change: the controls shown now.
    ASSERT_TRUE(waitUntil([&] {
        // Buttons from an earlier rebuild may still exist hidden, so the test waits until both
        // current buttons are visible.
        return byKey<QPushButton>(panel, QStringLiteral("folders.accountRetry.") + id)->isVisible()
            && byKey<QPushButton>(panel, QStringLiteral("folders.accountErrorSettings.") + id)->isVisible();
    }));
    EXPECT_EQ(byKey<QPushButton>(panel, QStringLiteral("folders.accountRetry.") + id)->text(), "Try again");
    EXPECT_EQ(byKey<QPushButton>(panel, QStringLiteral("folders.accountErrorSettings.") + id)->text(),
              "Mailbox settings");
    // Once the error is shown, no loading row remains for the account.
    EXPECT_FALSE(hasKey(panel, QStringLiteral("folders.loading.") + id));
    EXPECT_EQ(home->shell()->statusBar()->text(),
              "Not all mailboxes were checked — details in the folder list");
}

} // namespace
} // namespace pelnor
