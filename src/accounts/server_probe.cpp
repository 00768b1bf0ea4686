/*
 * Builds host, port and TLS guesses for a domain's mail servers, then opens a socket for each at
 * once inside a ProbeRun, marking each reached or failed. After every change, decideProbe reads
 * the states in candidate order. Once it can decide, the run emits decided through the event loop.
 * probeCommonServers awaits that signal up to the deadline and reads the outcome. Leaving the
 * coroutine aborts every socket still open and deletes the run later.
 */
#include "accounts/server_probe.h"

#include <QCoroSignal>
#include <QObject>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace pelnor {

namespace {

// One protocol's host prefixes and ports. Candidates follow the prefixes and then the ports in
// this order, so earlier entries are preferred.
struct PortRule {
    ProbeProtocol protocol;
    QStringList prefixes;
    QList<std::pair<int, bool>> ports; // port, TLS
};

const QList<PortRule> &portRules()
{
    static const QStringList incomingPrefixes{QStringLiteral("imap."), QStringLiteral("mail."),
                                              QStringLiteral("in."), QStringLiteral("pop.")};
    static const QList<PortRule> rules{
        {ProbeProtocol::imap, incomingPrefixes, {{993, true}, {143, false}}},
        {ProbeProtocol::pop, incomingPrefixes, {{995, true}, {110, false}}},
        {ProbeProtocol::smtp, {QStringLiteral("smtp."), QStringLiteral("out.")},
         {{465, true}, {587, false}, {25, false}}},
    };
    return rules;
}

// nullopt: not decided yet; an index of -1: nothing reachable.
std::optional<int> firstReached(const QList<ProbeCandidate> &candidates,
                                const QList<ProbeState> &states, ProbeProtocol protocol)
{
    // Failed candidates are skipped, and the first one not failed decides: pending means unknown,
    // reached means the winner. Example: three IMAP candidates that are failed, pending and
    // reached give nullopt, since the second could still succeed.
    for (int i = 0; i < candidates.size(); ++i) {
        if (candidates[i].protocol != protocol || states[i] == ProbeState::failed)
            continue;
        if (states[i] == ProbeState::pending)
            return std::nullopt;
        return i;
    }
    return -1;
}

// TLS from the start is listed as SSL; a plain start is listed as STARTTLS.
ClientConfigServer listedServer(const ProbeCandidate &candidate, const QString &type)
{
    return ClientConfigServer{type, candidate.host, candidate.port,
                              candidate.tls ? QStringLiteral("SSL") : QStringLiteral("STARTTLS")};
}

// Owns one socket for each opened candidate as a child; each state leaves pending at most once.
class ProbeRun final : public QObject
{
    Q_OBJECT
public:
    ProbeRun(QList<ProbeCandidate> candidates, const ProbeTargetMap &map)
        : m_candidates(std::move(candidates)), m_states(m_candidates.size(), ProbeState::pending),
          m_map(map)
    {
    }

    void start()
    {
        // open can mark a candidate failed at once when the map skips it, so check runs after the
        // loop. With every candidate skipped, the run is decided before any socket answers.
        for (int i = 0; i < m_candidates.size(); ++i)
            open(i);
        check();
    }

    ProbeOutcome outcome() const { return decideProbe(m_candidates, m_states); }

    void closeAll()
    {
        for (const auto &entry : m_sockets) {
            // Detached first, so no signal emitted while aborting reaches a handler of the run.
            entry.second->disconnect(this);
            entry.second->abort();
        }
    }

Q_SIGNALS:
    void decided();

private:
    void open(int index)
    {
        const ProbeCandidate &candidate = m_candidates[index];
        // Without a map, every candidate connects to its own host and port.
        const auto endpoint = m_map ? m_map(candidate.host, candidate.port)
                                    : std::optional(ProbeEndpoint{
                                          candidate.host, static_cast<quint16>(candidate.port)});
        if (!endpoint) {
            m_states[index] = ProbeState::failed;
            return;
        }
        QAbstractSocket *socket = nullptr;
        if (candidate.tls) {
            auto *ssl = new QSslSocket(this);
            QObject::connect(ssl, &QSslSocket::encrypted, this,
                             [this, index] { settle(index, ProbeState::reached); });
            socket = ssl;
        } else {
            socket = new QTcpSocket(this);
            QObject::connect(socket, &QAbstractSocket::connected, this,
                             [this, index] { settle(index, ProbeState::reached); });
        }
        // A failed certificate check ends in errorOccurred too: such a server counts as unreachable.
        QObject::connect(socket, &QAbstractSocket::errorOccurred, this,
                         [this, index] { settle(index, ProbeState::failed); });
        m_sockets.append({index, socket});
        // A TLS candidate starts the handshake at once. A plain candidate counts as reached on the
        // TCP connection alone.
        if (auto *ssl = qobject_cast<QSslSocket *>(socket))
            ssl->connectToHostEncrypted(endpoint->host, endpoint->port);
        else
            socket->connectToHost(endpoint->host, endpoint->port);
    }

