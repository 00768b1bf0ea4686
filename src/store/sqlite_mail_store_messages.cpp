// SqliteMailStore on the messages table: storing fetched headers, the message lists and
// lookups, flags, removals and local moves.

#include "store/message_search.h"
#include "store/placeholder_uid.h"
#include "store/sqlite_store_internal.h"
#include "store/store_schema.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace pelnor {

using namespace store_sql;

namespace {

QList<Address> addressesFromJson(const Json &json)
{
    requireArray(json);
    QList<Address> list;
    list.reserve(static_cast<qsizetype>(json.size()));
    for (const Json &item : json) {
        requireObject(item);
        list.append(Address::fromJson(item));
    }
    return list;
}

std::string addressesJson(const QList<Address> &addresses)
{
    Json array = Json::array();
    for (const Address &address : addresses)
        array.push_back(address.toJson());
    return array.dump();
}

bool newestFirst(const MessageRow &a, const MessageRow &b)
{
    if (a.date != b.date)
        return a.date > b.date;
    return a.id > b.id;
}

QString headerSearchText(const MessageHeader &header)
{
    return (header.from.name + u'\n' + header.from.address + u'\n' + header.subject + u'\n').toLower();
}

// Runs inside the caller's transaction. indexLater: the new rows wait for the search index with
// the others waiting (pages of older mail, which come one after another).
void upsertHeadersIn(Database &db, qint64 folderId, const QList<MessageHeader> &headers, bool indexLater = false)
{
    // A page of mail runs the same statements each time: they are prepared once.
    StoreConnection &connection = storeConnection(db);
    QString accountId;
    {
        const StoreConnection::Cached folder = connection.cached("SELECT account_id FROM folders WHERE id = ?");
        bindInt(*folder, 1, folderId);
        if (!folder->executeStep())
            throw StoreStateError("No folder " + std::to_string(folderId));
        accountId = textColumn(*folder, 0);
    }

    // The thirteen value columns, bound from index 1 on.
    constexpr const char *kSet =
        "account_id = ?, from_name = ?, from_address = ?, to_json = ?, cc_json = ?, subject = ?,"
        " preview = IFNULL(NULLIF(?, ''), preview), date = ?, flags = ?, has_attachments = ?, size = ?, message_id = ?,"
        " search_text = ?";
    // Looked up when first needed: a page of new mail updates and adopts nothing.
    const auto prepared = [&connection](std::optional<StoreConnection::Cached> &statement,
                                        const std::string &sql) -> Statement & {
        if (!statement)
            statement.emplace(connection.prepared(sql));
        return **statement;
    };
    std::optional<StoreConnection::Cached> updateByUid;
    std::optional<StoreConnection::Cached> placeholderByMessageId;
    std::optional<StoreConnection::Cached> placeholderByEnvelope;
    std::optional<StoreConnection::Cached> adopt;
    const StoreConnection::Cached inserting = connection.cached(
        "INSERT INTO messages (account_id, from_name, from_address, to_json,"
        " cc_json, subject, preview, date, flags, has_attachments, size, message_id,"
        " search_text, folder_id, uid) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
        " ?, ?, ?)");
    Statement &insert = *inserting;

    // The uids that have a row, the stored ones asked for once for all: a page of new mail then
    // costs no update that finds nothing.
    QSet<qint64> stored;
    {
        QList<qint64> uids;
        uids.reserve(headers.size());
        for (const MessageHeader &header : headers)
            uids.append(header.uid);
        forEachChunk(uids, [&connection, folderId, &stored](const QList<qint64> &chunk) {
            const StoreConnection::Cached select = connection.cached(
                "SELECT uid FROM messages WHERE folder_id = ? AND uid IN (" + parameterList(chunk.size()) + ")");
            bindInt(*select, 1, folderId);
            bindInts(*select, 2, chunk);
            while (select->executeStep())
                stored.insert(intColumn(*select, 0));
        });
    }
    // Placeholders wait only behind a queued move into this folder; most folders have none.
    bool placeholders = false;
    {
        const StoreConnection::Cached any =
            connection.cached("SELECT 1 FROM messages WHERE folder_id = ? AND uid >= ? LIMIT 1");
        bindInt(*any, 1, folderId);
        bindInt(*any, 2, kPlaceholderUidBase);
        placeholders = any->executeStep();
    }

    const auto bindValues = [&accountId](Statement &statement, const MessageHeader &header) {
        bindText(statement, 1, accountId);
        bindText(statement, 2, header.from.name);
        bindText(statement, 3, header.from.address);
        statement.bind(4, addressesJson(header.to));
        statement.bind(5, addressesJson(header.cc));
        bindText(statement, 6, header.subject);
        // The sync brings no preview: a stored one (from the body) stays.
        bindText(statement, 7, header.preview);
        bindInt(statement, 8, header.date);
        bindInt(statement, 9, header.flags.toBits());
        bindInt(statement, 10, header.hasAttachments ? 1 : 0);
        bindInt(statement, 11, header.size);
        bindText(statement, 12, header.messageId);
        bindText(statement, 13, headerSearchText(header));
    };
    AddressCounter addresses(db, accountId);

    // Rows above indexedUpTo are new and not indexed yet; they are indexed together.
    qint64 indexedUpTo = 0;
    {
        const StoreConnection::Cached highest = connection.cached("SELECT IFNULL(MAX(id), 0) FROM messages");
        highest->executeStep();
        indexedUpTo = intColumn(*highest, 0);
    }
    qint64 lastInserted = indexedUpTo;
    std::optional<SearchLag> lag;
    const auto setLag = [&connection](qint64 from, qint64 to) {
        const StoreConnection::Cached update =
            connection.cached("UPDATE message_search_lag SET from_id = ?, to_id = ?");
        bindInt(*update, 1, from);
        bindInt(*update, 2, to);
        update->exec();
    };
    if (indexLater)
        lag = searchLag(db);
    if (lag) {
        // The waiting rows must end where the new ones begin; rows another writer added since
        // are indexed, so the waiting ones go first.
        if (!lag->empty() && lag->toId != indexedUpTo)
            indexLaggingMessages(db);
        if (lag->empty() || lag->toId != indexedUpTo)
            lag = SearchLag{indexedUpTo, indexedUpTo};
        // While the list goes in, every row above the waiting ones waits: the triggers leave the
        // rows it inserts alone when it writes over them.
        setLag(lag->fromId, std::numeric_limits<qint64>::max());
    }
    QSet<qint64> insertedUids;
    const auto indexInserted = [&] {
        if (!lag && lastInserted > indexedUpTo) {
            indexNewMessages(connection, indexedUpTo);
            indexedUpTo = lastInserted;
            insertedUids.clear();
        }
    };

    for (const MessageHeader &header : headers) {
        // The same uid twice in one list: the second writes over a row not indexed yet.
        if (insertedUids.contains(header.uid))
            indexInserted();
        if (stored.contains(header.uid)) {
            Statement &update = prepared(updateByUid, std::string("UPDATE messages SET ") + kSet
                                                          + " WHERE folder_id = ? AND uid = ?");
            bindValues(update, header);
            bindInt(update, 14, folderId);
            bindInt(update, 15, header.uid);
            const int updated = update.exec();
            rewind(update);
            if (updated > 0)
                continue;
        }

        // A message moved here locally, still under its placeholder uid.
        std::optional<qint64> placeholderRow;
        if (placeholders) {
            Statement &lookup =
                header.messageId
                    ? prepared(placeholderByMessageId,
                               "SELECT id FROM messages WHERE folder_id = ? AND uid >= ?"
                               " AND message_id = ? LIMIT 1")
                    : prepared(placeholderByEnvelope,
                               "SELECT id FROM messages WHERE folder_id = ? AND uid >= ?"
                               " AND subject = ? AND date = ? AND from_address = ? LIMIT 1");
            bindInt(lookup, 1, folderId);
            bindInt(lookup, 2, kPlaceholderUidBase);
            if (header.messageId) {
                bindText(lookup, 3, *header.messageId);
            } else {
                bindText(lookup, 3, header.subject);
                bindInt(lookup, 4, header.date);
                bindText(lookup, 5, header.from.address);
            }
            if (lookup.executeStep())
                placeholderRow = intColumn(lookup, 0);
            rewind(lookup);
        }
        if (placeholderRow) {
            if (*placeholderRow > indexedUpTo)
                indexInserted();
            Statement &adoption = prepared(adopt, std::string("UPDATE messages SET ") + kSet
                                                      + ", uid = ? WHERE id = ?");
            bindValues(adoption, header);
            bindInt(adoption, 14, header.uid);
            bindInt(adoption, 15, *placeholderRow);
            const int adopted = adoption.exec();
            rewind(adoption);
            if (adopted > 0) {
                stored.insert(header.uid);
                continue;
            }
        }

        bindValues(insert, header);
        bindInt(insert, 14, folderId);
        bindInt(insert, 15, header.uid);
        insert.exec();
        rewind(insert);
        lastInserted = db.getLastInsertRowid();
        insertedUids.insert(header.uid);
        stored.insert(header.uid);
        addresses.count(header.from);
        for (const Address &address : header.to)
            addresses.count(address);
        for (const Address &address : header.cc)
            addresses.count(address);
    }
    addresses.write();
    if (lag) {
        setLag(lag->fromId, lastInserted);
        if (lastInserted - lag->fromId >= kSearchLagRows)
            indexLaggingMessages(db);
        return;
    }
    indexInserted();
}

std::optional<qint64> lowestUidIn(Database &db, qint64 folderId)
{
    // Served by the unique (folder_id, uid) index: one probe whatever the folder's size.
    const StoreConnection::Cached select =
        storeConnection(db).cached("SELECT MIN(uid) FROM messages WHERE folder_id = ? AND uid < ?");
    bindInt(*select, 1, folderId);
    bindInt(*select, 2, kPlaceholderUidBase);
    select->executeStep();
    return optionalIntColumn(*select, 0);
}

} // namespace

