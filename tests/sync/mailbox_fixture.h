#pragma once
// A mailbox service over a temporary store, the in-memory server (one server shared by every
// account; accounts differ by login) and the real account service and sync engine.
//
// The engine's queue-drain hook runs at the start of every account sync: it counts the syncs per
// account, can hold them there until released, and can fail with a non-mail error.

#include "support/event_loop.h"
#include "support/fake_authenticator.h"
#include "support/fake_credential_store.h"
#include "support/fake_mail_backend.h"
#include "support/fake_mail_sender.h"
#include "support/sync_wait.h"
#include "support/temp_mail_store.h"

#include "accounts/account_service.h"
#include "sync/mailbox_service.h"
#include "sync/sync_engine.h"

#include <QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

namespace pelnor::test {

class MailboxFixture : public ::testing::Test
{
public:
    explicit MailboxFixture(LiveTiming timing = slowLive())
        : engine(temp.store(), server->factory(), authenticator,
                 [this](Account account, MailBackend &) { return drainHook(account); }),
          service(accounts, engine, temp.store(), server->factory(), authenticator,
                  [this](Account account, QList<MessageRow> rows) {
                      return newMailHook(account, rows);
                  },
                  timing)
    {
        QObject::connect(&service, &MailboxService::changed, &service, [this] { ++notifications; });
    }

    ~MailboxFixture() override
    {
        holdSyncs = false;
        syncWait(service.stopLive());
    }

    // Timers long enough never to fire in a test.
    static LiveTiming slowLive()
    {
        return LiveTiming{std::chrono::hours(1), std::chrono::hours(1)};
    }

    Account makeAccount(const QString &id, const QString &login)
    {
        Account account;
        account.id = id;
        account.email = login + QStringLiteral("@example.org");
        account.displayName = login;
        account.login = login;
        account.imap = ServerConfig{QStringLiteral("imap.example.org"), 993, Security::ssl};
        account.smtp = ServerConfig{QStringLiteral("smtp.example.org"), 465, Security::ssl};
        account.sortOrder = sortOrder++;
        return account;
    }

    // Stores the account (with a password) and reloads the account list.
    Account addAccount(const QString &id, const QString &login)
    {
        const Account account = makeAccount(id, login);
        syncWait(temp->saveAccount(account));
        authenticator.passwords.insert(id, QStringLiteral("pw-") + id);
        syncWait(accounts.load());
        return account;
    }

    void saveAccount(const Account &account)
    {
        syncWait(temp->saveAccount(account));
        syncWait(accounts.load());
    }

    void removeAccount(const QString &id) { syncWait(accounts.remove(id)); }

    // Holds syncs from now on and waits until one of the account's is held.
    bool holdNextSync(const QString &accountId)
    {
        const int before = syncs.value(accountId);
        holdSyncs = true;
        return eventually([&] { return syncs.value(accountId) > before; });
    }

    QCoro::Task<void> drainHook(Account account)
    {
        ++syncs[account.id];
        while (holdSyncs)
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        if (drainFailure)
            throw std::runtime_error("store trouble");
        co_return;
    }

    QCoro::Task<void> newMailHook(Account account, QList<MessageRow> rows)
    {
        newMail.append({account.id, rows});
        if (newMailFailure)
            throw std::runtime_error("notifier trouble");
        co_return;
    }

    static MessageHeader header(const QString &subject, MailFlags flags = {})
    {
        MessageHeader h;
        h.from = Address{QStringLiteral("Ann"), QStringLiteral("ann@example.org")};
        h.subject = subject;
        h.date = 1000;
        h.flags = flags;
        h.messageId = QStringLiteral("<%1@example.org>").arg(subject);
        return h;
    }

    std::optional<LocalFolder> storedFolder(const QString &accountId, const QString &path)
    {
        for (const LocalFolder &folder : syncWait(temp->folders(accountId))) {
            if (folder.path == path)
                return folder;
        }
        return std::nullopt;
    }

    QList<MessageRow> storedRows(const QString &accountId, const QString &path)
    {
        const std::optional<LocalFolder> folder = storedFolder(accountId, path);
        if (!folder)
            return {};
        MessageQuery query;
        query.folderId = folder->id;
        return syncWait(temp->messages(query));
    }

    // Log entries of one operation ("connect a", "idle INBOX", ...).
    int logged(const QString &entry) const { return static_cast<int>(server->log.count(entry)); }
    // Logins of all accounts, or of one.
    int connects(const QString &login = {}) const
    {
        int count = 0;
        for (const QString &entry : server->log) {
            if (login.isEmpty() ? entry.startsWith(QLatin1String("connect "))
                                : entry == QStringLiteral("connect ") + login)
                ++count;
        }
        return count;
    }

    TempMailStore temp;
    std::shared_ptr<FakeMailServer> server = FakeMailServer::create();
    FakeAuthenticator authenticator;
    FakeCredentialStore credentials;
    FakeMailSender sender;
    AccountService accounts{temp.store(), credentials, sender, {server->factory(), {}, {}, {}}};
    SyncEngine engine;

    QHash<QString, int> syncs;
    bool holdSyncs = false;
    bool drainFailure = false;
    QList<std::pair<QString, QList<MessageRow>>> newMail;
    bool newMailFailure = false;
    int notifications = 0;
    int sortOrder = 0;

    MailboxService service;
};

} // namespace pelnor::test
