#include <gtest/gtest.h>

#include "fake_settings_store.h"
#include "settings/signature_migration.h"
#include "support/sync_wait.h"

using namespace std::chrono_literals;

namespace pelnor {
namespace {

using test::FakeSettingsStore;
using test::syncWait;

class FakeLegacySignatureSource final : public LegacySignatureSource
{
public:
    QList<LegacySignature> accounts;
    QSet<QString> failClearOnce;
    int listCalls = 0;
    // Called inside clearLegacySignature, before the text is cleared.
    std::function<void(const QString &)> onClear;

    QCoro::Task<QList<LegacySignature>> legacySignatures() override
    {
        ++listCalls;
        co_await QCoro::sleepFor(1ms);
        // A copy: QCoro 0.8 moves from an lvalue given to co_return, which would empty the member.
        QList<LegacySignature> copy = accounts;
        co_return copy;
    }

    QCoro::Task<void> clearLegacySignature(QString accountId) override
    {
        co_await QCoro::sleepFor(1ms);
        if (onClear)
            onClear(accountId);
        if (failClearOnce.remove(accountId))
            throw std::runtime_error("store refused");
        for (LegacySignature &account : accounts) {
            if (account.accountId == accountId)
                account.text.clear();
        }
    }

    QString textOf(const char *accountId) const
    {
        for (const LegacySignature &account : accounts) {
            if (account.accountId == QLatin1String(accountId))
                return account.text;
        }
        return QStringLiteral("<none>");
    }
};

struct Fixture {
    std::shared_ptr<FakeSettingsStore> store = std::make_shared<FakeSettingsStore>();
    std::unique_ptr<AppSettings> settings = syncWait(AppSettings::load(store));
    FakeLegacySignatureSource source;

    Fixture()
    {
        store->writeDelay = 1ms;
        source.accounts = {
            {QStringLiteral("a1"), QStringLiteral("ada@example.org"), QStringLiteral("  Ada\nLondon \n")},
            {QStringLiteral("a2"), QStringLiteral("bob@example.org"), QStringLiteral(" \n\t ")},
            {QStringLiteral("a3"), QStringLiteral("cy@example.org"), QStringLiteral("Cy")},
        };
    }
};

TEST(SignatureMigration, TurnsLegacyTextsIntoChosenSignaturesAndClearsThem)
{
    Fixture f;
    // When a legacy text is cleared, the settings store must already hold its replacement.
    f.source.onClear = [&](const QString &accountId) {
        auto stored = syncWait(AppSettings::load(f.store));
        const std::optional<MailSignature> signature = stored->signatureFor(accountId);
        ASSERT_TRUE(signature.has_value()) << accountId.toStdString();
    };

    EXPECT_EQ(syncWait(migrateAccountSignatures(*f.settings, f.source)), 2);

    const QList<MailSignature> signatures = f.settings->signatures();
    ASSERT_EQ(signatures.size(), 2);
    EXPECT_EQ(signatures[0].name(), QStringLiteral("ada@example.org"));
    EXPECT_EQ(signatures[0].text(), QStringLiteral("Ada\nLondon"));
    EXPECT_EQ(signatures[1].name(), QStringLiteral("cy@example.org"));
    EXPECT_EQ(f.settings->accountSignatureChoice(QStringLiteral("a1")), signatures[0].id());
    EXPECT_EQ(f.settings->accountSignatureChoice(QStringLiteral("a3")), signatures[1].id());
    EXPECT_EQ(f.settings->accountSignatureChoice(QStringLiteral("a2")), std::nullopt);
    EXPECT_FALSE(f.settings->defaultSignatureId().has_value());
    EXPECT_EQ(f.source.textOf("a1"), QString());
    EXPECT_EQ(f.source.textOf("a2"), QStringLiteral(" \n\t ")); // blank: left alone
    EXPECT_EQ(f.source.textOf("a3"), QString());

    // Everything migrated: a second run finds nothing to do.
    EXPECT_EQ(syncWait(migrateAccountSignatures(*f.settings, f.source)), 0);
    EXPECT_EQ(f.settings->signatures().size(), 2);
}

TEST(SignatureMigration, AFailedSettingsWriteKeepsTheLegacyText)
{
    Fixture f;
    f.store->failAll = true;
    EXPECT_THROW(syncWait(migrateAccountSignatures(*f.settings, f.source)), std::runtime_error);
    EXPECT_EQ(f.source.textOf("a1"), QStringLiteral("  Ada\nLondon \n"));
    EXPECT_EQ(f.source.textOf("a3"), QStringLiteral("Cy"));

    // The next run, with a working store, reuses the signature made in memory and finishes.
    f.store->failAll = false;
    EXPECT_EQ(syncWait(migrateAccountSignatures(*f.settings, f.source)), 2);
    EXPECT_EQ(f.settings->signatures().size(), 2);
    EXPECT_EQ(f.source.textOf("a1"), QString());
}

// A run that stopped after storing the new signature but before clearing the legacy text: the
// next start (a fresh load from the store) reuses that signature instead of adding a second.
TEST(SignatureMigration, ARunAfterAHalfFinishedOneReusesTheSignature)
{
    Fixture f;
    f.source.failClearOnce.insert(QStringLiteral("a3"));
    EXPECT_THROW(syncWait(migrateAccountSignatures(*f.settings, f.source)), std::runtime_error);
    EXPECT_EQ(f.source.textOf("a1"), QString());
    EXPECT_EQ(f.source.textOf("a3"), QStringLiteral("Cy"));

    auto restarted = syncWait(AppSettings::load(f.store));
    EXPECT_EQ(syncWait(migrateAccountSignatures(*restarted, f.source)), 1);
    const QList<MailSignature> signatures = restarted->signatures();
    ASSERT_EQ(signatures.size(), 2);
    EXPECT_EQ(restarted->accountSignatureChoice(QStringLiteral("a3")), signatures[1].id());
    EXPECT_EQ(f.source.textOf("a3"), QString());
}

TEST(SignatureMigration, EnsureRunsOncePerSettingsObjectAndSwallowsFailures)
{
    Fixture f;
    f.source.failClearOnce.insert(QStringLiteral("a1"));
    syncWait(ensureSignaturesMigrated(*f.settings, f.source)); // fails inside, reports nothing
    syncWait(ensureSignaturesMigrated(*f.settings, f.source));
    EXPECT_EQ(f.source.listCalls, 1);
    EXPECT_EQ(f.source.textOf("a1"), QStringLiteral("  Ada\nLondon \n"));

    // Another settings object (the next start) runs it again.
    auto restarted = syncWait(AppSettings::load(f.store));
    syncWait(ensureSignaturesMigrated(*restarted, f.source));
    EXPECT_EQ(f.source.listCalls, 2);
    EXPECT_EQ(f.source.textOf("a1"), QString());
    EXPECT_EQ(f.source.textOf("a3"), QString());
    EXPECT_EQ(restarted->signatures().size(), 2);
}

} // namespace
} // namespace pelnor
