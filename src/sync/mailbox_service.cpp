/*
 * Keeps the mailbox state the screens read (folder lists per account, the selection, the open
 * message, per-account errors, the busy count) and runs the syncs that change it. Each tracked
 * sync goes through track, which counts it in m_busy, turns any failure into a recorded error
 * instead of throwing, hands new rows to the hook, and ends with a full folder reload. Live
 * sessions are made by startLive only after start has set m_started, one per account id in
 * m_sessions, and are closed when their account is removed, its key changes, or stopLive runs.
 * Every change reaches the screens through notify, which folds all changes of one event-loop turn
 * into one queued changed().
 */
#include "sync/mailbox_service.h"

#include "common/detach.h"
#include "common/finally.h"
#include "sync/live_session.h"
#include "sync/mailbox_names.h"

#include <QPointer>

#include <exception>
#include <utility>
#include <vector>

namespace pelnor {

namespace {

// Watched by a live session when the account has no inbox-role folder loaded, or when the service
// is already gone.
const QString kDefaultInbox = QStringLiteral("INBOX");

// The session arrives by value, so the coroutine frame keeps it alive until close finishes, even
// after the caller has erased it from m_sessions and dropped the task.
QCoro::Task<void> closeSession(std::shared_ptr<LiveSession> session)
{
    co_await session->close();
}

// The live sessions' sync: the tracked account sync, its result left to the service.
QCoro::Task<void> trackedSync(QPointer<MailboxService> service, Account account)
{
    // A live session can outlive the service; then nothing is synced. The SyncResult is dropped
    // here because track has already recorded its errors.
    if (!service)
        co_return;
    auto sync = service->syncAccount(std::move(account));
    co_await sync;
}

} // namespace

// Only stores its collaborators: nothing is loaded, synced or connected until start().
MailboxService::MailboxService(AccountService &accounts, SyncEngine &engine, MailStore &store,
                               MailBackendFactory backends, Authenticator &authenticator,
                               NewMailHook onNewMail, LiveTiming timing, QObject *parent)
    : QObject(parent),
      m_accounts(accounts),
      m_engine(engine),
      m_store(store),
      m_backends(std::move(backends)),
      m_authenticator(authenticator),
      m_onNewMail(std::move(onNewMail)),
      m_timing(timing)
{
}

// A destructor cannot await close(), so each session is abandoned instead, then the service's
// references are dropped.
MailboxService::~MailboxService()
{
    for (const auto &entry : m_sessions)
        entry.second->abandon();
    m_sessions.clear();
}

// Example: three changes in one turn run notify three times; only the first queues the lambda, and
// changed() is emitted once. Because the queued call has this as its context, Qt drops it if the
// service is deleted first.
void MailboxService::notify()
{
    // Several changes of one turn reach the screens as one notification on the next.
    if (m_notifyPending)
        return;
    m_notifyPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_notifyPending = false;
            Q_EMIT changed();
        },
        Qt::QueuedConnection);
}

// --- reading --------------------------------------------------------------------------------

bool MailboxService::offline() const
{
    // True as soon as any account's recorded kind is network, whatever the others hold.
    for (const MailErrorKind kind : m_errors) {
        if (kind == MailErrorKind::network)
            return true;
    }
    return false;
}

// Example: a network failure while the check returns true is shown as timeout; if the check
// returns false, throws or is unset, network stays.
MailErrorKind MailboxService::shownKind(MailErrorKind kind) const
{
    if (kind != MailErrorKind::network || !m_networkUp)
        return kind;
    bool up = false;
    try {
        up = m_networkUp();
    } catch (...) {
        // A check that cannot tell leaves the kind as it came.
    }
    return up ? MailErrorKind::timeout : kind;
}

// Only lists already loaded count, so an account whose folders were never read adds nothing.
int MailboxService::allInboxesUnread() const
{
    int total = 0;
    for (const QList<LocalFolder> &folders : m_foldersByAccount) {
        for (const LocalFolder &folder : folders) {
            if (folder.role == FolderRole::inbox)
                total += folder.unread;
        }
    }
    return total;
}

