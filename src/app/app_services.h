#pragma once
// The composition root: one instance of every long-lived service of the process, built in a fixed
// order, wired to each other, and kept until the event loop has ended. Screens reach fifteen of
// them through the screen context (screens()); the rest stay out of their reach.

#include "accounts/credential_store.h"
#include "mail/mail_backend.h"
#include "mail/mail_sender.h"
#include "notify/notification_tap.h"
#include "ui/common/navigator_key.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace pelnor {

class AccountService;
class AppSettings;
class Authenticator;
class AutostartController;
class CheckSchedule;
class ComposeLauncher;
class ComposePlatform;
class ComposeService;
class InProcessScheduler;
class KeptConnections;
class MailActions;
class MailChecker;
class MailSearch;
class MailboxService;
class MessagePlatform;
class MessageSelection;
class NotificationRouter;
class Notifier;
class PendingQueue;
class RouterMailbox;
class SqliteMailStore;
class SyncEngine;
class UiServices;

using SchedulerFactory = std::function<std::unique_ptr<InProcessScheduler>(MailboxService &)>;

// The scheduler whose tick is a plain refresh of every mailbox.
SchedulerFactory refreshScheduler();

// What the entry point hands over; AppServices takes ownership of all of it.
struct AppInputs {
    // Shared only so that this header needs no complete type; nobody else keeps it.
    std::shared_ptr<AutostartController> autostart;
    std::optional<NotificationTap> launchTap;
    std::unique_ptr<Notifier> notifier;
    SchedulerFactory schedulerFactory;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<SqliteMailStore> store; // opened
};

// The pieces that talk to the outside world directly; the program's own when not given (tests
// give fakes).
struct AppWorld {
    std::unique_ptr<CredentialStore> credentials;
    MailBackendFactory backendFactory;
    std::unique_ptr<MailSender> sender;
    // Whether the machine has a network (machineHasNetwork when not given).
    std::function<bool()> networkCheck;
};

class AppServices
{
public:
    explicit AppServices(AppInputs inputs, AppWorld world = {});
    // In the reverse order of construction.
    ~AppServices();

    AppServices(const AppServices &) = delete;
    AppServices &operator=(const AppServices &) = delete;

    AppSettings &settings() const { return *m_settings; }
    SqliteMailStore &store() const { return *m_store; }
    CredentialStore &credentials() const { return *m_credentials; }
    const MailBackendFactory &backendFactory() const { return m_backendFactory; }
    MailSender &sender() const { return *m_sender; }
    Authenticator &authenticator() const { return *m_authenticator; }
    AccountService &accounts() const { return *m_accounts; }
    SyncEngine &engine() const { return *m_engine; }
    MailboxService &mailbox() const { return *m_mailbox; }
    PendingQueue &queue() const { return *m_queue; }
    MailActions &actions() const { return *m_actions; }
    MailSearch &search() const { return *m_search; }
    MessageSelection &selection() const { return *m_selection; }
    MessagePlatform &messagePlatform() const { return *m_messagePlatform; }
    ComposeService &compose() const { return *m_compose; }
    ComposeLauncher &composer() const { return *m_composer; }
    ComposePlatform &composePlatform() const { return *m_composePlatform; }
    NavigatorKey &navigatorKey() const { return m_navigatorKey; }
    Notifier &notifier() const { return *m_notifier; }
    MailChecker &checker() const { return *m_checker; }
    CheckSchedule &schedule() const { return *m_schedule; }
    NotificationRouter &router() const { return *m_router; }
    AutostartController &autostart() const { return *m_autostart; }
    bool hasAutostart() const { return m_autostart != nullptr; }

    // The screen context over the services above.
    UiServices &screens() const { return *m_screens; }

    // Completes when the background load of the accounts (with the signature migration and the
    // second load) has ended, however it ended.
    QCoro::Task<void> whenAccountsLoaded();

private:
    QCoro::Task<void> loadAccounts();

    struct Chain;

    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<SqliteMailStore> m_store;
    std::unique_ptr<CredentialStore> m_credentials;
    MailBackendFactory m_backendFactory;
    std::unique_ptr<KeptConnections> m_kept;
    std::unique_ptr<MailSender> m_sender;
    std::unique_ptr<Authenticator> m_authenticator;
    std::unique_ptr<AccountService> m_accounts;
    std::unique_ptr<SyncEngine> m_engine;
    std::unique_ptr<MailboxService> m_mailbox;
    std::unique_ptr<PendingQueue> m_queue;
    std::unique_ptr<MailActions> m_actions;
    std::unique_ptr<MailSearch> m_search;
    std::unique_ptr<MessageSelection> m_selection;
    std::unique_ptr<MessagePlatform> m_messagePlatform;
    std::unique_ptr<ComposePlatform> m_composePlatform;
    std::unique_ptr<ComposeService> m_compose;
    std::unique_ptr<ComposeLauncher> m_composer;
    mutable NavigatorKey m_navigatorKey;
    std::unique_ptr<Notifier> m_notifier;
    std::unique_ptr<MailChecker> m_checker;
    std::unique_ptr<InProcessScheduler> m_scheduler;
    std::unique_ptr<CheckSchedule> m_schedule;
    std::unique_ptr<RouterMailbox> m_routerMailbox;
    std::unique_ptr<NotificationRouter> m_router;
    std::shared_ptr<AutostartController> m_autostart;
    std::unique_ptr<UiServices> m_screens;
    std::optional<NotificationTap> m_launchTap;
    std::shared_ptr<Chain> m_chain;
};

} // namespace pelnor
