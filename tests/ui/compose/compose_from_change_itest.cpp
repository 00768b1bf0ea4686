// The compose screen over the composition root's own services, the loopback Dovecot and the
// SMTP server, with two accounts whose Drafts folders hand out the same uids: a draft saved on
// the first account, moved to the second by its From field, saved and sent there, deletes
// nothing of the second account's and leaves no copy behind on the first.
#include "sync/queue_itest_support.h"

#include "accounts/account_service.h"
#include "app/app_services.h"
#include "drafting/compose_service.h"
#include "l10n/l10n.h"
#include "mail/smtp_mail_sender.h"
#include "notify/notifier.h"
#include "settings/app_settings.h"
#include "settings/fake_settings_store.h"
#include "store/sqlite_mail_store.h"
#include "support/by_key.h"
#include "support/event_loop.h"
#include "support/fake_credential_store.h"
#include "sync/sync_engine.h"
#include "ui/common/page_stack.h"
#include "ui/compose/compose_launcher.h"
#include "ui/compose/compose_screen.h"
#include "ui/compose/mail_editor.h"
#include "ui/context/ui_services.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace pelnor;
using namespace pelnor::test;

namespace {

// Backends for the composition root, built with the test servers' CA certificates as extra roots
// so that they can connect to the loopback Dovecot.
MailBackendFactory serverFactory()
{
    return imapMailBackendFactory(ImapBackendOptions{.extraRootCertificates = TestServers::instance().caCertificates(),
                                                     .idleRenewal = std::chrono::minutes(25)});
}

// The messages in the login's folder whose subject holds the marker.
int countWith(const TestAccount &login, const QString &path, const QString &marker)
{
    // A connection of its own, apart from the services under test, so the count is what the server
    // holds rather than what the local store knows; it is closed again before returning.
    auto backend = imapBackend();
    syncWait(backend->connect(serverAccount(login).imap, Credentials{login.user, login.password}));
    const int count = int(headersWith(*backend, path, marker).size());
    syncWait(backend->disconnect());
    return count;
}

} // namespace