namespace store_sql {

const char *const kMessageColumns =
    "m.id, m.account_id, m.folder_id, m.uid, m.from_name, m.from_address, m.to_json, m.cc_json,"
    " m.subject, m.preview, m.date, m.flags, m.has_attachments, m.size, m.message_id,"
    " EXISTS (SELECT 1 FROM bodies stored_body WHERE stored_body.message_id = m.id)";

MessageRow messageFromRow(const Statement &row)
{
    MessageRow message;
    message.id = intColumn(row, 0);
    message.accountId = textColumn(row, 1);
    message.folderId = intColumn(row, 2);
    message.uid = intColumn(row, 3);
    message.from = Address{textColumn(row, 4), textColumn(row, 5)};
    message.to = decodeJsonColumn(row, 6, addressesFromJson);
    message.cc = decodeJsonColumn(row, 7, addressesFromJson);
    message.subject = textColumn(row, 8);
    message.preview = textColumn(row, 9);
    message.date = intColumn(row, 10);
    message.flags = MailFlags::fromBits(static_cast<int>(intColumn(row, 11) & 0x1f));
    message.hasAttachments = intColumn(row, 12) == 1;
    intColumn(row, 13); // size: required, not part of the row
    message.messageId = optionalTextColumn(row, 14);
    message.bodyStored = intColumn(row, 15) == 1;
    return message;
}

} // namespace store_sql