// Searches the current account list on each call rather than a cache, so a removed account is
// missed at once; track relies on this.
std::optional<Account> MailboxService::accountById(const QString &accountId) const
{
    for (const Account &account : m_accounts.accounts()) {
        if (account.id == accountId)
            return account;
    }
    return std::nullopt;
}

QList<LocalFolder> MailboxService::foldersOf(const QString &accountId) const
{
    // value() gives an empty list for an account with nothing loaded.
    return m_foldersByAccount.value(accountId);
}

std::optional<LocalFolder> MailboxService::selectedFolder() const
{
    if (!m_selectedFolderId)
        return std::nullopt;
    // None also when the selected id names a folder that is not in any loaded list.
    return folderById(*m_selectedFolderId);
}

std::optional<LocalFolder> MailboxService::folderById(qint64 folderId) const
{
    for (const QList<LocalFolder> &folders : m_foldersByAccount) {
        for (const LocalFolder &folder : folders) {
            if (folder.id == folderId)
                return folder;
        }
    }
    return std::nullopt;
}

MessageQuery MailboxService::query(int limit) const
{
    MessageQuery query;
    // With no selection the query covers all inboxes. The offset is always 0: a longer list is had
    // by a larger limit.
    if (m_selectedFolderId)
        query.folderId = *m_selectedFolderId;
    else
        query.inboxes = true;
    query.limit = limit;
    query.offset = 0;
    return query;
}

bool MailboxService::hasLiveSession(const QString &accountId) const
{
    return m_sessions.count(accountId) > 0;
}

QString MailboxService::watchedFolder(const QString &accountId) const
{
    for (const LocalFolder &folder : foldersOf(accountId)) {
        // The first inbox-role folder in tree order wins.
        if (folder.role == FolderRole::inbox)
            return folder.path;
    }
    return kDefaultInbox;
}

// --- syncs ----------------------------------------------------------------------------------

QCoro::Task<void> MailboxService::start()
{
    // m_started is set before the first await, so a second call made while folders load returns at
    // once; it also lets startLive work from now on. The known ids are the baseline that
    // onAccountsChanged diffs against. Folders load before the refresh so that a selected folder
    // exists for syncAccount to include.
    if (m_started)
        co_return;
    QPointer<MailboxService> self(this);
    m_started = true;
    QObject::connect(&m_accounts, &AccountService::accountsChanged, this,
                     &MailboxService::onAccountsChanged);
    m_knownAccountIds.clear();
    for (const Account &account : m_accounts.accounts())
        m_knownAccountIds.insert(account.id);

    co_await reloadFolders();
    if (!self)
        co_return;
    auto refreshing = refresh();
    co_await refreshing;
    if (!self)
        co_return;
    for (const Account &account : accountList())
        startLive(account);
}

QCoro::Task<void> MailboxService::refresh()
{
    // Callers that arrive while a refresh runs share one task through m_refreshing and all await
    // it.
    std::shared_ptr<QCoro::Task<void>> running = m_refreshing;
    if (!running) {
        running = std::make_shared<QCoro::Task<void>>(runRefresh());
        // A refresh that had nothing to wait for has ended already.
        if (!running->isReady())
            m_refreshing = running;
    }
    co_await *running;
}

QCoro::Task<void> MailboxService::runRefresh()
{
    QPointer<MailboxService> self(this);
    // self lives in this coroutine frame, so the callback may hold it by reference; it keeps the
    // reset from touching a destroyed service.
    auto work = [this] { return refreshAll(); };
    auto ended = [&self] {
        if (self)
            self->m_refreshing.reset();
    };
    co_await awaitFinally(work, ended);
}

QCoro::Task<void> MailboxService::refreshAll()
{
    const QList<Account> accounts = accountList();
    std::vector<QCoro::Task<SyncResult>> syncs;
    syncs.reserve(static_cast<size_t>(accounts.size()));
    // Every sync is created before the first is awaited, so the accounts sync side by side; the
    // loop below only waits for all of them, and their results are already recorded by track.
    for (const Account &account : accounts)
        syncs.push_back(syncAccount(account));
    for (const QCoro::Task<SyncResult> &sync : syncs)
        co_await sync;
}

