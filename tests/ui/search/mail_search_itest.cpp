// The search against the loopback Dovecot: a message that reached the server behind the store's
// back is found by a word of its subject after Enter and shows in the list.

#include "accounts/account_service.h"
#include "l10n/l10n.h"
#include "mail/imap_mail_backend.h"
#include "settings/app_settings.h"
#include "settings/ini_settings_store.h"
#include "support/by_key.h"
#include "support/event_loop.h"
#include "support/fake_authenticator.h"
#include "support/fake_credential_store.h"
#include "support/fake_mail_sender.h"
#include "support/sync_wait.h"
#include "support/temp_mail_store.h"
#include "support/test_servers.h"
#include "sync/mail_actions.h"
#include "sync/mailbox_service.h"
#include "sync/pending_queue.h"
#include "sync/sync_engine.h"
#include "ui/common/message_selection.h"
#include "ui/context/ui_services.h"
#include "ui/list/message_list.h"
#include "ui/search/mail_search.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace pelnor {
namespace {

using namespace test;
using namespace std::chrono_literals;

QByteArray message(const QString &subject, const QString &id)
{
    return "From: Olga <olga@example.org>\r\nTo: someone@localhost\r\nSubject: " + subject.toUtf8()
           + "\r\nDate: Tue, 5 Mar 2024 09:00:00 +0000\r\nMessage-ID: <" + id.toUtf8()
           + "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
             "Hello.\r\n";
}

TEST(SearchDovecot, AMessageTheStoreHasNotSeenArrivesAfterEnter)
{
    // Skips the test when the loopback servers are not available.
    PELNOR_REQUIRE_TEST_SERVERS();
    L10n::use(QLocale(QLocale::English));
    const TestServers &servers = TestServers::instance();
    // A fresh server account for this test, so its INBOX holds only what the test puts there.
    const TestAccount user = servers.newAccount();
    servers.addMessage(user.user, QStringLiteral("INBOX"), message(QStringLiteral("Weekly plan"), QStringLiteral("plan")));

    TempMailStore temp;
    QTemporaryDir settingsDir;
    auto settings = syncWait(AppSettings::load(
        std::make_shared<IniSettingsStore>(settingsDir.filePath(QStringLiteral("settings.ini")))));
    FakeAuthenticator authenticator;
    FakeCredentialStore credentials;
    FakeMailSender sender;
    // The backends trust the test servers' CA certificates, so the TLS connections to the loopback
    // host can be verified.
    const MailBackendFactory backends = imapMailBackendFactory(ImapBackendOptions{servers.caCertificates(), 25min});
    AccountService accounts(temp.store(), credentials, sender, AccountService::Parts{backends, {}, {}, {}});
    PendingQueue queue(temp.store(), sender, authenticator);
    SyncEngine engine(temp.store(), backends, authenticator,
                      [&queue](Account account, MailBackend &backend) { return queue.run(account, backend); });
    MailboxService mailbox(accounts, engine, temp.store(), backends, authenticator);
    MailActions actions(temp.store(), backends, authenticator, queue, [&mailbox] { return mailbox.reloadFolders(); });
    MessageSelection selection;
    MailSearch search(temp.store(), backends, authenticator);
    UiServices services(*settings, temp.store(), accounts, authenticator, engine, actions, selection, mailbox);
    // MailSearch is not a UiServices constructor argument, so it is registered here; the message
    // list finds its search field and notes through these services.
    services.provide<MailSearch>(search);

    Account account;
    account.id = QStringLiteral("acc");
    account.email = user.address;
    account.displayName = QStringLiteral("Test");
    account.login = user.user;
    account.imap = ServerConfig{servers.host(), servers.imapTlsPort(), Security::ssl};
    account.smtp = ServerConfig{servers.host(), servers.smtpTlsPort(), Security::ssl};
    // The fake authenticator looks the password up by account id, so the key must equal
    // account.id.
    authenticator.passwords.insert(account.id, user.password);
    // The order matters: the account is saved before accounts.load reads it, and folders are
    // reloaded before refresh so that refresh has folders to sync.
    syncWait(temp->saveAccount(account));
    syncWait(accounts.load());
    syncWait(mailbox.reloadFolders());
    syncWait(mailbox.refresh());
    ASSERT_TRUE(mailbox.errors().isEmpty());

    {
        QWidget window;
        services.provideTo(&window);
        auto *column = new QVBoxLayout(&window);
        auto *list = new MessageList(services, &window);
        column->addWidget(list);
        window.resize(800, 600);
        window.show();
        // Waits until the list has loaded and shows the one synced message.
        ASSERT_TRUE(waitUntil([&] { return list->loaded() && list->shownRows().size() == 1; }));

        // Behind the store's back.
        servers.addMessage(user.user, QStringLiteral("INBOX"),
                           message(QStringLiteral("Harbour tour tickets"), QStringLiteral("harbour")));
        // Typing filters only the stored messages; the store lacks the new message, so the empty
        // note must show.
        auto *field = byKey<QLineEdit>(list, QStringLiteral("list.searchField"));
        QTest::keyClicks(field, QStringLiteral("harbour"));
        ASSERT_TRUE(waitUntil([&] { return byKey(list, QStringLiteral("list.searchEmpty"))->isVisible(); }));
        // Enter starts the server search, which fetches the missing hit into the store; the list
        // then shows it as its only row.
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] {
            return list->shownRows().size() == 1
                   && list->shownRows()[0].subject == QStringLiteral("Harbour tour tickets");
        }));
        // The row can be checked before the search reports its end, so wait for that separately
        // before reading serverFailed.
        ASSERT_TRUE(waitUntil([&] { return !search.serverSearching(); }));
        EXPECT_FALSE(search.serverFailed());
    }
    // The block has closed, so the window and list are already destroyed when the mailbox stops
    // its live mode.
    syncWait(mailbox.stopLive());
}

} // namespace
} // namespace pelnor
