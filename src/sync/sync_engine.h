#pragma once
// Brings an account's folders and message headers from its IMAP server into the store, and fetches
// on demand what the screens ask for: a body on first opening (which also sets the read flag),
// attachments and inline pictures.
//
// The engine keeps little state between calls: a page of older headers fetched ahead (checked by
// the store before it is used), what the last search for unread uids below the stored rows found,
// and which bodies it saved. Every call opens its own connection through the backend factory and
// always closes it again, also after a failure, so calls for one account may run at the same time.

#include "accounts/authenticator.h"
#include "mail/account.h"
#include "mail/mail_backend.h"
#include "mail/models.h"
#include "store/local_folder.h"
#include "store/mail_store.h"
#include "store/message_row.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace pelnor {

// The outcome of a sync. A sync that failed with a mail error holds no rows and one error entry.
struct SyncResult {
    // The new unseen messages found in inbox-role folders.
    QList<MessageRow> newRows;
    // Account id -> the kind of the mail error that ended its sync.
    QMap<QString, MailErrorKind> errors;
    // Account id -> what that error said (the server's words, masked), when it said anything.
    QMap<QString, QString> errorTexts;
    // What a sync that went on left out: messages the server's answer for could not be read,
    // each named with its folder ("INBOX: uid 7: why").
    QStringList errorDetails;

    bool operator==(const SyncResult &) const = default;
};

class SyncEngine
{
public:
    // Runs at the start of every account sync on the sync's connection (the queue drain), so that
    // queued changes reach the server before anything is read from it.
    using BeforeSync = std::function<QCoro::Task<void>(Account account, MailBackend &backend)>;
    using AttachmentCallback = std::function<QCoro::Task<void>(AttachmentMeta meta, QByteArray bytes)>;

    // The account of an id as its holder keeps it in memory; none when it holds no such account.
    using AccountLookup = std::function<std::optional<Account>(const QString &accountId)>;
    // The folder of an id as its holder keeps it in memory; none when it holds no such folder.
    using FolderLookup = std::function<std::optional<LocalFolder>(qint64 folderId)>;

    static constexpr int kDefaultPageSize = 200;
    static constexpr int kOlderPageSize = 50;
    // Without modification sequences, flags are checked again for this many newest stored rows.
    static constexpr int kFlagCheckRows = 400;

    // The store and the authenticator must outlive the engine, and the engine every call.
    // openBackendFactory serves opening, attachments, inline pictures and older headers (for
    // instance the backends of a KeptConnections); backendFactory when not given. Syncs always
    // use backendFactory.
    SyncEngine(MailStore &store, MailBackendFactory backendFactory, Authenticator &authenticator,
               BeforeSync beforeSync, int pageSize = kDefaultPageSize,
               MailBackendFactory openBackendFactory = {});

    SyncEngine(const SyncEngine &) = delete;
    SyncEngine &operator=(const SyncEngine &) = delete;

    // Drains the queue, stores the server's folders with their roles, then synchronises every
    // inbox-role folder and the folder whose path is openFolderPath, all on one connection.
    // Mail errors end up in the result; other errors (the store's) reach the caller.
    QCoro::Task<SyncResult> syncAccount(Account account, std::optional<QString> openFolderPath);
    // One folder on its own connection; a \Noselect folder gives an empty result without connecting.
    QCoro::Task<SyncResult> syncFolder(Account account, LocalFolder folder);
    // Fetches up to 50 headers older than the folder's oldest stored message; returns how many came.
    QCoro::Task<int> loadOlder(Account account, LocalFolder folder);
    // As loadOlder, with the folder as stored after the page (its counts too) when any came.
    struct OlderPage {
        int added = 0;
        std::optional<LocalFolder> folder;
    };
    QCoro::Task<OlderPage> loadOlderPage(Account account, LocalFolder folder);

    // Marks the row read and returns its body, fetching and storing it when it is not stored yet.
    QCoro::Task<MessageContent> openMessage(MessageRow row);
    QCoro::Task<QByteArray> fetchAttachment(MessageRow row, AttachmentMeta meta);
    // The parts in list order on one connection; the callback is awaited after each.
    QCoro::Task<void> fetchAttachments(MessageRow row, QList<AttachmentMeta> metas,
                                       AttachmentCallback callback);
    // Content id -> bytes of the pictures the HTML refers to by "cid:".
    QCoro::Task<QMap<QString, QByteArray>> inlineImages(MessageRow row, MessageContent content);

    // Where openings and attachments find a row's account; without it (or when it does not know
    // the account) the store's account list is read.
    void useAccounts(AccountLookup accounts);
    // Where an opening finds the folder of a row that had no body when it was read, so that it
    // goes to the server without asking the store first; without it the store is read.
    void useFolders(FolderLookup folders);

