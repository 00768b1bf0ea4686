/*
 * Drives AutoConfigDiscovery against a loopback HTTP server and a fake MX resolver to pin down the
 * order of sources: the domain's secure URLs, then its plain URL, then the same for the MX host's
 * registrable domain, then the database for each domain, and probing last. The fixture builds a
 * new discovery for each find from its http, resolver and probeTargets members, so a test can
 * change served paths or answers between lookups. The third field of DiscoveredSettings is
 * expected false for the domain's own secure configuration whatever its hosts, and otherwise true
 * only when a host lies outside the mailbox domain. The last test covers the mail_domain helpers
 * directly.
 */
#include "accounts/config_discovery.h"

#include "accounts/mail_domain.h"
#include "support/fake_mx_resolver.h"
#include "support/loopback_http_server.h"
#include "support/sync_wait.h"

#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace pelnor;
using pelnor::test::FakeMxResolver;
using pelnor::test::LoopbackHttpServer;
using pelnor::test::syncWait;

namespace {

struct Server {
    const char *host;
    int port;
    const char *socketType;
};

// Builds one provider whose incoming servers are all typed imap and whose outgoing servers are all
// smtp, in the given order; nothing is escaped, so hosts and socket types must be plain text.
QByteArray configXml(QList<Server> incoming, QList<Server> outgoing)
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<clientConfig version=\"1.1\">"
                     "<emailProvider id=\"p\">";
    for (const Server &s : incoming) {
        xml += "<incomingServer type=\"imap\"><hostname>" + QByteArray(s.host) + "</hostname><port>"
               + QByteArray::number(s.port) + "</port><socketType>" + s.socketType
               + "</socketType></incomingServer>";
    }
    for (const Server &s : outgoing) {
        xml += "<outgoingServer type=\"smtp\"><hostname>" + QByteArray(s.host) + "</hostname><port>"
               + QByteArray::number(s.port) + "</port><socketType>" + s.socketType
               + "</socketType></outgoingServer>";
    }
    return xml + "</emailProvider></clientConfig>";
}

// One IMAP server on 993 with SSL and one SMTP server on 587 with STARTTLS, matching what
// settings() builds.
QByteArray simpleConfig(const char *imapHost, const char *smtpHost)
{
    return configXml({{imapHost, 993, "SSL"}}, {{smtpHost, 587, "STARTTLS"}});
}

DiscoveredSettings settings(const char *imapHost, const char *smtpHost, bool confirm)
{
    return DiscoveredSettings{ServerConfig{QString::fromLatin1(imapHost), 993, Security::ssl},
                              ServerConfig{QString::fromLatin1(smtpHost), 587, Security::starttls},
                              confirm};
}

class ConfigDiscoveryTest : public ::testing::Test
{
protected:
    ConfigDiscoveryTest() : resolver(std::make_shared<FakeMxResolver>()) {}

    // Built afresh for every find, so it picks up the current probeTargets; only the first secure
    // URL carries the address as a query, which is why paths() drops queries.
    AutoConfigDiscovery discovery(std::chrono::milliseconds limit = std::chrono::seconds(20)) const
    {
        AutoConfigDiscovery::Options options;
        options.limit = limit;
        options.resolver = resolver;
        const QString base = http.baseUrl();
        options.endpoints.secureConfigUrls = {base + "/secure/{domain}/a?emailaddress={email}",
                                              base + "/secure/{domain}/b"};
        options.endpoints.plainConfigUrls = {base + "/plain/{domain}"};
        options.endpoints.databaseUrl = base + "/db/{domain}";
        // Nothing is probed unless a test says so.
        options.probeTargets = probeTargets ? probeTargets : [](const QString &, int) {
            return std::optional<ProbeEndpoint>();
        };
        return AutoConfigDiscovery(options);
    }

    std::optional<DiscoveredSettings> find(const QString &email,
                                           std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        const AutoConfigDiscovery d = discovery(limit);
        return syncWait(discoverWithSource(d, email));
    }

    QStringList paths() const
    {
        QStringList result;
        // requests() keeps growing across finds within one test, so later checks take a slice
        // starting from a saved count.
        for (const QString &target : http.requests())
            result.append(QUrl(target).path());
        return result;
    }

    LoopbackHttpServer http;
    std::shared_ptr<FakeMxResolver> resolver;
    ProbeTargetMap probeTargets;
};

} // namespace

