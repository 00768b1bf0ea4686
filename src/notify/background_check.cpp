/*
 * Runs one headless mail check. It loads settings if none are given, opens its own mail store,
 * then syncs and announces new mail for each account with notifications on. Its dependencies
 * (database path, settings loader, notifier factory, IMAP backend factory) come through
 * BackgroundCheckParts, whose defaults are the program's own. Before each account's sync the
 * pending queue runs, so queued outgoing mail goes through the SMTP sender first.
 * callbackDispatcher wraps a check as a scheduler task, and foregroundCheckMain asks the platform
 * to stop the foreground check service.
 */
#include "notify/background_check.h"

#include "accounts/password_authenticator.h"
#include "accounts/secure_credential_store.h"
#include "mail/imap_mail_backend.h"
#include "mail/smtp_mail_sender.h"
#include "notify/local_notifier.h"
#include "notify/mail_checker.h"
#include "settings/ini_settings_store.h"
#include "store/mail_db_path.h"
#include "store/sqlite_mail_store.h"
#include "sync/pending_queue.h"
#include "sync/sync_engine.h"

#include <exception>

namespace pelnor {

namespace {

QCoro::Task<std::unique_ptr<AppSettings>> loadStoredSettings()
{
    auto store = std::make_shared<IniSettingsStore>(IniSettingsStore::defaultFilePath());
    std::unique_ptr<AppSettings> settings = co_await AppSettings::load(store);
    co_return settings;
}

QCoro::Task<std::unique_ptr<Notifier>> createLocalNotifier()
{
    std::unique_ptr<LocalNotifier> notifier = co_await LocalNotifier::create();
    co_return std::unique_ptr<Notifier>(std::move(notifier));
}

// The accounts' checks on an open store; the number announced.
QCoro::Task<int> checkAccounts(SqliteMailStore &store, AppSettings &settings,
                               BackgroundCheckParts &parts)
{
    // Accounts without notify are skipped. If none remain, no credentials, sender, engine or
    // notifier are built and the count is 0.
    const QList<Account> all = co_await store.loadAccounts();
    QList<Account> accounts;
    for (const Account &account : all) {
        if (account.notify)
            accounts.append(account);
    }
    if (accounts.isEmpty())
        co_return 0;

    SecureCredentialStore credentials;
    PasswordAuthenticator authenticator(credentials);
    SmtpMailSender sender(std::chrono::seconds(30));
    PendingQueue queue(store, sender, authenticator);
    // Given to the engine as its before-sync hook, so an account's queued outgoing work runs on
    // its backend before that account is synced.
    SyncEngine::BeforeSync beforeSync = [&queue](Account account, MailBackend &backend) {
        return queue.run(std::move(account), backend);
    };
    SyncEngine engine(store, parts.backends, authenticator, std::move(beforeSync), 200);

    // The language is set before the notifier and checker exist, so their texts come out in it.
    L10n::use(_locale(settings));
    std::unique_ptr<Notifier> notifier = co_await parts.createNotifier();
    MailChecker checker(store, *notifier, settings);

    int total = 0;
    // Accounts are checked one after another. An exception from any of them ends the loop and
    // reaches backgroundCheck, and the counts gathered so far are lost.
    for (const Account &account : accounts) {
        std::optional<QString> openFolder;
        const SyncResult result = co_await engine.syncAccount(account, openFolder);
        const int announced = co_await checker.notifyNew(account, result.newRows);
        total += announced;
    }
    co_return total;
}

} // namespace

BackgroundCheckParts defaultBackgroundCheckParts()
{
    return {.databasePath = mailDbPath,
            .loadSettings = loadStoredSettings,
            .createNotifier = createLocalNotifier,
            .backends = [](std::chrono::seconds timeout) -> std::unique_ptr<MailBackend> {
                return std::make_unique<ImapMailBackend>(timeout);
            }};
}

QCoro::Task<int> backgroundCheck(AppSettings *settings, BackgroundCheckParts parts)
{
    std::unique_ptr<AppSettings> loaded;
    // Settings passed in by the caller are used as they are; otherwise they are loaded and owned
    // by loaded until the check ends.
    if (!settings) {
        loaded = co_await parts.loadSettings();
        settings = loaded.get();
    }
    // With notifications off the check ends before the database is even located.
    if (!settings->notificationsOn())
        co_return 0;

    const QString path = co_await parts.databasePath();
    SqliteMailStore store;
    co_await store.open(path);
    int total = 0;
    // The failure is held so the store can be closed before it is rethrown, since a co_await
    // cannot appear inside a catch block.
    std::exception_ptr failure;
    try {
        total = co_await checkAccounts(store, *settings, parts);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await store.close();
    if (failure)
        std::rethrow_exception(failure);
    co_return total;
}

QLocale _locale(const AppSettings &settings, const QList<QLocale> &systemLanguages)
{
    // A chosen locale wins; otherwise the system's preferred languages are resolved against the
    // supported ones.
    if (settings.locale())
        return *settings.locale();
    return L10n::resolve(systemLanguages, L10n::supportedLocales());
}

void callbackDispatcher(BackgroundTaskScheduler &scheduler, std::function<QCoro::Task<int>()> check)
{
    // An empty check falls back to backgroundCheck with its default parts and loaded settings.
    if (!check)
        check = [] { return backgroundCheck(); };
    // The handler captures check by value, so check lives as long as the scheduler keeps the
    // handler. The handler reports true on every run.
    scheduler.executeTask([check]() -> QCoro::Task<bool> {
        try {
            co_await check();
        } catch (...) {
            // A failed check is retried with the next task, not by the scheduler.
        }
        co_return true;
    });
}

QCoro::Task<void> foregroundCheckMain(
    PlatformChannel &channel, std::function<QCoro::Task<std::unique_ptr<AppSettings>>()> loadSettings)
{
    if (!loadSettings)
        loadSettings = loadStoredSettings;
    std::unique_ptr<AppSettings> settings = co_await loadSettings();
    [[maybe_unused]] const CheckInterval interval = settings->interval();
    try {
        // A failure to reach the service is ignored, so this call ends normally either way.
        co_await channel.invokeMethod(QString::fromLatin1(kCheckServiceChannel),
                                      QStringLiteral("stopSelf"));
    } catch (...) {
    }
}

} // namespace pelnor
