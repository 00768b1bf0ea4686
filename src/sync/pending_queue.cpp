#include "sync/pending_queue.h"

#include "common/finally.h"
#include "compose/outgoing_codec.h"
#include "store/pending_payloads.h"
#include "store/placeholder_uid.h"
#include "store/store_errors.h"
#include "sync/folder_paths.h"
#include "sync/mailbox_names.h"

#include <SQLiteCpp/Exception.h>

#include <QSet>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pelnor {

namespace {

// A flag change whose rows still wait for a queued move to give them their server uids.
struct WaitForMove {
};

MailFlags flagSetOf(const QList<MailFlag> &flags)
{
    MailFlags set;
    for (MailFlag flag : flags)
        set = set.with(flag);
    return set;
}

// Whether a queued move still holds one of these message rows, so that it will give them uids.
bool heldByQueuedMove(const QList<PendingAction> &actions, const QSet<qint64> &rowIds)
{
    for (const PendingAction &action : actions) {
        const std::optional<MovePayload> move = payloadOf<MovePayload>(action);
        if (!move)
            continue;
        for (const MoveItem &item : move->items) {
            if (item.id && rowIds.contains(*item.id))
                return true;
        }
    }
    return false;
}

// Failures of the store end the drain; every other failure that is not a mail error is recorded.
bool isStoreError(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StoreStateError &) {
        return true;
    } catch (const StoreFormatError &) {
        return true;
    } catch (const SQLite::Exception &) {
        return true;
    } catch (...) {
        return false;
    }
}

// Passed to the store as lvalues: g++ 12 mishandles std::optional temporaries in an await.
const std::optional<QString> kUnexpected = QStringLiteral("unexpected");
const std::optional<QString> kSucceeded;

} // namespace

PendingQueue::PendingQueue(MailStore &store, MailSender &sender, Authenticator &authenticator)
    : m_store(store), m_sender(sender), m_authenticator(authenticator)
{
}

PendingQueue::~PendingQueue() = default;

bool PendingQueue::isTransient(const QString &error)
{
    return isTransientMailErrorName(error);
}

QCoro::Task<void> PendingQueue::run(Account account, MailBackend &backend)
{
    // Runs up to the first await when called, so the chain takes calls in their order.
    auto gate = std::make_shared<Gate>();
    const std::shared_ptr<Gate> previous = std::exchange(m_tails[account.id], gate);
    MailBackend *connection = &backend;
    if (previous)
        co_await *previous;
    auto work = [this, &account, connection] { return drain(std::move(account), connection); };
    auto openNext = [&gate] { gate->open(); };
    co_await awaitFinally(work, openNext);
}

QCoro::Task<void> PendingQueue::runConnecting(Account account, Connector connect)
{
    auto gate = std::make_shared<Gate>();
    const std::shared_ptr<Gate> previous = std::exchange(m_tails[account.id], gate);
    if (previous)
        co_await *previous;
    auto work = [this, &account, &connect] {
        return drainConnecting(std::move(account), std::move(connect));
    };
    auto openNext = [&gate] { gate->open(); };
    co_await awaitFinally(work, openNext);
}

QCoro::Task<void> PendingQueue::drainConnecting(Account account, Connector connect)
{
    const QList<PendingAction> actions = co_await m_store.pending(account.id);
    if (actions.isEmpty())
        co_return;
    std::unique_ptr<MailBackend> backend = co_await connect();
    MailBackend *connection = backend.get();
    auto work = [this, &account, connection] { return drain(std::move(account), connection); };
    auto disconnect = [connection] { return connection->disconnect(); };
    co_await awaitFinally(work, disconnect);
}

PendingQueue::Position PendingQueue::queuePosition(const PendingAction &action)
{
    const qint64 id = action.id.value_or(0);
    return {payloadPlace(action.payload).value_or(Place{id}), id};
}

Json PendingQueue::orderValue(const Place &place)
{
    Json order = Json::array();
    for (qint64 element : place)
        order.push_back(element);
    return order;
}

