// The compose screen over the composition root's own services and the loopback servers, on an
// account whose server has no Drafts folder: Back says so and stays while the server refuses
// to make one, saves into a new one once it may, and the draft reopens with what was typed,
// a name without an address included, and goes out to a dotless address.
#include "sync/queue_itest_support.h"

#include "app/app_services.h"
#include "drafting/compose_service.h"
#include "l10n/compose_screen_texts.h"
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
#include "ui/common/icon_button.h"
#include "ui/common/page_stack.h"
#include "ui/common/transient_bar.h"
#include "ui/compose/compose_launcher.h"
#include "ui/compose/compose_screen.h"
#include "ui/compose/mail_editor.h"
#include "ui/context/ui_services.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace pelnor;
using namespace pelnor::test;

TEST(ComposeDraftsOnServers, BackWithoutADraftsFolderNeverDropsWhatWasTyped)
{
    PELNOR_REQUIRE_TEST_SERVERS();
    L10n::use(QLocale(QStringLiteral("en")));
    PageStack::setAnimationsEnabled(false);
    const TestServers &servers = TestServers::instance();
    // Making the servers' SSL configuration the default lets every later connection trust their
    // certificates.
    QSslConfiguration::setDefaultConfiguration(servers.sslConfiguration());

    const TestAccount login = servers.newAccount();
    // Only Sent is created, so the account starts without any Drafts folder, which the whole test
    // depends on.
    servers.createMailbox(login.user, QStringLiteral("Sent"));
    // The marker is unique to this account, so it can later find the saved row and the delivered
    // message.
    const QString marker = QStringLiteral("back-") + login.user;

    QTemporaryDir dir;
    auto store = std::make_unique<SqliteMailStore>();
    syncWait(store->open(dir.filePath(QStringLiteral("mail.db"))));
    auto credentials = std::make_unique<FakeCredentialStore>();
    Account account = serverAccount(login);
    syncWait(store->saveAccount(account));
    credentials->passwords.insert(account.id, login.password);
    AppInputs inputs;
    inputs.settings = syncWait(AppSettings::load(std::make_shared<FakeSettingsStore>()));
    inputs.store = std::move(store);
    AppWorld world;
    world.credentials = std::move(credentials);
    world.backendFactory = imapMailBackendFactory(
        ImapBackendOptions{.extraRootCertificates = servers.caCertificates(), .idleRenewal = std::chrono::minutes(25)});
    world.sender = std::make_unique<SmtpMailSender>(std::chrono::seconds(30));
    AppServices services(std::move(inputs), std::move(world));
    syncWait(services.whenAccountsLoaded());
    // Syncing once before composing gives the local store the account's folders, so the screen
    // knows Drafts is missing.
    syncWait(services.engine().syncAccount(account, std::nullopt));

    QWidget window;
    services.screens().provideTo(&window);
    auto *stack = new PageStack(&window);
    stack->setRoot(new QWidget);
    window.resize(1000, 700);
    stack->resize(window.size());
    services.navigatorKey().attach(stack);
    // The guard runs on every exit, including a failed ASSERT: it pops pages, runs deferred
    // deletes so the screens are destroyed, then waits for the compose service.
    const auto closing = qScopeGuard([&] {
        stack->popToRoot();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        syncWait(services.compose().whenIdle());
    });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // The task is kept in a variable so the compose flow stays alive while the test drives the
    // screen.
    QCoro::Task<void> composing = ComposeUi::newMessage(stack);
    waitUntil([&] { return qobject_cast<ComposeScreen *>(stack->top()) != nullptr; });
    auto *screen = qobject_cast<ComposeScreen *>(stack->top());
    QTest::keyClicks(byKey<QLineEdit>(screen, QStringLiteral("compose.to")),
                     QStringLiteral("bob@localhost, John Smith"));
    QTest::keyClicks(byKey<QLineEdit>(screen, QStringLiteral("compose.subject")), QStringLiteral("Kept ") + marker);
    screen->editor()->setFocus();
    QTest::keyClicks(screen->editor(), QStringLiteral("Nothing typed is lost."));

    // Dovecot cannot make a mailbox where it may not write.
    const QString maildir = servers.value(QStringLiteral("MAIL_ROOT")) + u'/' + login.user + QStringLiteral("/Maildir");
    const QFile::Permissions writable = QFile::permissions(maildir);
    // Taking away write permission from the maildir makes creating the Drafts mailbox fail on the
    // server.
    ASSERT_TRUE(QFile::setPermissions(maildir, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                                   | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    // Permissions are restored by this guard if the test ends early, and by hand below otherwise.
    auto restore = qScopeGuard([&] { QFile::setPermissions(maildir, writable); });
    auto *back = byKey<IconButton>(screen, QStringLiteral("compose.close"));
    QTest::mouseClick(back, Qt::LeftButton);
    const QString refused = L10n::current().text(texts::composeDraftsRefused);
    ASSERT_TRUE(waitUntil([&] {
        TransientBar *bar = TransientBar::current(&window);
        return bar && bar->text() == refused;
    }));
    EXPECT_EQ(stack->top(), screen);
    // The hidden saved label confirms nothing was saved while the screen stayed open.
    EXPECT_FALSE(byKey<QLabel>(screen, QStringLiteral("compose.saved"))->isVisible());
    // Escape takes the same way out, and stays the same way.
    waitUntil([&] { return back->isEnabled(); });
    TransientBar::hideIn(&window);
    QTest::keyClick(screen->editor(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] {
        TransientBar *bar = TransientBar::current(&window);
        return bar && bar->text() == refused;
    }));
    EXPECT_EQ(stack->top(), screen);

    // The guard is dismissed because the permissions are restored right away, and the save must
    // now succeed.
    restore.dismiss();
    QFile::setPermissions(maildir, writable);
    waitUntil([&] { return back->isEnabled(); });
    QTest::mouseClick(back, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return stack->top() != screen; }));
    // Running deferred deletes and waiting for the service lets the closing save reach the server
    // before Drafts is counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    syncWait(services.compose().whenIdle());
    ASSERT_EQ(servers.uids(login.user, QStringLiteral("Drafts")).size(), 1);

    // Listed in Drafts at once, and reopened with the name that has no address.
    std::optional<MessageRow> saved;
    // The saved draft must already be listed locally, so the drafts-role folders are scanned for
    // the row with the marker in its subject.
    for (const LocalFolder &folder : syncWait(services.store().folders(account.id))) {
        if (folder.role != FolderRole::drafts)
            continue;
        MessageQuery query;
        query.folderId = folder.id;
        for (const MessageRow &row : syncWait(services.store().messages(query))) {
            if (row.subject.contains(marker))
                saved = row;
        }
    }
    ASSERT_TRUE(saved);
    QCoro::Task<void> editing = ComposeUi::editDraft(stack, *saved);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ComposeScreen *>(stack->top()) != nullptr; }));
    screen = qobject_cast<ComposeScreen *>(stack->top());
    auto *to = byKey<QLineEdit>(screen, QStringLiteral("compose.to"));
    EXPECT_EQ(to->text(), QStringLiteral("bob@localhost, John Smith"));

    // A local server's address has no dot in its domain, and passes.
    to->selectAll();
    QTest::keyClicks(to, QStringLiteral("bob@localhost"));
    QTest::mouseClick(byKey<QPushButton>(screen, QStringLiteral("compose.send")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return stack->top() != screen; }));
    syncWait(services.compose().whenIdle());
    EXPECT_EQ(deliveriesWith(marker).size(), 1);
    // One delivery carrying the marker went out, and sending cleared the draft from the server's
    // Drafts folder.
    EXPECT_TRUE(servers.uids(login.user, QStringLiteral("Drafts")).isEmpty());
}
