#pragma once
// Where a rewritten move goes in its account's queue.
//
// When a message that a queued move holds is moved again, the new move replaces its part of the
// queued one. It must run where that queued move stood: there the message is still at its
// source on the server, whatever emptying, deletion or rename of the source was queued later.
// Its target may not exist there yet: renamed later, it is known under its older path; created
// later, the move runs right after its creation instead: an emptying or marking read of the
// source queued in between leaves the messages alone, a deletion of the source is put behind the
// move, and so are the flag changes of its messages that wait for it.

#include "store/local_folder.h"
#include "sync/folder_paths.h"
#include "store/pending_action.h"
#include "sync/pending_queue.h"

#include <QList>
#include <QString>

#include <optional>

namespace pelnor {

struct MovePlacement {
    PendingQueue::Place place; // where the new move goes: its "order"
    QString sourcePath; // the source's path at that place
    QString targetPath; // the target's path at that place
    // Queued actions to replace after the new move is queued, in this order: the id of each and
    // what takes its place (each replacement with its own place).
    struct Rewrite {
        qint64 id = 0;
        QList<PendingAction> replacements;
    };
    QList<Rewrite> rewritten;
};

// queue: the account's actions in queue order; from: the place of the queued move the messages
// (rowIds, with sourceUids there) came from, whose source path is sourcePath.
MovePlacement placeMove(const QList<PendingAction> &queue, PendingQueue::Position from,
                        const QString &sourcePath, const LocalFolder &target,
                        const QList<qint64> &rowIds, const QList<qint64> &sourceUids);

} // namespace pelnor
