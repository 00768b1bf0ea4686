#include "sync/move_placement.h"

#include "common/json.h"
#include "store/pending_payloads.h"

namespace pelnor {

namespace {

// Whether the action makes a folder at or below path, or the folder path lies in.
bool createsAround(const PendingAction &action, const QString &path, const QString &delimiter)
{
    QString made;
    if (const std::optional<CreateFolderPayload> creation = payloadOf<CreateFolderPayload>(action))
        made = creation->path;
    else if (const std::optional<RenameFolderPayload> rename = payloadOf<RenameFolderPayload>(action))
        made = rename->to;
    else
        return false;
    return !made.isEmpty()
           && (isAtOrBelow(made, path, delimiter) || isAtOrBelow(path, made, delimiter));
}

// The action rewritten with this payload, to be queued in its place.
template <typename Payload>
PendingAction rewrittenAs(const PendingAction &action, const Payload &payload)
{
    PendingAction rewritten = action;
    rewritten.id.reset();
    rewritten.payload = payload.toJson();
    return rewritten;
}

// A whole-folder action at its place that leaves these uids alone.
template <typename Payload>
PendingAction leavingOut(const PendingAction &action, Payload payload, const QList<qint64> &uids)
{
    payload.order = PendingQueue::queuePosition(action).first;
    payload.keys.add("order");
    payload.exceptUids = payload.exceptUids.value_or(QList<qint64>{}) + uids;
    payload.keys.add("exceptUids");
    return rewrittenAs(action, payload);
}

} // namespace

MovePlacement placeMove(const QList<PendingAction> &queue, PendingQueue::Position from,
                        const QString &sourcePath, const LocalFolder &target,
                        const QList<qint64> &rowIds, const QList<qint64> &sourceUids)
{
    const QString &delimiter = target.delimiter;
    QList<PendingAction> later;
    for (const PendingAction &action : queue) {
        if (PendingQueue::queuePosition(action) > from)
            later.append(action);
    }

    // From the end back to the place: the target's older paths, up to the action that made it.
    QString targetPath = target.path;
    qsizetype made = -1;
    for (qsizetype i = later.size() - 1; i >= 0 && made < 0; --i) {
        const PendingAction &action = later.at(i);
        const std::optional<CreateFolderPayload> creation = payloadOf<CreateFolderPayload>(action);
        if (const std::optional<RenameFolderPayload> rename = payloadOf<RenameFolderPayload>(action))
            targetPath = renamedPath(targetPath, rename->to, rename->from, delimiter);
        else if (creation && isAtOrBelow(targetPath, creation->path, delimiter))
            made = i;
    }

    MovePlacement placement;
    placement.place = from.first;
    placement.sourcePath = sourcePath;
    placement.targetPath = targetPath;
    if (made < 0)
        return placement;

    // Right after the target's creation; the source is followed there through its renames.
    placement.place = PendingQueue::queuePosition(later.at(made)).first;
    placement.place.append(0);
    // What goes behind the move goes right after it, before whatever may later take its place.
    PendingQueue::Place behindPlace = placement.place;
    behindPlace.append(0);
    QString source = sourcePath;
    for (qsizetype i = 0; i <= made; ++i) {
        const PendingAction &action = later.at(i);
        if (const std::optional<RenameFolderPayload> rename = payloadOf<RenameFolderPayload>(action)) {
            source = renamedPath(source, rename->from, rename->to, delimiter);
            continue;
        }
        const std::optional<SetFlagsPayload> flags = payloadOf<SetFlagsPayload>(action);
        if (flags && flags->messageIds) {
            QList<qint64> these;
            QList<qint64> others;
            for (qint64 id : *flags->messageIds)
                (rowIds.contains(id) ? these : others).append(id);
            if (!these.isEmpty()) {
                // Their uids come with this move; the other rows' part stays where it is.
                SetFlagsPayload behind = *flags;
                behind.order = behindPlace;
                behind.messageIds = these;
                MovePlacement::Rewrite rewrite{*action.id, {rewrittenAs(action, behind)}};
                if (!others.isEmpty()) {
                    SetFlagsPayload stays = *flags;
                    stays.order = PendingQueue::queuePosition(action).first;
                    stays.messageIds = others;
                    rewrite.replacements.prepend(rewrittenAs(action, stays));
                }
                placement.rewritten.append(rewrite);
                continue;
            }
        }
        // Emptied or marked read while the messages were elsewhere here: they stay as they are.
        if (flags && flags->all && flags->path == source) {
            placement.rewritten.append({*action.id, {leavingOut(action, *flags, sourceUids)}});
            continue;
        }
        if (const std::optional<EmptyFolderPayload> emptying = payloadOf<EmptyFolderPayload>(action);
            emptying && emptying->path == source) {
            placement.rewritten.append({*action.id, {leavingOut(action, *emptying, sourceUids)}});
            continue;
        }
        const std::optional<DeleteFolderPayload> removal = payloadOf<DeleteFolderPayload>(action);
        if (!removal || !isAtOrBelow(source, removal->path, delimiter))
            continue;
        // Behind the move it meets the renames that came after it; a folder made again at
        // that path meanwhile must not be deleted in its place, so such a deletion stays.
        QString moved = removal->path;
        bool madeAgain = false;
        for (qsizetype j = i + 1; j <= made; ++j) {
            const PendingAction &next = later.at(j);
            const std::optional<RenameFolderPayload> rename = payloadOf<RenameFolderPayload>(next);
            if (rename && isAtOrBelow(moved, rename->from, delimiter))
                moved = renamedPath(moved, rename->from, rename->to, delimiter);
            else if (createsAround(next, moved, delimiter))
                madeAgain = true;
        }
        if (madeAgain)
            continue;
        DeleteFolderPayload behind = *removal;
        behind.order = behindPlace;
        behind.path = moved;
        placement.rewritten.append({*action.id, {rewrittenAs(action, behind)}});
    }
    placement.sourcePath = source;
    return placement;
}

} // namespace pelnor
