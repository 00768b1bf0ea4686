/*
 * Checks that parseClientConfig turns clientConfig XML into providers with their incoming and
 * outgoing servers in document order, and rejects input that is not a single clientConfig
 * document. It also checks that serverConfigFrom accepts only servers with a host, a port in range
 * and a TLS socket type.
 */
#include "accounts/client_config.h"

#include <gtest/gtest.h>

using namespace pelnor;

TEST(ClientConfig, ReadsProvidersAndServersInOrder)
{
    // The IMAP entry's type is upper case and its hostname is padded with spaces; the parse gives
    // them lower-cased and trimmed, and its authentication, username and documentation elements do
    // not stop parsing.
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<clientConfig version="1.1">
  <emailProvider id="example.org">
    <domain>example.org</domain>
    <displayName>Example <![CDATA[Mail]]></displayName>
    <incomingServer type="pop3">
      <hostname>pop.example.org</hostname><port>995</port><socketType>SSL</socketType>
    </incomingServer>
    <incomingServer type="IMAP">
      <hostname> imap.example.org </hostname>
      <port>143</port>
      <socketType>STARTTLS</socketType>
      <authentication>password-cleartext</authentication>
      <username>%EMAILADDRESS%</username>
    </incomingServer>
    <outgoingServer type="smtp">
      <hostname>smtp.example.org</hostname><port>x</port><socketType>SSL</socketType>
    </outgoingServer>
    <documentation url="https://example.org/help"><descr lang="en">Help</descr></documentation>
  </emailProvider>
  <emailProvider id="second"/>
</clientConfig>
)";
    const auto config = parseClientConfig(xml);
    ASSERT_TRUE(config);
    ASSERT_EQ(config->providers.size(), 2);
    const ClientConfigProvider &first = config->providers[0];
    EXPECT_EQ(first.id, QStringLiteral("example.org"));
    ASSERT_EQ(first.incoming.size(), 2);
    // The pop3 server stays first, so servers keep their document order and are not sorted by
    // type.
    EXPECT_EQ(first.incoming[0],
              (ClientConfigServer{QStringLiteral("pop3"), QStringLiteral("pop.example.org"), 995,
                                  QStringLiteral("SSL")}));
    EXPECT_EQ(first.incoming[1],
              (ClientConfigServer{QStringLiteral("imap"), QStringLiteral("imap.example.org"), 143,
                                  QStringLiteral("STARTTLS")}));
    // The outgoing server is kept although its port text "x" is not a number; only the port falls
    // back to 0.
    ASSERT_EQ(first.outgoing.size(), 1);
    EXPECT_EQ(first.outgoing[0].port, 0); // unreadable port
    // A self-closing emailProvider still counts as a provider, just one with no servers.
    EXPECT_TRUE(config->providers[1].incoming.isEmpty());
}

TEST(ClientConfig, NotAConfiguration)
{
    // Each is rejected as a whole: empty input, HTML, a truncated document, plain text, and two
    // root elements, which is not well-formed XML.
    const char *cases[] = {
        "",
        "<html><body>Welcome to our site</body></html>",
        "<clientConfig><emailProvider id=\"x\"><incomingServer type=\"imap\">",
        "not xml at all",
        "<clientConfig/><clientConfig/>",
    };
    for (const char *text : cases)
        EXPECT_FALSE(parseClientConfig(QByteArray(text))) << text;

    // An empty clientConfig root is a valid configuration that lists no providers, so callers must
    // tell "no providers" apart from "no configuration".
    const auto empty = parseClientConfig("<clientConfig version=\"1.1\"></clientConfig>");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->providers.isEmpty());
}

TEST(ClientConfig, ServerConversion)
{
    // The mixed-case domain shows that %EMAILDOMAIN% is replaced by the lower-cased domain,
    // example.org.
    const QString email = QStringLiteral("me@Example.ORG");
    struct Case {
        const char *host;
        int port;
        const char *socketType;
        std::optional<ServerConfig> expected;
    };
    // Socket type matches regardless of case, and only SSL and STARTTLS are accepted; plain, an
    // empty type, an empty host, and the ports 0, -1 and 66529 (above 65535) all give no server.
    const Case cases[] = {
        {"imap.example.org", 993, "SSL", ServerConfig{QStringLiteral("imap.example.org"), 993, Security::ssl}},
        {"imap.example.org", 143, "STARTTLS", ServerConfig{QStringLiteral("imap.example.org"), 143, Security::starttls}},
        {"imap.example.org", 993, "ssl", ServerConfig{QStringLiteral("imap.example.org"), 993, Security::ssl}},
        {"imap.%EMAILDOMAIN%", 993, "SSL", ServerConfig{QStringLiteral("imap.example.org"), 993, Security::ssl}},
        {"imap.example.org", 143, "plain", std::nullopt},
        {"imap.example.org", 143, "", std::nullopt},
        {"", 993, "SSL", std::nullopt},
        {"imap.example.org", 0, "SSL", std::nullopt},
        {"imap.example.org", -1, "SSL", std::nullopt},
        {"imap.example.org", 66529, "SSL", std::nullopt},
    };
    for (const Case &c : cases) {
        const ClientConfigServer server{QStringLiteral("imap"), QString::fromUtf8(c.host), c.port,
                                        QString::fromUtf8(c.socketType)};
        EXPECT_EQ(serverConfigFrom(server, email), c.expected) << c.host << " " << c.socketType;
    }
}