QCoro::Task<void> SqliteMailStore::upsertHeaders(qint64 folderId, QList<MessageHeader> headers)
{
    if (headers.isEmpty())
        co_return;
    auto job = change<void>(
        [folderId, headers](Database &db) { upsertHeadersIn(db, folderId, headers); },
        Durability::serverCopy);
    co_await job;
}

QCoro::Task<std::optional<LocalFolder>> SqliteMailStore::upsertHeadersAndReadFolder(
    qint64 folderId, QList<MessageHeader> headers)
{
    if (headers.isEmpty())
        co_return co_await folder(folderId, FolderCounts::count);
    auto job = onDatabase<std::optional<LocalFolder>>([folderId, headers](Database &db) {
        {
            const UnsyncedCommits commits(db, true);
            SQLite::Transaction transaction(db);
            upsertHeadersIn(db, folderId, headers);
            transaction.commit();
        }
        return readFolder(db, folderId, FolderCounts::count);
    });
    std::optional<LocalFolder> found = co_await job;
    notifyChanged();
    co_return found;
}

QCoro::Task<MailStore::StoredOlderPage> SqliteMailStore::upsertOlderHeaders(qint64 folderId, OlderPageCheck check,
                                                                            QList<MessageHeader> headers)
{
    auto job = onDatabase<StoredOlderPage>([folderId, check, headers](Database &db) {
        StoredOlderPage page;
        {
            const UnsyncedCommits commits(db, true);
            // The check and the write in one transaction: no other writer comes between them.
            SQLite::Transaction transaction(db);
            const std::optional<qint64> lowest = lowestUidIn(db, folderId);
            bool current = lowest == check.below;
            if (current && check.uidValidity) {
                const StoreConnection::Cached validity =
                    storeConnection(db).cached("SELECT uid_validity FROM folders WHERE id = ?");
                bindInt(*validity, 1, folderId);
                current = validity->executeStep() && optionalIntColumn(*validity, 0) == check.uidValidity;
            }
            if (!current) {
                page.lowest = lowest;
                return page;
            }
            if (!headers.isEmpty()) {
                upsertHeadersIn(db, folderId, headers, true);
                // The page's unread uids are stored rows now: kept below they would only make
                // every later count pass over them.
                if (keptUnseenBelow(db, folderId) > 0) {
                    const StoreConnection::Cached trim = storeConnection(db).cached(
                        "DELETE FROM folder_unseen_below WHERE folder_id = ? AND uid >= ?");
                    bindInt(*trim, 1, folderId);
                    bindInt(*trim, 2, lowestUidIn(db, folderId).value_or(kPlaceholderUidBase));
                    page.unseenBelowDropped = trim->exec();
                }
            }
            transaction.commit();
        }
        page.stored = true;
        page.folder = readFolder(db, folderId, FolderCounts::count);
        return page;
    });
    StoredOlderPage page = co_await job;
    if (page.stored)
        notifyChanged();
    co_return page;
}

