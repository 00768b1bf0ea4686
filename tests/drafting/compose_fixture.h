/*
 * Sets up one account "acc", with INBOX, Sent and Drafts, over a SQLite store in a temporary
 * directory and an in-memory IMAP server. It adds a pending queue whose sender can hold transfers,
 * a sync engine that runs that same queue, and in-memory settings, and hands them all to a
 * ComposeService. Members are built in declaration order: the queue follows the store and sender,
 * the engine follows the queue, and the service comes after the settings it references. The
 * constructor body registers the account once all of them exist.
 */
#pragma once
// The compose service over a temporary store, the in-memory IMAP server, the real queue with a
// fake SMTP sender, the sync engine and settings in memory, for one account with INBOX, Sent
// and Drafts.

#include "compose/outgoing_codec.h"
#include "drafting/compose_service.h"
#include "mail/mime/mime_message.h"
#include "settings/app_settings.h"
#include "settings/fake_settings_store.h"
#include "store/sqlite_mail_store.h"
#include "support/fake_authenticator.h"
#include "support/fake_mail_backend.h"
#include "support/fake_mail_sender.h"
#include "support/sync_wait.h"
#include "sync/pending_queue.h"
#include "sync/sync_engine.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace pelnor::test {

// A store whose replaceAction can be told to fail.
class ComposeTestStore : public SqliteMailStore
{
public:
    // The store's clock reads now, so tests can set the time. The database opens inside m_dir,
    // which already exists when the constructor body runs.
    ComposeTestStore() : SqliteMailStore([this] { return now; })
    {
        syncWait(open(m_dir.filePath(QStringLiteral("mail.db"))));
    }
    // The body runs before the members are destroyed, so the database is closed before m_dir
    // removes its directory.
    ~ComposeTestStore() override
    {
        if (isOpen())
            syncWait(close());
    }

    // Throws before delegating, so while failReplace is set the stored action is left as it was.
    QCoro::Task<QList<qint64>> replaceAction(qint64 actionId, QList<PendingAction> replacements) override
    {
        if (failReplace)
            throw std::runtime_error("disk full");
        co_return co_await SqliteMailStore::replaceAction(actionId, replacements);
    }

    qint64 now = 1700000000000;
    bool failReplace = false;

private:
    QTemporaryDir m_dir;
};

// A sender that holds every transfer until it is let go.
class HeldSender final : public MailSender
{
public:
    // Both sending paths wait while hold is set before passing the message to inner. verify never
    // waits.
    QCoro::Task<void> send(ServerConfig smtp, Credentials credentials, OutgoingMessage message) override
    {
        co_await waitTurn();
        co_await inner.send(smtp, credentials, message);
    }
    QCoro::Task<void> sendRendered(ServerConfig smtp, Credentials credentials, OutgoingMessage message,
                                   QByteArray rendered) override
    {
        co_await waitTurn();
        co_await inner.sendRendered(smtp, credentials, message, rendered);
    }
    QCoro::Task<void> verify(ServerConfig smtp, Credentials credentials) override
    {
        co_await inner.verify(smtp, credentials);
    }

    // Tests set hold to park transfers and poll waiting to see how many are parked.
    bool hold = false;
    int waiting = 0;
    FakeMailSender inner;

private:
    // Polls every 5 ms through the event loop instead of blocking, so other coroutines keep
    // running while a transfer is parked.
    QCoro::Task<void> waitTurn()
    {
        ++waiting;
        while (hold)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        --waiting;
    }
};

class ComposeTest : public ::testing::Test
{
protected:
    ComposeTest()
    {
        account.id = QStringLiteral("acc");
        account.email = QStringLiteral("me@example.org");
        account.displayName = QStringLiteral("Me");
        account.providerId = QStringLiteral("custom");
        account.login = QStringLiteral("me");
        account.imap = ServerConfig{QStringLiteral("imap.example.org"), 993, Security::ssl};
        account.smtp = ServerConfig{QStringLiteral("smtp.example.org"), 465, Security::ssl};
        // The constructor body runs after every member is built, so addAccount can use the store
        // and server.
        authenticator.passwords.insert(account.id, QStringLiteral("pw"));
        addAccount(account);
    }

    void addAccount(const Account &added)
    {
        syncWait(store.saveAccount(added));
        authenticator.passwords.insert(added.id, QStringLiteral("pw"));
        QList<RemoteFolder> remote;
        // The server is shared by all accounts, so each folder is added there only once, while
        // every account gets its own local folders.
        for (const auto &[path, role] : {std::pair{"INBOX", FolderRole::inbox},
                                         std::pair{"Sent", FolderRole::sent},
                                         std::pair{"Drafts", FolderRole::drafts}}) {
            remote.append(RemoteFolder{QString::fromLatin1(path), QStringLiteral("/"), role, {}});
            if (!server->folder(QString::fromLatin1(path)))
                server->addFolder(QString::fromLatin1(path), role);
        }
        syncWait(store.upsertFolders(added.id, remote));
    }