QCoro::Task<SyncResult> MailboxService::syncAccount(Account account)
{
    std::optional<QString> openFolderPath;
    const std::optional<LocalFolder> selected = selectedFolder();
    // Only the account that owns the selected folder syncs it as well; other accounts sync their
    // lists and inboxes alone.
    if (selected && selected->accountId == account.id)
        openFolderPath = selected->path;
    SyncEngine *engine = &m_engine;
    // The job captures the engine pointer and copies, not this, so running it needs nothing else
    // from the service.
    Job job = [engine, account, openFolderPath] {
        return engine->syncAccount(account, openFolderPath);
    };
    return track(std::move(account), std::move(job));
}

QCoro::Task<SyncResult> MailboxService::track(Account account, Job job)
{
    QPointer<MailboxService> self(this);
    // Counted and notified before the job runs, so the screens show syncing at once.
    ++m_busy;
    notify();

    SyncResult result;
    bool failed = false;
    try {
        auto running = job();
        result = co_await running;
    } catch (...) {
        failed = true;
    }
    if (failed) {
        // Example: the job throws for account "a": the result becomes {a: server}, m_lastSync
        // keeps its old value and no new mail is reported.
        result = SyncResult{};
        result.errors.insert(account.id, MailErrorKind::server);
    }
    if (!self)
        co_return result;

    // An account removed while its sync ran keeps no error: nothing would ever clear it.
    const auto listed = [this](const QString &id) { return accountById(id).has_value(); };
    // The old error is cleared before the new ones are recorded, so an error-free sync leaves the
    // account clean and sets m_lastSync.
    if (listed(account.id)) {
        m_errors.remove(account.id);
        m_errorTexts.remove(account.id);
        if (!result.errors.contains(account.id))
            m_lastSync = QDateTime::currentDateTime();
    }
    // A result can carry errors for several ids; each is recorded only while its account is still
    // listed.
    for (auto it = result.errors.cbegin(); it != result.errors.cend(); ++it) {
        if (!listed(it.key()))
            continue;
        m_errors.insert(it.key(), shownKind(it.value()));
        if (result.errorTexts.contains(it.key()))
            m_errorTexts.insert(it.key(), result.errorTexts.value(it.key()));
    }
    if (!failed && !result.newRows.isEmpty() && m_onNewMail)
        reportNewMail(account, result.newRows);

    // Decremented before the reload so that the reload's notification already shows the lower
    // count.
    --m_busy;
    co_await reloadFolders();
    co_return result;
}

void MailboxService::reportNewMail(const Account &account, const QList<MessageRow> &rows)
{
    // A listener that fails must not fail the sync that found the mail.
    try {
        // The hook's task is handed to detach and not awaited; the catch covers a throw from
        // calling the hook itself.
        detach(m_onNewMail(account, rows));
    } catch (...) {
    }
}

// Reads each folder with its counts, one after another; the service is checked after each await.
QCoro::Task<void> MailboxService::reloadFolders(QList<qint64> folderIds)
{
    QPointer<MailboxService> self(this);
    QList<LocalFolder> fresh;
    bool complete = true;
    try {
        for (const qint64 id : std::as_const(folderIds)) {
            const std::optional<LocalFolder> folder = co_await m_store.folder(id, FolderCounts::count);
            if (!self)
                co_return;
            if (!folder) {
                complete = false;
                break;
            }
            fresh.append(*folder);
        }
    } catch (...) {
        complete = false;
    }
    // One missing or unreadable folder falls back to rereading every account, and the folders read
    // so far are not shown.
    if (!complete) {
        // Gone, or unreadable: the whole lists tell.
        co_await reloadFolders();
        co_return;
    }
    co_await showFolders(std::move(fresh));
}