TEST_F(ConfigDiscoveryTest, DomainsOwnSecureConfigIsTrusted)
{
    http.serve("/secure/example.test/b", simpleConfig("imap.hoster.example", "smtp.hoster.example"));
    // Surrounding spaces, upper case and the characters + & = check that the domain is lower-cased
    // in the path, while the address is only trimmed and survives URL encoding in the emailaddress
    // query.
    const QString email = QStringLiteral(" a+b&c=d@Example.TEST ");
    EXPECT_EQ(find(email), settings("imap.hoster.example", "smtp.hoster.example", false));
    // URL a is not served, so b is reached; hosts at a hoster outside example.test still need no
    // confirmation here, and the resolver is never asked because this first source answered.
    EXPECT_EQ(paths(), (QStringList{"/secure/example.test/a", "/secure/example.test/b"}));
    const QUrlQuery query(QUrl(http.requests().first()));
    EXPECT_EQ(query.queryItemValue("emailaddress", QUrl::FullyDecoded), email.trimmed());
    EXPECT_TRUE(resolver->asked.isEmpty());
}

TEST_F(ConfigDiscoveryTest, PlainHttpAsksForForeignHostsOnly)
{
    http.serve("/plain/example.test", simpleConfig("imap.example.test", "smtp.other.example"));
    // Only the SMTP host lies outside example.test, and that is enough for the result to ask for
    // confirmation.
    EXPECT_EQ(find("me@example.test"), settings("imap.example.test", "smtp.other.example", true));
    EXPECT_EQ(paths(), (QStringList{"/secure/example.test/a", "/secure/example.test/b",
                                    "/plain/example.test"}));

    // Upper case and a trailing dot still count as the mail domain itself, so no confirmation is
    // asked.
    http.serve("/plain/example.test", simpleConfig("imap.example.test", "Example.Test."));
    EXPECT_EQ(find("me@example.test"), settings("imap.example.test", "Example.Test.", false));
}

TEST_F(ConfigDiscoveryTest, MxDomainThenDatabase)
{
    // Only the first MX answer is used: its registrable domain, mailhost.example, is searched, and
    // ignored.other never is.
    resolver->answers.insert("example.test", {"mx2.mx.mailhost.example", "ignored.other"});
    http.serve("/secure/mailhost.example/a", simpleConfig("imap.mailhost.example", "smtp.mailhost.example"));
    EXPECT_EQ(find("me@example.test"), settings("imap.mailhost.example", "smtp.mailhost.example", true));
    EXPECT_EQ(resolver->asked, QStringList{"example.test"});
    EXPECT_EQ(paths().last(), "/secure/mailhost.example/a");

    // The database: the mail domain first, then the MX domain.
    http.serve("/secure/mailhost.example/a", "", 404);
    http.serve("/db/mailhost.example", simpleConfig("imap.mailhost.example", "smtp.mailhost.example"));
    http.requests();
    // Counting requests first lets the expected list cover just this lookup, which shows the
    // database comes after every URL of both domains, with the mail domain first.
    const qsizetype before = http.requests().size();
    EXPECT_EQ(find("me@example.test"), settings("imap.mailhost.example", "smtp.mailhost.example", true));
    EXPECT_EQ(paths().mid(before),
              (QStringList{"/secure/example.test/a", "/secure/example.test/b", "/plain/example.test",
                           "/secure/mailhost.example/a", "/secure/mailhost.example/b",
                           "/plain/mailhost.example", "/db/example.test", "/db/mailhost.example"}));

    // Once the mail domain's own database entry exists, it wins over the MX domain's entry and
    // needs no confirmation.
    http.serve("/db/example.test", simpleConfig("imap.example.test", "smtp.example.test"));
    EXPECT_EQ(find("me@example.test"), settings("imap.example.test", "smtp.example.test", false));
}

TEST_F(ConfigDiscoveryTest, MxInTheSameDomainIsNotAskedAgain)
{
    // The MX host lies in the mail domain itself, so no second round of URLs is fetched and only
    // four requests are made.
    resolver->answers.insert("example.test", {"mx.example.test"});
    EXPECT_EQ(find("me@example.test"), std::nullopt);
    EXPECT_EQ(paths(), (QStringList{"/secure/example.test/a", "/secure/example.test/b",
                                    "/plain/example.test", "/db/example.test"}));
}

TEST_F(ConfigDiscoveryTest, FirstAnsweringSourceDecides)
{
    // A plain first IMAP server gives nothing, though a later listed one would do and another
    // source would answer.
    http.serve("/secure/example.test/a",
               configXml({{"imap.example.test", 143, "plain"}, {"imap.example.test", 993, "SSL"}},
                         {{"smtp.example.test", 465, "SSL"}}));
    http.serve("/db/example.test", simpleConfig("imap.example.test", "smtp.example.test"));
    EXPECT_EQ(find("me@example.test"), std::nullopt);
    // Only URL a was fetched, so an unusable answer ends the search instead of moving on.
    EXPECT_EQ(paths(), QStringList{"/secure/example.test/a"});

    // An empty configuration also counts as an answer and ends the search with nothing.
    http.serve("/secure/example.test/a", "<clientConfig version=\"1.1\"/>");
    EXPECT_EQ(find("me@example.test"), std::nullopt);

    // So does a configuration that has no outgoing server.
    http.serve("/secure/example.test/a", configXml({{"imap.example.test", 993, "SSL"}}, {}));
    EXPECT_EQ(find("me@example.test"), std::nullopt);

    // A web page served in place of a configuration is no answer.
    http.serve("/secure/example.test/a", "<html><body>Welcome</body></html>");
    // The HTML page is passed over, b and the plain URL give nothing, and the database's
    // configuration of own-domain hosts is returned without confirmation.
    EXPECT_EQ(find("me@example.test"), settings("imap.example.test", "smtp.example.test", false));
}

