// SqliteMailStore on the durable queue of server actions: pending_actions, with long payloads
// in pieces in pending_parts, and the claims that keep two runners from running one action.

#include "store/sqlite_store_internal.h"

#include <algorithm>

namespace pelnor {

using namespace store_sql;

namespace {

// Writes one action row and returns its id. A payload longer than kPayloadPieceBytes goes into
// pending_parts, keyed by the new id, and is not stored in the row. Both callers run this inside a
// transaction, so the row and its pieces commit together or not at all.
qint64 insertAction(Database &db, const PendingAction &action, qint64 now)
{
    const std::string payload = action.payload.dump();
    const qsizetype size = static_cast<qsizetype>(payload.size());
    const qsizetype pieceBytes = SqliteMailStore::kPayloadPieceBytes;
    const bool inPieces = size > pieceBytes;
    // Ceiling division, so a short last piece still counts. With a piece size of 1000 and a
    // 2500-byte payload, pieces = (2500 + 999) / 1000 = 3, at offsets 0, 1000 and 2000, and the
    // last piece is 500 bytes. An inline payload stores 0 here, and pending() reads that 0 as
    // "payload is in the row".
    const qsizetype pieces = inPieces ? (size + pieceBytes - 1) / pieceBytes : 0;

    Statement insert(db, "INSERT INTO pending_actions (account_id, kind, payload, parts, created_at,"
                         " attempts, error) VALUES (?, ?, ?, ?, ?, ?, ?)");
    bindText(insert, 1, action.accountId);
    bindText(insert, 2, pendingActionKindName(action.kind));
    // A payload stored in pieces leaves this column empty. Readers look at it only when parts is
    // 0.
    insert.bind(3, inPieces ? std::string() : payload);
    bindInt(insert, 4, pieces);
    bindInt(insert, 5, now);
    bindInt(insert, 6, action.attempts);
    bindText(insert, 7, action.error);
    insert.exec();
    // The rowid of the insert just run. It ties each piece to its row and is the id returned to
    // the caller.
    const qint64 id = db.getLastInsertRowid();

    if (inPieces) {
        Statement piece(db, "INSERT INTO pending_parts (action_id, seq, data) VALUES (?, ?, ?)");
        for (qsizetype seq = 0; seq < pieces; ++seq) {
            const qsizetype offset = seq * pieceBytes;
            const qsizetype length = std::min(pieceBytes, size - offset);
            bindInt(piece, 1, id);
            bindInt(piece, 2, seq);
            piece.bind(3, payload.data() + offset, static_cast<int>(length));
            piece.exec();
            // Resets the cursor and nulls the parameters so the one prepared statement can run
            // again for the next seq.
            rewind(piece);
        }
    }
    return id;
}

// The payload bytes of a row stored in pieces; none when a piece is missing.
std::optional<std::string> payloadPieces(Statement &piece, qint64 actionId, qint64 parts)
{
    // Fetches seq 0 through parts - 1 in order, one lookup each, and appends them. A gap at any
    // seq yields nullopt rather than a truncated payload.
    std::string bytes;
    for (qint64 seq = 0; seq < parts; ++seq) {
        bindInt(piece, 1, actionId);
        bindInt(piece, 2, seq);
        const bool found = piece.executeStep();
        if (found) {
            const SQLite::Column column = piece.getColumn(0);
            const void *data = column.getBlob();
            const int size = column.getBytes();
            bytes.append(static_cast<const char *>(data), static_cast<size_t>(size));
        }
        // Runs before either exit so the shared statement is ready for the next row in pending().
        rewind(piece);
        if (!found)
            return std::nullopt;
    }
    return bytes;
}

} // namespace

QCoro::Task<qint64> SqliteMailStore::enqueue(PendingAction action)
{
    // Read before the job is queued; it becomes created_at on the row.
    const qint64 now = m_clock();
    auto job = inTransaction<qint64>([action, now](Database &db) {
        return insertAction(db, action, now);
    });
    co_return co_await job;
}

// Returns the account's actions in id order. Rows with an unknown kind, a missing piece or a
// payload that is not a JSON object are skipped. Other missing required values throw instead.
QCoro::Task<QList<PendingAction>> SqliteMailStore::pending(QString accountId)
{
    auto job = onDatabase<QList<PendingAction>>([accountId](Database &db) {
        Statement select(db, "SELECT id, account_id, kind, payload, parts, created_at, attempts, error"
                             " FROM pending_actions WHERE account_id = ? ORDER BY id");
        bindText(select, 1, accountId);
        // Prepared once and reused for every row, relying on payloadPieces rewinding it each time.
        Statement piece(db, "SELECT data FROM pending_parts WHERE action_id = ? AND seq = ?");
        QList<PendingAction> actions;
        while (select.executeStep()) {
            const qint64 id = intColumn(select, 0);
            const QString account = textColumn(select, 1);
            const std::optional<PendingActionKind> kind =
                pendingActionKindFromName(textColumn(select, 2));
            if (!kind)
                continue; // written by a newer build, or damaged: left for whoever knows it
            // A NULL parts column is read as 0, which means the payload is inline.
            const qint64 parts = optionalIntColumn(select, 4).value_or(0);
            std::optional<std::string> payload;
            if (parts == 0) {
                // A NULL inline payload throws StoreFormatError, which ends the whole read rather
                // than skipping the row.
                if (select.isColumnNull(3))
                    nullColumn(select, 3);
                payload = rawText(select, 3);
            } else {
                payload = payloadPieces(piece, id, parts);
            }
            if (!payload)
                continue;
            // A payload that does not decode to an object is skipped like an unknown kind, so one
            // damaged row cannot stop the whole queue. The parser also rejects invalid UTF-8.
            Json decoded;
            try {
                decoded = Json::parse(*payload);
            } catch (const Json::exception &) {
                continue;
            }
            if (!decoded.is_object())
                continue;
            // Read only so that a NULL created_at throws like the other required columns.
            intColumn(select, 5); // created_at: required, not kept
            PendingAction action;
            action.id = id;
            action.accountId = account;
            action.kind = *kind;
            action.payload = std::move(decoded);
            action.attempts = static_cast<int>(intColumn(select, 6));
            action.error = optionalTextColumn(select, 7);
            actions.append(std::move(action));
        }
        return actions;
    });
    co_return co_await job;
}

// The conditional UPDATE is the test-and-set. It succeeds only if the row is unclaimed or its
// claim is older than kClaimLeaseMs, so a claim left by a runner that never released it lapses. If
// nothing changed, the SELECT tells busy (the row exists under a live claim) from gone (the row
// was removed).
QCoro::Task<ClaimResult> SqliteMailStore::claim(qint64 actionId)
{
    const qint64 now = m_clock();
    auto job = onDatabase<ClaimResult>([actionId, now](Database &db) {
        Statement update(db, "UPDATE pending_actions SET claimed_at = ? WHERE id = ?"
                             " AND (claimed_at IS NULL OR claimed_at < ?)");
        bindInt(update, 1, now);
        bindInt(update, 2, actionId);
        // Cutoff for a stale claim. With now = 50000 and a lease of 30000, any claimed_at below
        // 20000 is taken over.
        bindInt(update, 3, now - kClaimLeaseMs);
        if (update.exec() > 0)
            return ClaimResult::claimed;
        Statement select(db, "SELECT id FROM pending_actions WHERE id = ?");
        bindInt(select, 1, actionId);
        return select.executeStep() ? ClaimResult::busy : ClaimResult::gone;
    });
    co_return co_await job;
}

QCoro::Task<void> SqliteMailStore::release(qint64 actionId)
{
    // Clears the claim without counting an attempt or touching the error.
    auto job = onDatabase<void>([actionId](Database &db) {
        Statement update(db, "UPDATE pending_actions SET claimed_at = NULL WHERE id = ?");
        bindInt(update, 1, actionId);
        update.exec();
    });
    co_await job;
}

QCoro::Task<void> SqliteMailStore::done(qint64 actionId, std::optional<QString> error)
{
    // No error means the action finished and its row is deleted. An error adds one attempt, stores
    // the message and drops the claim so another run can pick the action up.
    auto job = onDatabase<void>([actionId, error](Database &db) {
        if (!error) {
            Statement remove(db, "DELETE FROM pending_actions WHERE id = ?");
            bindInt(remove, 1, actionId);
            remove.exec();
            return;
        }
        Statement update(db, "UPDATE pending_actions SET attempts = attempts + 1, error = ?,"
                             " claimed_at = NULL WHERE id = ?");
        bindText(update, 1, *error);
        bindInt(update, 2, actionId);
        update.exec();
    });
    co_await job;
}

QCoro::Task<QList<qint64>> SqliteMailStore::replaceAction(qint64 actionId,
                                                          QList<PendingAction> replacements)
{
    const qint64 now = m_clock();
    // Deletion and inserts share one transaction. If any insert throws, the original action stays
    // and none of the replacements exist. The returned ids follow the order of replacements, all
    // with the same created_at.
    auto job = inTransaction<QList<qint64>>([actionId, replacements, now](Database &db) {
        Statement remove(db, "DELETE FROM pending_actions WHERE id = ?");
        bindInt(remove, 1, actionId);
        remove.exec();
        QList<qint64> ids;
        for (const PendingAction &action : replacements)
            ids.append(insertAction(db, action, now));
        return ids;
    });
    co_return co_await job;
}

} // namespace pelnor