QList<PendingAction> PendingQueue::inQueueOrder(QList<PendingAction> actions)
{
    std::stable_sort(actions.begin(), actions.end(), [](const PendingAction &a, const PendingAction &b) {
        return queuePosition(a) < queuePosition(b);
    });
    return actions;
}

bool PendingQueue::isRunning(qint64 actionId) const
{
    return m_running.contains(actionId);
}

QCoro::Task<void> PendingQueue::finished(qint64 actionId)
{
    const std::shared_ptr<Gate> gate = m_running.value(actionId);
    if (gate)
        co_await *gate;
}

QCoro::Task<ClaimResult> PendingQueue::claimHere(qint64 actionId)
{
    // Marked before the claim is asked for, so that whoever looks at isRunning and then changes
    // the row acts either before this claim or after the run.
    m_running.insert(actionId, std::make_shared<Gate>());
    co_return co_await m_store.claim(actionId);
}

void PendingQueue::endRun(qint64 actionId)
{
    if (const std::shared_ptr<Gate> gate = m_running.take(actionId))
        gate->open();
}

QCoro::Task<void> PendingQueue::drain(Account account, MailBackend *backend)
{
    QList<PendingAction> actions = inQueueOrder(co_await m_store.pending(account.id));
    if (actions.isEmpty())
        co_return;
    Folders folders = co_await foldersById(m_store, account.id);
    // Payloads name folders by path; the rows give the server's bytes for each path.
    backend->useMailboxNames(listedMailboxNames(folders.values()));

    QSet<qint64> taken;
    for (qsizetype i = 0; i < actions.size(); ++i) {
        const PendingAction action = actions.at(i);
        const qint64 id = *action.id;
        if (taken.contains(id))
            continue;
        taken.insert(id);
        // A failed send waits for the user to send it again or discard it.
        if (action.kind == PendingActionKind::send && action.error && !isTransient(*action.error))
            continue;
        const ClaimResult claim = co_await claimHere(id);
        if (claim == ClaimResult::gone) {
            endRun(id);
            // Rewritten or removed meanwhile: what replaced it may stand at its place, so the rest
            // is read again and taken in its order from there.
            actions = inQueueOrder(co_await m_store.pending(account.id));
            folders = co_await foldersById(m_store, account.id);
            backend->useMailboxNames(listedMailboxNames(folders.values()));
            i = -1;
            continue;
        }
        if (claim == ClaimResult::busy) {
            endRun(id);
            co_return; // another runner is at this point of the queue; keep the order
        }
        auto work = [&] { return runClaimed(account, action, backend, folders); };
        auto ended = [this, id] { endRun(id); };
        const Outcome outcome = co_await awaitFinally(work, ended);
        if (outcome == Outcome::stop)
            co_return;
    }
}

QCoro::Task<PendingQueue::Outcome> PendingQueue::runClaimed(Account account, PendingAction action,
                                                            MailBackend *backend,
                                                            const Folders &folders)
{
    const qint64 id = *action.id;
    std::optional<MailException> mailError;
    std::exception_ptr otherError;
    bool waiting = false;
    try {
        co_await execute(account, action, backend, folders);
    } catch (const MailException &error) {
        mailError = error;
    } catch (const WaitForMove &) {
        waiting = true;
    } catch (...) {
        otherError = std::current_exception();
    }

    if (otherError) {
        if (isStoreError(otherError))
            std::rethrow_exception(otherError);
        co_await m_store.done(id, kUnexpected);
        co_return Outcome::failed;
    }
    if (waiting) {
        // Not an attempt: the move ahead of it has not reached the server yet.
        co_await m_store.release(id);
        co_return Outcome::waiting;
    }
    if (mailError) {
        const std::optional<QString> error = mailErrorKindName(mailError->kind());
        const bool transient = isTransient(*error);
        if (transient || action.kind == PendingActionKind::send || action.attempts + 1 < kMaxAttempts)
            co_await m_store.done(id, error);
        else
            co_await m_store.done(id, kSucceeded); // dropped
        co_return transient ? Outcome::stop : Outcome::failed;
    }
    // A delivered send has already been replaced by its follow-ups.
    if (action.kind != PendingActionKind::send)
        co_await m_store.done(id, kSucceeded);
    co_return Outcome::done;
}