QCoro::Task<void> MailboxService::showFolders(QList<LocalFolder> fresh)
{
    bool complete = true;
    // Folders earlier in the list are put in place before a miss is found; the full reload that
    // follows replaces them anyway.
    for (LocalFolder &folder : fresh) {
        QList<LocalFolder> *list = nullptr;
        qsizetype at = -1;
        const auto loaded = m_foldersByAccount.find(folder.accountId);
        if (loaded != m_foldersByAccount.end()) {
            list = &*loaded;
            for (qsizetype i = 0; i < list->size() && at < 0; ++i)
                at = list->at(i).id == folder.id ? i : at;
        }
        if (at < 0) {
            // Not loaded yet: the whole lists tell.
            complete = false;
            break;
        }
        // The loaded entry's depth is kept on the fresh copy.
        folder.depth = list->at(at).depth;
        (*list)[at] = std::move(folder);
    }
    if (!complete) {
        co_await reloadFolders();
        co_return;
    }
    notify();
}

QCoro::Task<void> MailboxService::reloadFolders()
{
    QPointer<MailboxService> self(this);
    try {
        // The account list is read once up front; accounts added while the store is read wait for
        // a later reload.
        const QList<Account> accounts = accountList();
        for (const Account &account : accounts) {
            QList<LocalFolder> folders = co_await m_store.folders(account.id);
            if (!self)
                co_return;
            m_foldersByAccount.insert(account.id, std::move(folders));
        }

        // The list is read again here because accounts can have been removed during the awaits;
        // lists of ids no longer present are dropped.
        QSet<QString> current;
        for (const Account &account : m_accounts.accounts())
            current.insert(account.id);
        m_foldersByAccount.removeIf(
            [&current](const auto &entry) { return !current.contains(entry.key()); });

        // A selection whose folder is no longer loaded, such as one of a removed account, is
        // cleared, and then replaced by the first inbox-role folder in account order.
        if (m_selectedFolderId && !selectedFolder())
            m_selectedFolderId.reset();
        // The view of all inboxes remains only while no account has an inbox.
        if (!m_selectedFolderId) {
            for (const Account &account : m_accounts.accounts()) {
                for (const LocalFolder &folder : foldersOf(account.id)) {
                    if (folder.role == FolderRole::inbox) {
                        m_selectedFolderId = folder.id;
                        // break leaves only the inner loop; the check below ends the outer one.
                        break;
                    }
                }
                if (m_selectedFolderId)
                    break;
            }
        }
    } catch (...) {
        // The store could not be read: the lists keep what was loaded, and listeners hear anyway.
    }
    // Notifies even after a store failure, so listeners see what was kept.
    if (self)
        notify();
}

QCoro::Task<void> MailboxService::select(LocalFolder folder)
{
    // Set before anything is awaited, even for a folder that is not loaded; closeMessage then
    // notifies.
    m_selectedFolderId = folder.id;
    closeMessage();
    const std::optional<Account> account = accountById(folder.accountId);
    // An unlisted account or a \Noselect folder is selected but not synced.
    if (!account || SyncEngine::isNoSelect(folder))
        co_return;
    SyncEngine *engine = &m_engine;
    Job job = [engine, account = *account, folder] { return engine->syncFolder(account, folder); };
    auto tracked = track(*account, std::move(job));
    co_await tracked;
}

QCoro::Task<void> MailboxService::open(MessageRow row)
{
    QPointer<MailboxService> self(this);
    // Example: open A takes ticket 1 and open B ticket 2; when A's body arrives, 1 != 2 and it is
    // dropped.
    const quint64 ticket = ++m_openTicket;
    m_openRow = row;
    m_openContent.reset();
    m_openError.reset();
    notify();

    std::optional<MessageContent> content;
    std::optional<MailErrorKind> error;
    try {
        content = co_await m_engine.openMessage(row);
    } catch (const MailException &failure) {
        // A MailException keeps its kind through shownKind; any other failure is shown as server.
        error = shownKind(failure.kind());
    } catch (...) {
        error = MailErrorKind::server;
    }
    // Another row was opened, or the reader closed, meanwhile.
    if (!self || ticket != m_openTicket || !m_openRow)
        co_return;
    if (error)
        m_openError = error;
    else
        m_openContent = std::move(content);
    // Marking it read changed only its own folder's count.
    const QList<qint64> changed{row.folderId};
    // Runs after the outcome is stored, so the open message and the new count reach the screens in
    // the same notification.
    co_await reloadFolders(changed);
}