    void settle(int index, ProbeState state)
    {
        // Only the first result for a candidate counts; an error after encrypted, for example,
        // changes nothing.
        if (m_states[index] != ProbeState::pending)
            return;
        m_states[index] = state;
        for (const auto &[i, socket] : m_sockets) {
            if (i == index) {
                socket->disconnect(this);
                // Not from inside the socket's own signal.
                QPointer<QAbstractSocket> guard(socket);
                // The QPointer turns the abort into a no-op when the socket is already deleted
                // along with the run.
                QTimer::singleShot(0, this, [guard] {
                    if (guard)
                        guard->abort();
                });
            }
        }
        check();
    }

    void check()
    {
        // m_announced lets decided fire at most once. The queued emit keeps the signal out of
        // start and out of a socket's handler, so a waiting coroutine resumes from the event loop.
        if (m_announced || !outcome().decided)
            return;
        m_announced = true;
        QMetaObject::invokeMethod(this, [this] { Q_EMIT decided(); }, Qt::QueuedConnection);
    }

    QList<ProbeCandidate> m_candidates;
    QList<ProbeState> m_states;
    ProbeTargetMap m_map;
    QList<std::pair<int, QAbstractSocket *>> m_sockets;
    bool m_announced = false;
};

} // namespace

// Example: one domain gives 4 prefixes × 2 ports = 8 IMAP, 8 POP and 2 × 3 = 6 SMTP candidates, 22
// in all. The first is imap.<domain>:993 with TLS.
QList<ProbeCandidate> commonProbeCandidates(const QStringList &domains)
{
    QList<ProbeCandidate> candidates;
    for (const QString &domain : domains) {
        for (const PortRule &rule : portRules()) {
            for (const QString &prefix : rule.prefixes) {
                for (const auto &[port, tls] : rule.ports)
                    candidates.append(ProbeCandidate{rule.protocol, prefix + domain, port, tls});
            }
        }
    }
    return candidates;
}

ProbeOutcome decideProbe(const QList<ProbeCandidate> &candidates, const QList<ProbeState> &states)
{
    const auto imap = firstReached(candidates, states, ProbeProtocol::imap);
    const auto smtp = firstReached(candidates, states, ProbeProtocol::smtp);
    // When either protocol has nothing reachable, the probe ends at once with no config, even if
    // the other is still pending.
    if ((imap && *imap < 0) || (smtp && *smtp < 0))
        return ProbeOutcome{true, std::nullopt};
    if (!imap)
        return ProbeOutcome{};
    // A plain IMAP winner is held back: a TLS POP server still pending keeps the decision open.
    if (!candidates[*imap].tls) {
        bool popPending = false;
        for (int i = 0; i < candidates.size(); ++i) {
            if (candidates[i].protocol != ProbeProtocol::pop || !candidates[i].tls)
                continue;
            if (states[i] == ProbeState::reached)
                return ProbeOutcome{true, std::nullopt}; // the POP server wins: no IMAP server
            popPending = popPending || states[i] == ProbeState::pending;
        }
        if (popPending)
            return ProbeOutcome{};
    }
    if (!smtp)
        return ProbeOutcome{};
    // Both winners are known: one provider listing just the chosen IMAP and SMTP servers.
    ClientConfigProvider provider;
    provider.incoming.append(listedServer(candidates[*imap], QStringLiteral("imap")));
    provider.outgoing.append(listedServer(candidates[*smtp], QStringLiteral("smtp")));
    return ProbeOutcome{true, ClientConfig{{provider}}};
}

QCoro::Task<std::optional<ClientConfig>> probeCommonServers(QStringList domains, ProbeTargetMap map,
                                                            QDeadlineTimer deadline)
{
    if (deadline.hasExpired())
        co_return std::nullopt;
    // Deleted later: this coroutine resumes inside the run's own signal.
    const std::unique_ptr<ProbeRun, void (*)(ProbeRun *)> run(
        new ProbeRun(commonProbeCandidates(domains), map), [](ProbeRun *r) {
            r->closeAll();
            r->deleteLater();
        });
    run->start();
    // When start has already decided, the coroutine skips the wait.
    if (!run->outcome().decided) {
        // Rounded up, so a deadline with 0.4 ms left waits 1 ms rather than giving up on a zero.
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(
            deadline.remainingTimeAsDuration());
        if (remaining.count() <= 0)
            co_return std::nullopt;
        // On timeout the awaiter resumes without the signal, and the outcome is read as it stands;
        // undecided gives nothing.
        co_await qCoro(run.get(), &ProbeRun::decided, remaining);
    }
    // Leaving closes every connection still open.
    const ProbeOutcome outcome = run->outcome();
    co_return outcome.decided ? outcome.config : std::nullopt;
}

} // namespace pelnor

#include "server_probe.moc"
