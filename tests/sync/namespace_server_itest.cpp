// The engine against the loopback Dovecot in the classic form of Cyrus and Courier: every folder
// of the user below the personal namespace "INBOX." with "." as the separator, special-use flags
// in lower case. A top-level folder made by the user goes below the prefix; sync, opening,
// flags, moves and appends work there as anywhere.
#include "mail/imap_mail_backend.h"
#include "store/message_query.h"
#include "sync/mail_actions.h"
#include "sync/pending_queue.h"
#include "sync/sync_engine.h"

#include "support/fake_authenticator.h"
#include "support/fake_mail_sender.h"
#include "support/sync_wait.h"
#include "support/temp_mail_store.h"
#include "support/test_servers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace pelnor;
using namespace pelnor::test;
using namespace std::chrono_literals;

namespace {

QByteArray plainMessage(int n)
{
    return "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: Message "
           + QByteArray::number(n) + "\r\nDate: Tue, 5 Mar 2024 09:00:00 +0000\r\nMessage-ID: <ns-"
           + QByteArray::number(n) + "@example.org>\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n\r\nBody " + QByteArray::number(n) + "\r\n";
}

// Fixture that gives each test a fresh account on the namespace server, with Sent and Trash
// already made below the "INBOX." prefix, an engine and actions sharing one temporary store, and a
// pending queue.
class NamespaceDovecot : public testing::Test
{
protected:
    void SetUp() override
    {
        PELNOR_REQUIRE_TEST_SERVERS();
        servers = &TestServers::instance();
        // ns is a second TestServers made from namespaceServer(); every mailbox creation, message
        // add, flag read and uid listing in these tests goes through it, not through servers.
        ns = std::make_unique<TestServers>(servers->namespaceServer());
        login = servers->newAccount();
        // The dotted names put Sent and Trash inside the personal namespace, where the first test
        // expects the sync to find them with their roles.
        for (const char *name : {"INBOX.Sent", "INBOX.Trash"})
            ns->createMailbox(login.user, QString::fromLatin1(name));
        account.id = QStringLiteral("acc");
        account.email = login.address;
        account.login = login.user;
        // IMAP goes to the namespace server's TLS port, while SMTP uses the shared server's TLS
        // port.
        account.imap = ServerConfig{servers->host(), servers->imapNsTlsPort(), Security::ssl};
        account.smtp = ServerConfig{servers->host(), servers->smtpTlsPort(), Security::ssl};
        // The account is stored, and its password is registered with the fake authenticator under
        // the account id, before the engine or actions exist, so every later sync and flush can
        // find both.
        syncWait(temp->saveAccount(account));
        authenticator.passwords.insert(account.id, login.password);
        // The engine hands each account and its open backend to queue.run, so queued actions reach
        // the server through the engine as well as through actions->flush.
        engine = std::make_unique<SyncEngine>(
            temp.store(), factory(), authenticator,
            [this](Account a, MailBackend &backend) { return queue.run(std::move(a), backend); });
        actions = std::make_unique<MailActions>(temp.store(), factory(), authenticator, queue);
    }

    MailBackendFactory factory() const
    {
        // Each call builds a new factory that trusts the test servers' CA certificates.
        return imapMailBackendFactory(ImapBackendOptions{servers->caCertificates(), 25min});
    }

    SyncResult sync(std::optional<QString> open = std::nullopt)
    {
        // Blocks until the sync ends; a default SyncResult is what the tests expect from a sync
        // with no problems.
        return syncWait(engine->syncAccount(account, open));
    }

    QStringList storedPaths()
    {
        // The paths are sorted so the list can be compared directly with serverPaths(), which is
        // sorted the same way.
        QStringList paths;
        for (const LocalFolder &f : syncWait(temp->folders(account.id)))
            paths << f.path;
        paths.sort();
        return paths;
    }

    QStringList serverPaths() const
    {
        QStringList paths = ns->mailboxes(login.user);
        paths.sort();
        return paths;
    }

    LocalFolder folder(const QString &path)
    {
        // This is a linear search over the stored folders of the account.
        for (const LocalFolder &f : syncWait(temp->folders(account.id))) {
            if (f.path == path)
                return f;
        }
        // A miss records a non-fatal failure and returns a default LocalFolder, so the test goes
        // on and its later checks on that folder fail as well.
        ADD_FAILURE() << "no stored folder " << path.toStdString();
        return {};
    }

    QList<MessageRow> rows(const QString &path)
    {
        MessageQuery query;
        // If the folder is missing, the query uses the default folder's id.
        query.folderId = folder(path).id;
        return syncWait(temp->messages(query));
    }

    const TestServers *servers = nullptr;
    std::unique_ptr<TestServers> ns;
    TestAccount login;
    Account account;
    TempMailStore temp;
    FakeAuthenticator authenticator;
    FakeMailSender sender;
    // queue is declared after temp, sender and authenticator because members are initialised in
    // declaration order and its initialiser uses all three.
    PendingQueue queue{temp.store(), sender, authenticator};
    // Made in SetUp, once the servers are known.
    std::unique_ptr<SyncEngine> engine;
    std::unique_ptr<MailActions> actions;
};

} // namespace

