/*
 * Carries out the user's message and folder actions: each one changes the local store at once and
 * queues PendingActions that bring the server to the same state; changed() then starts a
 * background flush of each touched account, emits changes and awaits the reload hook. Rows from
 * the screens are read again from the store first, so rows that have gone or moved are dropped or
 * taken as they are now. Moves, deletions, emptying and folder changes take the account's turn
 * from Turns and so run one at a time per account. A row with a placeholder uid is traced by
 * takeOrigins to the queued move that took it from the server, and that move is claimed and
 * rewritten so the new action starts where the server has the message.
 */
#include "sync/mail_actions.h"

#include "common/finally.h"
#include "common/gate.h"
#include "store/message_query.h"
#include "store/pending_payloads.h"
#include "store/placeholder_uid.h"
#include "sync/folder_paths.h"
#include "sync/move_placement.h"

#include <QPointer>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <exception>
#include <utility>
#include <vector>

namespace pelnor {

namespace {

bool hasControlCharacter(const QString &name)
{
    // Only characters of the Unicode control category, such as tab or newline, count; other
    // unusual characters pass.
    return std::any_of(name.begin(), name.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

// The highest server uid known here of the folder; what mark-all-read and emptying may touch.
qint64 highestKnownUid(const LocalFolder &folder, const QList<MessageRow> &rows)
{
    // Example: lastUid 40 with rows of uids 38 and 42 and one placeholder row gives 42; no lastUid
    // and only placeholder rows give 0.
    qint64 highest = folder.lastUid.value_or(0);
    for (const MessageRow &row : rows) {
        if (isServerUid(row.uid))
            highest = std::max(highest, row.uid);
    }
    return highest;
}

// Whether a deletion of the folder at path, or of a folder above it, is queued after the place:
// until it runs the server still has the folder.
bool deletedLater(const QList<PendingAction> &queue, PendingQueue::Position place, const QString &path,
                  const QString &delimiter)
{
    // Only deletions queued strictly after the place count, and isAtOrBelow matches the deleted
    // folder itself or any folder below it.
    for (const PendingAction &action : queue) {
        const std::optional<DeleteFolderPayload> removal = payloadOf<DeleteFolderPayload>(action);
        if (removal && PendingQueue::queuePosition(action) > place
            && isAtOrBelow(path, removal->path, delimiter))
            return true;
    }
    return false;
}

// A flag change by row, split into one by uid for the rows that are back at their server place
// (uidOf), at that folder's path at the change's place, and one by row for the others; both at
// the change's place. Empty when it names none of those rows.
QList<PendingAction> byUid(const PendingAction &action, const QList<PendingAction> &queue,
                           const LocalFolder &folder, const QMap<qint64, qint64> &uidOf)
{
    const std::optional<SetFlagsPayload> byRow = payloadOf<SetFlagsPayload>(action);
    // Only by-row changes (messageIds set) are rewritten; anything else gives an empty list and
    // stays as queued.
    if (!byRow || !byRow->messageIds)
        return {};
    QList<qint64> uids;
    QList<qint64> others;
    for (qint64 id : *byRow->messageIds) {
        if (uidOf.contains(id))
            uids.append(uidOf.value(id));
        else
            others.append(id);
    }
    // No row is back at its server place, so the caller leaves the action untouched.
    if (uids.isEmpty())
        return {};
    const PendingQueue::Position place = PendingQueue::queuePosition(action);
    QString path = folder.path;
    // Renames queued after the change's place have not run when it does, so they are undone from
    // the newest back: a folder stored as "B" after a queued rename of "A" to "B" is addressed as
    // "A".
    for (auto it = queue.crbegin(); it != queue.crend(); ++it) {
        const std::optional<RenameFolderPayload> rename = payloadOf<RenameFolderPayload>(*it);
        if (rename && PendingQueue::queuePosition(*it) > place)
            path = renamedPath(path, rename->to, rename->from, folder.delimiter);
    }
    SetFlagsPayload byUids;
    byUids.folderId = folder.id;
    byUids.path = path;
    byUids.uids = uids;
    byUids.add = byRow->add;
    byUids.remove = byRow->remove;
    // Both parts take the original's place, so they run where it would have.
    byUids.order = place.first;
    QList<PendingAction> replacement{pendingActionOf(action.accountId, byUids)};
    if (!others.isEmpty()) {
        SetFlagsPayload restPayload = *byRow;
        restPayload.messageIds = others;
        restPayload.order = place.first;
        PendingAction rest = action;
        rest.id.reset();
        rest.payload = restPayload.toJson();
        replacement.append(rest);
    }
    return replacement;
}

// A whole-folder action that leaves these uids alone, at its place.
template <typename Payload>
PendingAction leavingOut(const PendingAction &action, Payload payload, const QList<qint64> &uids)
{
    // Uids already excluded stay excluded; the new ones are added after them.
    payload.exceptUids = payload.exceptUids.value_or(QList<qint64>{}) + uids;
    payload.keys.add("exceptUids");
    payload.order = PendingQueue::queuePosition(action).first;
    payload.keys.add("order");
    PendingAction kept = action;
    kept.id.reset();
    kept.payload = payload.toJson();
    return kept;
}

void appendUnique(QStringList &list, const QString &value)
{
    // Keeps first-seen order; a repeat is ignored.
    if (!list.contains(value))
        list.append(value);
}

} // namespace

// One change at a time per account.
class MailActions::Turns
{
public:
    // Move-only: ending a turn opens its gate, which lets the account's next waiting taker go on;
    // destruction and move-assignment end a held turn too.
    class Turn
    {
    public:
        Turn() = default;
        explicit Turn(std::shared_ptr<Gate> gate) : m_gate(std::move(gate)) {}
        Turn(Turn &&other) noexcept : m_gate(std::exchange(other.m_gate, nullptr)) {}
        Turn &operator=(Turn &&other) noexcept
        {
            end();
            m_gate = std::exchange(other.m_gate, nullptr);
            return *this;
        }
        ~Turn() { end(); }
        void end()
        {
            if (m_gate)
                std::exchange(m_gate, nullptr)->open();
        }

    private:
        std::shared_ptr<Gate> m_gate;
    };

    // Each taker puts its own gate at the account's tail and waits on the one before, so turns
    // follow the order of take calls. Example: A takes (tail g1, no wait), B takes (tail g2, waits
    // on g1); when A's Turn ends, g1 opens and B goes on.
    QCoro::Task<Turn> take(QString accountId)
    {
        auto gate = std::make_shared<Gate>();
        const std::shared_ptr<Gate> previous = std::exchange(m_tails[accountId], gate);
        if (previous)
            co_await *previous;
        co_return Turn(gate);
    }

private:
    QHash<QString, std::shared_ptr<Gate>> m_tails;
};

// Where the server has a message: folder id, path and uid there.
struct MailActions::Origin {
    qint64 folderId = 0;
    QString path;
    qint64 uid = 0;
    // The place of the queued move it was taken from; none for a row at its server place.
    std::optional<PendingQueue::Position> place;
};

MailActions::MailActions(MailStore &store, MailBackendFactory backends, Authenticator &authenticator,
                         PendingQueue &queue, ChangedHook onChanged, QObject *parent)
    : QObject(parent), m_store(store), m_backends(std::move(backends)), m_authenticator(authenticator),
      m_queue(queue), m_onChanged(std::move(onChanged)), m_turns(std::make_unique<Turns>())
{
}

MailActions::~MailActions() = default;

// ---- reading ----

QCoro::Task<QList<MessageRow>> MailActions::reread(QList<MessageRow> rows)
{
    // Ids are deduplicated in first-seen order; rows no longer stored are left out, and the rest
    // come back as the store has them now.
    QList<qint64> ids;
    for (const MessageRow &row : rows) {
        if (!ids.contains(row.id))
            ids.append(row.id);
    }
    const QList<MessageRow> found = co_await m_store.messagesByIds(ids);
    QHash<qint64, MessageRow> byId;
    for (const MessageRow &row : found)
        byId.insert(row.id, row);
    QList<MessageRow> current;
    for (qint64 id : ids) {
        const auto it = byId.constFind(id);
        if (it != byId.constEnd())
            current.append(*it);
    }
    co_return current;
}

QCoro::Task<std::optional<LocalFolder>> MailActions::storedFolder(LocalFolder folder)
{
    // Looked up by id among the account's stored folders, so path and role come from the store;
    // none once the folder has been deleted.
    const QList<LocalFolder> list = co_await m_store.folders(folder.accountId);
    for (const LocalFolder &stored : list) {
        if (stored.id == folder.id) {
            std::optional<LocalFolder> found = stored;
            co_return found;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<qint64> MailActions::enqueue(QString accountId, PendingActionKind kind, Json payload)
{
    PendingAction action;
    action.accountId = accountId;
    action.kind = kind;
    action.payload = std::move(payload);
    // The store's id of the new action.
    co_return co_await m_store.enqueue(action);
}

// ---- flags ----

QCoro::Task<void> MailActions::markRead(QList<MessageRow> rows, bool on)
{
    co_await setFlag(std::move(rows), MailFlag::seen, on);
}

QCoro::Task<void> MailActions::markFlagged(QList<MessageRow> rows, bool on)
{
    co_await setFlag(std::move(rows), MailFlag::flagged, on);
}

QCoro::Task<void> MailActions::setFlag(QList<MessageRow> rows, MailFlag flag, bool on)
{
    const QList<MessageRow> current = co_await reread(std::move(rows));
    QList<qint64> folderOrder;
    QHash<qint64, QList<MessageRow>> byFolder;
    for (const MessageRow &row : current) {
        // Rows already in the asked state are skipped; the rest are grouped per folder in
        // first-seen order.
        if (row.flags.contains(flag) == on)
            continue;
        if (!byFolder.contains(row.folderId))
            folderOrder.append(row.folderId);
        byFolder[row.folderId].append(row);
    }
    // Nothing to change: no store write, no queue entry and no changed() call.
    if (folderOrder.isEmpty())
        co_return;

    const QList<MailFlag> add = on ? QList<MailFlag>{flag} : QList<MailFlag>{};
    const QList<MailFlag> remove = on ? QList<MailFlag>{} : QList<MailFlag>{flag};
    QStringList accounts;
    QHash<QString, Folders> foldersByAccount;
    for (qint64 folderId : folderOrder) {
        const QList<MessageRow> group = byFolder.value(folderId);
        const QString accountId = group.first().accountId;
        // Each account's folders are loaded once and reused for its other folder groups.
        if (!foldersByAccount.contains(accountId)) {
            const Folders folders = co_await foldersById(m_store, accountId);
            foldersByAccount.insert(accountId, folders);
        }
        const Folders &folders = foldersByAccount[accountId];
        appendUnique(accounts, accountId);

        QMap<qint64, MailFlags> flagsByUid;
        QList<qint64> uids;
        QList<qint64> placeholderRows;
        for (const MessageRow &row : group) {
            // Keyed by uid, placeholder uids included, so every local row changes at once whatever
            // its server state.
            flagsByUid.insert(row.uid, on ? row.flags.with(flag) : row.flags.without(flag));
            if (isServerUid(row.uid))
                uids.append(row.uid);
            else
                placeholderRows.append(row.id);
        }
        // Local first, so the screens show the change even when nothing reaches the queue.
        co_await m_store.applyFlags(folderId, flagsByUid);

        const auto folder = folders.constFind(folderId);
        // Without a stored folder the server-uid rows change only locally.
        if (!uids.isEmpty() && folder != folders.constEnd()) {
            SetFlagsPayload payload;
            payload.folderId = folderId;
            payload.path = folder->path;
            payload.uids = uids;
            payload.add = add;
            payload.remove = remove;
            co_await enqueue(accountId, payload.kind, payload.toJson());
        }
        if (!placeholderRows.isEmpty()) {
            // Their uids are known only once their moves have run; the queue waits for that.
            SetFlagsPayload payload;
            payload.messageIds = placeholderRows;
            payload.add = add;
            payload.remove = remove;
            co_await enqueue(accountId, payload.kind, payload.toJson());
        }
    }
    co_await changed(accounts);
}

// ---- moves ----

QCoro::Task<UndoToken> MailActions::moveTo(QList<MessageRow> rows, LocalFolder target)
{
    const QList<MessageRow> current = co_await reread(std::move(rows));
    const std::optional<LocalFolder> stored = co_await storedFolder(target);
    UndoToken token;
    // A target deleted meanwhile: nothing moves and the token is empty.
    if (!stored)
        co_return token;
    QList<MessageRow> moving;
    Targets targets;
    for (const MessageRow &row : current) {
        // Rows of other accounts are left out; a move never crosses accounts.
        if (row.accountId != stored->accountId)
            continue;
        moving.append(row);
        targets.insert(row.id, *stored);
        // Only rows that actually change folder go into the token, so undo moves back just those.
        if (row.folderId != stored->id)
            token.previousFolders.insert(row.id, row.folderId);
    }
    const QStringList accounts = co_await moveRows(moving, targets);
    co_await changed(accounts);
    co_return token;
}

QCoro::Task<UndoToken> MailActions::moveToTrash(QList<MessageRow> rows)
{
    co_return co_await moveToRole(std::move(rows), FolderRole::trash);
}

QCoro::Task<UndoToken> MailActions::archive(QList<MessageRow> rows)
{
    co_return co_await moveToRole(std::move(rows), FolderRole::archive);
}

QCoro::Task<UndoToken> MailActions::moveToSpam(QList<MessageRow> rows)
{
    co_return co_await moveToRole(std::move(rows), FolderRole::junk);
}

QCoro::Task<UndoToken> MailActions::restore(QList<MessageRow> rows)
{
    co_return co_await moveToRole(std::move(rows), FolderRole::inbox);
}

QCoro::Task<UndoToken> MailActions::moveToRole(QList<MessageRow> rows, FolderRole role)
{
    const QList<MessageRow> current = co_await reread(std::move(rows));
    // Every account's target first, so that a missing one refuses the whole move.
    QHash<QString, LocalFolder> targetByAccount;
    for (const MessageRow &row : current) {
        if (targetByAccount.contains(row.accountId))
            continue;
        const QList<LocalFolder> folders = co_await m_store.folders(row.accountId);
        const auto found = std::find_if(folders.begin(), folders.end(),
                                        [role](const LocalFolder &folder) { return folder.role == role; });
        // Thrown before any row is moved, so a refused move changes nothing.
        if (found == folders.end())
            throw MailActionException(MailActionProblem::noFolder);
        targetByAccount.insert(row.accountId, *found);
    }
    UndoToken token;
    Targets targets;
    for (const MessageRow &row : current) {
        const LocalFolder &target = targetByAccount[row.accountId];
        targets.insert(row.id, target);
        if (row.folderId != target.id)
            token.previousFolders.insert(row.id, row.folderId);
    }
    const QStringList accounts = co_await moveRows(current, targets);
    co_await changed(accounts);
    co_return token;
}

QCoro::Task<void> MailActions::undo(UndoToken token)
{
    // Rows gone since are not returned; a row whose previous folder no longer exists stays where
    // it is.
    const QList<MessageRow> current = co_await m_store.messagesByIds(token.previousFolders.keys());
    QHash<QString, Folders> foldersByAccount;
    Targets targets;
    for (const MessageRow &row : current) {
        if (!foldersByAccount.contains(row.accountId)) {
            const Folders folders = co_await foldersById(m_store, row.accountId);
            foldersByAccount.insert(row.accountId, folders);
        }
        const Folders &folders = foldersByAccount[row.accountId];
        const auto previous = folders.constFind(token.previousFolders.value(row.id));
        if (previous != folders.constEnd())
            targets.insert(row.id, *previous);
    }
    const QStringList accounts = co_await moveRows(current, targets);
    co_await changed(accounts);
}

QCoro::Task<QStringList> MailActions::moveRows(QList<MessageRow> rows, Targets targets)
{
    QStringList accountOrder;
    QHash<QString, QList<MessageRow>> byAccount;
    for (const MessageRow &row : rows) {
        // Rows without a target are skipped; the others are moved per account in first-seen order.
        if (!targets.contains(row.id))
            continue;
        appendUnique(accountOrder, row.accountId);
        byAccount[row.accountId].append(row);
    }
    QStringList changedAccounts;
    for (const QString &accountId : accountOrder) {
        const bool moved = co_await moveAccountRows(accountId, byAccount.value(accountId), targets);
        if (moved)
            changedAccounts.append(accountId);
    }
    // Only accounts where moveAccountRows moved something; the others are not flushed.
    co_return changedAccounts;
}

QCoro::Task<bool> MailActions::moveAccountRows(QString accountId, QList<MessageRow> rows, Targets targets)
{
    // The turn is held until this coroutine returns, so no other move, deletion or folder change
    // of the account rewrites the queue meanwhile.
    Turns::Turn turn = co_await m_turns->take(accountId);
    // Read again in this turn: an earlier change of the account may have moved them.
    const QList<MessageRow> current = co_await reread(std::move(rows));
    QList<MessageRow> moving;
    for (const MessageRow &row : current) {
        if (row.folderId != targets.value(row.id).id)
            moving.append(row);
    }
    if (moving.isEmpty())
        co_return false;

    const Folders folders = co_await foldersById(m_store, accountId);
    // takeOrigins also strips these rows from the queued moves that carried them, so below each
    // one is either queued again, moved back or moved locally only.
    const Origins origins = co_await takeOrigins(accountId, moving, folders);

    struct Group {
        Origin origin;
        LocalFolder target;
        QList<qint64> ids;
        QMap<qint64, qint64> uids;
        QList<MoveItem> items;
    };
    std::vector<Group> groups;
    QList<qint64> aloneTargets;
    QHash<qint64, QList<qint64>> alone; // target id -> rows moved here only
    // Rows are grouped by origin folder, path, queue place and target; each group becomes one
    // queued move.
    for (const MessageRow &row : moving) {
        const LocalFolder &target = targets[row.id];
        const auto origin = origins.constFind(row.id);
        if (origin == origins.constEnd()) {
            // Nowhere known on the server: moved here only.
            if (!alone.contains(target.id))
                aloneTargets.append(target.id);
            alone[target.id].append(row.id);
            continue;
        }
        auto group = std::find_if(groups.begin(), groups.end(), [&](const Group &g) {
            return g.origin.folderId == origin->folderId && g.origin.path == origin->path
                   && g.origin.place == origin->place && g.target.id == target.id;
        });
        if (group == groups.end()) {
            groups.push_back(Group{*origin, target, {}, {}, {}});
            group = groups.end() - 1;
        }
        group->ids.append(row.id);
        group->uids.insert(row.id, origin->uid);
        group->items.append(MoveItem{row.id, origin->uid});
    }

    // Moved locally only, with no server action.
    for (qint64 targetId : aloneTargets)
        co_await m_store.moveLocal(alone.value(targetId), targetId);

    for (const Group &group : groups) {
        if (group.origin.folderId == group.target.id) {
            // Back where the server has them: their uids return and nothing is queued. An
            // emptying or a marking read of the folder queued after they left must not touch
            // them now.
            co_await m_store.moveLocal(group.ids, group.target.id, group.uids);
            if (!group.origin.place)
                continue;
            const QList<PendingAction> queue =
                PendingQueue::inQueueOrder(co_await m_store.pending(accountId));
            // Flag changes that waited for their move now apply where the messages are.
            for (const PendingAction &action : queue) {
                if (action.kind != PendingActionKind::setFlags
                    || PendingQueue::queuePosition(action) <= *group.origin.place)
                    continue;
                const QList<PendingAction> replacement = byUid(action, queue, group.target, group.uids);
                if (!replacement.isEmpty())
                    co_await replaceQueued(*action.id, replacement);
            }
            for (const PendingAction &action : queue) {
                if (PendingQueue::queuePosition(action) <= *group.origin.place)
                    continue;
                std::optional<PendingAction> kept;
                const std::optional<SetFlagsPayload> marking = payloadOf<SetFlagsPayload>(action);
                if (marking && marking->all && marking->folderId == group.target.id)
                    kept = leavingOut(action, *marking, group.uids.values());
                const std::optional<EmptyFolderPayload> emptying = payloadOf<EmptyFolderPayload>(action);
                if (emptying && emptying->folderId == group.target.id)
                    kept = leavingOut(action, *emptying, group.uids.values());
                if (!kept)
                    continue;
                const QList<PendingAction> replacement{*kept};
                co_await replaceQueued(*action.id, replacement);
            }
            continue;
        }

        // A real move: the rows change folder locally and one server move is queued for the group.
        co_await m_store.moveLocal(group.ids, group.target.id);
        MovePlacement placement;
        if (group.origin.place) {
            const QList<PendingAction> queue =
                PendingQueue::inQueueOrder(co_await m_store.pending(accountId));
            // Taken from a queued move: the new move goes at that move's place, and placeMove
            // gives the paths to use there and rewrites of queued actions, applied once the move
            // is enqueued.
            placement = placeMove(queue, *group.origin.place, group.origin.path, group.target, group.ids,
                                  group.uids.values());
        } else {
            // From the server place: the move is queued at the end with the stored paths.
            placement.sourcePath = group.origin.path;
            placement.targetPath = group.target.path;
        }
        MovePayload payload;
        payload.folderId = group.origin.folderId;
        payload.path = placement.sourcePath;
        payload.items = group.items;
        payload.targetFolderId = group.target.id;
        payload.targetPath = placement.targetPath;
        if (group.origin.place)
            payload.order = placement.place;
        co_await enqueue(accountId, payload.kind, payload.toJson());
        for (const MovePlacement::Rewrite &rewrite : placement.rewritten)
            co_await replaceQueued(rewrite.id, rewrite.replacements);
    }
    // True whenever a row was moved, even if only locally.
    co_return true;
}

QCoro::Task<MailActions::Origins> MailActions::takeOrigins(QString accountId, QList<MessageRow> rows,
                                                           Folders folders)
{
    Origins origins;
    QSet<qint64> waiting;
    for (const MessageRow &row : rows) {
        // A server-uid row gets its origin at once when its folder is stored, none otherwise;
        // placeholder rows wait for their queued move.
        if (isServerUid(row.uid)) {
            const auto folder = folders.constFind(row.folderId);
            if (folder != folders.constEnd())
                origins.insert(row.id, Origin{row.folderId, folder->path, row.uid, std::nullopt});
        } else {
            waiting.insert(row.id);
        }
    }
    // The first stored folder's delimiter, "/" when none is stored, used by the deletedLater
    // checks.
    const QString delimiter = folders.isEmpty() ? QStringLiteral("/") : folders.first().delimiter;

    while (!waiting.isEmpty()) {
        const QList<PendingAction> queue = PendingQueue::inQueueOrder(co_await m_store.pending(accountId));
        bool readAgain = false;
        for (const PendingAction &action : queue) {
            const std::optional<MovePayload> move = payloadOf<MovePayload>(action);
            if (!move)
                continue;
            QList<MoveItem> taken;
            QList<MoveItem> kept;
            for (const MoveItem &item : move->items)
                (item.id && waiting.contains(*item.id) ? taken : kept).append(item);
            if (taken.isEmpty())
                continue;

            const qint64 actionId = *action.id;
            // Running now: its outcome changes where the rows are, so this pass stops and the rows
            // are read again afterwards.
            if (m_queue.isRunning(actionId)) {
                // A drain here is moving them now; afterwards they are somewhere else.
                co_await m_queue.finished(actionId);
                readAgain = true;
                break;
            }
            // Held from here on, so that no drain starts it while it is rewritten. A claim held
            // by another process does not stop the rewrite.
            const ClaimResult claim = co_await m_store.claim(actionId);
            // The action vanished between reading the queue and claiming it; the rows are read
            // again.
            if (claim == ClaimResult::gone) {
                readAgain = true;
                break;
            }
            QList<PendingAction> rest;
            if (!kept.isEmpty()) {
                MovePayload remainder = *move;
                remainder.items = kept;
                remainder.order = PendingQueue::queuePosition(action).first;
                rest.append(pendingActionOf(action.accountId, remainder));
            }
            // Example: move 12 carries rows 7 (uid 55) and 8 (uid 56) out of INBOX; with row 7
            // waiting, move 12 is rewritten to carry only row 8, and row 7 gets the origin INBOX,
            // uid 55, at move 12's place.
            co_await replaceClaimed(actionId, claim, rest);

            const std::optional<qint64> folderId = move->folderId;
            const QString path = move->path;
            const PendingQueue::Position place = PendingQueue::queuePosition(action);
            // A source folder no longer stored is still the message's place while its deletion
            // waits in the queue; gone by a sync, the server no longer has it.
            const bool known = folderId && !path.isEmpty()
                               && (folders.contains(*folderId) || deletedLater(queue, place, path, delimiter));
            for (const MoveItem &item : taken) {
                const qint64 id = *item.id;
                waiting.remove(id);
                // An unknown source or an item without a server uid ends the wait with no origin,
                // so the row is treated as local only.
                if (known && isServerUid(item.uid))
                    origins.insert(id, Origin{*folderId, path, item.uid, place});
            }
        }
        // A full pass ended: rows still waiting had no queued move and get no origin.
        if (!readAgain)
            break;
        // A run has ended or the queue has changed: some rows may have their server uids now.
        const QList<MessageRow> current = co_await m_store.messagesByIds(waiting.values());
        // The waiting set is rebuilt: rows that now have server uids get their origin from their
        // folder, the others wait for the next pass.
        waiting.clear();
        for (const MessageRow &row : current) {
            if (isServerUid(row.uid)) {
                const auto folder = folders.constFind(row.folderId);
                if (folder != folders.constEnd())
                    origins.insert(row.id, Origin{row.folderId, folder->path, row.uid, std::nullopt});
            } else {
                waiting.insert(row.id);
            }
        }
    }
    co_return origins;
}

QCoro::Task<bool> MailActions::replaceQueued(qint64 actionId, QList<PendingAction> replacements)
{
    // A loop, since the action may still be running when this resumes.
    while (m_queue.isRunning(actionId))
        co_await m_queue.finished(actionId);
    const ClaimResult claim = co_await m_store.claim(actionId);
    // Gone, as when a drain completed it: nothing is replaced and false is returned.
    if (claim == ClaimResult::gone)
        co_return false;
    co_await replaceClaimed(actionId, claim, std::move(replacements));
    co_return true;
}

QCoro::Task<void> MailActions::replaceClaimed(qint64 actionId, ClaimResult claim,
                                              QList<PendingAction> replacements)
{
    // Captures replacements by reference; it is used only while this call awaits.
    auto work = [this, actionId, &replacements] {
        return m_store.replaceAction(actionId, replacements);
    };
    // A failed rewrite leaves the action as it was, free for the next drain.
    auto release = [this, actionId, claim]() -> QCoro::Task<void> {
        // Only a claim made by this call is released; any other result is left as it is.
        if (claim == ClaimResult::claimed)
            co_await m_store.release(actionId);
    };
    co_await awaitOnFailure(work, release);
}

// ---- deletion and whole folders ----

QCoro::Task<void> MailActions::deleteForever(QList<MessageRow> rows)
{
    const QList<MessageRow> current = co_await reread(std::move(rows));
    QStringList accountOrder;
    QHash<QString, QList<MessageRow>> byAccount;
    for (const MessageRow &row : current) {
        appendUnique(accountOrder, row.accountId);
        byAccount[row.accountId].append(row);
    }
    QStringList changedAccounts;
    for (const QString &accountId : accountOrder) {
        // Each account's rows are read again inside its turn; an account whose rows are all gone
        // is skipped and not reported.
        Turns::Turn turn = co_await m_turns->take(accountId);
        const QList<MessageRow> accountRows = co_await reread(byAccount.value(accountId));
        if (accountRows.isEmpty())
            continue;
        co_await deleteAccountRows(accountId, accountRows);
        changedAccounts.append(accountId);
    }
    co_await changed(changedAccounts);
}

QCoro::Task<void> MailActions::deleteAccountRows(QString accountId, QList<MessageRow> rows)
{
    // Both callers hold the account's turn while this runs.
    const Folders folders = co_await foldersById(m_store, accountId);
    const Origins origins = co_await takeOrigins(accountId, rows, folders);

    struct Group {
        QString path;
        std::optional<PendingQueue::Position> place;
        QList<qint64> uids;
    };
    std::vector<Group> groups;
    QList<qint64> ids;
    // Rows are grouped by server path and queue place; each group becomes one server deletion.
    for (const MessageRow &row : rows) {
        ids.append(row.id);
        const auto origin = origins.constFind(row.id);
        if (origin == origins.constEnd())
            continue; // nowhere known on the server: removed here only
        auto group = std::find_if(groups.begin(), groups.end(), [&](const Group &g) {
            return g.path == origin->path && g.place == origin->place;
        });
        if (group == groups.end()) {
            groups.push_back(Group{origin->path, origin->place, {}});
            group = groups.end() - 1;
        }
        group->uids.append(origin->uid);
    }
    // Every row leaves the store; rows without an origin are removed only there.
    co_await m_store.removeMessages(ids);
    for (const Group &group : groups) {
        DeleteMessagesPayload payload;
        payload.path = group.path;
        payload.uids = group.uids;
        // Where the message still is at that path: at the place of the move it was taken from.
        if (group.place)
            payload.order = group.place->first;
        // A group without a place is queued at the end.
        co_await enqueue(accountId, payload.kind, payload.toJson());
    }
}

QCoro::Task<void> MailActions::markAllRead(LocalFolder folder)
{
    const std::optional<LocalFolder> stored = co_await storedFolder(folder);
    if (!stored)
        co_return;
    MessageQuery query;
    query.folderId = stored->id;
    const QList<MessageRow> rows = co_await m_store.messages(query);

    QMap<qint64, MailFlags> flagsByUid;
    QList<qint64> placeholderRows;
    for (const MessageRow &row : rows) {
        // Rows already read are neither written nor queued.
        if (row.flags.contains(MailFlag::seen))
            continue;
        flagsByUid.insert(row.uid, row.flags.with(MailFlag::seen));
        if (!isServerUid(row.uid))
            placeholderRows.append(row.id);
    }
    co_await m_store.applyFlags(stored->id, flagsByUid);
    // The server's unread messages below the stored rows are marked too.
    const QList<qint64> noneBelow;
    co_await m_store.setUnseenBelow(stored->id, noneBelow);

    SetFlagsPayload payload;
    payload.folderId = stored->id;
    payload.path = stored->path;
    payload.all = true;
    payload.add = {MailFlag::seen};
    // What the user saw: messages that arrive meanwhile stay unread.
    payload.maxUid = highestKnownUid(*stored, rows);
    // Stored with the uid bound, which means the same messages only while the folder's uid
    // validity holds.
    payload.uidValidity = stored->uidValidity;
    co_await enqueue(stored->accountId, payload.kind, payload.toJson());
    if (!placeholderRows.isEmpty()) {
        // Moved in here and not there yet on the server: above the highest uid, so by row.
        SetFlagsPayload rowsPayload;
        rowsPayload.messageIds = placeholderRows;
        rowsPayload.add = {MailFlag::seen};
        co_await enqueue(stored->accountId, rowsPayload.kind, rowsPayload.toJson());
    }
    const QStringList changedAccounts{stored->accountId};
    co_await changed(changedAccounts);
}

QCoro::Task<void> MailActions::emptyFolder(LocalFolder folder)
{
    // Checked on the given folder and again on the stored one, whose role may differ.
    if (folder.role != FolderRole::trash && folder.role != FolderRole::junk)
        throw MailActionException(MailActionProblem::systemFolder);
    const std::optional<LocalFolder> stored = co_await storedFolder(folder);
    if (!stored)
        co_return;
    if (stored->role != FolderRole::trash && stored->role != FolderRole::junk)
        throw MailActionException(MailActionProblem::systemFolder);
    {
        Turns::Turn turn = co_await m_turns->take(stored->accountId);
        MessageQuery query;
        query.folderId = stored->id;
        // Read inside the turn, so moves of this account that ran before are reflected.
        const QList<MessageRow> rows = co_await m_store.messages(query);
        // Moved in here locally: deleted where the server has them now.
        QList<MessageRow> movedIn;
        for (const MessageRow &row : rows) {
            if (!isServerUid(row.uid))
                movedIn.append(row);
        }
        if (!movedIn.isEmpty())
            co_await deleteAccountRows(stored->accountId, movedIn);
        // The rest of the folder goes locally; the server side is one emptying bounded by the
        // highest known uid, so messages above it are outside it.
        co_await m_store.clearFolder(stored->id);

        EmptyFolderPayload payload;
        payload.folderId = stored->id;
        payload.path = stored->path;
        payload.maxUid = highestKnownUid(*stored, rows);
        payload.uidValidity = stored->uidValidity;
        co_await enqueue(stored->accountId, payload.kind, payload.toJson());
    }
    const QStringList changedAccounts{stored->accountId};
    co_await changed(changedAccounts);
}

// ---- folders ----

QCoro::Task<void> MailActions::createFolder(Account account, std::optional<QString> parentPath, QString name)
{
    const QString trimmed = name.trimmed();
    const QList<LocalFolder> folders = co_await m_store.folders(account.id);
    // A top-level folder goes under the server's personal prefix ("INBOX." on some servers), as
    // the account's last connection reported it; the user still sees the name typed.
    std::optional<FolderNamespace> personal;
    // The personal namespace matters only for a top-level folder.
    if (!parentPath)
        personal = co_await m_store.personalNamespace(account.id);
    // Delimiter: the parent's when the parent is stored, else the personal namespace's when it has
    // one, else the first stored folder's, else "/".
    QString delimiter = QStringLiteral("/");
    if (!folders.isEmpty())
        delimiter = folders.first().delimiter;
    if (parentPath) {
        const auto parent = std::find_if(folders.begin(), folders.end(),
                                         [&](const LocalFolder &f) { return f.path == *parentPath; });
        if (parent != folders.end())
            delimiter = parent->delimiter;
    } else if (personal && !personal->delimiter.isEmpty()) {
        delimiter = personal->delimiter;
    }
    // Example: with delimiter "." the name "a.b" is refused, while "  Work  " is trimmed to "Work"
    // and accepted.
    if (trimmed.isEmpty() || (!delimiter.isEmpty() && trimmed.contains(delimiter))
        || hasControlCharacter(trimmed))
        throw MailActionException(MailActionProblem::invalidName);
    QString path = trimmed;
    if (parentPath)
        path = *parentPath + delimiter + trimmed;
    else if (personal)
        path = personal->pathFor(trimmed);
    // Case is ignored: "work" is refused when "Work" exists.
    const QString lower = path.toLower();
    for (const LocalFolder &folder : folders) {
        if (folder.path.toLower() == lower)
            throw MailActionException(MailActionProblem::exists);
    }
    {
        // The checks run before the turn; only the store write and the queue entry are inside it.
        Turns::Turn turn = co_await m_turns->take(account.id);
        // Inserted locally with no role, so the folder shows before the server has it.
        const RemoteFolder created{path, delimiter, FolderRole::none, {}};
        co_await m_store.insertFolder(account.id, created);
        CreateFolderPayload payload;
        payload.path = path;
        co_await enqueue(account.id, payload.kind, payload.toJson());
    }
    const QStringList changedAccounts{account.id};
    co_await changed(changedAccounts);
}

QCoro::Task<void> MailActions::renameFolder(LocalFolder folder, QString name)
{
    if (folder.role != FolderRole::none)
        throw MailActionException(MailActionProblem::systemFolder);
    const std::optional<LocalFolder> stored = co_await storedFolder(folder);
    if (!stored)
        co_return;
    if (stored->role != FolderRole::none)
        throw MailActionException(MailActionProblem::systemFolder);
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || (!stored->delimiter.isEmpty() && trimmed.contains(stored->delimiter))
        || hasControlCharacter(trimmed))
        throw MailActionException(MailActionProblem::invalidName);
    // Same parent, new last part: "Projects/Old" renamed to "New" gives "Projects/New"; a folder
    // without a parent gets the bare name.
    const QString newPath = stored->parentPath ? *stored->parentPath + stored->delimiter + trimmed : trimmed;
    if (newPath == stored->path)
        co_return;
    const QList<LocalFolder> folders = co_await m_store.folders(stored->accountId);
    const QString lower = newPath.toLower();
    for (const LocalFolder &other : folders) {
        // The folder itself is skipped, so a case-only rename such as "work" to "Work" passes.
        if (other.id != stored->id && other.path.toLower() == lower)
            throw MailActionException(MailActionProblem::exists);
    }
    {
        Turns::Turn turn = co_await m_turns->take(stored->accountId);
        co_await m_store.renameFolderLocal(stored->id, newPath);
        RenameFolderPayload payload;
        payload.from = stored->path;
        payload.to = newPath;
        co_await enqueue(stored->accountId, payload.kind, payload.toJson());
    }
    const QStringList changedAccounts{stored->accountId};
    co_await changed(changedAccounts);
}

QCoro::Task<void> MailActions::deleteFolder(LocalFolder folder)
{
    if (folder.role != FolderRole::none)
        throw MailActionException(MailActionProblem::systemFolder);
    const std::optional<LocalFolder> stored = co_await storedFolder(folder);
    if (!stored)
        co_return;
    if (stored->role != FolderRole::none)
        throw MailActionException(MailActionProblem::systemFolder);
    const QList<LocalFolder> folders = co_await m_store.folders(stored->accountId);
    QList<LocalFolder> doomed{*stored};
    // Subfolders are found by path prefix; without a delimiter only the folder itself is queued
    // for deletion.
    if (!stored->delimiter.isEmpty()) {
        const QString prefix = stored->path + stored->delimiter;
        for (const LocalFolder &other : folders) {
            if (other.id != stored->id && other.path.startsWith(prefix))
                doomed.append(other);
        }
    }
    // Deepest first, so each subfolder's deletion is queued before its parent's; equal depths keep
    // the store's order.
    std::stable_sort(doomed.begin(), doomed.end(),
                     [](const LocalFolder &a, const LocalFolder &b) { return a.depth > b.depth; });
    {
        Turns::Turn turn = co_await m_turns->take(stored->accountId);
        // One local deletion of the folder, then one queued server deletion per doomed path.
        co_await m_store.deleteFolderLocal(stored->id);
        for (const LocalFolder &gone : doomed) {
            DeleteFolderPayload payload;
            payload.path = gone.path;
            co_await enqueue(stored->accountId, payload.kind, payload.toJson());
        }
    }
    const QStringList changedAccounts{stored->accountId};
    co_await changed(changedAccounts);
}

// ---- carrying changes to the server ----

QCoro::Task<void> MailActions::changed(QStringList accountIds)
{
    // Also when nothing changed (a move into the rows' own folder, rows already gone): the
    // screens that asked then still hear back and reload. Only accounts with changes flush.
    for (const QString &accountId : accountIds)
        flushQuietly(accountId); // runs on by itself; it never fails
    // Emitted on a later turn of the event loop rather than inside the caller's await.
    QTimer::singleShot(0, this, [this] { Q_EMIT changes(); });
    if (!m_onChanged)
        co_return;
    try {
        QCoro::Task<void> reload = m_onChanged();
        co_await std::move(reload);
    } catch (...) {
        // The lists catch up at the next reload.
    }
}

QCoro::Task<void> MailActions::flushQuietly(QString accountId)
{
    try {
        co_await flush(std::move(accountId));
    } catch (...) {
        // The queue keeps what is left for the next drain.
    }
}

QCoro::Task<void> MailActions::flush(QString accountId)
{
    // Guards the member use after the await: if MailActions is destroyed meanwhile, the flush
    // ends.
    QPointer<MailActions> self(this);
    const QList<Account> accounts = co_await m_store.loadAccounts();
    if (!self)
        co_return;
    const auto account = std::find_if(accounts.begin(), accounts.end(),
                                      [&](const Account &a) { return a.id == accountId; });
    // An account removed since gets no flush.
    if (account == accounts.end())
        co_return;

    // Copied so the connector works without touching this object.
    const MailBackendFactory backends = m_backends;
    Authenticator *authenticator = &m_authenticator;
    const Account target = *account;
    PendingQueue::Connector connect = [backends, authenticator,
                                       target]() -> QCoro::Task<std::unique_ptr<MailBackend>> {
        std::unique_ptr<MailBackend> backend = backends(kDefaultMailTimeout);
        MailBackend *connection = backend.get();
        auto login = [authenticator, &target, connection]() -> QCoro::Task<void> {
            const Credentials credentials = co_await authenticator->credentialsFor(target);
            co_await connection->connect(target.imap, credentials);
        };
        auto disconnect = [connection] { return connection->disconnect(); };
        // On a failed login the backend is disconnected through awaitOnFailure before the failure
        // goes on.
        co_await awaitOnFailure(login, disconnect);
        co_return backend;
    };
    try {
        // Only MailException is caught here; any other exception reaches flushQuietly.
        co_await m_queue.runConnecting(target, connect);
    } catch (const MailException &) {
        // Recorded by the queue where it concerns an action; a failed connection waits for the
        // next drain.
    }
}

} // namespace pelnor