    // True when one of the folder's attributes is \Noselect in any letter case.
    static bool isNoSelect(const LocalFolder &folder);

private:
    using Job = std::function<QCoro::Task<SyncResult>(MailBackend &backend)>;

    // Connects for the account, runs the job and always disconnects. A mail error (of the login,
    // the job or a missing password) becomes the result's single error entry.
    QCoro::Task<SyncResult> session(Account account, Job job);
    // Makes a backend with the factory, connects it for the account, awaits job(backend) and
    // disconnects quietly in every case; the job's result or failure passes on.
    template<typename Work>
    QCoro::Task<typename std::invoke_result_t<Work &, MailBackend &>::value_type>
    withBackend(const MailBackendFactory &factory, Account account, Work job);
    QCoro::Task<SyncResult> accountJob(Account account, std::optional<QString> openFolderPath,
                                       MailBackend &backend);
    // What a folder's SELECT told: its status and, from a QRESYNC SELECT the sync trusted, every
    // change since the modification sequence `since`.
    struct SelectedFolder {
        FolderStatus status;
        std::optional<FolderChanges> changes;
        qint64 since = 0;
    };
    QCoro::Task<SyncResult> runFolderSync(MailBackend &backend, LocalFolder folder, SelectedFolder &selected);
    // runFolderSync, then countUnseenBelow.
    QCoro::Task<SyncResult> syncAndCount(MailBackend &backend, LocalFolder folder);
    // Keeps the server's unread uids below the folder's lowest stored uid: one search, or, where
    // the SELECT named every change since the last search, those changes alone.
    QCoro::Task<void> countUnseenBelow(MailBackend &backend, const LocalFolder &folder,
                                       const SelectedFolder &selected);
    // Removes the folder's rows that carry server uids (not the placeholders).
    QCoro::Task<void> forgetServerRows(qint64 folderId);
    // Re-reads flags of the given stored uids; removes those the server no longer has.
    QCoro::Task<void> recheckFlags(MailBackend &backend, const LocalFolder &folder,
                                   QList<qint64> uids);
    // The row's account and folder; MailException notFound when either is gone.
    QCoro::Task<std::pair<Account, LocalFolder>> place(MessageRow row);
    // The same with the row's folder as read already (none: not stored).
    QCoro::Task<std::pair<Account, LocalFolder>> place(MessageRow row, std::optional<LocalFolder> folder);
    QCoro::Task<void> queueSeen(MessageRow row, LocalFolder folder);
    // Fetches and saves the body when content holds none, and sets the read flag when unread;
    // the mail error that stopped it, if any.
    QCoro::Task<std::optional<MailException>> fetchOpening(const Account &account,
                                                           const LocalFolder &folder, const MessageRow &row,
                                                           std::optional<MessageContent> &content, bool unread);
    // A connected backend for the account (the caller disconnects it, also after a failure).
    QCoro::Task<void> connectFor(const Account &account, MailBackend &backend);
    static QCoro::Task<void> quietDisconnect(MailBackend &backend);

    // The page below the one just stored, fetched while that one was stored, for the next call.
    struct OlderAhead {
        QString accountId;
        ServerConfig imap;
        QString login;
        QString path;
        MailStore::OlderPageCheck check;
        QList<MessageHeader> headers;
        std::chrono::steady_clock::time_point fetchedAt;
    };
    // A page fetched ahead is used only this long: past it the server's answer is asked afresh.
    static constexpr std::chrono::seconds kOlderAheadLife{30};
    // Stores the page fetched below check.below while the page below it is fetched on the same
    // connection; leaves the next page in m_olderAhead when this one was stored.
    QCoro::Task<MailStore::StoredOlderPage> storeOlderAndFetchNext(MailBackend &backend, const Account &account,
                                                  const LocalFolder &folder,
                                                  MailStore::OlderPageCheck check,
                                                  QList<MessageHeader> headers);

    MailStore &m_store;
    MailBackendFactory m_backendFactory;
    MailBackendFactory m_openBackends;
    Authenticator &m_authenticator;
    AccountLookup m_accounts;
    FolderLookup m_folders;
    // Rows whose body this engine handed to the store: their rows may have been read before.
    QSet<qint64> m_savedBodies;
    int m_pageSize;
    BeforeSync m_beforeSync;
    QHash<qint64, OlderAhead> m_olderAhead; // by folder id
    // What the server said of a folder when its unread uids below the stored rows were last
    // searched for.
    struct UnseenCounted {
        QString path;
        qint64 uidValidity = 0;
        qint64 modSeq = 0;
        qint64 lowest = 0;
        qint64 kept = 0; // uids kept in the store then: another number means another writer came
    };
    QHash<qint64, UnseenCounted> m_unseenCounted; // by folder id
};

} // namespace pelnor
