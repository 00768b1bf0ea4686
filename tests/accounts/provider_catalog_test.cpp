/*
 * Checks the built-in provider catalog against an expected table, then the address lookups built
 * on it. PresetTable walks the presets in order beside a row table. Adding, removing or reordering
 * a preset therefore means editing the rows and the index-based checks after the loop.
 * emailDomain, byEmail and ProviderLookup are then tested on edge inputs: surrounding spaces,
 * capitals, missing parts, several at signs, unknown domains and stale provider ids.
 */
#include "accounts/provider_catalog.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace pelnor;

namespace {

std::string str(const QString &text)
{
    return text.toStdString();
}

std::string presetId(const std::optional<ProviderPreset> &preset)
{
    return preset ? str(preset->id) : std::string("<none>");
}

} // namespace

TEST(ProviderCatalog, PresetTable)
{
    struct Row {
        const char *id;
        int smtpPort;
        Security smtpSecurity;
        bool supported;
        const char *textKey;
        bool listed;
        bool needsAppPassword;
        bool hasAppPasswordPage;
        int domainCount;
    };
    // Row i describes preset i, and ids are compared exactly, so the order matters. The IMAP side
    // has no columns because the loop requires port 993 with SSL for every preset.
    const Row rows[] = {
        {"gmail", 465, Security::ssl, true, "gmail", true, true, true, 2},
        {"yandex", 465, Security::ssl, true, "yandex", true, true, true, 7},
        {"mailru", 465, Security::ssl, true, "mailru", true, true, true, 5},
        {"rambler", 465, Security::ssl, true, "rambler", true, false, true, 6},
        {"icloud", 587, Security::starttls, true, "icloud", true, true, true, 3},
        {"yahoo", 465, Security::ssl, true, "yahoo", true, true, true, 12},
        {"gmx", 587, Security::starttls, true, "gmx", true, true, true, 4},
        {"gmxcom", 587, Security::starttls, true, "gmx", false, true, true, 5},
        {"zoho", 465, Security::ssl, true, "zoho", true, true, true, 2},
        {"zohoeu", 465, Security::ssl, true, "zoho", false, true, true, 2},
        {"outlook", 587, Security::starttls, false, "outlook", true, true, false, 7},
    };
    const auto &presets = BuiltInProviderCatalog().presets();
    // This is an ASSERT rather than an EXPECT because the loop indexes rows by the preset index
    // and would read past the table if the sizes differed.
    ASSERT_EQ(presets.size(), static_cast<qsizetype>(std::size(rows)));
    // Gathers domains across all presets so that a domain claimed by a second preset fails the
    // check below.
    QSet<QString> allDomains;
    for (qsizetype i = 0; i < presets.size(); ++i) {
        const ProviderPreset &p = presets[i];
        const Row &row = rows[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(str(p.id), row.id);
        EXPECT_FALSE(p.name.isEmpty());
        EXPECT_EQ(p.imap.port, 993);
        EXPECT_EQ(p.imap.security, Security::ssl);
        EXPECT_FALSE(p.imap.host.isEmpty());
        EXPECT_FALSE(p.smtp.host.isEmpty());
        EXPECT_EQ(p.smtp.port, row.smtpPort);
        EXPECT_EQ(p.smtp.security, row.smtpSecurity);
        EXPECT_EQ(p.supported, row.supported);
        EXPECT_EQ(str(p.textKey), row.textKey);
        EXPECT_EQ(p.listed, row.listed);
        EXPECT_EQ(p.needsAppPassword, row.needsAppPassword);
        EXPECT_EQ(p.appPasswordUrl.has_value(), row.hasAppPasswordPage);
        EXPECT_TRUE(p.helpUrl.startsWith(QLatin1String("https://")));
        if (p.appPasswordUrl) {
            EXPECT_TRUE(p.appPasswordUrl->startsWith(QLatin1String("https://")));
        }
        EXPECT_EQ(p.domains.size(), row.domainCount);
        for (const QString &domain : p.domains) {
            // Stored domains must be lowercase; the ByEmail cases with capitals show that lookups
            // match in any case.
            EXPECT_EQ(domain, domain.toLower());
            // A domain listed twice would make the later preset unreachable by address.
            EXPECT_FALSE(allDomains.contains(domain)) << str(domain);
            allDomains.insert(domain);
        }
    }
    EXPECT_EQ(str(presets[2].name), "Mail.ru");
    // Presets of one provider for other countries use their own servers.
    EXPECT_NE(presets[6].imap.host, presets[7].imap.host);
    EXPECT_NE(presets[8].smtp.host, presets[9].smtp.host);
    // The presets at indexes 8 and 9 share a textKey and a help page but point to different
    // app-password pages.
    EXPECT_EQ(presets[8].helpUrl, presets[9].helpUrl);
    EXPECT_NE(presets[8].appPasswordUrl, presets[9].appPasswordUrl);
}

TEST(ProviderCatalog, EmailDomain)
{
    // From these cases, emailDomain trims, lowercases and takes the text after the last at sign.
    // The result is empty when there is no at sign or when either side of it is empty.
    const std::pair<const char *, const char *> cases[] = {
        {"  Someone@Example.ORG  ", "example.org"},
        {"no-at-sign.org", ""},
        {"@example.org", ""},
        {"someone@", ""},
        {"a@b@Second.Example", "second.example"},
        {"", ""},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(str(emailDomain(QString::fromUtf8(input))), expected) << input;
}

TEST(ProviderCatalog, ByEmail)
{
    // Unlisted presets are still found by address, for example the padded, upper-case address that
    // maps to gmxcom. A subdomain of a listed domain matches nothing, and neither does input
    // without an at sign or without a domain.
    const std::pair<const char *, const char *> cases[] = {
        {"someone@gmail.com", "gmail"},
        {"Someone@GoogleMail.com", "gmail"},
        {" user@GMX.COM ", "gmxcom"},
        {"user@gmx.de", "gmx"},
        {"user@zoho.eu", "zohoeu"},
        {"user@hotmail.com", "outlook"},
        {"user@unknown-domain.org", "<none>"},
        {"user@mail.gmail.com", "<none>"},
        {"gmail.com", "<none>"},
        {"user@", "<none>"},
    };
    const BuiltInProviderCatalog catalog;
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(presetId(catalog.byEmail(QString::fromUtf8(input))), expected) << input;
}

TEST(ProviderCatalog, LookupForAccount)
{
    Account account;
    account.email = QStringLiteral("me@zoho.com");
    account.providerId = QStringLiteral("zohoeu");
    // A providerId naming a known preset wins over the email domain, even when that domain belongs
    // to another preset.
    EXPECT_EQ(presetId(ProviderLookup::forAccount(account)), "zohoeu");
    account.providerId.clear();
    EXPECT_EQ(presetId(ProviderLookup::forAccount(account)), "zoho");
    // An unknown providerId falls back to the domain lookup instead of giving no preset.
    account.providerId = QStringLiteral("no-such-preset");
    EXPECT_EQ(presetId(ProviderLookup::forAccount(account)), "zoho");

    // needsAppPassword is false both for a preset whose flag is off and for an address that
    // matches no preset at all.
    const std::pair<const char *, bool> appPassword[] = {
        {"me@rambler.ru", false},
        {"me@own-domain.example", false},
        {"me@gmail.com", true},
        {"me@yandex.ru", true},
    };
    for (const auto &[email, expected] : appPassword) {
        Account a;
        a.email = QString::fromUtf8(email);
        EXPECT_EQ(ProviderLookup::needsAppPassword(a), expected) << email;
    }
}
