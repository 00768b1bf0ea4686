#include "accounts/config_discovery.h"

#include "support/fake_mx_resolver.h"
#include "support/loopback_http_server.h"
#include "support/sync_wait.h"
#include "support/test_servers.h"
#include "support/trusted_test_authority.h"

#include <gtest/gtest.h>

using namespace pelnor;
using namespace pelnor::test;

namespace {

// Probes of the named host:port pairs go to the loopback servers' ports; the rest find nothing.
ProbeTargetMap loopbackTargets(QHash<QString, quint16> ports)
{
    return [ports](const QString &host, int port) -> std::optional<ProbeEndpoint> {
        // Keys have the form "host:port", e.g. "imap.example.test:993"; a probe of any pair not
        // listed yields nullopt and so finds nothing.
        const auto it = ports.constFind(host + u':' + QString::number(port));
        if (it == ports.cend())
            return std::nullopt;
        // Every listed pair goes to the shared test server host; only the port differs between
        // them.
        return ProbeEndpoint{TestServers::instance().host(), *it};
    };
}

std::optional<DiscoveredSettings> discover(const LoopbackHttpServer &http, ProbeTargetMap probes)
{
    AutoConfigDiscovery::Options options;
    options.resolver = std::make_shared<FakeMxResolver>();
    options.endpoints.secureConfigUrls = {http.baseUrl() + "/secure/{domain}"};
    options.endpoints.plainConfigUrls = {http.baseUrl() + "/plain/{domain}"};
    options.endpoints.databaseUrl = http.baseUrl() + "/db/{domain}";
    options.probeTargets = std::move(probes);
    const AutoConfigDiscovery discovery(options);
    // The asynchronous find is waited on here, so callers can compare the result directly.
    return syncWait(discovery.find("me@example.test"));
}

} // namespace

TEST(ConfigDiscoveryItest, ProbingReachesTheLoopbackServers)
{
    PELNOR_REQUIRE_TEST_SERVERS();
    const TestServers &servers = TestServers::instance();
    LoopbackHttpServer http; // answers 404 to everything, so probing decides
    const auto all = loopbackTargets({{"imap.example.test:993", servers.imapTlsPort()},
                                      {"imap.example.test:143", servers.imapStartTlsPort()},
                                      {"smtp.example.test:465", servers.smtpTlsPort()},
                                      {"smtp.example.test:587", servers.smtpStartTlsPort()}});
    {
        // While trust is in scope the test servers' certificates are accepted, so the TLS ports
        // 993 and 465 win over the STARTTLS ports 143 and 587, and the settings come back without
        // confirmation.
        TrustedTestAuthority trust;
        EXPECT_EQ(discover(http, all),
                  (DiscoveredSettings{ServerConfig{"imap.example.test", 993, Security::ssl},
                                      ServerConfig{"smtp.example.test", 465, Security::ssl},
                                      false}));

        // A POP server with TLS wins over IMAP without it, and gives no IMAP server.
        const auto pop = loopbackTargets({{"imap.example.test:143", servers.imapStartTlsPort()},
                                          {"pop.example.test:995", servers.imapTlsPort()},
                                          {"smtp.example.test:465", servers.smtpTlsPort()}});
        EXPECT_EQ(discover(http, pop), std::nullopt);
    }

    // A certificate that is not trusted does not count as reached with TLS.
    EXPECT_EQ(discover(http, all),
              (DiscoveredSettings{ServerConfig{"imap.example.test", 143, Security::starttls},
                                  ServerConfig{"smtp.example.test", 587, Security::starttls},
                                  false}));
}