    // Returns the folder with that exact path for the given account, "acc" by default. If none
    // exists it records a failure and returns an empty folder, so the test goes on.
    LocalFolder folder(const QString &path, const QString &accountId = QStringLiteral("acc"))
    {
        for (const LocalFolder &f : syncWait(store.folders(accountId))) {
            if (f.path == path)
                return f;
        }
        ADD_FAILURE() << "no folder " << path.toStdString();
        return {};
    }

    // A stored INBOX row with a stored body.
    MessageRow received(MessageHeader header, MessageContent content, const QString &path = QStringLiteral("INBOX"))
    {
        // The server assigns the uid, and that uid is then the only key used to find the stored
        // row. The body is saved on that row alone.
        header.uid = server->addMessage(path, header, content);
        const LocalFolder where = folder(path);
        syncWait(store.upsertHeaders(where.id, {header}));
        MessageQuery query;
        query.folderId = where.id;
        for (const MessageRow &row : syncWait(store.messages(query))) {
            if (row.uid == header.uid) {
                syncWait(store.saveBody(row.id, content));
                return row;
            }
        }
        ADD_FAILURE() << "row not stored";
        return {};
    }

    std::shared_ptr<Draft> draftWith(const QString &text, QList<Address> to = {})
    {
        // Starting from newDraft picks up the account and signature, but setting text replaces the
        // signature block.
        auto draft = std::make_shared<Draft>(service.newDraft(account));
        draft->text = text;
        draft->subject = QStringLiteral("Plans");
        draft->to = std::move(to);
        return draft;
    }

    void save(const std::shared_ptr<Draft> &draft) { syncWait(service.saveDraft(draft)); }

    // The bodies of the copies in Drafts, by uid.
    QStringList draftsOnServer()
    {
        QStringList texts;
        for (const FakeMessage &message : server->folder(QStringLiteral("Drafts"))->messages) {
            // Each raw copy is parsed as MIME. A copy without a text part counts as an empty
            // string.
            const MessageContent content = mimeContent(MimeMessage::parse(message.raw));
            texts.append(content.text.value_or(QString()).trimmed());
        }
        return texts;
    }

    QList<PendingAction> pending() { return syncWait(store.pending(account.id)); }

    // Drains the account's queue on a connection of its own.
    void drain()
    {
        // A fresh backend from the server's factory is connected as the account. The queue runs
        // once on it, and then the backend disconnects.
        auto backend = server->factory()(std::chrono::seconds(30));
        syncWait(backend->connect(account.imap, Credentials{account.login, QStringLiteral("pw")}));
        syncWait(queue.run(account, *backend));
        syncWait(backend->disconnect());
    }

    // Every later connect fails with a network error until this is called with false, which clears
    // the rule.
    void offline(bool off = true)
    {
        server->failAlways(QStringLiteral("connect"),
                           off ? std::optional<MailException>(MailException(MailErrorKind::network))
                               : std::nullopt);
    }

    static void processEvents()
    {
        // Several passes let work posted during one pass, such as coroutine continuations, run in
        // the next.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    static void waitFor(const std::function<bool()> &condition)
    {
        // Spins the event loop in 5 ms slices for up to 20 seconds. The final assertion fails the
        // test if the condition never became true.
        QDeadlineTimer deadline(20000);
        while (!condition() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_TRUE(condition());
    }

    std::shared_ptr<FakeMailServer> server = FakeMailServer::create();
    ComposeTestStore store;
    FakeAuthenticator authenticator;
    HeldSender sender;
    PendingQueue queue{store, sender, authenticator};
    // The engine's runner is the fixture's queue, so engine syncs and drain() act on the same
    // pending actions.
    SyncEngine engine{store, server->factory(), authenticator,
                      [this](Account a, MailBackend &b) { return queue.run(std::move(a), b); }};
    std::shared_ptr<FakeSettingsStore> settingsStore = std::make_shared<FakeSettingsStore>();
    // Settings load synchronously here, before the service that holds a reference to them is
    // built.
    std::unique_ptr<AppSettings> settings = syncWait(AppSettings::load(settingsStore));
    ComposeService service{store, server->factory(), authenticator, queue, engine, *settings};
    Account account;
};

} // namespace pelnor::test
