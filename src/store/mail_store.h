#pragma once
// The one way services and screens reach stored mail. SqliteMailStore implements it.
//
// Every operation is asynchronous and fails with StoreStateError("MailStore is not open") while
// the store is closed, except that operations given empty input return at once. Database errors
// pass through unchanged. After each change to accounts, folders or messages the store emits
// changes() once, on a later turn of the event loop than the one where the operation returned.

#include "mail/account.h"
#include "mail/models.h"
#include "store/local_folder.h"
#include "store/message_query.h"
#include "store/message_row.h"
#include "store/pending_action.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace pelnor {

class MessageWatch;

// Whether a folder read counts the folder's unread messages.
enum class FolderCounts { skip, count };

class MailStore : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~MailStore() override;

    virtual bool isOpen() const = 0;

    // Accounts
    virtual QCoro::Task<QList<Account>> loadAccounts() = 0;
    virtual QCoro::Task<void> saveAccount(Account account) = 0;
    virtual QCoro::Task<void> deleteAccount(QString accountId) = 0;

    // Folders
    // The account's folders in tree order, each with its depth and unread count: the stored
    // unread rows and the server's unread messages below them (setUnseenBelow).
    virtual QCoro::Task<QList<LocalFolder>> folders(QString accountId) = 0;
    // One folder by id, outside its tree (depth 0); none when it is not stored. Its unread count
    // reads the folder's rows, so it is 0 unless asked for.
    virtual QCoro::Task<std::optional<LocalFolder>> folder(qint64 folderId, FolderCounts counts) = 0;
    // Makes the stored folders equal to the server's list; folders that stay keep id and sync state.
    virtual QCoro::Task<void> upsertFolders(QString accountId, QList<RemoteFolder> remote) = 0;
    virtual QCoro::Task<qint64> insertFolder(QString accountId, RemoteFolder folder) = 0;
    // Deletes the folder and its descendants.
    virtual QCoro::Task<void> deleteFolderLocal(qint64 folderId) = 0;
    // Renames the folder and its descendants.
    virtual QCoro::Task<void> renameFolderLocal(qint64 folderId, QString newPath) = 0;
    virtual QCoro::Task<void> updateFolderSync(qint64 folderId, qint64 uidValidity,
                                               std::optional<qint64> lastUid,
                                               std::optional<qint64> highestModSeq,
                                               bool resetSync = false) = 0;
    // Sets or clears the folder's reconciled HIGHESTMODSEQ; resetSync above clears it too.
    virtual QCoro::Task<void> setReconciledModSeq(qint64 folderId, std::optional<qint64> modSeq) = 0;
    // Also forgets the folder's unread uids below its stored rows.
    virtual QCoro::Task<void> clearFolder(qint64 folderId) = 0;
    // The server's unread uids below the folder's lowest stored uid, as a sync found them: the
    // folder's unread count adds those that are still below its lowest stored uid, so rows loaded
    // later are not counted twice. Replaces what was kept; no change event.
    virtual QCoro::Task<void> setUnseenBelow(qint64 folderId, QList<qint64> uids) = 0;
    // Takes the uid ranges `gone` (first, last) from what setUnseenBelow kept and adds `unseen`;
    // the number kept after. No change event.
    virtual QCoro::Task<qint64> changeUnseenBelow(qint64 folderId, QList<qint64> unseen,
                                                  QList<std::pair<qint64, qint64>> gone) = 0;
    // The folder's lowest stored server uid (none: no such row) and the number of unread uids
    // kept below the stored rows, in one read.
    struct UnseenBelowState {
        std::optional<qint64> lowest;
        qint64 kept = 0;
    };
    virtual QCoro::Task<UnseenBelowState> unseenBelowState(qint64 folderId) = 0;
    // The personal namespace the account's server reported at its last sync; none when it
    // reported none (or never connected). No change event.
    virtual QCoro::Task<std::optional<FolderNamespace>> personalNamespace(QString accountId) = 0;
    virtual QCoro::Task<void> setPersonalNamespace(QString accountId,
                                                   std::optional<FolderNamespace> personal) = 0;

    // Messages
    // Stores fetched headers; a moved message arriving in its new folder takes over its placeholder.
    virtual QCoro::Task<void> upsertHeaders(qint64 folderId, QList<MessageHeader> headers) = 0;
    // upsertHeaders, then the folder as folder() reads it with its counts, in one trip to the
    // store: a page of older mail is stored and shown with one wait.
    virtual QCoro::Task<std::optional<LocalFolder>> upsertHeadersAndReadFolder(
        qint64 folderId, QList<MessageHeader> headers);
    // A page of older headers fetched below `below`: stored (as upsertHeadersAndReadFolder) only
    // while the folder's lowest stored uid is still `below` and, when given, its uid validity
    // still `uidValidity`; a page fetched ahead is then exactly the one the folder needs next.
    struct OlderPageCheck {
        qint64 below = 0;
        std::optional<qint64> uidValidity;
    };
    struct StoredOlderPage {
        bool stored = false;
        std::optional<LocalFolder> folder; // when stored
        std::optional<qint64> lowest;      // when not stored: the folder's lowest uid now
        // When stored: the unread uids kept below the stored rows that the page's rows stand
        // for now, and that are kept no longer.
        qint64 unseenBelowDropped = 0;
    };
    virtual QCoro::Task<StoredOlderPage> upsertOlderHeaders(qint64 folderId, OlderPageCheck check,
                                                            QList<MessageHeader> headers);
    virtual QCoro::Task<QList<MessageRow>> messages(MessageQuery query) = 0;
    // The folder's lowest stored server uid (placeholders left out); none when it has none.
    virtual QCoro::Task<std::optional<qint64>> lowestUid(qint64 folderId) = 0;
    // The server uids stored in the folder (placeholders left out), in no particular order.
    virtual QCoro::Task<QList<qint64>> storedUids(qint64 folderId) = 0;
    // Newest first; ids without a row are left out.
    virtual QCoro::Task<QList<MessageRow>> messagesByIds(QList<qint64> ids) = 0;
    // The folder's rows with these uids, newest first; uids without a row are left out.
    virtual QCoro::Task<QList<MessageRow>> messagesByUids(qint64 folderId, QList<qint64> uids) = 0;
    // A live query; the caller owns it and starts it.
    virtual std::unique_ptr<MessageWatch> watchMessages(MessageQuery query);
    virtual QCoro::Task<void> applyFlags(qint64 folderId, QMap<qint64, MailFlags> flagsByUid) = 0;
    // Placeholder uids in the list are ignored.
    virtual QCoro::Task<void> removeUids(qint64 folderId, QList<qint64> uids) = 0;
    virtual QCoro::Task<void> removeMessages(QList<qint64> ids) = 0;
    // Rows without an entry in uids get their placeholder uid in the target folder.
    virtual QCoro::Task<void> moveLocal(QList<qint64> ids, qint64 targetFolderId,
                                        std::optional<QMap<qint64, qint64>> uids = std::nullopt) = 0;

    // Bodies, addresses and picture senders
    virtual QCoro::Task<void> saveBody(qint64 messageId, MessageContent content) = 0;
    virtual QCoro::Task<std::optional<MessageContent>> body(qint64 messageId) = 0;
    // What opening a message reads: its stored body and its folder (without counts), in one trip
    // to the store.
    struct StoredOpening {
        std::optional<MessageContent> body;
        std::optional<LocalFolder> folder;
    };
    virtual QCoro::Task<StoredOpening> bodyAndFolder(qint64 messageId, qint64 folderId);
    // At most 20 suggestions, most used first.
    virtual QCoro::Task<QStringList> knownAddresses(QString typed) = 0;
    virtual QCoro::Task<bool> imagesAllowed(QString sender) = 0;
    virtual QCoro::Task<void> allowImages(QString sender, QString accountId) = 0;

    // Queue
    virtual QCoro::Task<qint64> enqueue(PendingAction action) = 0;
    // The account's actions in id order; rows that cannot be read stay stored and are skipped.
    virtual QCoro::Task<QList<PendingAction>> pending(QString accountId) = 0;
    virtual QCoro::Task<ClaimResult> claim(qint64 actionId) = 0;
    virtual QCoro::Task<void> release(qint64 actionId) = 0;
    virtual QCoro::Task<void> done(qint64 actionId, std::optional<QString> error) = 0;
    // In one transaction: deletes the action and queues the replacements; returns their new ids.
    virtual QCoro::Task<QList<qint64>> replaceAction(qint64 actionId,
                                                     QList<PendingAction> replacements) = 0;

Q_SIGNALS:
    // One event after each change to accounts, folders or messages; none for bodies, folder sync
    // state, queue rows, addresses and picture senders.
    void changes();
};

} // namespace pelnor