QCoro::Task<QList<MessageRow>> SqliteMailStore::messages(MessageQuery query)
{
    auto job = onDatabase<QList<MessageRow>>(
        [query](Database &db) { return queryMessages(db, query, SearchPlan()); });
    co_return co_await job;
}

QCoro::Task<std::optional<qint64>> SqliteMailStore::lowestUid(qint64 folderId)
{
    auto job = onDatabase<std::optional<qint64>>([folderId](Database &db) { return lowestUidIn(db, folderId); });
    co_return co_await job;
}

QCoro::Task<MailStore::UnseenBelowState> SqliteMailStore::unseenBelowState(qint64 folderId)
{
    auto job = onDatabase<UnseenBelowState>([folderId](Database &db) {
        UnseenBelowState state;
        state.lowest = lowestUidIn(db, folderId);
        state.kept = keptUnseenBelow(db, folderId);
        return state;
    });
    co_return co_await job;
}

QCoro::Task<QList<qint64>> SqliteMailStore::storedUids(qint64 folderId)
{
    auto job = onDatabase<QList<qint64>>([folderId](Database &db) {
        // Read from the (folder_id, uid) index alone, without touching the rows.
        Statement select(db, "SELECT uid FROM messages WHERE folder_id = ? AND uid < ?");
        bindInt(select, 1, folderId);
        bindInt(select, 2, kPlaceholderUidBase);
        QList<qint64> uids;
        while (select.executeStep())
            uids.append(intColumn(select, 0));
        return uids;
    });
    co_return co_await job;
}

