/*
 * Fixture that wires a PendingQueue to a temporary store, a fake sender and a fake authenticator.
 * The constructor saves the account and makes sure four role folders exist both on the in-memory
 * server and in the store. It records each local folder id by path and connects the shared
 * backend. It then clears the server log, so each test sees only its own traffic. Tests add rows
 * through enqueue, run them with drain (one queue run over that backend), and inspect what is left
 * through rows and row. addMessage, outgoing and sendPayload build the messages and send payloads
 * the tests enqueue.
 */
#pragma once
// A queue over a temporary store, an in-memory IMAP server with one connected backend, a fake
// SMTP sender and a fake authenticator.

#include "compose/outgoing_codec.h"
#include "store/placeholder_uid.h"
#include "support/event_loop.h"
#include "support/fake_authenticator.h"
#include "support/fake_mail_backend.h"
#include "support/fake_mail_sender.h"
#include "support/sync_wait.h"
#include "support/temp_mail_store.h"
#include "sync/pending_queue.h"


#include <gtest/gtest.h>

#include <functional>

namespace pelnor::test {

class QueueTest : public ::testing::Test
{
protected:
    QueueTest()
    {
        account.id = QStringLiteral("acc");
        account.email = QStringLiteral("ann@example.org");
        account.login = QStringLiteral("ann");
        account.imap = ServerConfig{QStringLiteral("imap.example.org"), 993, Security::ssl};
        account.smtp = ServerConfig{QStringLiteral("smtp.example.org"), 465, Security::ssl};
        // This password is what the send tests expect to reach SMTP together with the login "ann".
        authenticator.passwords.insert(account.id, QStringLiteral("pw"));

        syncWait(temp->saveAccount(account));
        QList<RemoteFolder> remote;
        for (const auto &[path, role] : {std::pair{"INBOX", FolderRole::inbox},
                                         std::pair{"Archive", FolderRole::archive},
                                         std::pair{"Sent", FolderRole::sent},
                                         std::pair{"Drafts", FolderRole::drafts}}) {
            remote.append(RemoteFolder{QString::fromLatin1(path), QStringLiteral("/"), role, {}});
            // A folder is added only if the server lacks it.
            if (!server->folder(QString::fromLatin1(path)))
                server->addFolder(QString::fromLatin1(path), role);
        }
        syncWait(temp->upsertFolders(account.id, remote));
        for (const LocalFolder &folder : syncWait(temp->folders(account.id)))
            folderIds.insert(folder.path, folder.id);
        syncWait(backend.connect(account.imap, Credentials{account.login, QStringLiteral("pw")}));
        // Cleared after connecting, so tests that compare server->log do not see the fixture's own
        // connection.
        server->log.clear();
    }

    qint64 enqueue(PendingActionKind kind, const char *payload, int attempts = 0,
                   std::optional<QString> error = std::nullopt)
    {
        return enqueue(kind, Json::parse(payload), attempts, std::move(error));
    }

    qint64 enqueue(PendingActionKind kind, Json payload, int attempts = 0,
                   std::optional<QString> error = std::nullopt)
    {
        PendingAction action;
        action.accountId = account.id;
        action.kind = kind;
        action.payload = std::move(payload);
        action.attempts = attempts;
        action.error = std::move(error);
        return syncWait(temp->enqueue(action));
    }

    void drain() { syncWait(queue.run(account, backend)); }

    QList<PendingAction> rows() { return syncWait(temp->pending(account.id)); }

    // Scans every pending row. Returns nullopt when the action has been finished or never existed.
    std::optional<PendingAction> row(qint64 id)
    {
        for (const PendingAction &action : rows()) {
            if (action.id == id)
                return action;
        }
        return std::nullopt;
    }

    // A message on the server in that folder and its stored row; returns {row id, uid}.
    std::pair<qint64, qint64> addMessage(const QString &path, const QString &messageId,
                                         MailFlags flags = {})
    {
        MessageHeader header;
        header.from = Address{QStringLiteral("Bob"), QStringLiteral("bob@example.org")};
        header.subject = QStringLiteral("About ") + messageId;
        header.date = 1700000000000;
        header.flags = flags;
        header.messageId = messageId;
        header.uid = server->addMessage(path, header);
        // Stores the header so a local row exists, then finds that row by Message-ID within the
        // folder.
        syncWait(temp->upsertHeaders(folderIds.value(path), {header}));
        MessageQuery query;
        query.folderId = folderIds.value(path);
        for (const MessageRow &stored : syncWait(temp->messages(query))) {
            if (stored.messageId == messageId)
                return {stored.id, header.uid};
        }
        // Records a non-fatal failure and returns {0, 0}, so the test keeps running.
        ADD_FAILURE() << "row not stored";
        return {0, 0};
    }

    MessageRow messageRow(qint64 id)
    {
        const QList<MessageRow> found = syncWait(temp->messagesByIds({id}));
        if (found.isEmpty()) {
            ADD_FAILURE() << "no row " << id;
            // Returns a default row after recording the failure.
            return {};
        }
        return found.first();
    }

    static OutgoingMessage outgoing(const QString &subject = QStringLiteral("Hello"))
    {
        OutgoingMessage message;
        message.from = Address{QStringLiteral("Ann"), QStringLiteral("ann@example.org")};
        message.to = {Address{QStringLiteral("Bob"), QStringLiteral("bob@example.org")}};
        message.bcc = {Address{QString(), QStringLiteral("carl@example.org")}};
        message.subject = subject;
        message.text = QStringLiteral("Hi Bob");
        return message;
    }

    // sentPath is written only when sent is true. draftPath is written only when a draft uid is
    // given and draftPath is true. For example, sendPayload(m, false, 1, false) yields just the
    // message and draftUid.
    static Json sendPayload(const OutgoingMessage &message, bool sent = true,
                            std::optional<qint64> draftUid = std::nullopt, bool draftPath = true)
    {
        Json payload = Json::object();
        payload["message"] = encodeOutgoing(message);
        if (sent)
            payload["sentPath"] = "Sent";
        if (draftUid) {
            payload["draftUid"] = *draftUid;
            if (draftPath)
                payload["draftPath"] = "Drafts";
        }
        return payload;
    }

    static MailException error(MailErrorKind kind) { return MailException(kind, QStringLiteral("test")); }

    Account account;
    TempMailStore temp;
    std::shared_ptr<FakeMailServer> server = FakeMailServer::create();
    FakeMailBackend backend{server};
    FakeMailSender sender;
    FakeAuthenticator authenticator;
    // Members are built in declaration order. The queue must stay below temp, sender and
    // authenticator, and the backend below server, or they would be handed objects not yet
    // constructed.
    PendingQueue queue{temp.store(), sender, authenticator};
    // Maps each folder path to the local folder id read back in the constructor.
    QHash<QString, qint64> folderIds;
};

} // namespace pelnor::test