QCoro::Task<void> PendingQueue::execute(Account account, PendingAction action, MailBackend *backend,
                                        const Folders &folders)
{
    // A payload without the shape its kind needs throws PayloadError, recorded as "unexpected".
    const Json &payload = action.payload;
    switch (action.kind) {
    case PendingActionKind::setFlags:
        co_await setFlags(std::move(account), SetFlagsPayload::fromJson(payload), queuePosition(action),
                          backend, folders);
        break;
    case PendingActionKind::move:
        co_await move(MovePayload::fromJson(payload), backend);
        break;
    case PendingActionKind::deleteMessages: {
        const DeleteMessagesPayload removal = DeleteMessagesPayload::fromJson(payload);
        co_await backend->deletePermanently(removal.path, removal.uids);
        break;
    }
    case PendingActionKind::append:
        co_await append(AppendPayload::fromJson(payload), backend);
        break;
    case PendingActionKind::send:
        co_await send(std::move(account), std::move(action), backend, folders);
        break;
    case PendingActionKind::createFolder: {
        const CreateFolderPayload creation = CreateFolderPayload::fromJson(payload);
        co_await backend->createFolder(creation.path);
        break;
    }
    case PendingActionKind::renameFolder: {
        const RenameFolderPayload rename = RenameFolderPayload::fromJson(payload);
        co_await backend->renameFolder(rename.from, rename.to);
        break;
    }
    case PendingActionKind::deleteFolder: {
        const DeleteFolderPayload removal = DeleteFolderPayload::fromJson(payload);
        co_await backend->deleteFolder(removal.path);
        break;
    }
    case PendingActionKind::emptyFolder:
        co_await emptyFolder(EmptyFolderPayload::fromJson(payload), backend);
        break;
    }
}

namespace {

// The highest uid the user had seen when the action was queued, unless the folder's uids have
// been renumbered since.
QCoro::Task<std::optional<qint64>> seenLimit(std::optional<qint64> maxUid, std::optional<qint64> uidValidity,
                                             QString path, MailBackend *backend)
{
    const std::optional<qint64> noLimit;
    if (!maxUid)
        co_return noLimit;
    if (uidValidity) {
        const FolderStatus status = co_await backend->selectFolder(path);
        if (status.uidValidity != 0 && status.uidValidity != *uidValidity)
            co_return noLimit;
    }
    co_return maxUid;
}

QList<qint64> upTo(const QList<qint64> &uids, std::optional<qint64> limit)
{
    if (!limit)
        return uids;
    QList<qint64> kept;
    for (qint64 uid : uids) {
        if (uid <= *limit)
            kept.append(uid);
    }
    return kept;
}

// Without the messages that came back into the folder after the action was queued there: the
// user did not see them in it.
QList<qint64> keptOut(const QList<qint64> &uids, const std::optional<QList<qint64>> &except)
{
    const QList<qint64> kept = except.value_or(QList<qint64>{});
    QList<qint64> rest;
    for (qint64 uid : uids) {
        if (!kept.contains(uid))
            rest.append(uid);
    }
    return rest;
}

} // namespace

