#pragma once
// The composer's service: builds the draft of a new message, a reply, a forward or a reopened
// saved draft; saves drafts into the account's Drafts folder; sends through the outbox (a queued
// send and a drain of the account's queue); lists, sends again and discards outbox entries; and
// suggests addresses. changed() tells the outbox bar to reload.
//
// A draft is never lost: a save that cannot reach the server queues its copy, and that queued
// copy stays until its successor is on the server or queued in its place. Copies whose uid is not
// known are found again by their Message-ID, so one copy stays in Drafts.

#include "accounts/authenticator.h"
#include "compose/draft.h"
#include "mail/account.h"
#include "mail/mail_backend.h"
#include "mail/models.h"
#include "settings/app_settings.h"
#include "store/local_folder.h"
#include "store/mail_store.h"
#include "store/message_row.h"
#include "store/pending_action.h"
#include "sync/pending_queue.h"
#include "sync/sync_engine.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pelnor {

class Gate;
class MimeMessage;

enum class SendResult {
    sent,   // after the flush the send is no longer queued
    queued, // it is still in the outbox
};

// One queued send as the outbox bar shows it.
struct OutboxItem {
    qint64 id = 0; // the queued action's id
    QString subject;
    QList<Address> recipients; // To, then Cc, then Bcc
    // The kind named by the recorded error; none without an error or for "unexpected".
    std::optional<MailErrorKind> errorKind;
    // An error is recorded and it is not transient: it waits for the user.
    bool failed = false;
    // Its stored message cannot be read: no subject or recipients; it can only be deleted.
    bool unreadable = false;

    bool operator==(const OutboxItem &) const = default;
};

// The server copies of a draft taken out of it, to be released on their account later (when the
// user changes the sending account, the old account's copies go).
struct DraftCopies {
    QString accountId;
    std::optional<qint64> savedUid;
    std::optional<QString> savedPath;
    std::optional<qint64> pendingId;
    QStringList messageIds;

    bool isEmpty() const { return !savedUid && !pendingId && messageIds.isEmpty(); }
    bool operator==(const DraftCopies &) const = default;
};

// The server refused to create the account's Drafts folder: no copy of the draft can be filed.
class DraftsFolderRefused : public MailException
{
public:
    using MailException::MailException;
};

class ComposeService : public QObject
{
    Q_OBJECT

public:
    // Every argument must outlive the service, and the service every call.
    ComposeService(MailStore &store, MailBackendFactory backendFactory, Authenticator &authenticator,
                   PendingQueue &queue, SyncEngine &engine, AppSettings &settings,
                   QObject *parent = nullptr);
    ~ComposeService() override;

    Draft newDraft(const Account &account) const;
    QCoro::Task<Draft> replyDraft(MessageRow row, bool all = false);
    QCoro::Task<Draft> forwardDraft(MessageRow row);
    QCoro::Task<Draft> openDraft(MessageRow row);

    // The account's Drafts folder. When it has none, one is made as the folder actions make
    // folders: stored at once with the drafts role, its creation queued and the queue run.
    // Throws MailException when the server refuses it, leaving nothing behind; without a
    // connection the creation stays queued and the stored folder is returned.
    QCoro::Task<LocalFolder> draftsFolder(QString accountId);
    // Awaited after this service changed an account's stored folders (the folder lists reload).
    void setFoldersChangedHook(std::function<QCoro::Task<void>()> hook) { m_foldersChanged = std::move(hook); }

    // (signature id, trimmed text) for the account; ("", "") when it has none.
    std::pair<QString, QString> signatureOf(const Account &account) const;

    // Files the draft in the account's Drafts folder (made first when there is none), or queues
    // it when the server cannot be reached; updates the draft's server state and the stored rows
    // of Drafts. Saves and sends of one draft run one after the other. The one server failure it
    // reports is DraftsFolderRefused.
    QCoro::Task<void> saveDraft(std::shared_ptr<Draft> draft);
    // Queues the message and drains the account's queue. Fails with std::invalid_argument
    // ("no recipients"), MailException notFound for a missing account, and store errors.
    QCoro::Task<SendResult> send(std::shared_ptr<Draft> draft);
    // Whether the provider files sent messages in Sent by itself.
    static bool savesSentCopy(const Account &account);

