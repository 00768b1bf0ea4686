/*
 * Tests the server probe: the order of guessed host and port candidates, the rule that picks
 * incoming and outgoing servers from per-candidate states, and a full probe against loopback
 * listeners. commonProbeCandidates builds the candidate list. decideProbe reads that list beside a
 * list of ProbeState values that lines up with it by index. probeCommonServers connects through a
 * ProbeTargetMap that redirects chosen host:port pairs to local listeners and leaves all other
 * pairs unmapped. Its result is a client config whose first incoming and outgoing entries are
 * turned into ServerConfig values for comparison.
 */
#include "accounts/server_probe.h"

#include "support/event_loop.h"
#include "support/sync_wait.h"

#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

using namespace pelnor;
using pelnor::test::syncWait;

namespace {

// Builds keys in the "host:port" form, for example imap.d.test:993. The case tables and the target
// map use the same form.
QString key(const ProbeCandidate &c)
{
    return c.host + u':' + QString::number(c.port);
}

// States of the candidates of the given domains: the named ones as given, the rest `others`.
QList<ProbeState> statesFor(const QList<ProbeCandidate> &candidates,
                            const QHash<QString, ProbeState> &named, ProbeState others)
{
    // Produces one state per candidate, in candidate order. Candidates not named in the table get
    // others.
    QList<ProbeState> states;
    for (const ProbeCandidate &c : candidates)
        states.append(named.value(key(c), others));
    return states;
}

// Reduces an outcome to its first incoming and outgoing servers. An outcome without a config
// becomes nullopt, so it compares against the expected column directly.
std::optional<std::pair<ServerConfig, ServerConfig>> servers(const ProbeOutcome &outcome)
{
    if (!outcome.config)
        return std::nullopt;
    const ClientConfigProvider &p = outcome.config->providers.at(0);
    return std::pair{*serverConfigFrom(p.incoming.at(0), QString()),
                     *serverConfigFrom(p.outgoing.at(0), QString())};
}

ServerConfig ssl(const char *host, int port)
{
    return ServerConfig{QString::fromLatin1(host), port, Security::ssl};
}

ServerConfig starttls(const char *host, int port)
{
    return ServerConfig{QString::fromLatin1(host), port, Security::starttls};
}

// Accepts connections; writes `greeting` to each (a TLS client fails on it), or nothing, so a
// TLS handshake never ends.
struct Listener {
    // Port 0 lets the system pick a free loopback port; endpoint() reports the port that was
    // chosen.
    explicit Listener(QByteArray greeting = {})
    {
        server.listen(QHostAddress::LocalHost, 0);
        // The counters let tests check how many connections the probe opened and that it closed
        // each of them.
        QObject::connect(&server, &QTcpServer::newConnection, [this, greeting] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                ++accepted;
                QObject::connect(socket, &QTcpSocket::disconnected, [this] { ++closed; });
                if (!greeting.isEmpty())
                    socket->write(greeting);
            }
        });
    }
    ProbeEndpoint endpoint() const { return ProbeEndpoint{QStringLiteral("127.0.0.1"), server.serverPort()}; }

    QTcpServer server;
    int accepted = 0;
    int closed = 0;
};

} // namespace

TEST(ServerProbe, CandidateOrder)
{
    const auto candidates =
        commonProbeCandidates({QStringLiteral("a.test"), QStringLiteral("mx.test")});
    // Each domain gives 22 candidates. IMAP entries end at index 7, POP starts at 8, and SMTP runs
    // from 16 to 21, so the second domain starts at 22.
    ASSERT_EQ(candidates.size(), 44);
    EXPECT_EQ(candidates[0], (ProbeCandidate{ProbeProtocol::imap, QStringLiteral("imap.a.test"), 993, true}));
    EXPECT_EQ(candidates[1], (ProbeCandidate{ProbeProtocol::imap, QStringLiteral("imap.a.test"), 143, false}));
    EXPECT_EQ(candidates[7], (ProbeCandidate{ProbeProtocol::imap, QStringLiteral("pop.a.test"), 143, false}));
    EXPECT_EQ(candidates[8], (ProbeCandidate{ProbeProtocol::pop, QStringLiteral("imap.a.test"), 995, true}));
    EXPECT_EQ(candidates[16], (ProbeCandidate{ProbeProtocol::smtp, QStringLiteral("smtp.a.test"), 465, true}));
    EXPECT_EQ(candidates[21], (ProbeCandidate{ProbeProtocol::smtp, QStringLiteral("out.a.test"), 25, false}));
    EXPECT_EQ(candidates[22].host, QStringLiteral("imap.mx.test"));
}