void MailboxService::closeMessage()
{
    // The ticket is not changed: a pending open sees m_openRow empty and drops its outcome.
    m_openRow.reset();
    m_openContent.reset();
    m_openError.reset();
    notify();
}

QCoro::Task<bool> MailboxService::loadOlder()
{
    // The failed flag is dropped: callers of this form see only whether something arrived.
    const OlderMail outcome = co_await loadOlderMail();
    co_return outcome.added;
}

QCoro::Task<OlderMail> MailboxService::loadOlderMail()
{
    QPointer<MailboxService> self(this);
    QList<LocalFolder> targets;
    // With no selection, every inbox-role folder of the loaded lists is a target; folders of
    // accounts no longer listed are skipped below.
    if (const std::optional<LocalFolder> selected = selectedFolder()) {
        targets << *selected;
    } else {
        for (const QList<LocalFolder> &folders : std::as_const(m_foldersByAccount)) {
            for (const LocalFolder &folder : folders) {
                if (folder.role == FolderRole::inbox)
                    targets << folder;
            }
        }
    }

    int total = 0;
    bool failed = false;
    QList<LocalFolder> grown;
    bool gone = false;
    for (const LocalFolder &folder : std::as_const(targets)) {
        const std::optional<Account> account = accountById(folder.accountId);
        if (!account)
            continue;
        std::optional<MailErrorKind> error;
        try {
            // Folders are loaded one after another, not side by side.
            const SyncEngine::OlderPage page = co_await m_engine.loadOlderPage(*account, folder);
            total += page.added;
            // The page's own trip to the store read the grown folder again.
            if (page.folder)
                grown.append(*page.folder);
            else if (page.added > 0)
                gone = true;
        } catch (const MailException &failure) {
            // Only a MailException records an account error, and its old text is removed; any
            // other failure sets failed without recording one.
            error = failure.kind();
            failed = true;
        } catch (...) {
            failed = true;
        }
        // Example: two inboxes, the first adds 5 and the second throws a MailException with kind
        // network: the result is {true, true} and the second account records network or timeout.
        if (!self)
            co_return OlderMail{total > 0, failed};
        if (error) {
            m_errors.insert(account->id, shownKind(*error));
            m_errorTexts.remove(account->id);
        }
    }
    // Only the folders that grew changed: their counts, read with the page, not every account's.
    if (gone)
        co_await reloadFolders();
    else
        co_await showFolders(std::move(grown));
    co_return OlderMail{total > 0, failed};
}

void MailboxService::toggleCollapsed(qint64 folderId)
{
    // remove() returns false when the id was absent, and then it is inserted.
    if (!m_collapsedFolderIds.remove(folderId))
        m_collapsedFolderIds.insert(folderId);
    notify();
}

QCoro::Task<QMap<QString, QByteArray>> MailboxService::inlineImages(MessageRow row,
                                                                    MessageContent content)
{
    // These forwarders are not tracked: they leave m_busy alone, record no error, and any failure
    // reaches the caller.
    return m_engine.inlineImages(std::move(row), std::move(content));
}

QCoro::Task<QByteArray> MailboxService::fetchAttachment(MessageRow row, AttachmentMeta meta)
{
    return m_engine.fetchAttachment(std::move(row), std::move(meta));
}

QCoro::Task<void> MailboxService::fetchAttachments(MessageRow row, QList<AttachmentMeta> metas,
                                                   SyncEngine::AttachmentCallback callback)
{
    return m_engine.fetchAttachments(std::move(row), std::move(metas), std::move(callback));
}

// --- accounts and live sessions ---------------------------------------------------------------