TEST_F(NamespaceDovecot, ATopLevelFolderIsMadeRenamedAndDeletedBelowThePrefix)
{
    // The first sync on the fresh account must also record the personal namespace as prefix
    // "INBOX." with separator ".".
    EXPECT_EQ(sync(), SyncResult{});
    EXPECT_EQ(syncWait(temp->personalNamespace(account.id)),
              (FolderNamespace{QStringLiteral("INBOX."), QStringLiteral(".")}));
    // The lower-case special-use flags still give the roles.
    EXPECT_EQ(folder(QStringLiteral("INBOX.Sent")).role, FolderRole::sent);
    EXPECT_EQ(folder(QStringLiteral("INBOX.Trash")).role, FolderRole::trash);

    // A null parent means top level; the local folder appears at once with the prefix added to its
    // path, before anything is sent.
    syncWait(actions->createFolder(account, std::nullopt, QString::fromUtf8("Projekte 2024")));
    const LocalFolder made = folder(QString::fromUtf8("INBOX.Projekte 2024"));
    EXPECT_EQ(made.name, QString::fromUtf8("Projekte 2024"));
    // An empty pending list after the flush shows the queued creation reached the server.
    syncWait(actions->flush(account.id));
    EXPECT_TRUE(syncWait(temp->pending(account.id)).isEmpty());
    EXPECT_TRUE(serverPaths().contains(QString::fromUtf8("INBOX.Projekte 2024")));
    EXPECT_EQ(sync(), SyncResult{});
    EXPECT_EQ(storedPaths(), serverPaths());

    // The rename gives only the leaf name; the path keeps the "INBOX." prefix.
    syncWait(actions->renameFolder(folder(QString::fromUtf8("INBOX.Projekte 2024")), QString::fromUtf8("Pläne")));
    syncWait(actions->flush(account.id));
    EXPECT_TRUE(syncWait(temp->pending(account.id)).isEmpty());
    EXPECT_TRUE(serverPaths().contains(QString::fromUtf8("INBOX.Pläne")));
    EXPECT_EQ(sync(), SyncResult{});
    EXPECT_EQ(storedPaths(), serverPaths());
    EXPECT_EQ(folder(QString::fromUtf8("INBOX.Pläne")).name, QString::fromUtf8("Pläne"));

    syncWait(actions->deleteFolder(folder(QString::fromUtf8("INBOX.Pläne"))));
    syncWait(actions->flush(account.id));
    EXPECT_TRUE(syncWait(temp->pending(account.id)).isEmpty());
    EXPECT_EQ(sync(), SyncResult{});
    EXPECT_EQ(storedPaths(), serverPaths());
    // After the delete, only INBOX and the two folders made in SetUp are left on the server.
    EXPECT_EQ(serverPaths(), (QStringList{QStringLiteral("INBOX"), QStringLiteral("INBOX.Sent"),
                                          QStringLiteral("INBOX.Trash")}));
}

TEST_F(NamespaceDovecot, SyncOpenFlagsMoveAndAppend)
{
    for (int n = 1; n <= 3; ++n)
        ns->addMessage(login.user, QStringLiteral("INBOX"), plainMessage(n));
    EXPECT_EQ(sync(), SyncResult{});
    QList<MessageRow> inbox = rows(QStringLiteral("INBOX"));
    ASSERT_EQ(inbox.size(), 3);
    // The rows are sorted by uid, so with uids rising in the order of adding, indexes 0, 1 and 2
    // are messages 1, 2 and 3.
    std::sort(inbox.begin(), inbox.end(), [](const MessageRow &a, const MessageRow &b) { return a.uid < b.uid; });

    // Opening message 1 fetches its text, and the server then shows it as \Seen.
    const MessageContent content = syncWait(engine->openMessage(inbox.at(0)));
    EXPECT_EQ(content.text.value_or(QString()).trimmed(), QStringLiteral("Body 1"));
    EXPECT_TRUE(ns->flags(login.user, QStringLiteral("INBOX"), quint32(inbox.at(0).uid))
                    .contains(QStringLiteral("\\Seen")));

    // The flag change and the move are both queued and then sent by a single flush; afterwards the
    // server holds 2 messages in INBOX and 1 in INBOX.Trash.
    syncWait(actions->markFlagged({inbox.at(1)}, true));
    syncWait(actions->moveToTrash({inbox.at(2)}));
    syncWait(actions->flush(account.id));
    EXPECT_TRUE(syncWait(temp->pending(account.id)).isEmpty());
    EXPECT_TRUE(ns->flags(login.user, QStringLiteral("INBOX"), quint32(inbox.at(1).uid))
                    .contains(QStringLiteral("\\Flagged")));
    EXPECT_EQ(ns->uids(login.user, QStringLiteral("INBOX")).size(), 2);
    EXPECT_EQ(ns->uids(login.user, QStringLiteral("INBOX.Trash")).size(), 1);

    // This append uses its own backend, outside the engine and the queue, so the store learns of
    // the message only through the next sync.
    auto backend = factory()(kDefaultMailTimeout);
    syncWait(backend->connect(account.imap, Credentials{login.user, login.password}));
    const std::optional<qint64> appended =
        syncWait(backend->append(QStringLiteral("INBOX.Sent"), plainMessage(4), {MailFlag::seen}));
    syncWait(backend->disconnect());
    EXPECT_TRUE(appended.has_value());

    // The sync opens INBOX.Sent, which brings in the appended message.
    EXPECT_EQ(sync(QStringLiteral("INBOX.Sent")), SyncResult{});
    const QList<MessageRow> sent = rows(QStringLiteral("INBOX.Sent"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.at(0).subject, QStringLiteral("Message 4"));
    // Trash is synced on its own to bring in the moved message, and INBOX then shows only the 2
    // messages left.
    EXPECT_EQ(syncWait(engine->syncFolder(account, folder(QStringLiteral("INBOX.Trash")))), SyncResult{});
    EXPECT_EQ(rows(QStringLiteral("INBOX.Trash")).size(), 1);
    EXPECT_EQ(rows(QStringLiteral("INBOX")).size(), 2);
}