TEST(ServerProbe, PickRules)
{
    using S = ProbeState;
    using Servers = std::optional<std::pair<ServerConfig, ServerConfig>>;
    struct Case {
        const char *name;
        QHash<QString, ProbeState> named;
        ProbeState others;
        bool decided;
        Servers expected;
    };
    const QString imap993 = QStringLiteral("imap.d.test:993"), imap143 = QStringLiteral("imap.d.test:143"),
                  mail993 = QStringLiteral("mail.d.test:993"), pop995 = QStringLiteral("pop.d.test:995"),
                  pop110 = QStringLiteral("pop.d.test:110"), smtp465 = QStringLiteral("smtp.d.test:465"),
                  smtp587 = QStringLiteral("smtp.d.test:587"), out25 = QStringLiteral("out.d.test:25"),
                  mxImap = QStringLiteral("imap.mx.test:993"), mxSmtp = QStringLiteral("smtp.mx.test:465");
    // Rules read from the cases: within each protocol, the first reached candidate in list order
    // wins, but only once every earlier one has failed. Port 143 and port 25 become starttls,
    // while 993 and 465 become ssl. A reachable POP server with TLS makes an IMAP server without
    // TLS unusable, and it keeps the decision open while still pending. POP alone, or no SMTP,
    // decides with no config.
    const Case cases[] = {
        {"first reachable of each", {{mail993, S::reached}, {smtp587, S::reached}}, S::failed, true,
         std::pair{ssl("mail.d.test", 993), starttls("smtp.d.test", 587)}},
        {"an earlier candidate still pending", {{imap993, S::pending}, {mail993, S::reached}, {smtp465, S::reached}},
         S::failed, false, std::nullopt},
        {"later candidates may stay pending", {{imap993, S::reached}, {smtp465, S::reached}}, S::pending, true,
         std::pair{ssl("imap.d.test", 993), ssl("smtp.d.test", 465)}},
        {"IMAP without TLS", {{imap143, S::reached}, {out25, S::reached}}, S::failed, true,
         std::pair{starttls("imap.d.test", 143), starttls("out.d.test", 25)}},
        {"POP with TLS beats IMAP without", {{imap143, S::reached}, {pop995, S::reached}, {smtp465, S::reached}},
         S::failed, true, std::nullopt},
        {"POP with TLS undecided", {{imap993, S::failed}, {imap143, S::reached}, {smtp465, S::reached}},
         S::pending, false, std::nullopt},
        {"POP without TLS does not beat IMAP", {{imap143, S::reached}, {pop110, S::reached}, {smtp465, S::reached}},
         S::failed, true, std::pair{starttls("imap.d.test", 143), ssl("smtp.d.test", 465)}},
        {"only POP", {{pop995, S::reached}, {smtp465, S::reached}}, S::failed, true, std::nullopt},
        {"no SMTP", {{imap993, S::reached}}, S::failed, true, std::nullopt},
        {"nothing at all", {}, S::failed, true, std::nullopt},
        {"the MX domain's hosts", {{mxImap, S::reached}, {mxSmtp, S::reached}}, S::failed, true,
         std::pair{ssl("imap.mx.test", 993), ssl("smtp.mx.test", 465)}},
    };
    const auto candidates =
        commonProbeCandidates({QStringLiteral("d.test"), QStringLiteral("mx.test")});
    for (const Case &c : cases) {
        // Every case uses the same candidates for d.test and mx.test; only the states differ.
        const ProbeOutcome outcome = decideProbe(candidates, statesFor(candidates, c.named, c.others));
        EXPECT_EQ(outcome.decided, c.decided) << c.name;
        // decided with nullopt means the probe is finished and found no usable pair. Undecided
        // means the caller keeps waiting for pending candidates.
        EXPECT_EQ(servers(outcome), c.expected) << c.name;
    }
}