    // Drains the account's queue on a connection of its own, then notifies. Mail errors are
    // swallowed. Draft copies with these Message-IDs are deleted from Drafts first.
    QCoro::Task<void> flushOutbox(Account account, QStringList strayCopyIds = {});
    QCoro::Task<QList<OutboxItem>> outbox();
    // Queue the entry again at the end and flush; delete it. Neither touches an entry that a
    // drain runs meanwhile: they wait for this process's drain, and leave one of another process.
    QCoro::Task<void> resend(qint64 actionId);
    QCoro::Task<void> discard(qint64 actionId);

    QCoro::Task<QStringList> suggest(QString typed);

    // Takes the draft's server copies out of it (its fields are cleared).
    static DraftCopies detachCopies(Draft &draft);
    // Removes detached copies from their account: the saved copy by a queued deletion, the queued
    // copy dropped, the copies known by Message-ID deleted by a flush there.
    QCoro::Task<void> releaseCopies(DraftCopies copies);

    // Completes when no save, send or release runs.
    QCoro::Task<void> whenIdle();

    // A crude plain text of received HTML: scripts, styles and heads dropped, line breaks at
    // <br> and at the ends of blocks, other tags removed, six entities decoded. One linear pass
    // per step, whatever the input.
    static QString htmlToText(const QString &html);

Q_SIGNALS:
    void changed();

private:
    struct Busy;

    QCoro::Task<Account> account(QString accountId);
    QCoro::Task<std::optional<LocalFolder>> folderWithRole(QString accountId, FolderRole role);
    QCoro::Task<MessageContent> content(MessageRow row);
    // The header block of the row's message on its server; none when it cannot be read.
    QCoro::Task<std::optional<QByteArray>> serverHeader(MessageRow row);
    // The stored rows follow a save: the new copy listed, the copies deleted gone.
    QCoro::Task<void> listCopy(const Draft &draft, const Account &owner, const LocalFolder &drafts,
                               const QByteArray &bytes, const QString &messageId, QList<qint64> gone);
    QCoro::Task<QList<AttachmentFile>> files(MessageRow row, MessageContent content);
    QCoro::Task<QList<InlineImage>> inlineImages(MessageRow row, MessageContent content);
    QCoro::Task<void> doSave(std::shared_ptr<Draft> draft);
    // The save's copy could not be filed: it is queued, in place of a copy queued before.
    QCoro::Task<void> queueCopy(Draft &draft, const Account &owner, const LocalFolder &drafts,
                                const QByteArray &bytes, const QString &messageId);
    // The save's copy is on the server: the copies before it go, on the server and in the list.
    QCoro::Task<void> adoptFiledCopy(Draft &draft, const Account &owner, const LocalFolder &drafts,
                                MailBackend &backend, std::optional<qint64> newUid, const QByteArray &bytes,
                                const QString &messageId);
    QCoro::Task<SendResult> doSend(std::shared_ptr<Draft> draft);
    QCoro::Task<void> doRelease(DraftCopies copies);
    // Waits until no drain of this process runs the action.
    QCoro::Task<void> settle(qint64 actionId);
    QCoro::Task<std::optional<PendingAction>> findAction(qint64 actionId);
    // Gives a claimed action back to the queue; a failure to do so is dropped.
    QCoro::Task<void> releaseQuietly(qint64 actionId);
    // Runs one operation of the draft after the previous one of the same draft.
    QCoro::Task<void> afterPrevious(const Draft *draft, std::shared_ptr<Gate> gate);
    // Ends the draft's operation that holds the gate: the next one may run.
    void endTurn(const Draft *draft, const std::shared_ptr<Gate> &gate);
    void notifyLater();

    static QString withSignature(const QString &body, const QString &signature);
    static QString date(qint64 millis);
    static QString plain(const MessageContent &content);
    static OutgoingMessage outgoing(const Draft &draft, const Account &account, bool draftForm = false);

    MailStore &m_store;
    MailBackendFactory m_backendFactory;
    Authenticator &m_authenticator;
    PendingQueue &m_queue;
    SyncEngine &m_engine;
    AppSettings &m_settings;
    // The last save or send of each draft; the next one waits for it.
    QHash<const Draft *, std::shared_ptr<Gate>> m_draftTails;
    int m_busy = 0;
    std::vector<std::shared_ptr<Gate>> m_idleWaiters;
    std::function<QCoro::Task<void>()> m_foldersChanged;
};

} // namespace pelnor