QCoro::Task<void> PendingQueue::setFlags(Account account, SetFlagsPayload payload, Position place,
                                         MailBackend *backend, const Folders &folders)
{
    const MailFlags add = flagSetOf(payload.add);
    const MailFlags remove = flagSetOf(payload.remove);

    if (payload.all && payload.path) {
        const QString path = *payload.path;
        const std::optional<qint64> limit = co_await seenLimit(payload.maxUid, payload.uidValidity, path, backend);
        SearchQuery unseen;
        unseen.unseenOnly = true;
        const QList<qint64> found = co_await backend->search(path, unseen);
        const QList<qint64> uids = keptOut(upTo(found, limit), payload.exceptUids);
        if (!uids.isEmpty())
            co_await backend->setFlags(path, uids, add, remove);
        co_return;
    }

    if (payload.messageIds) {
        const QList<qint64> ids = *payload.messageIds;
        const QList<MessageRow> found = co_await m_store.messagesByIds(ids);
        // The store gives newest first; keep the order of the payload.
        QHash<qint64, MessageRow> byId;
        for (const MessageRow &row : found)
            byId.insert(row.id, row);
        QList<MessageRow> rows;
        QSet<qint64> waitingRows;
        for (qint64 id : ids) {
            const auto it = byId.constFind(id);
            if (it == byId.constEnd())
                continue;
            rows.append(*it);
            if (isPlaceholderUid(it->uid))
                waitingRows.insert(id);
        }
        if (rows.isEmpty())
            co_return;
        const QList<PendingAction> queued = inQueueOrder(co_await m_store.pending(account.id));
        if (!waitingRows.isEmpty()) {
            if (heldByQueuedMove(queued, waitingRows))
                throw WaitForMove{};
            throw MailException(MailErrorKind::server, QStringLiteral("uid unknown yet"));
        }
        QList<qint64> folderOrder;
        QHash<qint64, QList<qint64>> uidsByFolder;
        for (const MessageRow &row : rows) {
            if (!uidsByFolder.contains(row.folderId))
                folderOrder.append(row.folderId);
            uidsByFolder[row.folderId].append(row.uid);
        }
        for (qint64 folderId : folderOrder) {
            const auto folder = folders.constFind(folderId);
            if (folder == folders.constEnd())
                continue;
            // The folder's path here in the queue: renames queued after this change have not
            // reached the server yet.
            QString path = folder->path;
            for (auto it = queued.crbegin(); it != queued.crend() && queuePosition(*it) > place; ++it) {
                if (const std::optional<RenameFolderPayload> rename = payloadOf<RenameFolderPayload>(*it))
                    path = renamedPath(path, rename->to, rename->from, folder->delimiter);
            }
            const QList<qint64> uids = uidsByFolder.value(folderId);
            co_await backend->setFlags(path, uids, add, remove);
        }
        co_return;
    }

    if (payload.path) {
        const QList<qint64> uids = payload.uids.value_or(QList<qint64>{});
        co_await backend->setFlags(*payload.path, uids, add, remove);
    }
}

QCoro::Task<void> PendingQueue::move(MovePayload payload, MailBackend *backend)
{
    const QString path = payload.path;
    const QString targetPath = payload.targetPath;
    QList<qint64> uids;
    for (const MoveItem &item : payload.items)
        uids.append(item.uid);
    const FolderStatus target = co_await backend->selectFolder(targetPath);
    co_await backend->move(path, uids, targetPath);

    // The moved messages' new uids, so that their rows leave their placeholders. Best effort: a
    // later sync of the target folder adopts them as well.
    try {
        const std::optional<qint64> targetFolderId = payload.targetFolderId;
        const qint64 fromUid = std::max<qint64>(target.uidNext, 1);
        const std::optional<qint64> toEnd;
        QList<MessageHeader> headers = co_await backend->fetchHeaders(targetPath, fromUid, toEnd);
        if (targetFolderId && !headers.isEmpty()) {
            // The rows keep their flags: a change of them made since the move was queued waits
            // behind it in the queue, and the server's flags do not have it yet.
            QList<qint64> ids;
            for (const MoveItem &item : payload.items) {
                if (item.id)
                    ids.append(*item.id);
            }
            const QList<MessageRow> rows = co_await m_store.messagesByIds(ids);
            QHash<QString, MailFlags> localFlags;
            for (const MessageRow &row : rows) {
                if (isPlaceholderUid(row.uid) && row.folderId == *targetFolderId && row.messageId)
                    localFlags.insert(*row.messageId, row.flags);
            }
            for (MessageHeader &header : headers) {
                if (header.messageId && localFlags.contains(*header.messageId))
                    header.flags = localFlags.value(*header.messageId);
            }
            co_await m_store.upsertHeaders(*targetFolderId, headers);
        }
    } catch (...) {
    }
}

