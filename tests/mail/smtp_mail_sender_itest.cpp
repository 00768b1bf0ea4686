// SmtpMailSender against the loopback aiosmtpd server (tests/servers/start).
#include "mail/smtp_mail_sender.h"

#include "support/sync_wait.h"
#include "support/test_servers.h"

#include <QSslConfiguration>
#include <QUuid>

#include <gtest/gtest.h>

using namespace pelnor;
using namespace pelnor::test;

namespace {

// Each test sends through a fresh SmtpMailSender and finds its own deliveries in the shared log of
// the test server.
class SmtpMailSenderITest : public ::testing::Test
{
protected:
    // The default SSL configuration is process-wide. Setting it here before each test also undoes
    // the empty trust list that the certificate test installs. When the servers are missing, the
    // tests skip through PELNOR_REQUIRE_TEST_SERVERS.
    void SetUp() override
    {
        // Sockets take the default configuration: trust the test authority and nothing else.
        if (TestServers::check().availability == TestServers::Availability::available)
            QSslConfiguration::setDefaultConfiguration(TestServers::instance().sslConfiguration());
    }

    // Security::ssl picks the implicit TLS port; every other value, here starttls, picks the
    // STARTTLS port.
    static ServerConfig smtp(Security security)
    {
        const TestServers &servers = TestServers::instance();
        return ServerConfig{servers.host(),
                            security == Security::ssl ? servers.smtpTlsPort()
                                                      : servers.smtpStartTlsPort(),
                            security};
    }

    static Credentials login(const TestAccount &account)
    {
        return Credentials{account.user, account.password};
    }

    // The delivery log holds mail from every test, so filtering by this letter's unique marker
    // keeps other deliveries out.
    static QList<SmtpDelivery> deliveriesWith(const QByteArray &marker)
    {
        QList<SmtpDelivery> found;
        for (const SmtpDelivery &delivery : TestServers::instance().smtpDeliveries()) {
            if (delivery.data.contains(marker))
                found.append(delivery);
        }
        return found;
    }

    // Runs the task to completion and returns the MailException it threw, or nullopt. Any other
    // exception propagates and fails the test.
    static std::optional<MailException> failureOf(QCoro::Task<void> task)
    {
        try {
            syncWait(std::move(task));
        } catch (const MailException &e) {
            return e;
        }
        return std::nullopt;
    }

    SmtpMailSender sender;
};

struct Letter {
    OutgoingMessage message;
    QByteArray rendered;
    QByteArray marker;
};

// The marker is a fresh UUID. Its first 8 characters go into every recipient address so that each
// letter's addresses differ, and the full marker goes into the subject for deliveriesWith.
Letter letter(const TestAccount &from, const QString &toLocal = QStringLiteral("to"))
{
    Letter l;
    l.marker = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    const QString tag = QString::fromLatin1(l.marker.left(8));
    l.message.from = Address{QStringLiteral("Sender"), from.address};
    l.message.to = {Address{QStringLiteral("To"), toLocal + u'-' + tag + QStringLiteral("@example.org")}};
    l.message.cc = {Address{QString(), QStringLiteral("cc-") + tag + QStringLiteral("@example.org")}};
    l.message.bcc = {Address{QStringLiteral("Hidden"), QStringLiteral("bcc-") + tag + QStringLiteral("@example.org")}};
    l.message.subject = QString::fromLatin1(l.marker);
    l.message.text = QStringLiteral("hello");
    // The hand-written text includes a Bcc field, which must be removed, and a ".dot line", which
    // must survive dot doubling and undoing.
    l.rendered = "From: Sender <" + from.address.toUtf8() + ">\r\n"
                 "To: To <" + l.message.to.first().address.toUtf8() + ">\r\n"
                 "Cc: " + l.message.cc.first().address.toUtf8() + "\r\n"
                 "Bcc: Hidden <" + l.message.bcc.first().address.toUtf8() + ">\r\n"
                 "Subject: " + l.marker + "\r\n"
                 "\r\n"
                 "hello\r\n"
                 ".dot line\r\n";
    return l;
}

} // namespace

