#pragma once
// Mail actions over a temporary store, the real queue and an in-memory IMAP server. The account
// "acc" has INBOX, Archive, Trash, Junk and Work on the server and in the store; "other" has only
// an INBOX. Offline (connections refused) the queue keeps every action, so that the payloads
// can be read; online() and drain() then carry them to the server.

#include "store/placeholder_uid.h"
#include "support/event_loop.h"
#include "support/fake_authenticator.h"
#include "support/fake_mail_backend.h"
#include "support/fake_mail_sender.h"
#include "support/sync_wait.h"
#include "support/temp_mail_store.h"
#include "sync/mail_actions.h"
#include "sync/pending_queue.h"


#include <gtest/gtest.h>

#include <functional>

namespace pelnor::test {

class MailActionsTest : public ::testing::Test
{
protected:
    MailActionsTest()
    {
        account = makeAccount(QStringLiteral("acc"), QStringLiteral("ann"));
        other = makeAccount(QStringLiteral("other"), QStringLiteral("olga"));
        for (const auto &[path, role] : {std::pair{"Archive", FolderRole::archive},
                                         std::pair{"Trash", FolderRole::trash},
                                         std::pair{"Junk", FolderRole::junk},
                                         std::pair{"Work", FolderRole::none}})
            server->addFolder(QString::fromLatin1(path), role);
        server->folder(QStringLiteral("Trash"))->uidValidity = 9;
        syncFolders(account);
        syncWait(temp->upsertFolders(
            other.id, {RemoteFolder{QStringLiteral("INBOX"), QStringLiteral("/"), FolderRole::inbox, {}}}));
        QObject::connect(&actions, &MailActions::changes, [this] { ++changeEvents; });
        offline();
    }

    ~MailActionsTest() override
    {
        // Let the background flushes end before the objects they use go.
        online();
        syncWait(actions.flush(account.id));
        syncWait(actions.flush(other.id));
    }

    Account makeAccount(const QString &id, const QString &login)
    {
        Account made;
        made.id = id;
        made.email = login + QStringLiteral("@example.org");
        made.login = login;
        made.imap = ServerConfig{QStringLiteral("imap.example.org"), 993, Security::ssl};
        made.smtp = ServerConfig{QStringLiteral("smtp.example.org"), 465, Security::ssl};
        authenticator.passwords.insert(id, QStringLiteral("pw"));
        syncWait(temp->saveAccount(made));
        return made;
    }

    // Makes the stored folders of the account those of the server; leaves the server online.
    void syncFolders(const Account &target)
    {
        online();
        FakeMailBackend lister(server);
        syncWait(lister.connect(target.imap, Credentials{target.login, QStringLiteral("pw")}));
        const QList<RemoteFolder> remote = syncWait(lister.listFolders());
        syncWait(lister.disconnect());
        syncWait(temp->upsertFolders(target.id, remote));
        server->log.clear();
        server->connectCount = 0;
    }

    void offline() { server->failAlways(QStringLiteral("connect"), MailException(MailErrorKind::network)); }
    void online() { server->failAlways(QStringLiteral("connect"), std::nullopt); }

    // Carries the queue to the server, online.
    void drain()
    {
        online();
        syncWait(actions.flush(account.id));
    }

    LocalFolder folder(const QString &path, const Account *owner = nullptr)
    {
        for (const LocalFolder &stored : syncWait(temp->folders((owner ? *owner : account).id))) {
            if (stored.path == path)
                return stored;
        }
        ADD_FAILURE() << "no folder " << path.toStdString();
        return {};
    }

    // A message on the server and its stored row.
    MessageRow addMessage(const QString &path, const QString &messageId, MailFlags flags = {},
                          const Account *owner = nullptr)
    {
        MessageHeader header;
        header.from = Address{QStringLiteral("Bob"), QStringLiteral("bob@example.org")};
        header.subject = messageId;
        header.date = 1700000000000;
        header.flags = flags;
        header.messageId = messageId;
        if (!owner)
            header.uid = server->addMessage(path, header);
        else
            header.uid = 100 + ++m_otherUids;
        const LocalFolder stored = folder(path, owner);
        syncWait(temp->upsertHeaders(stored.id, {header}));
        for (const MessageRow &row : messagesIn(path, owner)) {
            if (row.messageId == messageId)
                return row;
        }
        ADD_FAILURE() << "row not stored";
        return {};
    }

    QList<MessageRow> messagesIn(const QString &path, const Account *owner = nullptr)
    {
        MessageQuery query;
        query.folderId = folder(path, owner).id;
        return syncWait(temp->messages(query));
    }

    MessageRow row(qint64 id)
    {
        const QList<MessageRow> found = syncWait(temp->messagesByIds({id}));
        if (found.isEmpty()) {
            ADD_FAILURE() << "no row " << id;
            return {};
        }
        return found.first();
    }

    bool exists(qint64 id) { return !syncWait(temp->messagesByIds({id})).isEmpty(); }

    // The account's queue in the order drains take it.
    QList<PendingAction> queued(const Account *owner = nullptr)
    {
        return PendingQueue::inQueueOrder(syncWait(temp->pending((owner ? *owner : account).id)));
    }

    // The payloads of the queue, without the places that only order them.
    QList<std::pair<PendingActionKind, Json>> payloads(const Account *owner = nullptr)
    {
        QList<std::pair<PendingActionKind, Json>> list;
        for (PendingAction action : queued(owner)) {
            action.payload.erase("order");
            list.append({action.kind, action.payload});
        }
        return list;
    }

    // Subjects (message ids) of the server's messages in the folder.
    QStringList onServer(const QString &path)
    {
        QStringList subjects;
        const FakeFolder *found = server->folder(path);
        if (!found)
            return {QStringLiteral("<no folder>")};
        for (const FakeMessage &message : found->messages)
            subjects << message.header.subject;
        subjects.sort();
        return subjects;
    }

    QStringList storedSubjects(const QString &path)
    {
        QStringList subjects;
        for (const MessageRow &stored : messagesIn(path))
            subjects << stored.subject;
        subjects.sort();
        return subjects;
    }

    Account account;
    Account other;
    TempMailStore temp;
    std::shared_ptr<FakeMailServer> server = FakeMailServer::create();
    FakeMailSender sender;
    FakeAuthenticator authenticator;
    PendingQueue queue{temp.store(), sender, authenticator};
    int reloads = 0;
    int changeEvents = 0;
    std::function<void()> onReload;
    MailActions actions{temp.store(), server->factory(), authenticator, queue,
                        [this]() -> QCoro::Task<void> {
                            ++reloads;
                            if (onReload)
                                onReload();
                            co_return;
                        }};

private:
    int m_otherUids = 0;
};

} // namespace pelnor::test
