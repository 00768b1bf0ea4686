#pragma once
// The built-in mail providers: their domains, servers, help pages and app-password rules.

#include "mail/account.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelnor {

struct ProviderPreset {
    QString id;                            // stored in Account::providerId
    QString name;
    QStringList domains;                   // lower case
    ServerConfig imap;
    ServerConfig smtp;
    QString helpUrl;                       // the provider's page about mail-program access
    std::optional<QString> appPasswordUrl; // where an app password is made
    bool supported = true;                 // false: no password login is possible
    QString textKey;                       // shared by one provider's presets for different countries
    bool listed = true;                    // shown in the provider picker
    bool needsAppPassword = false;

    bool operator==(const ProviderPreset &) const = default;
};

// The domain after the last at sign of the trimmed text, lower-cased; empty when there is no at
// sign, when it comes first or when nothing follows it.
QString emailDomain(const QString &email);

class ProviderCatalog
{
public:
    virtual ~ProviderCatalog() = default;

    // Every preset, in the order of the picker and of the domain lookup.
    virtual const QList<ProviderPreset> &presets() const = 0;
    // The first preset whose domains hold the address's domain.
    virtual std::optional<ProviderPreset> byEmail(const QString &email) const = 0;
};

class BuiltInProviderCatalog final : public ProviderCatalog
{
public:
    const QList<ProviderPreset> &presets() const override;
    std::optional<ProviderPreset> byEmail(const QString &email) const override;
};

// What the screens ask about an account's provider.
class ProviderLookup
{
public:
    // The preset named by the account's provider id, else the one of its address's domain.
    static std::optional<ProviderPreset> forAccount(const Account &account,
                                                    const ProviderCatalog &catalog);
    static std::optional<ProviderPreset> forAccount(const Account &account);
    // False when the account has no preset.
    static bool needsAppPassword(const Account &account, const ProviderCatalog &catalog);
    static bool needsAppPassword(const Account &account);
};

} // namespace pelnor
