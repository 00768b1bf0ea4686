/*
 * Moves each account's legacy signature text into a named signature and makes sure this happens
 * once per settings object. migrateAccountSignatures goes through the source's accounts one at a
 * time. For each it finds or adds a signature, sets the account's choice, waits for the store to
 * confirm, then clears the legacy text. ensureSignaturesMigrated keeps one SettingsWaiter per
 * settings address in a static table and starts runMigration only for the first caller. Every
 * caller then waits on that waiter.
 */
#include "settings/signature_migration.h"

#include <QCoroSignal>
#include <QHash>
#include <QPointer>

#include <memory>
#include <stdexcept>

namespace pelnor {

namespace {

// Called after each await: if the settings were destroyed meanwhile, the throw ends the task
// before anything touches them.
void requireAlive(const QPointer<AppSettings> &settings)
{
    if (!settings)
        throw std::runtime_error("the settings are gone");
}

// The one run per settings object. Keyed by address and dropped when the object is destroyed, so
// it never keeps the settings alive and a later object at the same address starts afresh.
QHash<const AppSettings *, std::shared_ptr<SettingsWaiter>> &runs()
{
    static QHash<const AppSettings *, std::shared_ptr<SettingsWaiter>> instance;
    return instance;
}

// Not awaited by its starter, so every exception is swallowed here and settle still wakes the
// waiters, with false on failure.
QCoro::Task<void> runMigration(QPointer<AppSettings> settings, LegacySignatureSource *source,
                               std::shared_ptr<SettingsWaiter> run)
{
    bool succeeded = false;
    try {
        co_await migrateAccountSignatures(*settings, *source);
        succeeded = true;
    } catch (...) {
    }
    run->settle(succeeded);
}

} // namespace

QCoro::Task<int> migrateAccountSignatures(AppSettings &settingsRef, LegacySignatureSource &source)
{
    QPointer<AppSettings> settings(&settingsRef);
    const QList<LegacySignature> accounts = co_await source.legacySignatures();
    requireAlive(settings);
    int migrated = 0;
    for (const LegacySignature &account : accounts) {
        const QString text = account.text.trimmed();
        if (text.isEmpty())
            continue;
        const QString name = account.email.trimmed();

        // A signature with the same trimmed email as name and the same trimmed text is reused, so
        // a rerun after a partial run adds no duplicate.
        std::optional<QString> id;
        for (const MailSignature &signature : settings->signatures()) {
            if (signature.name() == name && signature.text() == text) {
                id = signature.id();
                break;
            }
        }
        if (!id)
            id = settings->addSignature(name, text).id();
        // Writes only when the choice differs, sparing a settings write on a rerun.
        if (settings->accountSignatureChoice(account.accountId) != id)
            settings->setAccountSignature(account.accountId, id);

        // The legacy text is cleared only after this confirmation, so a failed write leaves it in
        // place for a later run.
        const bool stored = co_await settings->confirmSignaturesStored();
        requireAlive(settings);
        if (!stored)
            throw std::runtime_error("the migrated signature could not be stored");

        co_await source.clearLegacySignature(account.accountId);
        requireAlive(settings);
        ++migrated;
    }
    co_return migrated;
}

QCoro::Task<void> ensureSignaturesMigrated(AppSettings &settings, LegacySignatureSource &source)
{
    auto &known = runs();
    std::shared_ptr<SettingsWaiter> run = known.value(&settings);
    if (!run) {
        run = std::make_shared<SettingsWaiter>();
        known.insert(&settings, run);
        const AppSettings *key = &settings;
        // The key is captured by value because the object is being destroyed when this runs;
        // removing the entry lets a later object at the same address start afresh.
        QObject::connect(&settings, &QObject::destroyed, [key]() { runs().remove(key); });
        runMigration(QPointer<AppSettings>(&settings), &source, run); // catches every failure
    }
    // A run that has already settled returns at once; otherwise this waits for the settled signal.
    if (!run->isSettled())
        co_await qCoro(run.get(), &SettingsWaiter::settled);
}

} // namespace pelnor