TEST_F(ConfigDiscoveryTest, ProbingLast)
{
    // Listening on port 0 takes free loopback ports; these servers accept connections and send
    // nothing.
    QTcpServer imap, smtp;
    imap.listen(QHostAddress::LocalHost, 0);
    smtp.listen(QHostAddress::LocalHost, 0);
    QString probedDomain = "example.test";
    // The lambda reads probedDomain by reference, so changing it later moves the reachable hosts
    // to the MX domain; only ports 143 and 587 are reachable, and the expected settings use
    // STARTTLS on them.
    probeTargets = [&](const QString &host, int port) -> std::optional<ProbeEndpoint> {
        if (host == "imap." + probedDomain && port == 143)
            return ProbeEndpoint{"127.0.0.1", imap.serverPort()};
        if (host == "smtp." + probedDomain && port == 587)
            return ProbeEndpoint{"127.0.0.1", smtp.serverPort()};
        return std::nullopt;
    };
    const DiscoveredSettings own{ServerConfig{"imap.example.test", 143, Security::starttls},
                                 ServerConfig{"smtp.example.test", 587, Security::starttls}, false};
    EXPECT_EQ(find("me@example.test"), own);

    // With an MX in another domain, the probed hosts of that domain are expected to need
    // confirmation.
    resolver->answers.insert("example.test", {"mx.mailhost.example"});
    probedDomain = "mailhost.example";
    const DiscoveredSettings viaMx{ServerConfig{"imap.mailhost.example", 143, Security::starttls},
                                   ServerConfig{"smtp.mailhost.example", 587, Security::starttls}, true};
    EXPECT_EQ(find("me@example.test"), viaMx);
}

TEST_F(ConfigDiscoveryTest, WholeLookupIsBounded)
{
    // URL a never answers, so the 400 ms limit runs out before b is tried, although b holds a
    // usable configuration.
    http.hang("/secure/example.test/a");
    http.serve("/secure/example.test/b", simpleConfig("imap.example.test", "smtp.example.test"));
    QDeadlineTimer started(QDeadlineTimer::Forever);
    EXPECT_EQ(find("me@example.test", std::chrono::milliseconds(400)), std::nullopt);
    // Nothing was asked once the time was up.
    EXPECT_EQ(paths(), QStringList{"/secure/example.test/a"});
    // A default-constructed discovery allows 25 seconds, not the fixture's 20.
    EXPECT_EQ(AutoConfigDiscovery().limit(), std::chrono::seconds(25));
}

TEST_F(ConfigDiscoveryTest, DomainsThatAreNoHostNamesAreNotFetched)
{
    // A path and query, an underscore, a single-label name and an empty domain each stop the
    // lookup before any HTTP request or MX query.
    for (const char *email : {"me@example.test/path?x", "me@exa_mple.test", "me@localhost", "me@"}) {
        EXPECT_EQ(find(email), std::nullopt) << email;
    }
    EXPECT_TRUE(http.requests().isEmpty());
    EXPECT_TRUE(resolver->asked.isEmpty());
}

TEST(MailDomain, RegistrableDomainAndHostsUnderIt)
{
    // The registrable domain is one label above the public suffix, so co.uk alone has none, and a
    // trailing dot is ignored.
    EXPECT_EQ(registrableDomain("mx1.mail.example.co.uk"), "example.co.uk");
    EXPECT_EQ(registrableDomain("alt1.aspmx.l.google.com."), "google.com");
    EXPECT_EQ(registrableDomain("co.uk"), "");
    // Normalisation trims, lower-cases, drops the trailing dot and converts non-ASCII labels to
    // their xn-- form.
    EXPECT_EQ(normalizedDomain(" Bücher.Example. "), "xn--bcher-kva.example");
    EXPECT_TRUE(isHostUnderDomain("IMAP.Example.org.", "example.org"));
    EXPECT_TRUE(isHostUnderDomain("example.org", "example.org"));
    // Matching ignores case and works on label boundaries, so a name that only ends in the same
    // letters, or that holds the domain in its middle, does not count.
    EXPECT_FALSE(isHostUnderDomain("badexample.org", "example.org"));
    EXPECT_FALSE(isHostUnderDomain("example.org.evil.test", "example.org"));
}