TEST_F(SmtpMailSenderITest, DeliversToEveryRecipientWithoutBcc)
{
    PELNOR_REQUIRE_TEST_SERVERS();
    const TestAccount account = TestServers::instance().newAccount();
    // The same account is tried over STARTTLS and implicit TLS, and SCOPED_TRACE labels any
    // failure with the mode.
    for (const Security security : {Security::starttls, Security::ssl}) {
        SCOPED_TRACE(securityName(security).toStdString());
        const Letter l = letter(account);

        syncWait(sender.sendRendered(smtp(security), login(account), l.message, l.rendered));

        const QList<SmtpDelivery> found = deliveriesWith(l.marker);
        // Exactly one delivery means one transaction carried all recipients.
        ASSERT_EQ(found.size(), 1);
        const SmtpDelivery &delivery = found.first();
        EXPECT_EQ(delivery.mailFrom, account.address);
        EXPECT_EQ(delivery.authUser, account.user);
        QStringList expected;
        for (const Address &recipient : l.message.recipients())
            expected.append(recipient.address);
        // The envelope still lists the bcc address in to, cc, bcc order, while the data holds
        // neither the Bcc field nor that address.
        EXPECT_EQ(delivery.recipients, expected);
        EXPECT_FALSE(delivery.data.contains("Bcc:"));
        EXPECT_FALSE(delivery.data.contains(l.message.bcc.first().address.toUtf8()));
        // The server undoes the dot doubling, so the line arrives as written.
        EXPECT_TRUE(delivery.data.contains("\r\n.dot line\r\n"));
        EXPECT_TRUE(delivery.data.startsWith("From: Sender <"));
    }
}

TEST_F(SmtpMailSenderITest, VerifyLogsInAndSendsNothing)
{
    PELNOR_REQUIRE_TEST_SERVERS();
    const TestAccount account = TestServers::instance().newAccount();
    // Deliveries logged after this count and made under this account's login would mean verify
    // sent mail.
    const qsizetype before = TestServers::instance().smtpDeliveries().size();
    for (const Security security : {Security::starttls, Security::ssl})
        syncWait(sender.verify(smtp(security), login(account)));
    // Other tests may deliver meanwhile, but none from this account.
    for (const SmtpDelivery &delivery : TestServers::instance().smtpDeliveries().mid(before))
        EXPECT_NE(delivery.authUser, account.user);
}

TEST_F(SmtpMailSenderITest, WrongPasswordIsAFailedLogin)
{
    PELNOR_REQUIRE_TEST_SERVERS();
    TestAccount account = TestServers::instance().newAccount();
    // The altered password must not appear in the error detail.
    account.password += QStringLiteral("-wrong");
    for (const Security security : {Security::starttls, Security::ssl}) {
        const auto failure = failureOf(sender.verify(smtp(security), login(account)));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), MailErrorKind::authFailed);
        ASSERT_TRUE(failure->detail());
        EXPECT_FALSE(failure->detail()->contains(account.password));
    }
}

TEST_F(SmtpMailSenderITest, UntrustedCertificateIsATlsFailure)
{
    PELNOR_REQUIRE_TEST_SERVERS();
    const TestAccount account = TestServers::instance().newAccount();
    // With an empty CA list no certificate is trusted, so both modes must fail as tls.
    QSslConfiguration trustsNothing = TestServers::instance().sslConfiguration();
    trustsNothing.setCaCertificates({});
    QSslConfiguration::setDefaultConfiguration(trustsNothing);
    for (const Security security : {Security::starttls, Security::ssl}) {
        const auto failure = failureOf(sender.verify(smtp(security), login(account)));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), MailErrorKind::tls);
    }
}

TEST_F(SmtpMailSenderITest, RefusedRecipientStopsDeliveryToAll)
{
    PELNOR_REQUIRE_TEST_SERVERS();
    const TestAccount account = TestServers::instance().newAccount();
    // The To local part starts with the server's reject prefix, so that RCPT is refused. The test
    // expects a server error with a 550 detail and no delivery at all, not even to the accepted cc
    // and bcc.
    const Letter l = letter(account, TestServers::instance().smtpRejectPrefix() + QStringLiteral("-x"));

    const auto failure = failureOf(
        sender.sendRendered(smtp(Security::starttls), login(account), l.message, l.rendered));

    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), MailErrorKind::server);
    ASSERT_TRUE(failure->detail());
    EXPECT_TRUE(failure->detail()->startsWith(QLatin1String("550 "))) << failure->detail()->toStdString();
    EXPECT_TRUE(deliveriesWith(l.marker).isEmpty());
}

TEST_F(SmtpMailSenderITest, SendBuildsTheMessageAndLeavesBccOut)
{
    PELNOR_REQUIRE_TEST_SERVERS();
    const TestAccount account = TestServers::instance().newAccount();
    const Letter l = letter(account);

    // send builds the message itself from l.message; l.rendered is not used here.
    syncWait(sender.send(smtp(Security::starttls), login(account), l.message));

    const QList<SmtpDelivery> found = deliveriesWith(l.marker);
    ASSERT_EQ(found.size(), 1);
    const SmtpDelivery &delivery = found.first();
    QStringList expected;
    for (const Address &recipient : l.message.recipients())
        expected.append(recipient.address);
    EXPECT_EQ(delivery.recipients, expected);
    EXPECT_TRUE(delivery.data.contains(l.message.to.first().address.toUtf8()));
    EXPECT_FALSE(delivery.data.contains(l.message.bcc.first().address.toUtf8()));
    // Lowercasing catches a Bcc field in any case at any line start after the first.
    EXPECT_FALSE(delivery.data.toLower().contains("\nbcc:"));
}
