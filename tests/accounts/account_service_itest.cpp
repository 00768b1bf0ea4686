/*
 * Integration tests of account setup against the shared test mail servers. Each test builds an
 * AccountService whose IMAP backend accepts the test servers' CA and whose discovery reads client
 * configuration from a local HTTP server. Passwords go to a fake credential store and accounts to
 * a temporary mail store. The cases cover settings discovered over HTTPS, a provider preset, a
 * wrong password, and configuration fetched over plain HTTP that has to be confirmed before it is
 * used.
 */
#include "accounts/account_service.h"
#include "accounts/config_discovery.h"
#include "mail/imap_mail_backend.h"
#include "mail/smtp_mail_sender.h"

#include "support/fake_credential_store.h"
#include "support/fake_mx_resolver.h"
#include "support/loopback_http_server.h"
#include "support/sync_wait.h"
#include "support/temp_mail_store.h"
#include "support/test_servers.h"
#include "support/trusted_test_authority.h"

#include <gtest/gtest.h>

using namespace pelnor;
using namespace pelnor::test;

namespace {

// Builds a client configuration document that points both servers at the test host. The socket
// type strings are inserted as given; the tests expect "SSL" to map to Security::ssl and
// "STARTTLS" to Security::starttls.
QByteArray loopbackConfig(quint16 imapPort, const char *imapSocket, quint16 smtpPort,
                          const char *smtpSocket)
{
    const QByteArray host = TestServers::instance().host().toLatin1();
    return "<clientConfig version=\"1.1\"><emailProvider id=\"loopback\">"
           "<incomingServer type=\"imap\"><hostname>" + host + "</hostname><port>"
           + QByteArray::number(imapPort) + "</port><socketType>" + imapSocket
           + "</socketType></incomingServer><outgoingServer type=\"smtp\"><hostname>" + host
           + "</hostname><port>" + QByteArray::number(smtpPort) + "</port><socketType>"
           + smtpSocket + "</socketType></outgoingServer></emailProvider></clientConfig>";
}

std::shared_ptr<AutoConfigDiscovery> loopbackDiscovery(const LoopbackHttpServer &http)
{
    AutoConfigDiscovery::Options options;
    options.resolver = std::make_shared<FakeMxResolver>();
    options.endpoints.secureConfigUrls = {http.baseUrl() + "/secure/{domain}"};
    options.endpoints.plainConfigUrls = {http.baseUrl() + "/plain/{domain}"};
    options.endpoints.databaseUrl = http.baseUrl() + "/db/{domain}";
    // Nothing is probed: the settings come from the configuration served.
    options.probeTargets = [](const QString &, int) { return std::optional<ProbeEndpoint>(); };
    return std::make_shared<AutoConfigDiscovery>(options);
}

class AccountSetupItest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PELNOR_REQUIRE_TEST_SERVERS();
        trust = std::make_unique<TrustedTestAuthority>();
        // A fresh account on the test servers for each test; every request below logs in as its
        // user.
        account = TestServers::instance().newAccount();
    }

    // Builds a new service on each call and drops the previous one, so a test calls it once and
    // keeps the reference for all of its adds.
    AccountService &service()
    {
        AccountService::Parts parts;
        ImapBackendOptions imap;
        imap.extraRootCertificates = TestServers::instance().caCertificates();
        parts.backends = imapMailBackendFactory(imap);
        parts.discovery = loopbackDiscovery(http);
        m_service = std::make_unique<AccountService>(store.store(), credentials, sender, parts);
        return *m_service;
    }

    // The address only picks the domain used for discovery and presets. The login is always the
    // test account's user, whatever the address.
    NewAccount request(const char *email, QString password) const
    {
        NewAccount r;
        r.email = QString::fromLatin1(email);
        r.login = account.user;
        r.password = std::move(password);
        return r;
    }

    std::unique_ptr<TrustedTestAuthority> trust;
    TestAccount account;
    LoopbackHttpServer http;
    TempMailStore store;
    FakeCredentialStore credentials;
    SmtpMailSender sender;

private:
    std::unique_ptr<AccountService> m_service;
};

} // namespace

