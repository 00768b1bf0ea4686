#pragma once
// A durable queued server action, and the result of claiming one.

#include "common/json.h"

#include <QString>

#include <optional>

namespace pelnor {

enum class PendingActionKind {
    setFlags,
    move,
    deleteMessages, // stored as "delete"
    append,
    send,
    createFolder,
    renameFolder,
    deleteFolder,
    emptyFolder,
};

inline constexpr PendingActionKind kAllPendingActionKinds[] = {
    PendingActionKind::setFlags,     PendingActionKind::move,         PendingActionKind::deleteMessages,
    PendingActionKind::append,       PendingActionKind::send,         PendingActionKind::createFolder,
    PendingActionKind::renameFolder, PendingActionKind::deleteFolder, PendingActionKind::emptyFolder,
};

// The stored name: "setFlags", "move", "delete", ...
QString pendingActionKindName(PendingActionKind kind);
std::optional<PendingActionKind> pendingActionKindFromName(const QString &name);
// "PendingActionKind." + name
QString toString(PendingActionKind kind);

struct PendingAction {
    std::optional<qint64> id; // none until queued
    QString accountId;
    PendingActionKind kind = PendingActionKind::setFlags;
    Json payload = Json::object(); // the kind's arguments, a JSON object
    int attempts = 0;
    std::optional<QString> error;

    bool operator==(const PendingAction &) const = default;
};

enum class ClaimResult {
    claimed, // the caller now holds the action
    busy,    // another runner holds a claim younger than the lease
    gone,    // the action no longer exists
};

// "ClaimResult." + name
QString toString(ClaimResult result);

} // namespace pelnor
