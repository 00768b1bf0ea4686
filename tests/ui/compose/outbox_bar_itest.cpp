// The outbox bar over the real compose service, the loopback Dovecot and the SMTP server: a send
// to a closed SMTP port waits in the bar with its reason; "Send again" on the real port delivers
// it once and the bar goes.
#include "sync/queue_itest_support.h"

#include "compose/mail_rich_text.h"
#include "drafting/compose_service.h"
#include "l10n/l10n.h"
#include "mail/smtp_mail_sender.h"
#include "settings/app_settings.h"
#include "settings/fake_settings_store.h"
#include "support/by_key.h"
#include "support/event_loop.h"
#include "support/fake_authenticator.h"
#include "support/temp_mail_store.h"
#include "sync/pending_queue.h"
#include "sync/sync_engine.h"
#include "ui/common/mail_error_text.h"
#include "ui/compose/outbox_bar.h"

#include <QLabel>
#include <QPushButton>
#include <QSslConfiguration>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace pelnor;
using namespace pelnor::test;

namespace {

// Every call returns a new factory that builds IMAP backends with the caller's timeout. The
// backends trust the loopback servers' CA certificates, so TLS to the test Dovecot validates.
MailBackendFactory factory()
{
    return [](std::chrono::seconds timeout) -> std::unique_ptr<MailBackend> {
        return std::make_unique<ImapMailBackend>(
            timeout, ImapBackendOptions{.extraRootCertificates = TestServers::instance().caCertificates(),
                                        .idleRenewal = std::chrono::minutes(25)});
    };
}

} // namespace

// A send to a closed SMTP port must wait in the bar with a network reason. After the account gets
// its real port back, one "Send again" click must deliver exactly one copy and empty both the bar
// and the service outbox.
TEST(OutboxBarOnServers, AFailedSendWaitsWithItsReasonAndGoesOutOnceWhenSentAgain)
{
    PELNOR_REQUIRE_TEST_SERVERS();
    L10n::use(QLocale(QStringLiteral("en")));
    const TestServers &servers = TestServers::instance();
    // Sets the process-wide default TLS configuration from the test servers, for connections that
    // take the default rather than one of their own.
    QSslConfiguration::setDefaultConfiguration(servers.sslConfiguration());
    const TestAccount login = servers.newAccount();
    Account account = serverAccount(login);
    FakeAuthenticator authenticator;
    // The fake authenticator answers the account's id with the real password for both IMAP and
    // SMTP.
    authenticator.passwords.insert(account.id, login.password);
    servers.createMailbox(login.user, QStringLiteral("Sent"));
    TempMailStore temp;
    // The real port is kept so it can be restored before the retry. Until then the account points
    // at a closed port, so the first delivery fails with a network error rather than an
    // authentication one.
    const quint16 smtpPort = account.smtp.port;
    account.smtp.port = closedPort();
    // The store now holds the closed port, and the later restore goes through the same save.
    syncWait(temp->saveAccount(account));
    auto settings = syncWait(AppSettings::load(std::make_shared<FakeSettingsStore>()));
    SmtpMailSender sender;
    PendingQueue queue(temp.store(), sender, authenticator);
    // The engine calls the queue with each account and its backend, so queued sends run during
    // sync with the same store and authenticator the service uses.
    SyncEngine engine(temp.store(), factory(), authenticator,
                      [&queue](Account a, MailBackend &b) { return queue.run(std::move(a), b); });
    ComposeService service(temp.store(), factory(), authenticator, queue, engine, *settings);

    QWidget window;
    auto *column = new QVBoxLayout(&window);
    // The source is a child of the window and reads the real service's outbox.
    auto *bar = new OutboxBar(new ComposeOutboxSource(service, &window), &window);
    column->addWidget(bar);
    window.resize(760, 400);
    window.show();

    // The marker is unique per test account, so deliveries from other tests on the shared SMTP
    // server are not counted.
    const QString marker = QStringLiteral("outbox-") + login.user;
    auto draft = std::make_shared<Draft>(service.newDraft(account));
    draft->to = {Address{QStringLiteral("Bob"), servers.bob().address}};
    draft->subject = QStringLiteral("Report ") + marker;
    draft->text = QStringLiteral("Numbers attached.");
    draft->html = MailRichText::draftHtml(MailRichText::fromPlain(draft->text));
    // The send only reports that the message was queued; delivery is left to the queue.
    EXPECT_EQ(syncWait(service.send(draft)), SendResult::queued);

    // A visible item alone is not enough. The wait goes on until the item carries an error kind,
    // which means the failed attempt has finished.
    waitUntil([&] { return bar->isVisible() && !bar->items().isEmpty() && bar->items().first().errorKind; });
    ASSERT_EQ(bar->items().size(), 1);
    const qint64 id = bar->items().first().id;
    // Each item's block is found by a key built from its queue id.
    QWidget *block = byKey<QWidget>(bar, QStringLiteral("compose.outbox.item.") + QString::number(id));
    EXPECT_EQ(byKey<QLabel>(block, QStringLiteral("compose.outbox.state"))->text(),
              "Not sent: " + mailErrorText(L10n::current(), MailErrorKind::network));
    EXPECT_TRUE(bar->warning());
    // Nothing reached the SMTP server while the port was closed.
    EXPECT_TRUE(deliveriesWith(marker).isEmpty());

    // The real port must be stored before the click, or the retry would fail again on the closed
    // port.
    account.smtp.port = smtpPort;
    syncWait(temp->saveAccount(account));
    QTest::mouseClick(byKey<QPushButton>(block, QStringLiteral("compose.outbox.sendAgain")), Qt::LeftButton);
    waitUntil([&] { return bar->items().isEmpty() && !bar->isVisible(); });
    waitUntil([&] { return deliveriesWith(marker).size() == 1; });
    // Settling and counting once more catches a second delivery that would arrive after the first
    // wait passed.
    settle();
    EXPECT_EQ(deliveriesWith(marker).size(), 1);
    EXPECT_TRUE(syncWait(service.outbox()).isEmpty());
}
