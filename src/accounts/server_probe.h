#pragma once
// Probing of the common mail host names of a domain: every connection opened at once, each closed
// again, and the first reachable servers taken by the rules below.

#include "accounts/client_config.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pelnor {

enum class ProbeProtocol { imap, pop, smtp };

struct ProbeCandidate {
    ProbeProtocol protocol = ProbeProtocol::imap;
    QString host;
    int port = 0;
    bool tls = false; // TLS from the first byte; else a plain connection

    bool operator==(const ProbeCandidate &) const = default;
};

enum class ProbeState { pending, reached, failed };

// Where a probe of host:port really connects (tests point it at loopback); absent skips the probe.
// A TLS probe checks the certificate against the endpoint's host.
struct ProbeEndpoint {
    QString host;
    quint16 port = 0;
};
using ProbeTargetMap = std::function<std::optional<ProbeEndpoint>(const QString &host, int port)>;

// Each domain in turn: the prefixes imap., mail., in. and pop. on 993 (TLS) and 143 for IMAP and on
// 995 (TLS) and 110 for POP, then smtp. and out. on 465 (TLS), 587 and 25.
QList<ProbeCandidate> commonProbeCandidates(const QStringList &domains);

struct ProbeOutcome {
    bool decided = false;
    // One provider with the incoming IMAP and the outgoing SMTP server; absent when probing found
    // nothing usable.
    std::optional<ClientConfig> config;
};

// Decides as soon as the states allow, so a host that never answers does not hold up the result
// when servers before it in the order were reached. The incoming server is the first reachable
// IMAP one, unless that one is without TLS and a POP server with TLS was reached; a POP server
// gives no IMAP server and so nothing usable. The outgoing server is the first reachable SMTP one.
ProbeOutcome decideProbe(const QList<ProbeCandidate> &candidates, const QList<ProbeState> &states);

// Absent when nothing usable was found or the deadline came first. Never throws.
QCoro::Task<std::optional<ClientConfig>> probeCommonServers(QStringList domains, ProbeTargetMap map,
                                                            QDeadlineTimer deadline);

} // namespace pelnor
