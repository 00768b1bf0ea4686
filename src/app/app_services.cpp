/*
 * Builds the application's service graph in a fixed order, each service taking references to the
 * ones made before it. Parts given in the inputs and world are used; the others fall back to
 * platform defaults. The result goes to the screens. Construction ends by starting a background
 * account load, which later opens the launch tap and migrates signatures. Destruction clears the
 * shared chain's alive flag and then resets the members explicitly, services before the ones they
 * were handed.
 */
#include "app/app_services.h"

#include "accounts/account_service.h"
#include "accounts/password_authenticator.h"
#include "accounts/secure_credential_store.h"
#include "app/ending.h"
#include "app/network_presence.h"
#include "common/detach.h"
#include "drafting/compose_service.h"
#include "mail/imap_mail_backend.h"
#include "mail/smtp_mail_sender.h"
#include "notify/check_schedule.h"
#include "notify/mail_checker.h"
#include "notify/notification_router.h"
#include "notify/notifier.h"
#include "settings/app_settings.h"
#include "settings/signature_migration.h"
#include "store/sqlite_mail_store.h"
#include "sync/kept_connections.h"
#include "sync/mail_actions.h"
#include "sync/mailbox_service.h"
#include "sync/pending_queue.h"
#include "sync/sync_engine.h"
#include "ui/common/message_selection.h"
#include "ui/compose/compose_launcher.h"
#include "ui/compose/compose_platform.h"
#include "ui/context/ui_services.h"
#include "ui/search/mail_search.h"
#include "ui/view/message_platform.h"


#include <chrono>