// The steps are: two fresh accounts, a message planted in B's Drafts, writing and saving on A,
// switching From to B, saving again and sending. Then both servers' Drafts and Sent and the SMTP
// delivery are checked.
TEST(ComposeFromChangeOnServers, ADraftMovedToAnotherAccountTouchesOnlyItsOwnCopies)
{
    PELNOR_REQUIRE_TEST_SERVERS();
    // English texts and no page animations, so pages reach the stack at once and widgets can be
    // found by key without waiting on a transition.
    L10n::use(QLocale(QStringLiteral("en")));
    PageStack::setAnimationsEnabled(false);
    const TestServers &servers = TestServers::instance();
    // Qt's SSL sockets use the default configuration when none is given, so the SMTP sender, built
    // with no certificate options, also picks up the test servers' configuration.
    QSslConfiguration::setDefaultConfiguration(servers.sslConfiguration());

    // Fresh users for each run, so their folders hold nothing from earlier runs; each gets an
    // empty Drafts and Sent.
    const TestAccount loginA = servers.newAccount();
    const TestAccount loginB = servers.newAccount();
    for (const TestAccount &login : {loginA, loginB}) {
        servers.createMailbox(login.user, QStringLiteral("Drafts"));
        servers.createMailbox(login.user, QStringLiteral("Sent"));
    }
    // Both Drafts folders are new, so this message takes the uid of A's first copy.
    const QString marker = QStringLiteral("from-change-") + loginA.user;
    // planted is the uid the server gave this message in B's Drafts. A's Drafts is just as new, so
    // A's first saved copy is expected to get the same number, which the check after the first
    // save asserts. The message carries the \Draft flag.
    const quint32 planted = servers.addMessage(loginB.user, QStringLiteral("Drafts"),
                                               plainMessage(QStringLiteral("Planted ") + marker,
                                                            QStringLiteral("<planted-") + marker + QStringLiteral("@localhost>")),
                                               {QStringLiteral("\\Draft")});

    // Declared before services, so the directory and its database file outlive the store that
    // services ends up owning.
    QTemporaryDir dir;
    auto store = std::make_unique<SqliteMailStore>();
    syncWait(store->open(dir.filePath(QStringLiteral("mail.db"))));
    auto credentials = std::make_unique<FakeCredentialStore>();
    Account accountA = serverAccount(loginA);
    Account accountB = serverAccount(loginB);
    accountA.displayName = QStringLiteral("Ann");
    accountB.displayName = QStringLiteral("Ben");
    // B sorts after A, so the new message is expected on A, and one Down key in From reaches B.
    accountB.sortOrder = 1;
    // Each account is stored, and its password is put in the fake credential store under the
    // account's id.
    for (const auto &[account, login] : {std::pair{accountA, loginA}, std::pair{accountB, loginB}}) {
        syncWait(store->saveAccount(account));
        credentials->passwords.insert(account.id, login.password);
    }
    AppInputs inputs;
    // Settings loaded from an empty fake store; syncWait blocks on the task and returns its value.
    inputs.settings = syncWait(AppSettings::load(std::make_shared<FakeSettingsStore>()));
    inputs.store = std::move(store);
    AppWorld world;
    world.credentials = std::move(credentials);
    world.backendFactory = serverFactory();
    world.sender = std::make_unique<SmtpMailSender>(std::chrono::seconds(30));
    // AppServices takes the inputs and the world by move; store and credentials are empty from
    // here on and must not be used.
    AppServices services(std::move(inputs), std::move(world));
    // Accounts must have loaded before the count of two is checked; then each account is synced
    // once before any screen opens.
    syncWait(services.whenAccountsLoaded());
    ASSERT_EQ(services.accounts().accounts().size(), 2);
    for (const Account &account : {accountA, accountB})
        syncWait(services.engine().syncAccount(account, std::nullopt));

    QWidget window;
    services.screens().provideTo(&window);
    // The stack is a child of window and is deleted with it. Its root is an empty page, so a depth
    // of one means no compose screen is open.
    auto *stack = new PageStack(&window);
    stack->setRoot(new QWidget);
    window.resize(1000, 700);
    stack->resize(window.size());
    services.navigatorKey().attach(stack);
    // The page goes, and its saves end, before the services do.
    const auto closing = qScopeGuard([&] {
        stack->popToRoot();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        syncWait(services.compose().whenIdle());
    });
    window.show();
    window.activateWindow();
    // Key clicks are sent to an active window; the test stops here if the window never becomes
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // The task is held in a variable for the whole test. The screen is found on the stack instead
    // of by awaiting the task, which goes on while the screen is open.
    QCoro::Task<void> composing = ComposeUi::newMessage(stack);
    waitUntil([&] { return qobject_cast<ComposeScreen *>(stack->top()) != nullptr; });
    auto *screen = qobject_cast<ComposeScreen *>(stack->top());
    screen->resize(stack->size());
    // The new message starts on A, which the shared uid case needs.
    ASSERT_EQ(screen->draft()->accountId, accountA.id);

    QTest::keyClicks(byKey<QLineEdit>(screen, QStringLiteral("compose.to")), QStringLiteral("reader@example.org"));
    QTest::keyClicks(byKey<QLineEdit>(screen, QStringLiteral("compose.subject")), QStringLiteral("Moved ") + marker);
    screen->editor()->setFocus();
    QTest::keyClicks(screen->editor(), QStringLiteral("Written on one account, sent from the other."));

    // An explicit, awaited save instead of an autosave. After it, A's Drafts on the server holds
    // exactly one message, so this save reached the server rather than only a queue.
    syncWait(screen->save());
    ASSERT_EQ(servers.uids(loginA.user, QStringLiteral("Drafts")).size(), 1);
    // The case that matters: A's copy and B's planted message share their uid.
    ASSERT_EQ(screen->draft()->savedUid, std::optional<qint64>(planted));

    // From is only shown with two accounts. With focus on it, one Down key moves from A to B, the
    // next account in sort order.
    auto *from = byKey<QComboBox>(screen, QStringLiteral("compose.from"));
    ASSERT_TRUE(from->isVisible());
    from->setFocus();
    QTest::keyClick(from, Qt::Key_Down);
    EXPECT_EQ(from->currentText(), loginB.address);
    QTest::keyClicks(screen->editor(), QStringLiteral(" Now from B."));
    // Saving after the From change moves the draft to B; by the end, no copy may remain on A.
    syncWait(screen->save());
    EXPECT_EQ(screen->draft()->accountId, accountB.id);

    // The waits come in order: the screen leaves the stack, the SMTP server records one delivery
    // with the marker, the service's work ends, and B's Sent shows the filed copy. Filing in Sent
    // is polled for, because it can end after the delivery.
    QTest::mouseClick(byKey<QPushButton>(screen, QStringLiteral("compose.send")), Qt::LeftButton);
    waitUntil([&] { return stack->top() != screen; });
    waitUntil([&] { return deliveriesWith(marker).size() == 1; });
    syncWait(services.compose().whenIdle());
    waitUntil([&] { return countWith(loginB, QStringLiteral("Sent"), marker) == 1; });

    // A's Drafts is empty, and B's Drafts holds only the planted uid, so removing A's copy did not
    // reach B's message that shares its number.
    EXPECT_TRUE(servers.uids(loginA.user, QStringLiteral("Drafts")).isEmpty());
    EXPECT_EQ(servers.uids(loginB.user, QStringLiteral("Drafts")), QList<quint32>{planted});
        EXPECT_EQ(countWith(loginA, QStringLiteral("Sent"), marker), 0);
    // The SMTP envelope sender is B's address, and nothing is left waiting in the outbox.
    EXPECT_EQ(deliveriesWith(marker).first().mailFrom, loginB.address);
    EXPECT_TRUE(syncWait(services.compose().outbox()).isEmpty());
}
