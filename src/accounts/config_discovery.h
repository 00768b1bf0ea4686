#pragma once
// Finds the server settings of an address that no built-in provider knows: the providers'
// published client configurations, then probing of the common host names.

#include "accounts/mx_resolver.h"
#include "accounts/server_probe.h"
#include "mail/account.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace pelnor {

struct DiscoveredSettings {
    ServerConfig imap;
    ServerConfig smtp;
    // The user must confirm these settings before the password goes to their servers.
    bool needsConfirmation = false;

    bool operator==(const DiscoveredSettings &) const = default;
};

class ConfigDiscovery
{
public:
    virtual ~ConfigDiscovery() = default;

    // Absent when nothing usable was found. Never throws.
    virtual QCoro::Task<std::optional<DiscoveredSettings>> find(QString email) const = 0;
};

// Where the client configurations are fetched. In each address, {domain} becomes the domain in
// its DNS form and {email} the percent-encoded address.
struct DiscoveryEndpoints {
    // The domain's own configuration over HTTPS, tried in order.
    QStringList secureConfigUrls;
    // The same over plain HTTP, tried after them.
    QStringList plainConfigUrls;
    // The public database of providers' configurations.
    QString databaseUrl;

    static DiscoveryEndpoints standard();
};

class AutoConfigDiscovery final : public ConfigDiscovery
{
public:
    static constexpr std::chrono::milliseconds kDefaultLimit{25000};

    struct Options {
        std::chrono::milliseconds limit = kDefaultLimit; // for the whole lookup
        std::shared_ptr<MxResolver> resolver;            // a DnsMxResolver when not given
        DiscoveryEndpoints endpoints = DiscoveryEndpoints::standard();
        ProbeTargetMap probeTargets;                     // connects to the probed names when not given
    };

    AutoConfigDiscovery();
    explicit AutoConfigDiscovery(Options options);

    // The domain's own configuration (HTTPS, then HTTP), the same for the domain of its first MX
    // host when that differs, the public database for the domain and then the MX domain, and last
    // probing; the first source that answers decides. Its first provider's first IMAP and first
    // SMTP server must both be usable (SSL or STARTTLS), else the result is absent. Settings not
    // fetched over HTTPS from the domain itself ask for confirmation when one of their hosts is
    // not under the mail domain.
    QCoro::Task<std::optional<DiscoveredSettings>> find(QString email) const override;

    std::chrono::milliseconds limit() const { return m_options.limit; }

private:
    Options m_options;
};

// How the account service asks a discovery source.
QCoro::Task<std::optional<DiscoveredSettings>> discoverWithSource(const ConfigDiscovery &source,
                                                                  QString email);

} // namespace pelnor