namespace pelnor {

// The background account load; `alive` is cleared when the services go.
struct AppServices::Chain {
    // Read by loadAccounts after each await; the shared_ptr keeps it readable after AppServices is
    // gone.
    bool alive = true;
    // Finished once the background load is over, whether it succeeded or threw; whenAccountsLoaded
    // waits on it.
    std::shared_ptr<Ending> ending = std::make_shared<Ending>();
};

// The scheduler's task calls refresh through a raw pointer to the mailbox, so the destructor
// resets the scheduler before the mailbox.
SchedulerFactory refreshScheduler()
{
    return [](MailboxService &mailbox) {
        MailboxService *target = &mailbox;
        return std::make_unique<InProcessScheduler>([target]() { return target->refresh(); });
    };
}

AppServices::AppServices(AppInputs inputs, AppWorld world)
    : m_launchTap(std::move(inputs.launchTap)), m_chain(std::make_shared<Chain>())
{
    // 1, 2: the selection; the navigator key is a member.
    m_selection = std::make_unique<MessageSelection>();
    // 3: what the entry point made.
    m_settings = std::move(inputs.settings);
    m_store = std::move(inputs.store);
    m_messagePlatform = std::make_unique<SystemMessagePlatform>();
    m_composePlatform = std::make_unique<SystemComposePlatform>();
    // 4
    m_credentials = world.credentials ? std::move(world.credentials)
                                      : std::make_unique<SecureCredentialStore>();
    m_backendFactory = world.backendFactory ? std::move(world.backendFactory)
                                            : imapMailBackendFactory();
    m_sender = world.sender ? std::move(world.sender)
                            : std::make_unique<SmtpMailSender>(std::chrono::seconds(30));
    m_notifier = inputs.notifier ? std::move(inputs.notifier) : std::make_unique<SilentNotifier>();
    m_autostart = std::move(inputs.autostart);
    // 5
    m_authenticator = std::make_unique<PasswordAuthenticator>(*m_credentials);
    // 6: the account service tests logins with plain backends of its own making.
    AccountService::Parts parts;
    parts.backends = m_backendFactory;
    m_accounts = std::make_unique<AccountService>(*m_store, *m_credentials, *m_sender, parts);
    // 7
    m_queue = std::make_unique<PendingQueue>(*m_store, *m_sender, *m_authenticator);
    // 8: every sync drains its account's queue first, on the sync's connection. Openings,
    // attachments and older headers share one kept connection per account.
    m_kept = std::make_unique<KeptConnections>(m_backendFactory);
    m_kept->follow(*m_accounts);
    // The lambdas given to the engine hold raw pointers to the queue and the account service; the
    // destructor resets the engine before both.
    PendingQueue *queue = m_queue.get();
    m_engine = std::make_unique<SyncEngine>(
        *m_store, m_backendFactory, *m_authenticator,
        [queue](Account account, MailBackend &backend) { return queue->run(account, backend); },
        SyncEngine::kDefaultPageSize, m_kept->factory());
    AccountService *accounts = m_accounts.get();
    // Searches the accounts loaded at call time, so an account removed since then is not found.
    m_engine->useAccounts([accounts](const QString &id) -> std::optional<Account> {
        for (const Account &account : accounts->accounts()) {
            if (account.id == id)
                return account;
        }
        return std::nullopt;
    });
    // 9
    m_compose = std::make_unique<ComposeService>(*m_store, m_backendFactory, *m_authenticator,
                                                 *m_queue, *m_engine, *m_settings);
    // 10
    m_composer = std::make_unique<ComposeLauncher>(m_navigatorKey);
    // 11
    m_checker = std::make_unique<MailChecker>(*m_store, *m_notifier, *m_settings);
    // 12: the mailbox calls its hook without waiting and drops what it throws.
    MailChecker *checker = m_checker.get();
    // The hook holds a raw pointer to the checker; the mailbox is reset before the checker.
    m_mailbox = std::make_unique<MailboxService>(
        *m_accounts, *m_engine, *m_store, m_backendFactory, *m_authenticator,
        [checker](Account account, QList<MessageRow> rows) -> QCoro::Task<void> {
            co_await checker->notifyNew(std::move(account), std::move(rows));
        });
    MailboxService *mailbox = m_mailbox.get();
    // Openings find the row's folder where the folder list has it.
    m_engine->useFolders([mailbox](qint64 id) { return mailbox->folderById(id); });
    // Without an injected check, the machine's network state decides.
    m_mailbox->setNetworkCheck(world.networkCheck ? std::move(world.networkCheck)
                                                  : std::function<bool()>(&machineHasNetwork));
    // 13: started last by the entry point.
    SchedulerFactory schedulerFactory =
        inputs.schedulerFactory ? std::move(inputs.schedulerFactory) : refreshScheduler();
    m_scheduler = schedulerFactory(*m_mailbox);
    m_schedule = std::make_unique<CheckSchedule>(*m_settings, *m_scheduler);
    // 14: the launch tap waits for the first account load (below); opened now it would find no
    // account and the first account's inbox would be taken instead.
    m_routerMailbox = routerMailboxOver(*m_mailbox);
    m_router = std::make_unique<NotificationRouter>(*m_notifier, *m_routerMailbox, *m_store,
                                                    m_navigatorKey);
    m_router->start(std::nullopt);
    // 15
    m_actions = std::make_unique<MailActions>(*m_store, m_backendFactory, *m_authenticator,
                                              *m_queue,
                                              [mailbox]() { return mailbox->reloadFolders(); });
    m_compose->setFoldersChangedHook([mailbox]() { return mailbox->reloadFolders(); });
    // 16
    m_search = std::make_unique<MailSearch>(*m_store, m_backendFactory, *m_authenticator);

    m_screens = std::make_unique<UiServices>(*m_settings, *m_store, *m_accounts, *m_authenticator,
                                             *m_engine, *m_actions, *m_selection, *m_mailbox);
    m_screens->provide(*m_search);
    m_screens->provide(*m_messagePlatform);
    m_screens->provide(*m_compose);
    m_screens->provide(*m_composer);
    m_screens->provide(*m_composePlatform);
    m_screens->provide(*m_notifier);
    // The autostart part is optional, so the screens receive it only when the entry point supplied
    // one.
    if (m_autostart)
        m_screens->provide(*m_autostart);

    // 17
    loadAccounts();
}

AppServices::~AppServices()
{
    // Cleared first, so a load still running stops at its next check instead of using the services
    // reset below.
    m_chain->alive = false;
    m_screens.reset();
    m_search.reset();
    m_actions.reset();
    m_router.reset();
    m_routerMailbox.reset();
    m_schedule.reset();
    m_scheduler.reset();
    // The engine outlives the mailbox whose folders it looks up.
    if (m_engine)
        m_engine->useFolders({});
    m_mailbox.reset();
    m_checker.reset();
    m_composer.reset();
    m_compose.reset();
    m_engine.reset();
    m_kept.reset();
    m_queue.reset();
    m_accounts.reset();
    m_authenticator.reset();
    m_autostart.reset();
    m_notifier.reset();
    m_sender.reset();
    m_credentials.reset();
    m_store.reset();
    m_settings.reset();
    m_composePlatform.reset();
    m_messagePlatform.reset();
    m_selection.reset();
}

// Owns its own failures: nothing awaits it.
QCoro::Task<void> AppServices::loadAccounts()
{
    // A copy of the shared chain, so the coroutine can still read the flag after the destructor
    // has run.
    const std::shared_ptr<Chain> chain = m_chain;
    try {
        co_await m_accounts->load();
        // After each await the services may be gone; the copied chain's flag is the only thing
        // read before going on.
        if (!chain->alive)
            co_return;
        if (m_launchTap) {
            // Not awaited: selecting the inbox syncs it, and the migration need not wait.
            detach(m_router->open(*m_launchTap));
        }
        co_await ensureSignaturesMigrated(*m_settings, *m_store);
        if (!chain->alive)
            co_return;
        // A second load follows the migration, which worked on the settings and the store.
        co_await m_accounts->load();
    } catch (...) {
    }
    // Failures above are swallowed, so ending finishes after success and failure alike, but not
    // once the services are gone.
    if (chain->alive)
        chain->ending->finish();
}

QCoro::Task<void> AppServices::whenAccountsLoaded()
{
    // Awaits the chain's ending, which loadAccounts finishes.
    co_await waitFor(m_chain->ending);
}

} // namespace pelnor
