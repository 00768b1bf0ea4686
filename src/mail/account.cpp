/*
 * Out-of-line helpers for account values: the text names of Security and back, display strings for
 * a ServerConfig and an Account, a hash for ServerConfig, and copying an Account with some fields
 * replaced.
 */
#include "mail/account.h"

namespace pelnor {

QString securityName(Security security)
{
    return security == Security::starttls ? QStringLiteral("starttls") : QStringLiteral("ssl");
}

Security securityFromName(const QString &name)
{
    return name == QLatin1String("starttls") ? Security::starttls : Security::ssl;
}

QString ServerConfig::toString() const
{
    return host + u':' + QString::number(port) + u'/' + securityName(security);
}

size_t qHash(const ServerConfig &config, size_t seed) noexcept
{
    // Hashes exactly the three fields the defaulted operator== compares, so equal configs always
    // hash alike; the enum is cast to int for hashing.
    return qHashMulti(seed, config.host, config.port, static_cast<int>(config.security));
}

Account Account::copyWith(std::optional<QString> newDisplayName, std::optional<bool> newNotify) const
{
    Account copy = *this;
    if (newDisplayName)
        copy.displayName = *newDisplayName;
    if (newNotify)
        copy.notify = *newNotify;
    copy.signature.clear();
    return copy;
}

QString Account::toString() const
{
    return QStringLiteral("Account(") + id + QStringLiteral(", ") + email + u')';
}

} // namespace pelnor
