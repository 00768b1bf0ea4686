#include "sync/move_placement.h"

#include "common/json.h"

namespace pelnor {

namespace {

QString text(const PendingAction &action, const char *key)
{
    const auto it = action.payload.find(key);
    if (it == action.payload.end() || !it->is_string())
        return {};
    return fromStd(it->get<std::string>());
}

// Whether the action makes a folder at or below path, or the folder path lies in.
bool createsAround(const PendingAction &action, const QString &path, const QString &delimiter)
{
    QString made;
    if (action.kind == PendingActionKind::createFolder)
        made = text(action, "path");
    else if (action.kind == PendingActionKind::renameFolder)
        made = text(action, "to");
    else
        return false;
    return !made.isEmpty()
           && (isAtOrBelow(made, path, delimiter) || isAtOrBelow(path, made, delimiter));
}

// A flag change by row that names one of the rows.
bool waitsForMove(const PendingAction &action, const QList<qint64> &rowIds)
{
    if (action.kind != PendingActionKind::setFlags)
        return false;
    const auto ids = action.payload.find("messageIds");
    if (ids == action.payload.end() || !ids->is_array())
        return false;
    for (const Json &id : *ids) {
        if (id.is_number_integer() && rowIds.contains(id.get<qint64>()))
            return true;
    }
    return false;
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
        if (action.kind == PendingActionKind::renameFolder)
            targetPath = renamedPath(targetPath, text(action, "to"), text(action, "from"), delimiter);
        else if (action.kind == PendingActionKind::createFolder
                 && isAtOrBelow(targetPath, text(action, "path"), delimiter))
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
        if (action.kind == PendingActionKind::renameFolder) {
            source = renamedPath(source, text(action, "from"), text(action, "to"), delimiter);
            continue;
        }
        if (waitsForMove(action, rowIds)) {
            // Their uids come with this move.
            PendingAction behind = action;
            behind.payload["order"] = PendingQueue::orderValue(behindPlace);
            placement.rewritten.append(behind);
            continue;
        }
        const QString path = text(action, "path");
        const auto all = action.payload.find("all");
        const bool wholeFolder = action.kind == PendingActionKind::emptyFolder
                                 || (action.kind == PendingActionKind::setFlags
                                     && all != action.payload.end() && *all == true);
        if (wholeFolder && path == source) {
            // Emptied or marked read while the messages were elsewhere here: they stay as they are.
            PendingAction kept = action;
            Json except = Json::array();
            const auto known = action.payload.find("exceptUids");
            if (known != action.payload.end() && known->is_array())
                except = *known;
            for (qint64 uid : sourceUids)
                except.push_back(uid);
            kept.payload["exceptUids"] = except;
            kept.payload["order"] = PendingQueue::orderValue(PendingQueue::queuePosition(action).first);
            placement.rewritten.append(kept);
            continue;
        }
        if (action.kind != PendingActionKind::deleteFolder || !isAtOrBelow(source, path, delimiter))
            continue;
        // Behind the move it meets the renames that came after it; a folder made again at
        // that path meanwhile must not be deleted in its place, so such a deletion stays.
        QString moved = path;
        bool madeAgain = false;
        for (qsizetype j = i + 1; j <= made; ++j) {
            const PendingAction &next = later.at(j);
            if (next.kind == PendingActionKind::renameFolder
                && isAtOrBelow(moved, text(next, "from"), delimiter))
                moved = renamedPath(moved, text(next, "from"), text(next, "to"), delimiter);
            else if (action.kind == PendingActionKind::deleteFolder && createsAround(next, moved, delimiter))
                madeAgain = true;
        }
        if (madeAgain)
            continue;
        PendingAction behind = action;
        behind.payload["path"] = toStd(moved);
        behind.payload["order"] = PendingQueue::orderValue(behindPlace);
        placement.rewritten.append(behind);
    }
    placement.sourcePath = source;
    return placement;
}

} // namespace pelnor