QCoro::Task<void> PendingQueue::append(AppendPayload payload, MailBackend *backend)
{
    const QString path = payload.path;
    const QByteArray data = payload.data;
    const MailFlags flags = flagSetOf(payload.flags);
    const std::optional<qint64> replaceUid = payload.replaceUid;
    const QString replacePath = payload.replacePath.value_or(path);
    co_await backend->append(path, data, flags);
    if (!replaceUid)
        co_return;
    // The copy it replaces; one left behind is only an extra copy.
    const QList<qint64> uids{*replaceUid};
    try {
        co_await backend->deletePermanently(replacePath, uids);
    } catch (const MailException &) {
    }
}

QCoro::Task<void> PendingQueue::send(Account account, PendingAction action, MailBackend *backend,
                                     const Folders &folders)
{
    const SendPayload payload = SendPayload::fromJson(action.payload);
    const OutgoingMessage message = decodeOutgoing(payload.message);
    // One rendering for the transfer and the Sent copy: both carry the same Message-ID and body.
    const QByteArray rendered = renderOutgoing(message);
    const Credentials credentials = co_await m_authenticator.credentialsFor(account);
    co_await m_sender.sendRendered(account.smtp, credentials, message, rendered);

    // Delivered. In one transaction the send becomes what is left to do, so that nothing after
    // this point (a failure, a crash, an expired claim) can send it again.
    QList<PendingAction> followUps;
    if (payload.sentPath) {
        AppendPayload copy;
        copy.path = *payload.sentPath;
        copy.data = rendered;
        copy.flags = {MailFlag::seen};
        followUps.append(pendingActionOf(account.id, copy));
    }
    if (payload.draftUid && payload.draftPath) {
        DeleteMessagesPayload removal;
        removal.path = *payload.draftPath;
        removal.uids = {*payload.draftUid};
        followUps.append(pendingActionOf(account.id, removal));
    }
    const QList<qint64> ids = co_await m_store.replaceAction(*action.id, followUps);
    for (qsizetype i = 0; i < followUps.size() && i < ids.size(); ++i) {
        followUps[i].id = ids.at(i);
        co_await runFollowUp(account, followUps.at(i), backend, folders);
    }
}

QCoro::Task<void> PendingQueue::runFollowUp(Account account, PendingAction action,
                                            MailBackend *backend, const Folders &folders)
{
    const qint64 id = *action.id;
    const ClaimResult claim = co_await m_store.claim(id);
    if (claim != ClaimResult::claimed)
        co_return; // taken by another runner meanwhile, or discarded
    bool mailFailed = false;
    std::exception_ptr otherError;
    try {
        co_await execute(account, action, backend, folders);
    } catch (const MailException &) {
        mailFailed = true;
    } catch (...) {
        otherError = std::current_exception();
    }
    if (otherError) {
        if (isStoreError(otherError))
            std::rethrow_exception(otherError);
        co_await m_store.done(id, kUnexpected);
        co_return;
    }
    if (mailFailed && action.kind == PendingActionKind::append) {
        // The Sent copy waits at the end of the queue as a fresh action; the send is done.
        co_await m_store.release(id);
        co_return;
    }
    // Done, or a draft copy that could not be removed: that is not worth a retry.
    co_await m_store.done(id, kSucceeded);
}

QCoro::Task<void> PendingQueue::emptyFolder(EmptyFolderPayload payload, MailBackend *backend)
{
    const QString path = payload.path;
    const std::optional<qint64> limit = co_await seenLimit(payload.maxUid, payload.uidValidity, path, backend);
    const SearchQuery everything;
    const QList<qint64> found = co_await backend->search(path, everything);
    const QList<qint64> uids = keptOut(upTo(found, limit), payload.exceptUids);
    if (!uids.isEmpty())
        co_await backend->deletePermanently(path, uids);
}

} // namespace pelnor
