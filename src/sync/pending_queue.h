#pragma once
// Carries an account's queued server actions to its servers, in the order they were queued, over
// an IMAP connection the caller has opened (and SMTP for sends), with the retry and drop rules of
// the outbox.
//
// Payload keys beyond the common forms, written by the mail actions:
//   setFlags "all" form and emptyFolder may carry "maxUid" (the highest uid the user had seen in
//   the folder) and "uidValidity" (the folder's UIDVALIDITY at that moment). The server operation
//   then touches only uids up to "maxUid", unless the folder's UIDVALIDITY has changed since.
//   Both may also carry "exceptUids": uids they leave alone.
//   Any action may carry "order" (an array of integers): its place in the queue, so that a
//   rewritten action runs where the one it replaces would have (see queuePosition).

#include "accounts/authenticator.h"
#include "common/gate.h"
#include "mail/account.h"
#include "mail/mail_backend.h"
#include "mail/mail_sender.h"
#include "store/local_folder.h"
#include "store/mail_store.h"
#include "store/pending_action.h"
#include "store/pending_payloads.h"
#include "sync/folders_by_id.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace pelnor {

class PendingQueue
{
public:
    // A non-send action is dropped at its next non-transient mail failure after this many failures
    // in all.
    static constexpr int kMaxAttempts = 5;

    // The store, sender and authenticator must outlive the queue, and the queue every drain.
    PendingQueue(MailStore &store, MailSender &sender, Authenticator &authenticator);
    ~PendingQueue();

    PendingQueue(const PendingQueue &) = delete;
    PendingQueue &operator=(const PendingQueue &) = delete;

    // Drains the account's queue on a backend that is already connected to its IMAP server and
    // must stay so until the returned task completes. Drains of one account run one after the
    // other in call order. Fails only with a store error.
    QCoro::Task<void> run(Account account, MailBackend &backend);

    // Opens a connection only when this drain's turn in the account's chain has come and the
    // account has queued actions, drains on it and disconnects; so a burst of calls opens few
    // connections. Fails with the connection's failure or a store error.
    using Connector = std::function<QCoro::Task<std::unique_ptr<MailBackend>>()>;
    QCoro::Task<void> runConnecting(Account account, Connector connect);

    // True for the error texts of failures that end a drain and are tried again at the next:
    // "network", "timeout", "tls" and "authFailed".
    static bool isTransient(const QString &error);

    // Where an action runs among its account's actions: drains take them in ascending order of
    // this pair, its place and then its id. The place is the payload's "order", or else [id];
    // places compare element by element, so [5, 0] comes right after [5] and before [6].
    using Place = QList<qint64>;
    using Position = std::pair<Place, qint64>;
    static Position queuePosition(const PendingAction &action);
    static Json orderValue(const Place &place);
    // The actions in the order drains run them.
    static QList<PendingAction> inQueueOrder(QList<PendingAction> actions);

    // Whether a drain of this process has claimed the action, or asked for the claim, and not yet
    // recorded how it ended.
    bool isRunning(qint64 actionId) const;
    // Completes when that action's run here has ended; at once when it is not running here.
    QCoro::Task<void> finished(qint64 actionId);

private:
    using Folders = FoldersById;
    enum class Outcome { done, failed, waiting, stop };

    QCoro::Task<void> drain(Account account, MailBackend *backend);
    QCoro::Task<void> drainConnecting(Account account, Connector connect);
    // Claims the action for this process; isRunning is true from the call until endRun.
    QCoro::Task<ClaimResult> claimHere(qint64 actionId);
    void endRun(qint64 actionId);
    // Runs one claimed action and records its result; stop means the drain ends here.
    QCoro::Task<Outcome> runClaimed(Account account, PendingAction action, MailBackend *backend,
                                    const Folders &folders);
    QCoro::Task<void> execute(Account account, PendingAction action, MailBackend *backend,
                              const Folders &folders);
    QCoro::Task<void> setFlags(Account account, SetFlagsPayload payload, Position place, MailBackend *backend,
                               const Folders &folders);
    QCoro::Task<void> move(MovePayload payload, MailBackend *backend);
    QCoro::Task<void> append(AppendPayload payload, MailBackend *backend);
    QCoro::Task<void> send(Account account, PendingAction action, MailBackend *backend,
                           const Folders &folders);
    QCoro::Task<void> emptyFolder(EmptyFolderPayload payload, MailBackend *backend);
    // The rows that replaced a delivered send, run at once: the Sent copy and the draft removal.
    QCoro::Task<void> runFollowUp(Account account, PendingAction action, MailBackend *backend,
                                  const Folders &folders);

    MailStore &m_store;
    MailSender &m_sender;
    Authenticator &m_authenticator;
    // The last drain of each account that was ever drained; the next one waits for it.
    QHash<QString, std::shared_ptr<Gate>> m_tails;
    // The actions claimed here whose run has not ended, each with the gate it opens then.
    QHash<qint64, std::shared_ptr<Gate>> m_running;
};

} // namespace pelnor