QCoro::Task<QList<MessageRow>> SqliteMailStore::messagesByIds(QList<qint64> ids)
{
    if (ids.isEmpty())
        co_return QList<MessageRow>();
    auto job = onDatabase<QList<MessageRow>>([ids](Database &db) {
        QList<MessageRow> rows;
        forEachChunk(ids, [&db, &rows](const QList<qint64> &chunk) {
            Statement select(db, std::string("SELECT ") + kMessageColumns
                                     + " FROM messages m WHERE m.id IN ("
                                     + parameterList(chunk.size()) + ")");
            bindInts(select, 1, chunk);
            while (select.executeStep())
                rows.append(messageFromRow(select));
        });
        std::sort(rows.begin(), rows.end(), newestFirst);
        return rows;
    });
    co_return co_await job;
}

QCoro::Task<QList<MessageRow>> SqliteMailStore::messagesByUids(qint64 folderId, QList<qint64> uids)
{
    if (uids.isEmpty())
        co_return QList<MessageRow>();
    auto job = onDatabase<QList<MessageRow>>([folderId, uids](Database &db) {
        QList<MessageRow> rows;
        forEachChunk(uids, [&db, &rows, folderId](const QList<qint64> &chunk) {
            Statement select(db, std::string("SELECT ") + kMessageColumns
                                     + " FROM messages m WHERE m.folder_id = ? AND m.uid IN ("
                                     + parameterList(chunk.size()) + ")");
            bindInt(select, 1, folderId);
            bindInts(select, 2, chunk);
            while (select.executeStep())
                rows.append(messageFromRow(select));
        });
        std::sort(rows.begin(), rows.end(), newestFirst);
        return rows;
    });
    co_return co_await job;
}

QCoro::Task<void> SqliteMailStore::applyFlags(qint64 folderId, QMap<qint64, MailFlags> flagsByUid)
{
    if (flagsByUid.isEmpty())
        co_return;
    auto job = change<void>([folderId, flagsByUid](Database &db) {
        Statement update(db, "UPDATE messages SET flags = ? WHERE folder_id = ? AND uid = ?");
        for (auto it = flagsByUid.cbegin(); it != flagsByUid.cend(); ++it) {
            bindInt(update, 1, it.value().toBits());
            bindInt(update, 2, folderId);
            bindInt(update, 3, it.key());
            update.exec();
            update.reset();
        }
    });
    co_await job;
}

QCoro::Task<void> SqliteMailStore::removeUids(qint64 folderId, QList<qint64> uids)
{
    // A server's list never removes a row still waiting for its move.
    uids.removeIf([](qint64 uid) { return isPlaceholderUid(uid); });
    if (uids.isEmpty())
        co_return;
    auto job = change<void>([folderId, uids](Database &db) {
        forEachChunk(uids, [&db, folderId](const QList<qint64> &chunk) {
            Statement remove(db, "DELETE FROM messages WHERE folder_id = ? AND uid IN ("
                                     + parameterList(chunk.size()) + ")");
            bindInt(remove, 1, folderId);
            bindInts(remove, 2, chunk);
            remove.exec();
        });
    });
    co_await job;
}

QCoro::Task<void> SqliteMailStore::removeMessages(QList<qint64> ids)
{
    if (ids.isEmpty())
        co_return;
    auto job = change<void>([ids](Database &db) {
        forEachChunk(ids, [&db](const QList<qint64> &chunk) {
            Statement remove(db, "DELETE FROM messages WHERE id IN (" + parameterList(chunk.size())
                                     + ")");
            bindInts(remove, 1, chunk);
            remove.exec();
        });
    });
    co_await job;
}

QCoro::Task<void> SqliteMailStore::moveLocal(QList<qint64> ids, qint64 targetFolderId,
                                             std::optional<QMap<qint64, qint64>> uids)
{
    if (ids.isEmpty())
        co_return;
    auto job = change<void>([ids, targetFolderId, uids](Database &db) {
        Statement move(db, "UPDATE messages SET folder_id = ?, uid = ? WHERE id = ?");
        for (qint64 id : ids) {
            const qint64 uid = uids && uids->contains(id) ? uids->value(id) : placeholderUid(id);
            bindInt(move, 1, targetFolderId);
            bindInt(move, 2, uid);
            bindInt(move, 3, id);
            move.exec();
            move.reset();
        }
    });
    co_await job;
}

} // namespace pelnor