void MailboxService::onAccountsChanged()
{
    const QList<Account> accounts = accountList();
    QSet<QString> current;
    for (const Account &account : accounts)
        current.insert(account.id);
    QList<Account> added;
    QSet<QString> addedIds;
    // Accounts are added in list order, so followAdded syncs them in that order.
    for (const Account &account : accounts) {
        if (!m_knownAccountIds.contains(account.id)) {
            added << account;
            addedIds.insert(account.id);
        }
    }
    const QSet<QString> removed = m_knownAccountIds - current;
    m_knownAccountIds = current;

    for (const QString &id : removed) {
        m_errors.remove(id);
        m_errorTexts.remove(id);
        m_foldersByAccount.remove(id);
        // The open message of a removed account is closed as closeMessage would.
        if (m_openRow && m_openRow->accountId == id) {
            m_openRow.reset();
            m_openContent.reset();
            m_openError.reset();
            notify();
        }
        const auto session = m_sessions.find(id);
        if (session != m_sessions.end()) {
            // Erased from the map before closing, so a startLive for the same id during the close
            // makes a fresh session.
            std::shared_ptr<LiveSession> closing = session->second;
            m_sessions.erase(session);
            closeSession(std::move(closing));
        }
    }

    for (const Account &account : accounts) {
        if (addedIds.contains(account.id))
            continue;
        const auto session = m_sessions.find(account.id);
        // A kept account whose key no longer matches its session's gets a new session; accounts
        // just added are left to followAdded.
        if (session == m_sessions.end() || session->second->key() == LiveSession::keyOf(account))
            continue;
        std::shared_ptr<LiveSession> closing = session->second;
        m_sessions.erase(session);
        closeSession(std::move(closing));
        startLive(account);
    }

    // Not awaited. Its reload runs even when nothing was added, and that reload drops a selection
    // left on a removed account.
    followAdded(std::move(added));
}

QCoro::Task<void> MailboxService::followAdded(QList<Account> added)
{
    QPointer<MailboxService> self(this);
    co_await reloadFolders();
    if (!self)
        co_return;
    for (const Account &account : std::as_const(added)) {
        // Syncs the added accounts one after another, not side by side.
        auto sync = syncAccount(account);
        co_await sync;
        if (!self)
            co_return;
        // As the list has it now: it may have been edited or removed during the sync.
        if (const std::optional<Account> current = accountById(account.id))
            startLive(*current);
    }
}

void MailboxService::startLive(const Account &account)
{
    // Does nothing before start() or when the account already has a session, so duplicate calls
    // are harmless.
    if (!m_started || m_sessions.count(account.id) > 0)
        return;
    QPointer<MailboxService> self(this);
    LiveSession::Context context;
    // Every callback holds a QPointer, so a session that outlives the service gets no account, the
    // default inbox name and no mailbox names.
    context.account = [self](const QString &accountId) -> std::optional<Account> {
        if (!self)
            return std::nullopt;
        return self->accountById(accountId);
    };
    context.watchedFolder = [self](const QString &accountId) {
        return self ? self->watchedFolder(accountId) : kDefaultInbox;
    };
    context.mailboxNames = [self](const QString &accountId) {
        return self ? listedMailboxNames(self->foldersOf(accountId)) : QList<RemoteFolder>();
    };
    context.sync = [self](Account account) { return trackedSync(self, std::move(account)); };
    context.backends = m_backends;
    context.authenticator = &m_authenticator;
    context.pollInterval = m_timing.pollInterval;
    context.reconnectDelay = m_timing.reconnectDelay;

    std::shared_ptr<LiveSession> session =
        LiveSession::create(account.id, LiveSession::keyOf(account), std::move(context));
    // The session is in the map before start() runs, so hasLiveSession is already true while it
    // starts.
    m_sessions.emplace(account.id, session);
    session->start();
}

QCoro::Task<void> MailboxService::stopLive()
{
    std::map<QString, std::shared_ptr<LiveSession>> sessions;
    // The swap empties m_sessions at once; the local map keeps the sessions alive while each is
    // closed in turn. m_started stays true, so later account changes can start sessions again.
    sessions.swap(m_sessions);
    for (const auto &entry : sessions) {
        const std::shared_ptr<LiveSession> session = entry.second;
        co_await session->close();
    }
}

} // namespace pelnor
