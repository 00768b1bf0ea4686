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

// A flag change by row split into the part for these rows and the part for the others; both
// empty when it is none.
std::pair<Json, Json> splitByRows(const PendingAction &action, const QList<qint64> &rowIds)
{
    Json these = Json::array();
    Json others = Json::array();
    if (action.kind != PendingActionKind::setFlags)
        return {these, others};
    const auto ids = action.payload.find("messageIds");
    if (ids == action.payload.end() || !ids->is_array())
        return {these, others};
    for (const Json &id : *ids)
        (id.is_number_integer() && rowIds.contains(id.get<qint64>()) ? these : others).push_back(id);
    if (these.empty())
        others = Json::array();
    return {these, others};
}

PendingAction withOrder(PendingAction action, const PendingQueue::Place &place)
{
    action.id.reset();
    action.payload["order"] = PendingQueue::orderValue(place);
    return action;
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
        const auto [these, others] = splitByRows(action, rowIds);
        if (!these.empty()) {
            // Their uids come with this move; the other rows' part stays where it is.
            PendingAction behind = withOrder(action, behindPlace);
            behind.payload["messageIds"] = these;
            MovePlacement::Rewrite rewrite{*action.id, {behind}};
            if (!others.empty()) {
                PendingAction stays = withOrder(action, PendingQueue::queuePosition(action).first);
                stays.payload["messageIds"] = others;
                rewrite.replacements.prepend(stays);
            }
            placement.rewritten.append(rewrite);
            continue;
        }
        const QString path = text(action, "path");
        const auto all = action.payload.find("all");
        const bool wholeFolder = action.kind == PendingActionKind::emptyFolder
                                 || (action.kind == PendingActionKind::setFlags
                                     && all != action.payload.end() && *all == true);
        if (wholeFolder && path == source) {
            // Emptied or marked read while the messages were elsewhere here: they stay as they are.
            PendingAction kept = withOrder(action, PendingQueue::queuePosition(action).first);
            Json except = Json::array();
            const auto known = action.payload.find("exceptUids");
            if (known != action.payload.end() && known->is_array())
                except = *known;
            for (qint64 uid : sourceUids)
                except.push_back(uid);
            kept.payload["exceptUids"] = except;
            placement.rewritten.append({*action.id, {kept}});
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
        PendingAction behind = withOrder(action, behindPlace);
        behind.payload["path"] = toStd(moved);
        placement.rewritten.append({*action.id, {behind}});
    }
    placement.sourcePath = source;
    return placement;
}

} // namespace pelnor
