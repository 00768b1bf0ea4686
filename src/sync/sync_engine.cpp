#include "sync/sync_engine.h"

#include "common/detach.h"
#include "common/finally.h"
#include "mail/folder_roles.h"
#include "store/message_query.h"
#include "store/pending_payloads.h"
#include "store/placeholder_uid.h"
#include "sync/mailbox_names.h"

#include <QSet>

#include <algorithm>
#include <exception>

namespace pelnor {

namespace {

// Messages the backend had to leave out of a header fetch, for the result.
void noteUnreadable(SyncResult &result, const LocalFolder &folder, MailBackend &backend)
{
    for (const QString &message : backend.takeUnreadableMessages())
        result.errorDetails.append(folder.path + QStringLiteral(": ") + message);
}

// Opening, flagging or fetching a message that still waits for its queued move: its uid on the
// server is not known yet, and the placeholder must never reach the server.
MailException uidUnknownYet()
{
    return MailException(MailErrorKind::server, QStringLiteral("uid unknown yet"));
}

MessageQuery newestRows(qint64 folderId, std::optional<int> limit)
{
    MessageQuery query;
    query.folderId = folderId;
    query.limit = limit;
    return query;
}

QMap<qint64, MailFlags> toFlagMap(const QHash<qint64, MailFlags> &flags, const QSet<qint64> &skip)
{
    QMap<qint64, MailFlags> map;
    for (auto it = flags.cbegin(); it != flags.cend(); ++it) {
        if (!skip.contains(it.key()))
            map.insert(it.key(), it.value());
    }
    return map;
}

// The uids of a server's VANISHED ranges that the folder can hold (1 .. lastUid); a range may
// name uids that never existed, and its size is the server's to choose.
QList<qint64> vanishedUids(const QList<UidRange> &ranges, qint64 lastUid)
{
    QList<qint64> uids;
    for (const UidRange &range : ranges) {
        const qint64 last = std::min(range.last, lastUid);
        for (qint64 uid = std::max<qint64>(range.first, 1); uid <= last; ++uid)
            uids.append(uid);
    }
    return uids;
}

} // namespace

SyncEngine::SyncEngine(MailStore &store, MailBackendFactory backendFactory,
                       Authenticator &authenticator, BeforeSync beforeSync, int pageSize,
                       MailBackendFactory openBackendFactory)
    : m_store(store),
      m_backendFactory(std::move(backendFactory)),
      m_openBackends(openBackendFactory ? std::move(openBackendFactory) : m_backendFactory),
      m_authenticator(authenticator),
      m_pageSize(pageSize),
      m_beforeSync(std::move(beforeSync))
{
}

bool SyncEngine::isNoSelect(const LocalFolder &folder)
{
    return std::any_of(folder.attributes.cbegin(), folder.attributes.cend(),
                       [](const QString &attribute) {
                           return attribute.toLower() == QLatin1String("\\noselect");
                       });
}

// --- syncs ----------------------------------------------------------------------------------

QCoro::Task<SyncResult> SyncEngine::syncAccount(Account account, std::optional<QString> openFolderPath)
{
    Job job = [this, account, openFolderPath](MailBackend &backend) {
        return accountJob(account, openFolderPath, backend);
    };
    auto running = session(account, std::move(job));
    co_return co_await running;
}

QCoro::Task<SyncResult> SyncEngine::syncFolder(Account account, LocalFolder folder)
{
    if (isNoSelect(folder))
        co_return SyncResult{};
    Job job = [this, folder](MailBackend &backend) {
        backend.useMailboxNames(listedMailboxNames({folder}));
        return syncAndCount(backend, folder);
    };
    auto running = session(account, std::move(job));
    co_return co_await running;
}

QCoro::Task<SyncResult> SyncEngine::session(Account account, Job job)
{
    try {
        co_return co_await withBackend(m_backendFactory, account, job);
    } catch (const MailException &error) {
        // Rows found before the failure are not reported: the result holds only the error.
        SyncResult failed;
        failed.errors.insert(account.id, error.kind());
        if (error.detail() && !error.detail()->isEmpty())
            failed.errorTexts.insert(account.id, *error.detail());
        co_return failed;
    }
}

template<typename Work>
QCoro::Task<typename std::invoke_result_t<Work &, MailBackend &>::value_type>
SyncEngine::withBackend(const MailBackendFactory &factory, Account account, Work job)
{
    std::unique_ptr<MailBackend> backend = factory(kDefaultMailTimeout);
    MailBackend &connection = *backend;
    using Result = typename std::invoke_result_t<Work &, MailBackend &>::value_type;
    auto work = [this, &account, &connection, &job]() -> QCoro::Task<Result> {
        co_await connectFor(account, connection);
        co_return co_await job(connection);
    };
    auto cleanup = [&connection] { return quietDisconnect(connection); };
    co_return co_await awaitFinally(work, cleanup);
}

QCoro::Task<SyncResult> SyncEngine::accountJob(Account account, std::optional<QString> openFolderPath,
                                               MailBackend &backend)
{
    SyncResult result;
    if (m_beforeSync) {
        auto drain = m_beforeSync(account, backend);
        co_await drain;
    }

    // The folders to sync are selected before the folder list is asked for: after a LIST in
    // the same session, a server may take many times longer to SELECT a large folder. Their
    // stored state stands in for the list until it comes; a folder that the list then adds
    // (the first sync, a new inbox) is synced after it.
    const auto wanted = [&openFolderPath](const LocalFolder &folder) {
        return (folder.role == FolderRole::inbox || (openFolderPath && folder.path == *openFolderPath))
               && !isNoSelect(folder);
    };
    const auto add = [&result](const SyncResult &folderResult) {
        result.newRows.append(folderResult.newRows);
        for (auto it = folderResult.errors.cbegin(); it != folderResult.errors.cend(); ++it)
            result.errors.insert(it.key(), it.value());
        result.errorDetails.append(folderResult.errorDetails);
    };
    QSet<qint64> synced;
    // A folder that failed before the list: the sync fails with its error unless the list shows
    // it gone (renamed or deleted on the server), which only the list can tell.
    std::optional<std::pair<LocalFolder, MailException>> failedEarly;
    const QList<LocalFolder> known = co_await m_store.folders(account.id);
    backend.useMailboxNames(listedMailboxNames(known));
    for (const LocalFolder &folder : known) {
        if (!wanted(folder))
            continue;
        try {
            const SyncResult folderResult = co_await syncAndCount(backend, folder);
            add(folderResult);
            synced.insert(folder.id);
        } catch (const MailException &error) {
            failedEarly.emplace(folder, error);
        }
        if (failedEarly)
            break;
    }

    QList<RemoteFolder> remote = co_await backend.listFolders();
    for (RemoteFolder &folder : remote) {
        if (folder.role == FolderRole::none)
            folder.role = FolderRoles::detect(folder);
    }
    co_await m_store.upsertFolders(account.id, remote);
    // Kept for folders made while offline: they go under the server's personal prefix.
    const std::optional<FolderNamespace> personal = co_await backend.personalNamespace();
    co_await m_store.setPersonalNamespace(account.id, personal);
    const QList<LocalFolder> stored = co_await m_store.folders(account.id);

    if (failedEarly) {
        const LocalFolder &failed = failedEarly->first;
        const bool stillThere = std::any_of(stored.cbegin(), stored.cend(), [&failed](const LocalFolder &f) {
            return f.id == failed.id && f.path == failed.path;
        });
        if (stillThere)
            throw failedEarly->second;
    }
    for (const LocalFolder &folder : stored) {
        if (!wanted(folder) || synced.contains(folder.id))
            continue;
        const SyncResult folderResult = co_await syncAndCount(backend, folder);
        add(folderResult);
    }
    co_return result;
}

// A folder's flags and expunges come from the cheapest source the server offers:
// - QRESYNC, with a reconciled HIGHESTMODSEQ: the SELECT itself reports every change since;
// - CONDSTORE, reconciled: the flags changed since, plus the newest rows' check for deletions;
// - either, not yet reconciled (or the server's HIGHESTMODSEQ went back): every stored row once;
// - neither, or a folder without modification sequences: the newest rows' check alone.
// The reconciled HIGHESTMODSEQ is written only after the changes it covers are stored.
QCoro::Task<SyncResult> SyncEngine::runFolderSync(MailBackend &backend, LocalFolder folder,
                                                  SelectedFolder &selected)
{
    SyncResult result;
    const ChangeTracking tracking = backend.changeTracking();

    FolderStatus status;
    std::optional<FolderChanges> changes;
    if (tracking == ChangeTracking::qresync && folder.reconciledModSeq && folder.uidValidity
        && *folder.uidValidity != 0 && folder.lastUid) {
        const ResyncedFolder resynced =
            co_await backend.resyncFolder(folder.path, *folder.uidValidity, *folder.reconciledModSeq);
        status = resynced.status;
        changes = resynced.changes;
    } else {
        status = co_await backend.selectFolder(folder.path);
    }
    selected.status = status;

    std::optional<qint64> lastUid = folder.lastUid;
    std::optional<qint64> reconciled = folder.reconciledModSeq;
    // A UIDVALIDITY of 0 (which no server may send) promises nothing: no uid or modification
    // sequence of an earlier session is trusted, and every sync starts the folder afresh.
    const bool keepsUids = status.uidValidity != 0;
    if (!keepsUids) {
        co_await forgetServerRows(folder.id);
        lastUid.reset();
        reconciled.reset();
        changes.reset();
    } else if (folder.uidValidity && *folder.uidValidity != status.uidValidity) {
        co_await m_store.clearFolder(folder.id);
        co_await m_store.updateFolderSync(folder.id, status.uidValidity, std::nullopt, std::nullopt,
                                          true);
        lastUid.reset();
        reconciled.reset();
        changes.reset();
    }

    const std::optional<qint64> modSeq =
        tracking == ChangeTracking::none ? std::nullopt : status.highestModSeq;

    if (!lastUid) {
        // First sync: the newest page only; nothing is new, no stored flags are compared. What is
        // stored is then as current as the SELECT's HIGHESTMODSEQ, unless rows were there before
        // (a queued move's messages): those wait for a full check at the next sync.
        const std::optional<qint64> storedBefore = co_await m_store.lowestUid(folder.id);
        const QList<MessageHeader> headers = co_await backend.fetchLatest(folder.path, m_pageSize);
        noteUnreadable(result, folder, backend);
        co_await m_store.upsertHeaders(folder.id, headers);
        if (!keepsUids) {
            co_await m_store.updateFolderSync(folder.id, 0, std::nullopt, std::nullopt, true);
            co_return result;
        }
        qint64 highest = 0;
        for (const MessageHeader &header : headers)
            highest = std::max(highest, header.uid);
        const qint64 newLastUid = std::min(std::max(highest, status.uidNext - 1), kMaxImapUid);
        co_await m_store.updateFolderSync(folder.id, status.uidValidity, newLastUid,
                                          status.highestModSeq);
        const std::optional<qint64> nowReconciled = storedBefore ? std::nullopt : modSeq;
        if (nowReconciled != reconciled)
            co_await m_store.setReconciledModSeq(folder.id, nowReconciled);
        co_return result;
    }

    // New messages; none can come after the highest uid there is.
    QList<MessageHeader> fetched;
    if (*lastUid < kMaxImapUid) {
        fetched = co_await backend.fetchHeaders(folder.path, *lastUid + 1, std::nullopt);
        noteUnreadable(result, folder, backend);
    }
    QList<MessageHeader> fresh;
    QSet<qint64> freshUids;
    qint64 newLastUid = *lastUid;
    for (const MessageHeader &header : fetched) {
        if (header.uid <= *lastUid)
            continue;
        fresh.append(header);
        freshUids.insert(header.uid);
        newLastUid = std::max(newLastUid, header.uid);
    }
    if (!fresh.isEmpty()) {
        co_await m_store.upsertHeaders(folder.id, fresh);
        if (folder.role == FolderRole::inbox) {
            // Read by uid, not among the newest by date: a message can arrive with an old Date.
            QList<qint64> unseen;
            for (const MessageHeader &header : fresh) {
                if (!header.flags.contains(MailFlag::seen))
                    unseen.append(header.uid);
            }
            if (!unseen.isEmpty())
                result.newRows = co_await m_store.messagesByUids(folder.id, unseen);
        }
    }

    // Changes of the messages already stored.
    const bool trusted = modSeq && reconciled && *modSeq >= *reconciled;
    std::optional<qint64> newReconciled;
    bool recheckedByServer = false; // the server reported every change itself
    std::optional<int> recheckLimit;
    if (trusted && tracking == ChangeTracking::qresync && changes) {
        const QMap<qint64, MailFlags> flags = toFlagMap(changes->flags, freshUids);
        co_await m_store.applyFlags(folder.id, flags);
        co_await m_store.removeUids(folder.id, vanishedUids(changes->vanished, *lastUid));
        newReconciled = modSeq;
        recheckedByServer = true;
        selected.since = *reconciled;
        selected.changes = std::move(changes);
    } else if (trusted && (tracking == ChangeTracking::condstore
                           || tracking == ChangeTracking::qresync)) {
        if (*modSeq > *reconciled) {
            const QHash<qint64, MailFlags> changed =
                co_await backend.fetchFlagsChangedSince(folder.path, *reconciled);
            co_await m_store.applyFlags(folder.id, toFlagMap(changed, freshUids));
        }
        // Deletions are still seen only among the newest rows.
        recheckLimit = kFlagCheckRows;
    } else if (!modSeq) {
        // Without modification sequences, the newest rows at every sync.
        recheckLimit = kFlagCheckRows;
    }
    // Else once per folder (or after the server's numbers went back): every stored row.
    if (!recheckedByServer) {
        const QList<MessageRow> rows = co_await m_store.messages(newestRows(folder.id, recheckLimit));
        QList<qint64> uids;
        for (const MessageRow &row : rows) {
            if (!freshUids.contains(row.uid) && isServerUid(row.uid))
                uids.append(row.uid);
        }
        co_await recheckFlags(backend, folder, uids);
        newReconciled = modSeq;
    }

    co_await m_store.updateFolderSync(folder.id, status.uidValidity, newLastUid, status.highestModSeq);
    if (newReconciled != folder.reconciledModSeq)
        co_await m_store.setReconciledModSeq(folder.id, newReconciled);
    co_return result;
}

QCoro::Task<SyncResult> SyncEngine::syncAndCount(MailBackend &backend, LocalFolder folder)
{
    SelectedFolder selected;
    const SyncResult result = co_await runFolderSync(backend, folder, selected);
    co_await countUnseenBelow(backend, folder, selected);
    co_return result;
}

// The list shows the stored rows; the folder's unread count also covers the server's unread
// messages below them, which no page has loaded yet.
QCoro::Task<void> SyncEngine::countUnseenBelow(MailBackend &backend, const LocalFolder &folder,
                                               const SelectedFolder &selected)
{
    const MailStore::UnseenBelowState state = co_await m_store.unseenBelowState(folder.id);
    const std::optional<qint64> lowest = state.lowest;
    const FolderStatus &status = selected.status;
    // A QRESYNC server raises HIGHESTMODSEQ with every flag change and every expunge, and new
    // mail comes above the stored rows. So while UIDVALIDITY holds, no stored row went from the
    // bottom and nobody else wrote the kept uids, the unread uids below are the ones found at the
    // last search with the changes since: none when HIGHESTMODSEQ is the same, else those the
    // SELECT named. Neither lists every unread uid of a large folder again.
    const bool tracked = backend.changeTracking() == ChangeTracking::qresync && status.highestModSeq
                         && *status.highestModSeq > 0 && status.uidValidity != 0;
    const auto counted = m_unseenCounted.constFind(folder.id);
    const bool known = tracked && lowest && counted != m_unseenCounted.cend() && counted->path == folder.path
                       && counted->uidValidity == status.uidValidity && *lowest <= counted->lowest
                       && state.kept == counted->kept;
    if (known && counted->modSeq == *status.highestModSeq)
        co_return;
    if (known && selected.changes && selected.since <= counted->modSeq) {
        QList<qint64> unseen;
        QList<std::pair<qint64, qint64>> gone;
        for (auto it = selected.changes->flags.cbegin(); it != selected.changes->flags.cend(); ++it) {
            if (it.key() >= *lowest)
                continue;
            if (it.value().contains(MailFlag::seen))
                gone.append({it.key(), it.key()});
            else
                unseen.append(it.key());
        }
        for (const UidRange &range : selected.changes->vanished) {
            if (range.first < *lowest)
                gone.append({range.first, std::min(range.last, *lowest - 1)});
        }
        const qint64 kept = co_await m_store.changeUnseenBelow(folder.id, unseen, gone);
        m_unseenCounted.insert(folder.id, {folder.path, status.uidValidity, *status.highestModSeq, *lowest, kept});
        co_return;
    }
    m_unseenCounted.remove(folder.id);
    QList<qint64> below;
    if (lowest && *lowest > 1) {
        SearchQuery unseen;
        unseen.unseenOnly = true;
        unseen.belowUid = *lowest;
        std::optional<QList<qint64>> found;
        try {
            found = co_await backend.search(folder.path, unseen);
        } catch (const MailException &error) {
            // A server that refuses the search keeps the count it had; a broken connection
            // ends the sync as anywhere else.
            if (error.kind() != MailErrorKind::server)
                throw;
        }
        if (!found)
            co_return;
        for (qint64 uid : std::as_const(*found)) {
            if (uid < *lowest)
                below.append(uid);
        }
    }
    co_await m_store.setUnseenBelow(folder.id, below);
    if (tracked && lowest)
        m_unseenCounted.insert(folder.id, {folder.path, status.uidValidity, *status.highestModSeq, *lowest,
                                           static_cast<qint64>(below.size())});
}

QCoro::Task<void> SyncEngine::forgetServerRows(qint64 folderId)
{
    // Rows waiting for a queued move keep their placeholders; the move adopts them later.
    const QList<MessageRow> rows = co_await m_store.messages(newestRows(folderId, std::nullopt));
    QList<qint64> uids;
    for (const MessageRow &row : rows) {
        if (isServerUid(row.uid))
            uids.append(row.uid);
    }
    if (!uids.isEmpty())
        co_await m_store.removeUids(folderId, uids);
}

QCoro::Task<void> SyncEngine::recheckFlags(MailBackend &backend, const LocalFolder &folder,
                                           QList<qint64> uids)
{
    if (uids.isEmpty())
        co_return;
    const QHash<qint64, MailFlags> flags = co_await backend.fetchFlags(folder.path, uids);
    const QMap<qint64, MailFlags> current = toFlagMap(flags, QSet<qint64>());
    co_await m_store.applyFlags(folder.id, current);
    QList<qint64> missing;
    for (qint64 uid : uids) {
        if (!flags.contains(uid))
            missing.append(uid);
    }
    co_await m_store.removeUids(folder.id, missing);
}

QCoro::Task<int> SyncEngine::loadOlder(Account account, LocalFolder folder)
{
    const OlderPage page = co_await loadOlderPage(std::move(account), std::move(folder));
    co_return page.added;
}

QCoro::Task<SyncEngine::OlderPage> SyncEngine::loadOlderPage(Account account, LocalFolder folder)
{
    OlderPage page;
    // The page the last call fetched ahead, when it came from this folder on this server lately.
    std::optional<OlderAhead> ahead;
    if (m_olderAhead.contains(folder.id)) {
        ahead = m_olderAhead.take(folder.id);
        if (ahead->accountId != account.id || ahead->imap != account.imap || ahead->login != account.login
            || ahead->path != folder.path
            || std::chrono::steady_clock::now() - ahead->fetchedAt > kOlderAheadLife)
            ahead.reset();
    }
    std::optional<qint64> lowest;
    if (!ahead) {
        lowest = co_await m_store.lowestUid(folder.id);
        if (!lowest || *lowest <= 1)
            co_return page;
    }

    auto job = [this, &account, &folder, &ahead, &lowest, &page](MailBackend &backend) -> QCoro::Task<void> {
        backend.useMailboxNames(listedMailboxNames({folder}));
        if (ahead) {
            const int count = static_cast<int>(ahead->headers.size());
            const MailStore::StoredOlderPage stored =
                co_await storeOlderAndFetchNext(backend, account, folder, ahead->check, std::move(ahead->headers));
            if (stored.stored) {
                page.folder = stored.folder;
                page.added = count;
                co_return;
            }
            // The folder changed since: its page is asked for below its lowest uid as it is now.
            lowest = stored.lowest;
            if (!lowest || *lowest <= 1)
                co_return;
        }
        QList<MessageHeader> headers = co_await backend.fetchOlder(folder.path, *lowest, kOlderPageSize);
        if (headers.isEmpty())
            co_return;
        const int count = static_cast<int>(headers.size());
        const MailStore::StoredOlderPage stored =
            co_await storeOlderAndFetchNext(backend, account, folder, {*lowest, std::nullopt}, headers);
        if (stored.stored)
            page.folder = stored.folder;
        else // another writer came between; stored as the page always was
            page.folder = co_await m_store.upsertHeadersAndReadFolder(folder.id, std::move(headers));
        page.added = count;
    };
    co_await withBackend(m_openBackends, account, job);
    co_return page;
}

QCoro::Task<MailStore::StoredOlderPage> SyncEngine::storeOlderAndFetchNext(
    MailBackend &backend, const Account &account, const LocalFolder &folder,
    MailStore::OlderPageCheck check, QList<MessageHeader> headers)
{
    qint64 next = check.below;
    for (const MessageHeader &header : std::as_const(headers))
        next = std::min(next, header.uid);
    // The server answers for the page below while the store writes this one. The connection is
    // free again before the call ends: nothing runs on it between calls.
    std::optional<QCoro::Task<QList<MessageHeader>>> fetching;
    if (next > 1)
        fetching.emplace(backend.fetchOlder(folder.path, next, kOlderPageSize));
    MailStore::StoredOlderPage stored;
    std::exception_ptr storeFailure;
    try {
        stored = co_await m_store.upsertOlderHeaders(folder.id, check, std::move(headers));
        // Those the page stands for were counted by the last search: none is asked for again.
        const auto counted = m_unseenCounted.find(folder.id);
        if (stored.stored && counted != m_unseenCounted.end())
            counted->kept -= stored.unseenBelowDropped;
    } catch (...) {
        storeFailure = std::current_exception();
    }
    QList<MessageHeader> below;
    bool fetched = false;
    if (fetching) {
        try {
            below = co_await std::move(*fetching);
            fetched = true;
        } catch (...) {
            // Only a head start: the next call asks again, on a fresh connection, and meets the
            // failure itself when it lasts.
        }
    }
    if (storeFailure)
        std::rethrow_exception(storeFailure);
    if (stored.stored && fetched && !below.isEmpty()) {
        OlderAhead ahead;
        ahead.accountId = account.id;
        ahead.imap = account.imap;
        ahead.login = account.login;
        ahead.path = folder.path;
        ahead.check = {next, stored.folder ? stored.folder->uidValidity : std::nullopt};
        ahead.headers = std::move(below);
        ahead.fetchedAt = std::chrono::steady_clock::now();
        m_olderAhead.insert(folder.id, std::move(ahead));
    }
    co_return stored;
}

// --- on demand ------------------------------------------------------------------------------

QCoro::Task<MessageContent> SyncEngine::openMessage(MessageRow row)
{
    const bool unread = !row.flags.contains(MailFlag::seen);
    if (unread) {
        // The lists show it read at once.
        QMap<qint64, MailFlags> flags;
        flags.insert(row.uid, row.flags.with(MailFlag::seen));
        co_await m_store.applyFlags(row.folderId, flags);
    }
    // A row read without a body, in a folder the caller holds, goes to the server at once: the
    // store is asked only when the server fails.
    std::optional<LocalFolder> held;
    if (!row.bodyStored && !m_savedBodies.contains(row.id) && !isPlaceholderUid(row.uid) && m_folders)
        held = m_folders(row.folderId);
    std::optional<MessageContent> content;
    std::optional<LocalFolder> stored = held;
    if (!held) {
        // The body and the folder in one trip to the store: the folder is needed unless the body
        // was stored and read already.
        MailStore::StoredOpening opening = co_await m_store.bodyAndFolder(row.id, row.folderId);
        content = std::move(opening.body);
        if (content && !unread)
            co_return *content;
        stored = std::move(opening.folder);
    }

    std::pair<Account, LocalFolder> where = co_await place(row, stored);
    const Account &account = where.first;

    if (isPlaceholderUid(row.uid)) {
        // Waiting for its move: the flag goes by row id, applied once the row has its uid.
        if (unread)
            co_await queueSeen(row, where.second);
        if (content)
            co_return *content;
        throw uidUnknownYet();
    }

    std::optional<MailException> mailError = co_await fetchOpening(account, where.second, row, content, unread);
    if (mailError && held && !content) {
        // Its body may have been stored since the row was read, or its folder renamed since
        // the caller read that.
        MailStore::StoredOpening opening = co_await m_store.bodyAndFolder(row.id, row.folderId);
        if (opening.body) {
            content = std::move(opening.body);
        } else if (opening.folder && opening.folder->accountId == account.id
                   && opening.folder->path != where.second.path) {
            where.second = *opening.folder;
            mailError = co_await fetchOpening(account, where.second, row, content, unread);
        }
    }
    if (mailError) {
        if (unread)
            co_await queueSeen(row, where.second);
        // A body fetched and stored before the failure counts as stored.
        if (!content)
            throw *mailError;
    }
    const MessageContent body = *content;
    co_return body;
}

QCoro::Task<std::optional<MailException>> SyncEngine::fetchOpening(const Account &account,
                                                                   const LocalFolder &folder,
                                                                   const MessageRow &row,
                                                                   std::optional<MessageContent> &content,
                                                                   bool unread)
{
    auto job = [this, &content, &row, &folder, unread](MailBackend &backend) -> QCoro::Task<void> {
        backend.useMailboxNames(listedMailboxNames({folder}));
        if (!content) {
            const MessageContent fetched = co_await backend.fetchBody(folder.path, row.uid);
            // Saved while the reader already shows it: the store runs its jobs in order, so every
            // later read finds it. Should the save fail, the next opening fetches it again.
            m_savedBodies.insert(row.id);
            detach(m_store.saveBody(row.id, fetched));
            content = fetched;
        }
        if (unread) {
            const QList<qint64> uids{row.uid};
            const MailFlags seen{MailFlag::seen};
            co_await backend.setFlags(folder.path, uids, seen, MailFlags());
        }
    };
    std::optional<MailException> mailError;
    try {
        co_await withBackend(m_openBackends, account, job);
    } catch (const MailException &error) {
        mailError = error;
    }
    co_return mailError;
}

QCoro::Task<void> SyncEngine::queueSeen(MessageRow row, LocalFolder folder)
{
    SetFlagsPayload payload;
    payload.add = {MailFlag::seen};
    if (isPlaceholderUid(row.uid)) {
        payload.messageIds = QList<qint64>{row.id};
    } else {
        payload.folderId = folder.id;
        payload.path = folder.path;
        payload.uids = QList<qint64>{row.uid};
    }
    const PendingAction action = pendingActionOf(row.accountId, payload);
    co_await m_store.enqueue(action);
}

QCoro::Task<QByteArray> SyncEngine::fetchAttachment(MessageRow row, AttachmentMeta meta)
{
    const std::pair<Account, LocalFolder> where = co_await place(row);
    if (isPlaceholderUid(row.uid))
        throw uidUnknownYet();
    const LocalFolder &folder = where.second;
    auto job = [&folder, &row, &meta](MailBackend &backend) -> QCoro::Task<QByteArray> {
        backend.useMailboxNames(listedMailboxNames({folder}));
        co_return co_await backend.fetchAttachment(folder.path, row.uid, meta.partId);
    };
    co_return co_await withBackend(m_openBackends, where.first, job);
}

QCoro::Task<void> SyncEngine::fetchAttachments(MessageRow row, QList<AttachmentMeta> metas,
                                               AttachmentCallback callback)
{
    const std::pair<Account, LocalFolder> where = co_await place(row);
    if (isPlaceholderUid(row.uid))
        throw uidUnknownYet();
    const LocalFolder &folder = where.second;
    auto job = [&folder, &row, &metas, &callback](MailBackend &backend) -> QCoro::Task<void> {
        backend.useMailboxNames(listedMailboxNames({folder}));
        for (const AttachmentMeta &meta : metas) {
            const QByteArray bytes = co_await backend.fetchAttachment(folder.path, row.uid, meta.partId);
            auto delivered = callback(meta, bytes);
            co_await delivered;
        }
    };
    co_await withBackend(m_openBackends, where.first, job);
}

QCoro::Task<QMap<QString, QByteArray>> SyncEngine::inlineImages(MessageRow row, MessageContent content)
{
    QMap<QString, QByteArray> images;
    if (!content.html.value_or(QString()).contains(QLatin1String("cid:")))
        co_return images;

    const std::pair<Account, LocalFolder> where = co_await place(row);
    if (isPlaceholderUid(row.uid))
        throw uidUnknownYet();
    const LocalFolder &folder = where.second;
    auto job = [this, &folder, &row, &content, &images](MailBackend &backend) -> QCoro::Task<void> {
        backend.useMailboxNames(listedMailboxNames({folder}));
        QList<AttachmentMeta> parts = content.inlineParts;
        if (parts.isEmpty()) {
            // Stored before its inline parts were described: read the body again and keep them.
            const MessageContent fetched = co_await backend.fetchBody(folder.path, row.uid);
            if (!fetched.inlineParts.isEmpty()) {
                m_savedBodies.insert(row.id);
                co_await m_store.saveBody(row.id, fetched);
            }
            parts = fetched.inlineParts;
        }
        for (const AttachmentMeta &part : parts) {
            if (!part.contentId)
                continue;
            const QByteArray bytes = co_await backend.fetchAttachment(folder.path, row.uid, part.partId);
            images.insert(*part.contentId, bytes);
        }
    };
    co_await withBackend(m_openBackends, where.first, job);
    co_return images;
}

// --- helpers --------------------------------------------------------------------------------

void SyncEngine::useAccounts(AccountLookup accounts)
{
    m_accounts = std::move(accounts);
}

void SyncEngine::useFolders(FolderLookup folders)
{
    m_folders = std::move(folders);
}

QCoro::Task<std::pair<Account, LocalFolder>> SyncEngine::place(MessageRow row)
{
    // Only the row's own folder is read, without its counts: an opening costs the same in a
    // large store as in a small one.
    std::optional<LocalFolder> folder = co_await m_store.folder(row.folderId, FolderCounts::skip);
    co_return co_await place(std::move(row), std::move(folder));
}

QCoro::Task<std::pair<Account, LocalFolder>> SyncEngine::place(MessageRow row,
                                                                std::optional<LocalFolder> folder)
{
    std::optional<Account> account = m_accounts ? m_accounts(row.accountId) : std::nullopt;
    if (!account) {
        const QList<Account> accounts = co_await m_store.loadAccounts();
        const auto found = std::find_if(accounts.cbegin(), accounts.cend(),
                                        [&row](const Account &a) { return a.id == row.accountId; });
        if (found != accounts.cend())
            account = *found;
    }
    if (!account)
        throw MailException(MailErrorKind::notFound);
    if (!folder || folder->accountId != account->id)
        throw MailException(MailErrorKind::notFound);
    std::pair<Account, LocalFolder> where{*account, *folder};
    co_return where;
}

QCoro::Task<void> SyncEngine::connectFor(const Account &account, MailBackend &backend)
{
    const Credentials credentials = co_await m_authenticator.credentialsFor(account);
    co_await backend.connect(account.imap, credentials);
}

QCoro::Task<void> SyncEngine::quietDisconnect(MailBackend &backend)
{
    try {
        co_await backend.disconnect();
    } catch (...) {
        // A failure to disconnect is never reported.
    }
}

} // namespace pelnor
