/*
 * Builds the fixed list of provider presets once, on first use, and answers lookups over it. The
 * catalog looks a preset up by an address's domain. ProviderLookup looks one up by account,
 * preferring the stored provider id and falling back to the domain. Presets are searched in list
 * order and the first match wins, so a domain listed by two presets resolves to the earlier one.
 * The overloads without a catalog use one built-in catalog for the whole process.
 */
#include "accounts/provider_catalog.h"

namespace pelnor {

namespace {

// A server with TLS from the first byte; the host text is read as Latin-1.
ServerConfig sslServer(const char *host, int port)
{
    return ServerConfig{QString::fromLatin1(host), port, Security::ssl};
}

// Like sslServer, but the connection starts plain and is upgraded with STARTTLS.
ServerConfig starttlsServer(const char *host, int port)
{
    return ServerConfig{QString::fromLatin1(host), port, Security::starttls};
}

// The order counts twice: it is the picker's order and the order that byEmail searches. The four
// trailing values of each preset fill supported, textKey, listed and needsAppPassword, in the
// struct's field order.
QList<ProviderPreset> makePresets()
{
    QList<ProviderPreset> presets;
    presets.append(ProviderPreset{
        QStringLiteral("gmail"), QStringLiteral("Gmail"),
        {QStringLiteral("gmail.com"), QStringLiteral("googlemail.com")},
        sslServer("imap.gmail.com", 993), sslServer("smtp.gmail.com", 465),
        QStringLiteral("https://support.google.com/mail/answer/7126229"),
        QStringLiteral("https://myaccount.google.com/apppasswords"),
        true, QStringLiteral("gmail"), true, true});
    presets.append(ProviderPreset{
        QStringLiteral("yandex"), QStringLiteral("Yandex"),
        {QStringLiteral("yandex.ru"), QStringLiteral("ya.ru"), QStringLiteral("yandex.com"),
         QStringLiteral("yandex.by"), QStringLiteral("yandex.kz"), QStringLiteral("yandex.ua"),
         QStringLiteral("narod.ru")},
        sslServer("imap.yandex.ru", 993), sslServer("smtp.yandex.ru", 465),
        QStringLiteral("https://yandex.ru/support/mail/mail-clients/others.html"),
        QStringLiteral("https://id.yandex.ru/security/app-passwords"),
        true, QStringLiteral("yandex"), true, true});
    presets.append(ProviderPreset{
        QStringLiteral("mailru"), QStringLiteral("Mail.ru"),
        {QStringLiteral("mail.ru"), QStringLiteral("inbox.ru"), QStringLiteral("list.ru"),
         QStringLiteral("bk.ru"), QStringLiteral("internet.ru")},
        sslServer("imap.mail.ru", 993), sslServer("smtp.mail.ru", 465),
        QStringLiteral("https://help.mail.ru/mail/mailer/popsettings"),
        QStringLiteral("https://account.mail.ru/user/2-step-auth/passwords/"),
        true, QStringLiteral("mailru"), true, true});
    // Unlike every other preset here, this one ends with needsAppPassword false, so
    // ProviderLookup::needsAppPassword answers false for its accounts.
    presets.append(ProviderPreset{
        QStringLiteral("rambler"), QStringLiteral("Rambler"),
        {QStringLiteral("rambler.ru"), QStringLiteral("lenta.ru"), QStringLiteral("autorambler.ru"),
         QStringLiteral("myrambler.ru"), QStringLiteral("ro.ru"), QStringLiteral("rambler.ua")},
        sslServer("imap.rambler.ru", 993), sslServer("smtp.rambler.ru", 465),
        QStringLiteral("https://help.rambler.ru/mail/mail-pochtovye-klienty/"),
        QStringLiteral("https://mail.rambler.ru/settings/mailapps"),
        true, QStringLiteral("rambler"), true, false});
    presets.append(ProviderPreset{
        QStringLiteral("icloud"), QStringLiteral("iCloud"),
        {QStringLiteral("icloud.com"), QStringLiteral("me.com"), QStringLiteral("mac.com")},
        sslServer("imap.mail.me.com", 993), starttlsServer("smtp.mail.me.com", 587),
        QStringLiteral("https://support.apple.com/en-us/102525"),
        QStringLiteral("https://appleid.apple.com/account/manage"),
        true, QStringLiteral("icloud"), true, true});
    presets.append(ProviderPreset{
        QStringLiteral("yahoo"), QStringLiteral("Yahoo"),
        {QStringLiteral("yahoo.com"), QStringLiteral("ymail.com"), QStringLiteral("rocketmail.com"),
         QStringLiteral("yahoo.co.uk"), QStringLiteral("yahoo.fr"), QStringLiteral("yahoo.de"),
         QStringLiteral("yahoo.it"), QStringLiteral("yahoo.es"), QStringLiteral("yahoo.ca"),
         QStringLiteral("yahoo.com.au"), QStringLiteral("yahoo.co.in"),
         QStringLiteral("yahoo.com.br")},
        sslServer("imap.mail.yahoo.com", 993), sslServer("smtp.mail.yahoo.com", 465),
        QStringLiteral("https://help.yahoo.com/kb/SLN4075.html"),
        QStringLiteral("https://login.yahoo.com/account/security/app-passwords"),
        true, QStringLiteral("yahoo"), true, true});
    presets.append(ProviderPreset{
        QStringLiteral("gmx"), QStringLiteral("GMX"),
        {QStringLiteral("gmx.de"), QStringLiteral("gmx.at"), QStringLiteral("gmx.ch"),
         QStringLiteral("gmx.net")},
        sslServer("imap.gmx.net", 993), starttlsServer("mail.gmx.net", 587),
        QStringLiteral("https://hilfe.gmx.net/pop-imap/imap/imap-serverdaten.html"),
        QStringLiteral("https://hilfe.gmx.net/sicherheit/2fa/anwendungsspezifisches-passwort.html"),
        true, QStringLiteral("gmx"), true, true});
    // Shares its textKey with the preset before it and is not listed. The picker shows only the
    // earlier one, while byEmail still finds this one for its own domains.
    presets.append(ProviderPreset{
        QStringLiteral("gmxcom"), QStringLiteral("GMX"),
        {QStringLiteral("gmx.com"), QStringLiteral("gmx.us"), QStringLiteral("gmx.co.uk"),
         QStringLiteral("gmx.fr"), QStringLiteral("gmx.es")},
        sslServer("imap.gmx.com", 993), starttlsServer("mail.gmx.com", 587),
        QStringLiteral("https://support.gmx.com/pop-imap/imap/server.html"),
        QStringLiteral("https://support.gmx.com/security/2fa/application-specific-passwords.html"),
        true, QStringLiteral("gmx"), false, true});
    presets.append(ProviderPreset{
        QStringLiteral("zoho"), QStringLiteral("Zoho"),
        {QStringLiteral("zoho.com"), QStringLiteral("zohomail.com")},
        sslServer("imap.zoho.com", 993), sslServer("smtp.zoho.com", 465),
        QStringLiteral("https://www.zoho.com/mail/help/imap-access.html"),
        QStringLiteral("https://accounts.zoho.com/home#security/app_password"),
        true, QStringLiteral("zoho"), true, true});
    // Same arrangement as the pair above: a shared textKey, hidden from the picker, with separate
    // servers for its own domains.
    presets.append(ProviderPreset{
        QStringLiteral("zohoeu"), QStringLiteral("Zoho"),
        {QStringLiteral("zoho.eu"), QStringLiteral("zohomail.eu")},
        sslServer("imap.zoho.eu", 993), sslServer("smtp.zoho.eu", 465),
        QStringLiteral("https://www.zoho.com/mail/help/imap-access.html"),
        QStringLiteral("https://accounts.zoho.eu/home#security/app_password"),
        true, QStringLiteral("zoho"), false, true});
    // The provider accepts only its own sign-in, so a password login cannot be set up.
    presets.append(ProviderPreset{
        QStringLiteral("outlook"), QStringLiteral("Outlook"),
        {QStringLiteral("outlook.com"), QStringLiteral("hotmail.com"), QStringLiteral("live.com"),
         QStringLiteral("msn.com"), QStringLiteral("hotmail.co.uk"), QStringLiteral("live.ru"),
         QStringLiteral("outlook.de")},
        sslServer("outlook.office365.com", 993), starttlsServer("smtp-mail.outlook.com", 587),
        QStringLiteral("https://support.microsoft.com/en-us/office/"
                       "pop-imap-and-smtp-settings-for-outlook-com-"
                       "d088b986-291d-42b8-9564-9c414e2aa040"),
        std::nullopt, false, QStringLiteral("outlook"), true, true});
    return presets;
}

// Linear search over the catalog's presets in their order; absent when no preset carries the id.
std::optional<ProviderPreset> presetById(const ProviderCatalog &catalog, const QString &id)
{
    for (const ProviderPreset &preset : catalog.presets()) {
        if (preset.id == id)
            return preset;
    }
    return std::nullopt;
}

// A function-local static, built on the first call and shared by every overload without a catalog;
// the language makes its construction thread-safe.
const BuiltInProviderCatalog &builtInCatalog()
{
    static const BuiltInProviderCatalog catalog;
    return catalog;
}

} // namespace

QString emailDomain(const QString &email)
{
    const QString trimmed = email.trimmed();
    const qsizetype at = trimmed.lastIndexOf(u'@');
    // at <= 0 covers both a missing at sign (-1) and one in first place; at == size - 1 covers one
    // in last place.
    if (at <= 0 || at == trimmed.size() - 1)
        return QString();
    return trimmed.mid(at + 1).toLower();
}

const QList<ProviderPreset> &BuiltInProviderCatalog::presets() const
{
    // Built once and kept for the process, so the returned reference stays valid.
    static const QList<ProviderPreset> presets = makePresets();
    return presets;
}

std::optional<ProviderPreset> BuiltInProviderCatalog::byEmail(const QString &email) const
{
    const QString domain = emailDomain(email);
    if (domain.isEmpty())
        return std::nullopt;
    for (const ProviderPreset &preset : presets()) {
        // An exact match against the lower-case list: mail.example.com does not match a preset
        // that lists only example.com.
        if (preset.domains.contains(domain))
            return preset;
    }
    return std::nullopt;
}

std::optional<ProviderPreset> ProviderLookup::forAccount(const Account &account,
                                                         const ProviderCatalog &catalog)
{
    // A stored id wins. If it names no preset in this catalog, the lookup falls back to the
    // address's domain instead of giving up.
    if (!account.providerId.isEmpty()) {
        if (auto preset = presetById(catalog, account.providerId))
            return preset;
    }
    return catalog.byEmail(account.email);
}

std::optional<ProviderPreset> ProviderLookup::forAccount(const Account &account)
{
    return forAccount(account, builtInCatalog());
}

bool ProviderLookup::needsAppPassword(const Account &account, const ProviderCatalog &catalog)
{
    const auto preset = forAccount(account, catalog);
    // An account with no preset counts as not needing an app password.
    return preset && preset->needsAppPassword;
}

bool ProviderLookup::needsAppPassword(const Account &account)
{
    return needsAppPassword(account, builtInCatalog());
}

} // namespace pelnor
