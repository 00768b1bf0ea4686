// The add-account page against the loopback Dovecot and SMTP server: settings typed by hand
// connect a fresh account, and a wrong password stores nothing.

#include "accounts/account_service.h"
#include "l10n/l10n.h"
#include "mail/imap_mail_backend.h"
#include "mail/smtp_mail_sender.h"
#include "support/by_key.h"
#include "support/event_loop.h"
#include "support/sample_data.h"
#include "support/sync_wait.h"
#include "support/test_servers.h"
#include "support/trusted_test_authority.h"
#include "ui/accounts/add_account_screen.h"
#include "ui/common/page_stack.h"
#include "ui/common/status_alert.h"
#include "ui/context/ui_services.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace pelnor {
namespace {

using namespace test;

// Answers every lookup with nullopt, so no settings are discovered and the manual step must supply
// them.
class NoDiscovery final : public ConfigDiscovery
{
public:
    QCoro::Task<std::optional<DiscoveredSettings>> find(QString) const override { co_return std::nullopt; }
};

// Stores the page's closing value into the shared optional once the pushed page completes.
QCoro::Task<void> awaitPage(PageStack &stack, QWidget *page, std::shared_ptr<std::optional<QVariant>> into)
{
    QVariant result = co_await stack.push(page);
    *into = result;
}

class AddAccountServers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PELNOR_REQUIRE_TEST_SERVERS();
        L10n::use(QLocale(QLocale::English));
        PageStack::setAnimationsEnabled(false);
        trust = std::make_unique<TrustedTestAuthority>();
        // Each test gets a fresh account on the test servers.
        account = TestServers::instance().newAccount();
        AccountService::Parts parts;
        ImapBackendOptions imap;
        // The IMAP backends trust the test servers' certificate authority in addition to the usual
        // roots.
        imap.extraRootCertificates = TestServers::instance().caCertificates();
        parts.backends = imapMailBackendFactory(imap);
        parts.discovery = std::make_shared<NoDiscovery>();
        // An AccountService of its own joins the real IMAP backends, the SMTP sender and the
        // sample store and credentials.
        accounts = std::make_unique<AccountService>(data.temp.store(), data.credentials, sender, parts);
        services = std::make_unique<UiServices>(*data.settings, data.temp.store(), *accounts,
                                                data.authenticator, data.engine, data.actions,
                                                data.selection, data.mailbox);
        // The window is held by pointer so TearDown can destroy it, and the pages on it, before
        // settling the store.
        window = std::make_unique<QWidget>();
        services->provideTo(window.get());
        window->resize(900, 800);
        auto *column = new QVBoxLayout(window.get());
        stack = new PageStack(window.get());
        stack->setRoot(new QLabel(QStringLiteral("mail")));
        column->addWidget(stack);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        page = new AddAccountScreen;
        // The push task is kept in a member so it stays alive until the page closes and fills
        // result.
        pushing = std::make_unique<QCoro::Task<void>>(awaitPage(*stack, page, result));
    }

    void TearDown() override
    {
        window.reset();
        settle(data.temp.store());
    }

    // Unlike the shared fixture, this click does not check that the button is visible or enabled
    // first.
    void click(const char *key) { QTest::mouseClick(byKey<QAbstractButton>(window.get(), QString::fromLatin1(key)), Qt::LeftButton); }
    void type(const char *key, const QString &text)
    {
        auto *edit = byKey<QLineEdit>(window.get(), QString::fromLatin1(key));
        edit->clear();
        QTest::keyClicks(edit, text);
    }

    // From the picker to the manual step with the loopback servers.
    void fillIn(const QString &imapHost, const QString &password)
    {
        const TestServers &servers = TestServers::instance();
        click("provider-other");
        click("instructionNext");
        type("accountEmail", QStringLiteral("user@example.test"));
        type("accountPassword", password);
        // Leaves the email and password step for the manual server settings, which fill in host,
        // ports and login.
        click("accountManual");
        type("imapHost", imapHost);
        type("imapPort", QString::number(servers.imapTlsPort()));
        type("smtpHost", servers.host());
        type("smtpPort", QString::number(servers.smtpTlsPort()));
        byKey<QComboBox>(window.get(), QStringLiteral("smtpSecurity"))->setCurrentIndex(0);
        // The login comes from the test account and is typed apart from the email address.
        type("accountLogin", account.user);
        click("accountConnect");
    }

    SampleData data;
    SmtpMailSender sender;
    std::unique_ptr<TrustedTestAuthority> trust;
    TestAccount account;
    std::unique_ptr<AccountService> accounts;
    std::unique_ptr<UiServices> services;
    std::unique_ptr<QWidget> window;
    PageStack *stack = nullptr;
    QPointer<AddAccountScreen> page;
    std::shared_ptr<std::optional<QVariant>> result = std::make_shared<std::optional<QVariant>>();
    std::unique_ptr<QCoro::Task<void>> pushing;
};

TEST_F(AddAccountServers, SettingsByHandConnectTheMailbox)
{
    fillIn(TestServers::instance().host(), account.password);
    // Success shows as the page closing with a value; live servers get up to 60 seconds.
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }, std::chrono::seconds(60)));
    // The closing value carries the added Account.
    const Account added = (*result)->value<Account>();
    EXPECT_EQ(added.email, "user@example.test");
    EXPECT_EQ(added.login, account.user);
    // The password is stored under the new account's id.
    EXPECT_EQ(data.credentials.passwords.value(added.id), account.password);
    bool stored = false;
    for (const Account &a : syncWait(data.temp->loadAccounts()))
        stored = stored || a.id == added.id;
    EXPECT_TRUE(stored);
}

TEST_F(AddAccountServers, AWrongPasswordShowsTheLoginBoxAndStoresNothing)
{
    // The store's account count before the attempt, compared after it.
    const int before = static_cast<int>(syncWait(data.temp->loadAccounts()).size());
    // Dovecot slows later logins from an address that failed one.
    fillIn(TestServers::instance().altHost(), QStringLiteral("wrong-") + account.password);
    // Failure keeps the page open; the wait ends when it is no longer busy.
    ASSERT_TRUE(waitUntil([&] { return page && !page->isBusy(); }, std::chrono::seconds(60)));
    MailErrorAlert *alert = nullptr;
    // The last visible alert is kept.
    for (MailErrorAlert *a : page->findChildren<MailErrorAlert *>()) {
        if (a->isVisible())
            alert = a;
    }
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->kind(), MailErrorKind::authFailed);
    // The typed password must not appear in the alert's text.
    EXPECT_FALSE(alert->message().contains(account.password));
    EXPECT_EQ(static_cast<int>(syncWait(data.temp->loadAccounts()).size()), before);
    // The credential count is compared with the earlier account count: the failed attempt adds no
    // password.
    EXPECT_EQ(data.credentials.passwords.size(), before);
    // Depth 2 is the root label plus the add-account page, still open.
    EXPECT_EQ(stack->depth(), 2);
}

} // namespace
} // namespace pelnor
