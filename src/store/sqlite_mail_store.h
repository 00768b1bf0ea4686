#pragma once
// The mail store over one SQLite file: accounts, folders, message headers, bodies, the durable
// queue of server actions, the address book and the senders whose pictures may load.
//
// The connection lives on the store's worker thread; each operation is one job there (a
// transaction is one job), started in call order and awaited from the thread that made the store.

#include "settings/legacy_signature_source.h"
#include "store/mail_store.h"
#include "store/store_worker.h"

#include <functional>
#include <memory>

namespace pelnor {

class SqliteMailStore : public MailStore, public LegacySignatureSource
{
    Q_OBJECT

public:
    // Milliseconds since the epoch; used for queue rows' creation times and claims.
    using Clock = std::function<qint64()>;

    explicit SqliteMailStore(QObject *parent = nullptr);
    explicit SqliteMailStore(Clock clock, QObject *parent = nullptr);
    ~SqliteMailStore() override;

    // Opens (creating it when missing) the database file and brings its schema to the current
    // version. On failure the store stays closed and the file keeps its version.
    QCoro::Task<void> open(QString path);
    // Closes the database; a second call does nothing.
    QCoro::Task<void> close();
    bool isOpen() const override { return m_open; }

    QCoro::Task<QList<Account>> loadAccounts() override;
    QCoro::Task<void> saveAccount(Account account) override;
    QCoro::Task<void> deleteAccount(QString accountId) override;

    QCoro::Task<QList<LocalFolder>> folders(QString accountId) override;
    QCoro::Task<std::optional<LocalFolder>> folder(qint64 folderId, FolderCounts counts) override;
    QCoro::Task<void> upsertFolders(QString accountId, QList<RemoteFolder> remote) override;
    QCoro::Task<qint64> insertFolder(QString accountId, RemoteFolder folder) override;
    QCoro::Task<void> deleteFolderLocal(qint64 folderId) override;
    QCoro::Task<void> renameFolderLocal(qint64 folderId, QString newPath) override;
    QCoro::Task<void> updateFolderSync(qint64 folderId, qint64 uidValidity,
                                       std::optional<qint64> lastUid,
                                       std::optional<qint64> highestModSeq,
                                       bool resetSync = false) override;
    QCoro::Task<void> setReconciledModSeq(qint64 folderId, std::optional<qint64> modSeq) override;
    QCoro::Task<std::optional<FolderNamespace>> personalNamespace(QString accountId) override;
    QCoro::Task<void> setPersonalNamespace(QString accountId,
                                           std::optional<FolderNamespace> personal) override;
    QCoro::Task<void> clearFolder(qint64 folderId) override;
    QCoro::Task<void> setUnseenBelow(qint64 folderId, QList<qint64> uids) override;
    QCoro::Task<qint64> changeUnseenBelow(qint64 folderId, QList<qint64> unseen,
                                          QList<std::pair<qint64, qint64>> gone) override;
    QCoro::Task<UnseenBelowState> unseenBelowState(qint64 folderId) override;

    QCoro::Task<void> upsertHeaders(qint64 folderId, QList<MessageHeader> headers) override;
    QCoro::Task<std::optional<LocalFolder>> upsertHeadersAndReadFolder(
        qint64 folderId, QList<MessageHeader> headers) override;
    QCoro::Task<StoredOlderPage> upsertOlderHeaders(qint64 folderId, OlderPageCheck check,
                                                    QList<MessageHeader> headers) override;
    QCoro::Task<QList<MessageRow>> messages(MessageQuery query) override;
    QCoro::Task<std::optional<qint64>> lowestUid(qint64 folderId) override;
    QCoro::Task<QList<qint64>> storedUids(qint64 folderId) override;
    QCoro::Task<QList<MessageRow>> messagesByIds(QList<qint64> ids) override;
    QCoro::Task<QList<MessageRow>> messagesByUids(qint64 folderId, QList<qint64> uids) override;
    QCoro::Task<void> applyFlags(qint64 folderId, QMap<qint64, MailFlags> flagsByUid) override;
    QCoro::Task<void> removeUids(qint64 folderId, QList<qint64> uids) override;
    QCoro::Task<void> removeMessages(QList<qint64> ids) override;
    QCoro::Task<void> moveLocal(QList<qint64> ids, qint64 targetFolderId,
                                std::optional<QMap<qint64, qint64>> uids = std::nullopt) override;

    QCoro::Task<void> saveBody(qint64 messageId, MessageContent content) override;
    QCoro::Task<std::optional<MessageContent>> body(qint64 messageId) override;
    QCoro::Task<StoredOpening> bodyAndFolder(qint64 messageId, qint64 folderId) override;
    QCoro::Task<QStringList> knownAddresses(QString typed) override;
    QCoro::Task<bool> imagesAllowed(QString sender) override;
    QCoro::Task<void> allowImages(QString sender, QString accountId) override;

    // The accounts' legacy signatures, for their one-time move into the settings. Clearing one
    // changes that column alone (another edit of the account meanwhile is kept) and is an
    // account change like saveAccount.
    QCoro::Task<QList<LegacySignature>> legacySignatures() override;
    QCoro::Task<void> clearLegacySignature(QString accountId) override;

    QCoro::Task<qint64> enqueue(PendingAction action) override;
    QCoro::Task<QList<PendingAction>> pending(QString accountId) override;
    QCoro::Task<ClaimResult> claim(qint64 actionId) override;
    QCoro::Task<void> release(qint64 actionId) override;
    QCoro::Task<void> done(qint64 actionId, std::optional<QString> error) override;
    QCoro::Task<QList<qint64>> replaceAction(qint64 actionId,
                                             QList<PendingAction> replacements) override;

    // A claim younger than this is running.
    static constexpr qint64 kClaimLeaseMs = 1800000;
    // Longer queue payloads are stored in pieces of this many bytes.
    static constexpr qsizetype kPayloadPieceBytes = 262144;
    // Longest IN list of one statement.
    static constexpr qsizetype kMaxInList = 500;

private:
    // Every operation has one of three shapes: a job on the worker (onDatabase), a job whose
    // statements run in one transaction (inTransaction), or such a job followed by one change
    // event once it has committed (change). Each is made in a statement of its own and then
    // awaited: g++ 12 destroys a lambda that is written inside a co_await expression twice.
    template<typename T>
    StoreWorker::Job<T> onDatabase(std::function<T(SQLite::Database &)> fn);
    // How a transaction reaches the disk. A commit normally waits until it is on the disk. A
    // copy of what the server holds (fetched headers, bodies) does not wait: a power cut can only
    // lose the last such commits, never a part of one, and the next commit that waits takes them
    // along; what is lost is fetched again.
    enum class Durability { synced, serverCopy };
    template<typename T>
    StoreWorker::Job<T> inTransaction(std::function<T(SQLite::Database &)> fn,
                                      Durability durability = Durability::synced);
    template<typename T>
    QCoro::Task<T> change(std::function<T(SQLite::Database &)> fn,
                          Durability durability = Durability::synced);
    // Emits changes() on a later turn of the event loop.
    void notifyChanged();

    Clock m_clock;
    std::unique_ptr<StoreWorker> m_worker;
    bool m_open = false;
};

} // namespace pelnor
