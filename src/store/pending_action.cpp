/*
 * Maps PendingActionKind and ClaimResult values to their stored and display names through tables
 * indexed by each enum's numeric value, so each table must list its names in the enum's
 * declaration order.
 */
#include "store/pending_action.h"

#include <iterator>

namespace pelnor {

namespace {

constexpr const char *kKindNames[] = {"setFlags",     "move",         "delete",
                                      "append",       "send",         "createFolder",
                                      "renameFolder", "deleteFolder", "emptyFolder"};
// Catches a kind added without a name; it compares counts only, not the order of the entries.
static_assert(std::size(kKindNames) == std::size(kAllPendingActionKinds));

constexpr const char *kClaimNames[] = {"claimed", "busy", "gone"};

} // namespace

QString pendingActionKindName(PendingActionKind kind)
{
    return QString::fromLatin1(kKindNames[static_cast<int>(kind)]);
}

std::optional<PendingActionKind> pendingActionKindFromName(const QString &name)
{
    // Exact, case-sensitive comparison; a name not in the table, such as "Delete", yields nullopt.
    for (PendingActionKind kind : kAllPendingActionKinds) {
        if (name == QLatin1String(kKindNames[static_cast<int>(kind)]))
            return kind;
    }
    return std::nullopt;
}

QString toString(PendingActionKind kind)
{
    return QStringLiteral("PendingActionKind.") + pendingActionKindName(kind);
}

QString toString(ClaimResult result)
{
    return QStringLiteral("ClaimResult.") + QString::fromLatin1(kClaimNames[static_cast<int>(result)]);
}

} // namespace pelnor
