#pragma once
// An account: one mailbox with its IMAP and SMTP servers and a login.

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace pelnor {

// There is no unencrypted mode.
enum class Security { ssl, starttls };

QString securityName(Security security);
// An unrecognised name reads as ssl.
Security securityFromName(const QString &name);

struct ServerConfig {
    QString host;
    int port = 0;
    Security security = Security::ssl;

    // "host:port/security"
    QString toString() const;
    bool operator==(const ServerConfig &) const = default;
};

size_t qHash(const ServerConfig &config, size_t seed = 0) noexcept;

struct Account {
    QString id;
    QString email;
    QString displayName;
    QString providerId;
    ServerConfig imap;
    ServerConfig smtp;
    QString login;
    QString signature; // legacy; signatures now live in the settings
    bool notify = true;
    QString colorKey = QStringLiteral("0");
    int sortOrder = 0;

    // A copy with the given fields replaced; the copy's legacy signature is always empty.
    Account copyWith(std::optional<QString> newDisplayName = std::nullopt,
                     std::optional<bool> newNotify = std::nullopt) const;
    // "Account(id, email)"
    QString toString() const;

    bool operator==(const Account &) const = default;
};

} // namespace pelnor
