#pragma once
// What a move changed, so that it can be undone: the folder each moved row came from.

#include <QMap>

namespace pelnor {

struct UndoToken {
    // Message row id -> the folder row id it had before the move. Rows that were in the target
    // already are not in it.
    QMap<qint64, qint64> previousFolders;

    // The move changed nothing; there is nothing to offer to undo.
    bool isEmpty() const { return previousFolders.isEmpty(); }

    bool operator==(const UndoToken &) const = default;
};

} // namespace pelnor