TEST(ServerProbe, LoopbackListenersAndClosing)
{
    Listener imapPlain;
    Listener smtpPlain;
    // Answers at once with a plain-text line, so the TLS attempt on this listener fails quickly
    // instead of hanging.
    Listener plainOnTlsPort(QByteArrayLiteral("* OK not TLS\r\n"));
    Listener silent; // a TLS handshake with it never ends
    // Both silent candidates share one listener, so it must see two connections. IMAP on 143 and
    // SMTP on 587 are the pairs expected to win.
    const QHash<QString, ProbeEndpoint> map{
        {QStringLiteral("imap.example.test:143"), imapPlain.endpoint()},
        {QStringLiteral("imap.example.test:993"), plainOnTlsPort.endpoint()},
        {QStringLiteral("mail.example.test:993"), silent.endpoint()},
        {QStringLiteral("smtp.example.test:587"), smtpPlain.endpoint()},
        {QStringLiteral("out.example.test:465"), silent.endpoint()},
    };
    // Host and port pairs not in the map yield nullopt.
    const ProbeTargetMap targets = [map](const QString &host, int port) -> std::optional<ProbeEndpoint> {
        const auto it = map.constFind(host + u':' + QString::number(port));
        return it == map.cend() ? std::nullopt : std::optional(*it);
    };

    // The silent candidates come after the decisive ones, so the result does not wait for them.
    const auto config = syncWait(probeCommonServers({QStringLiteral("example.test")}, targets,
                                                    QDeadlineTimer(10000)));
    ASSERT_TRUE(config);
    const ClientConfigProvider &p = config->providers.at(0);
    EXPECT_EQ(serverConfigFrom(p.incoming.at(0), QString()), starttls("imap.example.test", 143));
    EXPECT_EQ(serverConfigFrom(p.outgoing.at(0), QString()), starttls("smtp.example.test", 587));
    // The TLS attempt on imap 993 reached its listener exactly once and failed, which lets the
    // later 143 candidate win.
    EXPECT_EQ(plainOnTlsPort.accepted, 1);

    // Every connection is closed again.
    test::eventually([&] { return imapPlain.closed + smtpPlain.closed + silent.closed >= 4; });
    // The test polls until at least four closes, then requires exactly four: one from each plain
    // listener and two from silent. plainOnTlsPort keeps no close count here.
    EXPECT_EQ(imapPlain.closed + smtpPlain.closed + silent.closed, 4);
    EXPECT_EQ(imapPlain.accepted, 1);
    // silent accepted two connections (mail 993 and out 465), so the probe did connect to them
    // even though the result did not wait.
    EXPECT_EQ(silent.accepted, 2);
}

TEST(ServerProbe, DeadlineGivesAbsent)
{
    Listener silent;
    Listener smtp;
    // Only the TLS IMAP candidate and one SMTP candidate are mapped. The IMAP handshake never
    // ends, so nothing can be decided before the 300 ms deadline.
    const ProbeTargetMap targets = [&](const QString &host, int port) -> std::optional<ProbeEndpoint> {
        if (host == u"imap.example.test" && port == 993)
            return silent.endpoint();
        if (host == u"smtp.example.test" && port == 587)
            return smtp.endpoint();
        return std::nullopt;
    };
    const auto config = syncWait(probeCommonServers({QStringLiteral("example.test")}, targets,
                                                    QDeadlineTimer(300)),
                                 5000);
    // A probe cut off by its deadline yields an empty optional rather than throwing.
    EXPECT_FALSE(config);
}
