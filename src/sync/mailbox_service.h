#pragma once
// The application-wide mailbox state that the screens watch: every account's folder list with its
// unread counts, the selected folder, the open message, each account's last error, how many syncs
// run and when the last clean one ended. It runs the syncs that screens and clocks ask for through
// SyncEngine, hands new unseen inbox messages to the new-mail hook, and owns one live IDLE
// session per account.
//
// Sync failures never reach the callers of syncAccount, select and refresh: they are recorded per
// account. changed() is emitted on a later turn of the event loop than the change.

#include "accounts/account_service.h"
#include "accounts/authenticator.h"
#include "mail/account.h"
#include "mail/mail_backend.h"
#include "mail/models.h"
#include "store/local_folder.h"
#include "store/mail_store.h"
#include "store/message_query.h"
#include "store/message_row.h"
#include "sync/sync_engine.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace pelnor {

class LiveSession;

struct LiveTiming {
    // How often an account is synced while its live session has no IDLE.
    std::chrono::milliseconds pollInterval{std::chrono::seconds(60)};
    // How long a broken or refused IDLE connection waits before it is tried again.
    std::chrono::milliseconds reconnectDelay{std::chrono::seconds(300)};
};

// What a load of older messages came to.
struct OlderMail {
    bool added = false;  // some older message was stored
    bool failed = false; // a folder's load failed (its account's error is recorded)

    bool operator==(const OlderMail &) const = default;
};

class MailboxService : public QObject
{
    Q_OBJECT
public:
    // Receives each tracked sync's new unseen inbox rows; called without being awaited, and
    // whatever it throws is ignored.
    using NewMailHook = std::function<QCoro::Task<void>(Account account, QList<MessageRow> rows)>;

    // Everything given must outlive the service. The backends and the authenticator serve the
    // live sessions' own connections.
    MailboxService(AccountService &accounts, SyncEngine &engine, MailStore &store,
                   MailBackendFactory backends, Authenticator &authenticator,
                   NewMailHook onNewMail = {}, LiveTiming timing = {}, QObject *parent = nullptr);
    ~MailboxService() override;

    // --- reading ---
    QMap<QString, MailErrorKind> errors() const { return m_errors; }
    // What the account's recorded error said, when it said anything (the server's words).
    QString errorText(const QString &accountId) const { return m_errorTexts.value(accountId); }
    // Some account's last sync failed with a network error.
    bool offline() const;
    // Whether this machine has a network at all. Without a check a failed connection counts as
    // being offline.
    using NetworkCheck = std::function<bool()>;
    void setNetworkCheck(NetworkCheck check) { m_networkUp = std::move(check); }
    // The kind to record and show for a failure: a connection that failed while the machine has
    // a network means that the mail server cannot be reached (timeout), not that it is offline.
    MailErrorKind shownKind(MailErrorKind kind) const;
    // The unread counts of every inbox-role folder of all loaded lists, added up.
    int allInboxesUnread() const;
    QList<Account> accountList() const { return m_accounts.accounts(); }
    std::optional<Account> accountById(const QString &accountId) const;
    // The account's folders in tree order as last loaded; empty when none are loaded.
    QList<LocalFolder> foldersOf(const QString &accountId) const;
    // None when nothing is selected (the inboxes of all accounts) or the folder is not loaded.
    std::optional<LocalFolder> selectedFolder() const;
    // The loaded folder of that id, of any account.
    std::optional<LocalFolder> folderById(qint64 folderId) const;
    std::optional<qint64> selectedFolderId() const { return m_selectedFolderId; }
    // The message list's query: the selected folder, or all inboxes; newest first.
    MessageQuery query(int limit) const;
    std::optional<MessageRow> openRow() const { return m_openRow; }
    std::optional<MessageContent> openContent() const { return m_openContent; }
    std::optional<MailErrorKind> openError() const { return m_openError; }
    // Tracked syncs running now; the screens show "syncing" above 0.
    int busy() const { return m_busy; }
    // The end of the last tracked sync that recorded no error for its account (local time).
    std::optional<QDateTime> lastSync() const { return m_lastSync; }
    QSet<qint64> collapsedFolderIds() const { return m_collapsedFolderIds; }
    bool isStarted() const { return m_started; }
    bool hasLiveSession(const QString &accountId) const;

