#pragma once
// Fakes for the application frame: a recording notifier, an autostart switch, a settings store
// whose writes can be held, and the composition root over a temporary store and the in-memory
// mail server.

#include "accounts/account_service.h"
#include "app/app_services.h"
#include "notify/notifier.h"
#include "settings/app_settings.h"
#include "settings/ini_settings_store.h"
#include "store/sqlite_mail_store.h"
#include "support/fake_credential_store.h"
#include "support/fake_mail_backend.h"
#include "support/fake_mail_sender.h"
#include "support/sync_wait.h"
#include "sync/mailbox_service.h"

#include <QCoroTimer>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>

namespace pelnor::test {

class CountingNotifier final : public Notifier
{
    Q_OBJECT
public:
    QList<std::pair<QString, int>> calls; // account id, number of rows
    bool fail = false;

    QCoro::Task<void> showNewMail(Account account, QList<MessageRow> rows) override
    {
        calls.append({account.id, int(rows.size())});
        if (fail)
            throw std::runtime_error("no notifications today");
        co_return;
    }
    QCoro::Task<bool> requestPermission() override { co_return true; }
};

// Settings in an INI file whose writes can be held back until released.
class SlowSettingsStore final : public SettingsStore
{
public:
    explicit SlowSettingsStore(QString path) : m_inner(std::move(path)) {}

    QVariant value(const QString &key) const override { return m_inner.value(key); }
    QCoro::Task<void> setValue(QString key, QVariant value) override
    {
        while (hold)
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        co_await m_inner.setValue(key, value);
        ++written;
    }
    QCoro::Task<void> remove(QString key) override { co_await m_inner.remove(key); }

    bool hold = false;
    int written = 0;

private:
    IniSettingsStore m_inner;
};

// Everything AppServices needs, kept in a temporary folder; accounts can be stored before the
// services are built.
class ServicesWorld
{
public:
    ServicesWorld()
    {
        settingsStore = std::make_shared<SlowSettingsStore>(dir.filePath(QStringLiteral("settings.ini")));
        store = std::make_unique<SqliteMailStore>();
        syncWait(store->open(dbPath()));
    }

    QString dbPath() const { return dir.filePath(QStringLiteral("mail.db")); }

    // Stores the account with its password; the server knows it by its login.
    Account addAccount(const QString &id, const QString &login, const QString &signature = {})
    {
        Account account;
        account.id = id;
        account.email = login + QStringLiteral("@example.org");
        account.displayName = login;
        account.login = login;
        account.imap = ServerConfig{QStringLiteral("imap.example.org"), 993, Security::ssl};
        account.smtp = ServerConfig{QStringLiteral("smtp.example.org"), 465, Security::ssl};
        account.signature = signature;
        account.sortOrder = nextOrder++;
        SqliteMailStore &target = services ? services->store() : *store;
        syncWait(target.saveAccount(account));
        credentials->passwords.insert(id, QStringLiteral("pw-") + id);
        return account;
    }

    // Builds the services over what is prepared; waits for the background account load.
    AppServices &build(std::optional<NotificationTap> launchTap = std::nullopt,
                       std::shared_ptr<AutostartController> autostart = {})
    {
        AppInputs inputs;
        inputs.autostart = std::move(autostart);
        inputs.launchTap = launchTap;
        inputs.notifier = std::move(notifierToGive);
        inputs.settings = syncWait(AppSettings::load(settingsStore));
        inputs.store = std::move(store);
        AppWorld world;
        world.credentials = std::move(ownedCredentials);
        world.backendFactory = server->factory();
        world.sender = std::make_unique<FakeMailSender>();
        services = std::make_unique<AppServices>(std::move(inputs), std::move(world));
        syncWait(services->whenAccountsLoaded());
        return *services;
    }

    ~ServicesWorld()
    {
        if (services) {
            syncWait(services->mailbox().stopLive());
            syncWait(services->store().close());
        }
    }

    QTemporaryDir dir;
    std::shared_ptr<FakeMailServer> server = FakeMailServer::create();
    std::unique_ptr<FakeCredentialStore> ownedCredentials = std::make_unique<FakeCredentialStore>();
    FakeCredentialStore *credentials = ownedCredentials.get();
    std::unique_ptr<CountingNotifier> notifierToGive = std::make_unique<CountingNotifier>();
    CountingNotifier *notifier = notifierToGive.get();
    std::shared_ptr<SlowSettingsStore> settingsStore;
    std::unique_ptr<SqliteMailStore> store;
    std::unique_ptr<AppServices> services;
    int nextOrder = 0;
};

} // namespace pelnor::test
