#pragma once
// The client-configuration document that mail providers publish (and the public database serves):
// providers, each with its incoming and outgoing servers in the order listed.

#include "mail/account.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace pelnor {

struct ClientConfigServer {
    QString type;       // "imap", "pop3", "smtp", lower case
    QString hostname;
    int port = 0;       // 0 when missing or unreadable
    QString socketType; // "SSL", "STARTTLS", "plain", as written

    bool operator==(const ClientConfigServer &) const = default;
};

struct ClientConfigProvider {
    QString id;
    QList<ClientConfigServer> incoming;
    QList<ClientConfigServer> outgoing;

    bool operator==(const ClientConfigProvider &) const = default;
};

struct ClientConfig {
    QList<ClientConfigProvider> providers;

    bool operator==(const ClientConfig &) const = default;
};

// Absent when the bytes are not a well-formed document with a clientConfig root, so an error
// page served in place of a configuration does not count as an answer.
std::optional<ClientConfig> parseClientConfig(const QByteArray &xml);

// A listed server as a setting: absent for an empty host, a port of 0 or below, or a socket type
// other than SSL and STARTTLS. The placeholder %EMAILDOMAIN% in the host name becomes the
// address's domain.
std::optional<ServerConfig> serverConfigFrom(const ClientConfigServer &server, const QString &email);

} // namespace pelnor