    // --- actions ---
    // Once: follows the account list from now on, loads the folders, refreshes, then opens one
    // live session per account.
    QCoro::Task<void> start();
    // Syncs every account at once, each on its own connection. While a refresh runs, a call
    // waits for that one instead of starting another.
    QCoro::Task<void> refresh();
    // A tracked sync of the account's folder list, inboxes and the selected folder when it is
    // the account's.
    QCoro::Task<SyncResult> syncAccount(Account account);
    // Reads every account's folders again; never fails, always notifies.
    QCoro::Task<void> reloadFolders();
    // Reads only these folders again, in their places of the loaded lists (all lists when one
    // is not there); never fails, always notifies.
    QCoro::Task<void> reloadFolders(QList<qint64> folderIds);
    // Selects the folder, closes the open message and syncs the folder (not a \Noselect one).
    QCoro::Task<void> select(LocalFolder folder);
    // Shows the row and loads its body; only the latest opened row's outcome is kept.
    QCoro::Task<void> open(MessageRow row);
    void closeMessage();
    // Older messages of the selected folder, or of every inbox; whether any arrived.
    QCoro::Task<bool> loadOlder();
    // As loadOlder, telling also whether a failure cut it short, so that "nothing older" is
    // known only from a server that answered.
    QCoro::Task<OlderMail> loadOlderMail();
    void toggleCollapsed(qint64 folderId);
    QCoro::Task<QMap<QString, QByteArray>> inlineImages(MessageRow row, MessageContent content);
    QCoro::Task<QByteArray> fetchAttachment(MessageRow row, AttachmentMeta meta);
    QCoro::Task<void> fetchAttachments(MessageRow row, QList<AttachmentMeta> metas,
                                       SyncEngine::AttachmentCallback callback);
    // Closes every live session (the map is empty at once), one after another.
    QCoro::Task<void> stopLive();

Q_SIGNALS:
    void changed();

private:
    using Job = std::function<QCoro::Task<SyncResult>()>;

    void notify();
    // Puts folders read again into their places of the loaded lists (all lists are read again
    // when one is not there); never fails, always notifies.
    QCoro::Task<void> showFolders(QList<LocalFolder> fresh);
    QCoro::Task<SyncResult> track(Account account, Job job);
    QCoro::Task<void> runRefresh();
    QCoro::Task<void> refreshAll();
    void reportNewMail(const Account &account, const QList<MessageRow> &rows);
    void onAccountsChanged();
    QCoro::Task<void> followAdded(QList<Account> added);
    void startLive(const Account &account);
    QString watchedFolder(const QString &accountId) const;

    AccountService &m_accounts;
    SyncEngine &m_engine;
    MailStore &m_store;
    MailBackendFactory m_backends;
    Authenticator &m_authenticator;
    NewMailHook m_onNewMail;
    LiveTiming m_timing;
    NetworkCheck m_networkUp;

    std::map<QString, std::shared_ptr<LiveSession>> m_sessions;
    bool m_started = false;
    QSet<QString> m_knownAccountIds;
    QMap<QString, QList<LocalFolder>> m_foldersByAccount;
    QSet<qint64> m_collapsedFolderIds;
    QMap<QString, MailErrorKind> m_errors;
    QMap<QString, QString> m_errorTexts;
    int m_busy = 0;
    std::shared_ptr<QCoro::Task<void>> m_refreshing;
    std::optional<qint64> m_selectedFolderId;
    std::optional<MessageRow> m_openRow;
    std::optional<MessageContent> m_openContent;
    std::optional<MailErrorKind> m_openError;
    // Counts open() calls: only the latest one's outcome is shown.
    quint64 m_openTicket = 0;
    std::optional<QDateTime> m_lastSync;
    bool m_notifyPending = false;
};

} // namespace pelnor
