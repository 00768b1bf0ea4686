#include "sync/pending_queue.h"

#include "common/finally.h"
#include "compose/outgoing_codec.h"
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

// A payload that does not have the shape its kind needs; recorded as "unexpected".
class PayloadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A flag change whose rows still wait for a queued move to give them their server uids.
struct WaitForMove {
};

[[noreturn]] void wrongType(const char *key, const char *expected)
{
    throw PayloadError(std::string("queued action: \"") + key + "\" must be " + expected);
}

const Json *member(const Json &payload, const char *key)
{
    const auto it = payload.find(key);
    if (it == payload.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<QString> optionalString(const Json &payload, const char *key)
{
    const Json *value = member(payload, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongType(key, "a string");
    return fromStd(value->get<std::string>());
}

QString requiredString(const Json &payload, const char *key)
{
    const std::optional<QString> value = optionalString(payload, key);
    if (!value)
        wrongType(key, "a string");
    return *value;
}

std::optional<qint64> optionalInt(const Json &payload, const char *key)
{
    const Json *value = member(payload, key);
    if (!value)
        return std::nullopt;
    if (!value->is_number_integer())
        wrongType(key, "an integer");
    return value->get<qint64>();
}

bool isString(const Json &payload, const char *key)
{
    const auto it = payload.find(key);
    return it != payload.end() && it->is_string();
}

bool isInteger(const Json &payload, const char *key)
{
    const auto it = payload.find(key);
    return it != payload.end() && it->is_number_integer();
}

const Json &arrayMember(const Json &payload, const char *key)
{
    static const Json empty = Json::array();
    const Json *value = member(payload, key);
    if (!value)
        return empty;
    if (!value->is_array())
        wrongType(key, "an array");
    return *value;
}

// Flag names as in MailFlag; unknown names and non-text elements are ignored.
MailFlags flagSet(const Json &payload, const char *key)
{
    MailFlags flags;
    for (const Json &element : arrayMember(payload, key)) {
        if (!element.is_string())
            continue;
        if (const std::optional<MailFlag> flag = mailFlagFromName(fromStd(element.get<std::string>())))
            flags = flags.with(*flag);
    }
    return flags;
}

QList<qint64> intList(const Json &payload, const char *key)
{
    QList<qint64> values;
    for (const Json &element : arrayMember(payload, key)) {
        if (!element.is_number_integer())
            wrongType(key, "an array of integers");
        values.append(element.get<qint64>());
    }
    return values;
}

Json flagNames(MailFlags flags)
{
    Json names = Json::array();
    for (MailFlag flag : flags.toList())
        names.push_back(toStd(mailFlagName(flag)));
    return names;
}

QByteArray base64Data(const Json &payload, const char *key)
{
    const QString text = requiredString(payload, key);
    const auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw PayloadError(std::string("queued action: \"") + key + "\" is not valid Base64");
    return decoded.decoded;
}

// Whether a queued move still holds one of these message rows, so that it will give them uids.
bool heldByQueuedMove(const QList<PendingAction> &actions, const QSet<qint64> &rowIds)
{
    for (const PendingAction &action : actions) {
        if (action.kind != PendingActionKind::move)
            continue;
        const auto items = action.payload.find("items");
        if (items == action.payload.end() || !items->is_array())
            continue;
        for (const Json &item : *items) {
            if (item.is_object() && isInteger(item, "id") && rowIds.contains(item.at("id").get<qint64>()))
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
    const auto order = action.payload.find("order");
    if (order != action.payload.end() && order->is_array() && !order->empty()) {
        Place place;
        for (const Json &element : *order) {
            if (!element.is_number_integer())
                return {Place{id}, id};
            place.append(element.get<qint64>());
        }
        return {place, id};
    }
    return {Place{id}, id};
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
    const Json &payload = action.payload;
    switch (action.kind) {
    case PendingActionKind::setFlags:
        co_await setFlags(std::move(account), payload, queuePosition(action), backend, folders);
        break;
    case PendingActionKind::move:
        co_await move(payload, backend);
        break;
    case PendingActionKind::deleteMessages: {
        const QString path = requiredString(payload, "path");
        const QList<qint64> uids = intList(payload, "uids");
        co_await backend->deletePermanently(path, uids);
        break;
    }
    case PendingActionKind::append:
        co_await append(payload, backend);
        break;
    case PendingActionKind::send:
        co_await send(std::move(account), std::move(action), backend, folders);
        break;
    case PendingActionKind::createFolder: {
        const QString path = requiredString(payload, "path");
        co_await backend->createFolder(path);
        break;
    }
    case PendingActionKind::renameFolder: {
        const QString from = requiredString(payload, "from");
        const QString to = requiredString(payload, "to");
        co_await backend->renameFolder(from, to);
        break;
    }
    case PendingActionKind::deleteFolder: {
        const QString path = requiredString(payload, "path");
        co_await backend->deleteFolder(path);
        break;
    }
    case PendingActionKind::emptyFolder:
        co_await emptyFolder(payload, backend);
        break;
    }
}

namespace {

// The highest uid the user had seen when the action was queued, unless the folder's uids have
// been renumbered since.
QCoro::Task<std::optional<qint64>> seenLimit(Json payload, QString path, MailBackend *backend)
{
    const std::optional<qint64> maxUid = optionalInt(payload, "maxUid");
    const std::optional<qint64> uidValidity = optionalInt(payload, "uidValidity");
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
QList<qint64> keptOut(const QList<qint64> &uids, const Json &payload)
{
    const QList<qint64> kept = intList(payload, "exceptUids");
    QList<qint64> rest;
    for (qint64 uid : uids) {
        if (!kept.contains(uid))
            rest.append(uid);
    }
    return rest;
}

} // namespace

QCoro::Task<void> PendingQueue::setFlags(Account account, Json payload, Position place,
                                         MailBackend *backend, const Folders &folders)
{
    const MailFlags add = flagSet(payload, "add");
    const MailFlags remove = flagSet(payload, "remove");

    const auto all = payload.find("all");
    if (all != payload.end() && all->is_boolean() && all->get<bool>() && isString(payload, "path")) {
        const QString path = requiredString(payload, "path");
        const std::optional<qint64> limit = co_await seenLimit(payload, path, backend);
        SearchQuery unseen;
        unseen.unseenOnly = true;
        const QList<qint64> found = co_await backend->search(path, unseen);
        const QList<qint64> uids = keptOut(upTo(found, limit), payload);
        if (!uids.isEmpty())
            co_await backend->setFlags(path, uids, add, remove);
        co_return;
    }

    const auto messageIds = payload.find("messageIds");
    if (messageIds != payload.end() && messageIds->is_array()) {
        const QList<qint64> ids = intList(payload, "messageIds");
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
                if (it->kind == PendingActionKind::renameFolder && isString(it->payload, "from")
                    && isString(it->payload, "to"))
                    path = renamedPath(path, requiredString(it->payload, "to"),
                                       requiredString(it->payload, "from"), folder->delimiter);
            }
            const QList<qint64> uids = uidsByFolder.value(folderId);
            co_await backend->setFlags(path, uids, add, remove);
        }
        co_return;
    }

    if (isString(payload, "path")) {
        const QString path = requiredString(payload, "path");
        const QList<qint64> uids = intList(payload, "uids");
        co_await backend->setFlags(path, uids, add, remove);
    }
}

QCoro::Task<void> PendingQueue::move(Json payload, MailBackend *backend)
{
    const QString path = requiredString(payload, "path");
    const QString targetPath = requiredString(payload, "targetPath");
    QList<qint64> uids;
    for (const Json &item : arrayMember(payload, "items")) {
        if (!item.is_object() || !isInteger(item, "uid"))
            wrongType("items", "an array of objects with an integer \"uid\"");
        uids.append(item.at("uid").get<qint64>());
    }
    const FolderStatus target = co_await backend->selectFolder(targetPath);
    co_await backend->move(path, uids, targetPath);

    // The moved messages' new uids, so that their rows leave their placeholders. Best effort: a
    // later sync of the target folder adopts them as well.
    try {
        const std::optional<qint64> targetFolderId =
            isInteger(payload, "targetFolderId") ? optionalInt(payload, "targetFolderId") : std::nullopt;
        const qint64 fromUid = std::max<qint64>(target.uidNext, 1);
        const std::optional<qint64> toEnd;
        QList<MessageHeader> headers = co_await backend->fetchHeaders(targetPath, fromUid, toEnd);
        if (targetFolderId && !headers.isEmpty()) {
            // The rows keep their flags: a change of them made since the move was queued waits
            // behind it in the queue, and the server's flags do not have it yet.
            QList<qint64> ids;
            for (const Json &item : arrayMember(payload, "items")) {
                if (isInteger(item, "id"))
                    ids.append(item.at("id").get<qint64>());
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

QCoro::Task<void> PendingQueue::append(Json payload, MailBackend *backend)
{
    const QString path = requiredString(payload, "path");
    const QByteArray data = base64Data(payload, "data");
    const MailFlags flags = flagSet(payload, "flags");
    const std::optional<qint64> replaceUid =
        isInteger(payload, "replaceUid") ? optionalInt(payload, "replaceUid") : std::nullopt;
    const QString replacePath = optionalString(payload, "replacePath").value_or(path);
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
    const Json &payload = action.payload;
    const Json *messageJson = member(payload, "message");
    if (!messageJson || !messageJson->is_object())
        wrongType("message", "an object");
    const OutgoingMessage message = decodeOutgoing(*messageJson);
    // One rendering for the transfer and the Sent copy: both carry the same Message-ID and body.
    const QByteArray rendered = renderOutgoing(message);
    const Credentials credentials = co_await m_authenticator.credentialsFor(account);
    co_await m_sender.sendRendered(account.smtp, credentials, message, rendered);

    // Delivered. In one transaction the send becomes what is left to do, so that nothing after
    // this point (a failure, a crash, an expired claim) can send it again.
    QList<PendingAction> followUps;
    if (isString(payload, "sentPath")) {
        PendingAction copy;
        copy.accountId = account.id;
        copy.kind = PendingActionKind::append;
        copy.payload = Json::object();
        copy.payload["path"] = payload.at("sentPath");
        copy.payload["data"] = rendered.toBase64().toStdString();
        copy.payload["flags"] = flagNames(MailFlags{MailFlag::seen});
        followUps.append(std::move(copy));
    }
    if (isInteger(payload, "draftUid") && isString(payload, "draftPath")) {
        PendingAction removal;
        removal.accountId = account.id;
        removal.kind = PendingActionKind::deleteMessages;
        removal.payload = Json::object();
        removal.payload["path"] = payload.at("draftPath");
        removal.payload["uids"] = Json::array();
        removal.payload["uids"].push_back(payload.at("draftUid"));
        followUps.append(std::move(removal));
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

QCoro::Task<void> PendingQueue::emptyFolder(Json payload, MailBackend *backend)
{
    const QString path = requiredString(payload, "path");
    const std::optional<qint64> limit = co_await seenLimit(payload, path, backend);
    const SearchQuery everything;
    const QList<qint64> found = co_await backend->search(path, everything);
    const QList<qint64> uids = keptOut(upTo(found, limit), payload);
    if (!uids.isEmpty())
        co_await backend->deletePermanently(path, uids);
}

} // namespace pelnor
