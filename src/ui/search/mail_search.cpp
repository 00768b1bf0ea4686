/*
 * Holds the search text and scope, turns them into local message queries, and runs a server-side
 * search that stores headers for matches not yet stored locally. m_generation goes up on each
 * change of text or scope and on each server search start. Coroutines compare it after each wait
 * to see whether they have been overtaken, and QPointer guards catch the object's destruction.
 * searchServer walks the accounts, searchAccount opens one connection and disconnects it
 * afterwards, and searchFolders searches each folder, skips held-back uids, fetches the newest
 * missing headers and upserts them. changed() follows every visible state change.
 */
#include "ui/search/mail_search.h"

#include "accounts/authenticator.h"
#include "common/finally.h"
#include "store/mail_store.h"
#include "store/pending_payloads.h"
#include "sync/mailbox_names.h"
#include "sync/sync_engine.h"

#include <QPointer>
#include <QSet>

#include <algorithm>
#include <memory>

namespace pelnor {

namespace {

// Any error from disconnecting is swallowed, so cleanup never replaces the search's own result.
QCoro::Task<void> quietDisconnect(MailBackend &backend)
{
    try {
        co_await backend.disconnect();
    } catch (...) {
    }
}

// What the account's queued actions still hold back for the folder: uids a move or a delete
// takes out of it (no longer stored there, but still on the server), or the whole folder while
// its emptying waits.
struct HeldBack {
    QSet<qint64> uids;
    bool wholeFolder = false;
};

// A move is matched by folder id, a deletion by path, and an emptying by either of them.
HeldBack heldBack(const QList<PendingAction> &actions, const LocalFolder &folder)
{
    HeldBack held;
    for (const PendingAction &action : actions) {
        if (const std::optional<MovePayload> move = payloadOf<MovePayload>(action)) {
            if (move->folderId != folder.id)
                continue;
            for (const MoveItem &item : move->items) {
                if (item.uid >= 0)
                    held.uids.insert(item.uid);
            }
        } else if (const std::optional<DeleteMessagesPayload> removal = payloadOf<DeleteMessagesPayload>(action)) {
            if (removal->path != folder.path)
                continue;
            for (qint64 uid : removal->uids)
                held.uids.insert(uid);
        } else if (const std::optional<EmptyFolderPayload> emptying = payloadOf<EmptyFolderPayload>(action)) {
            if (emptying->folderId == folder.id || emptying->path == folder.path)
                held.wholeFolder = true;
        }
    }
    return held;
}

} // namespace

MailSearch::MailSearch(MailStore &store, MailBackendFactory backends, Authenticator &authenticator,
                       QObject *parent)
    : QObject(parent), m_store(store), m_backends(std::move(backends)), m_authenticator(authenticator)
{
}

bool MailSearch::active() const
{
    // Text of only whitespace does not count as a search.
    return !m_text.trimmed().isEmpty();
}

void MailSearch::setText(const QString &text)
{
    if (text == m_text)
        return;
    // The bump makes any running server search stop and leave its flags alone.
    ++m_generation;
    m_text = text;
    m_serverSearching = false;
    m_serverFailed = false;
    Q_EMIT changed();
}

void MailSearch::setEverywhere(bool everywhere)
{
    if (everywhere == m_everywhere)
        return;
    ++m_generation;
    m_everywhere = everywhere;
    m_serverSearching = false;
    m_serverFailed = false;
    Q_EMIT changed();
}

void MailSearch::show()
{
    // Only the request counter changes; the search state stays as it is.
    ++m_focusRequests;
    Q_EMIT changed();
}

MessageQuery MailSearch::query(std::optional<qint64> selectedFolderId, int limit) const
{
    MessageQuery query;
    query.search = m_text.trimmed();
    query.limit = limit;
    query.offset = 0;
    // "Everywhere" sets no folder and no inbox filter, so every folder is queried.
    if (m_everywhere)
        return query;
    if (selectedFolderId)
        query.folderId = *selectedFolderId;
    else
        query.inboxes = true;
    return query;
}

// The server-side counterpart of query's scope. Folders that cannot be selected are never taken,
// and "everywhere" leaves out trash, junk and drafts.
QList<LocalFolder> MailSearch::wanted(const QList<LocalFolder> &folders, bool everywhere,
                                      std::optional<qint64> selectedFolderId)
{
    QList<LocalFolder> kept;
    for (const LocalFolder &folder : folders) {
        if (SyncEngine::isNoSelect(folder))
            continue;
        bool take = false;
        if (everywhere)
            take = folder.role != FolderRole::trash && folder.role != FolderRole::junk
                   && folder.role != FolderRole::drafts;
        else if (selectedFolderId)
            take = folder.id == *selectedFolderId;
        else
            take = folder.role == FolderRole::inbox;
        if (take)
            kept.append(folder);
    }
    return kept;
}

QCoro::Task<void> MailSearch::searchServer(std::optional<qint64> selectedFolderId)
{
    const QString text = m_text.trimmed();
    if (text.isEmpty())
        co_return;
    QPointer<MailSearch> self(this);
    // Starting a search also bumps the generation, so a second call overtakes one still running.
    const int generation = ++m_generation;
    const bool everywhere = m_everywhere;
    m_serverSearching = true;
    m_serverFailed = false;
    Q_EMIT changed();

    bool failed = false;
    try {
        const QList<Account> accounts = co_await m_store.loadAccounts();
        for (const Account &account : accounts) {
            // A break here falls through to the generation check below, which returns without
            // touching the flags.
            if (!self || m_generation != generation)
                break;
            const QList<LocalFolder> folders = co_await m_store.folders(account.id);
            // After each wait the object may be gone, so no member can be read until self has been
            // checked.
            if (!self)
                co_return;
            const QList<LocalFolder> kept = wanted(folders, everywhere, selectedFolderId);
            if (kept.isEmpty())
                continue;
            // A failing account does not stop the others; it only marks the whole run as failed.
            const bool ok = co_await searchAccount(account, kept, text, generation);
            if (!ok)
                failed = true;
        }
    } catch (...) {
        failed = true;
    }
    // An overtaken run leaves the flags to the run that replaced it.
    if (!self || m_generation != generation)
        co_return;
    m_serverSearching = false;
    m_serverFailed = failed;
    Q_EMIT changed();
}

// The arguments are taken by value so that they live in the coroutine frame that the lambdas
// capture by reference.
QCoro::Task<bool> MailSearch::searchAccount(Account account, QList<LocalFolder> folders,
                                            QString text, int generation)
{
    QPointer<MailSearch> self(this);
    std::unique_ptr<MailBackend> backend = m_backends(kDefaultMailTimeout);
    MailBackend &connection = *backend;
    Authenticator &authenticator = m_authenticator;
    auto work = [&self, &authenticator, &connection, &account, &folders, &text,
                 generation]() -> QCoro::Task<bool> {
        const Credentials credentials = co_await authenticator.credentialsFor(account);
        co_await connection.connect(account.imap, credentials);
        // The service went away during the connect; there is nothing to report, so this is not a
        // failure.
        if (!self)
            co_return true;
        connection.useMailboxNames(listedMailboxNames(folders));
        co_return co_await self->searchFolders(connection, account, folders, text, generation);
    };
    auto cleanup = [&connection] { return quietDisconnect(connection); };
    try {
        co_return co_await awaitFinally(work, cleanup);
    } catch (const MailException &) {
        co_return false;
    }
}

QCoro::Task<bool> MailSearch::searchFolders(MailBackend &backend, Account account,
                                            QList<LocalFolder> folders, QString text, int generation)
{
    // The service may go while a search runs: after a wait only the guarded generation is read.
    QPointer<MailSearch> self(this);
    MailStore &store = m_store;
    const auto overtaken = [&self, generation] { return !self || self->m_generation != generation; };
    // At most kMaxFolders folders are searched per account.
    const QList<LocalFolder> searched = folders.mid(0, kMaxFolders);
    for (const LocalFolder &folder : searched) {
        if (overtaken())
            co_return true;
        // The queue is reloaded for each folder because it can change while the search waits.
        const QList<PendingAction> queued = co_await store.pending(account.id);
        if (overtaken())
            co_return true;
        const HeldBack held = heldBack(queued, folder);
        // A folder whose emptying is queued is not searched at all.
        if (held.wholeFolder)
            continue;
        SearchQuery criteria;
        criteria.text = text;
        criteria.unseenOnly = false;
        const QList<qint64> found = co_await backend.search(folder.path, criteria);
        if (found.isEmpty())
            continue;
        if (overtaken())
            co_return true;

        const QList<qint64> storedList = co_await store.storedUids(folder.id);
        const QSet<qint64> stored(storedList.cbegin(), storedList.cend());
        QList<qint64> missing;
        for (qint64 uid : found) {
            // Skipping held-back uids keeps a message that is being moved or deleted from coming
            // back. Example: found {5, 9, 7}, stored {7} and nothing held leaves missing as [9,
            // 5].
            if (!stored.contains(uid) && !held.uids.contains(uid))
                missing.append(uid);
        }
        // Highest uids first, then at most kMaxFetched of them.
        std::sort(missing.begin(), missing.end(), std::greater<qint64>());
        missing = missing.mid(0, kMaxFetched);

        QList<MessageHeader> headers;
        for (qint64 uid : std::as_const(missing)) {
            if (overtaken())
                co_return true;
            // Each header is fetched on its own, as the one-uid range uid to uid.
            const QList<MessageHeader> fetched = co_await backend.fetchHeaders(folder.path, uid, uid);
            headers.append(fetched);
        }
        // An overtaken search stores nothing for this folder, though folders already done stay
        // stored.
        if (overtaken())
            co_return true;
        co_await store.upsertHeaders(folder.id, headers);
    }
    co_return true;
}

} // namespace pelnor