TEST_F(AccountSetupItest, AddWithDiscoveredSettings)
{
    const TestServers &servers = TestServers::instance();
    // Only the secure path is served, so the add is expected to use these settings without asking
    // for confirmation.
    http.serve("/secure/example.test",
               loopbackConfig(servers.imapTlsPort(), "SSL", servers.smtpStartTlsPort(), "STARTTLS"));
    const Account added = syncWait(service().add(request("user@example.test", account.password)));

    EXPECT_EQ(added.imap, (ServerConfig{servers.host(), servers.imapTlsPort(), Security::ssl}));
    EXPECT_EQ(added.smtp, (ServerConfig{servers.host(), servers.smtpStartTlsPort(), Security::starttls}));
    EXPECT_EQ(added.login, account.user);
    EXPECT_EQ(syncWait(store->loadAccounts()), QList<Account>{added});
    // The password is stored under the new account's id.
    EXPECT_EQ(credentials.passwords.value(added.id), account.password);
}

TEST_F(AccountSetupItest, AddWithPreset)
{
    const TestServers &servers = TestServers::instance();
    ProviderPreset preset;
    preset.id = "loopback";
    preset.name = "Loopback";
    preset.domains = {"loopback.test"};
    preset.imap = ServerConfig{servers.host(), servers.imapStartTlsPort(), Security::starttls};
    preset.smtp = ServerConfig{servers.host(), servers.smtpTlsPort(), Security::ssl};
    preset.textKey = "loopback";
    NewAccount r = request("user@loopback.test", account.password);
    r.preset = preset;
    const Account added = syncWait(service().add(r));
    // The address's domain is listed in the preset, and the preset's id ends up on the account.
    EXPECT_EQ(added.providerId, "loopback");
    EXPECT_EQ(added.imap, preset.imap);
    EXPECT_EQ(syncWait(store->loadAccounts()).size(), 1);
    EXPECT_EQ(credentials.passwords.value(added.id), account.password);
}

TEST_F(AccountSetupItest, WrongPasswordStoresNothing)
{
    const TestServers &servers = TestServers::instance();
    NewAccount r = request("user@example.test", "wrong-" + account.password);
    // Dovecot slows down later logins from an address that failed one.
    r.imap = ServerConfig{servers.altHost(), servers.imapTlsPort(), Security::ssl};
    // Both servers are given outright and no configuration is served, so only the login itself can
    // fail.
    r.smtp = ServerConfig{servers.host(), servers.smtpTlsPort(), Security::ssl};
    try {
        syncWait(service().add(r));
        ADD_FAILURE() << "the wrong password was accepted";
    } catch (const MailException &e) {
        EXPECT_EQ(e.kind(), MailErrorKind::authFailed);
        // Neither the error text nor its detail may contain the real password, which is a
        // substring of the wrong one sent.
        EXPECT_FALSE(e.toString().contains(account.password));
        EXPECT_FALSE(e.detail().value_or(QString()).contains(account.password));
    }
    EXPECT_TRUE(syncWait(store->loadAccounts()).isEmpty());
    EXPECT_TRUE(credentials.passwords.isEmpty());
}

TEST_F(AccountSetupItest, ForeignHostsOverPlainHttpAskFirst)
{
    const TestServers &servers = TestServers::instance();
    // Served only on the plain path, so the first add has to stop with confirmSettings and hand
    // back what it found instead of storing anything.
    http.serve("/plain/example.test",
               loopbackConfig(servers.imapTlsPort(), "SSL", servers.smtpTlsPort(), "SSL"));
    AccountService &accounts = service();
    std::optional<DiscoveredSettings> shown;
    try {
        syncWait(accounts.add(request("user@example.test", account.password)));
        ADD_FAILURE() << "no confirmation asked";
    } catch (const AccountSetupException &e) {
        EXPECT_EQ(e.problem(), AccountSetupProblem::confirmSettings);
        shown = e.settings();
    }
    ASSERT_TRUE(shown);
    EXPECT_TRUE(syncWait(store->loadAccounts()).isEmpty());

    // Confirmed, the settings come back as the user's own.
    NewAccount confirmed = request("user@example.test", account.password);
    confirmed.imap = shown->imap;
    confirmed.smtp = shown->smtp;
    // Same service instance. With both servers given explicitly, this time the add goes through.
    const Account added = syncWait(accounts.add(confirmed));
    EXPECT_EQ(added.imap, shown->imap);
    EXPECT_EQ(credentials.passwords.value(added.id), account.password);
}
