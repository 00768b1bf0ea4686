// SqliteMailStore on the folders table: the folder tree with its unread counts, the server's
// folder list, local creation, deletion and renaming, and each folder's sync state.

#include "store/placeholder_uid.h"
#include "store/sqlite_store_internal.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace pelnor {

using namespace store_sql;

namespace {

QStringList textsFromJson(const Json &json)
{
    requireArray(json);
    QStringList list;
    for (const Json &item : json)
        list.append(fromStd(item.get<std::string>()));
    return list;
}

std::string textsJson(const QStringList &texts)
{
    Json array = Json::array();
    for (const QString &text : texts)
        array.push_back(toStd(text));
    return array.dump();
}

int roleRank(FolderRole role)
{
    switch (role) {
    case FolderRole::inbox:
        return 0;
    case FolderRole::drafts:
        return 1;
    case FolderRole::sent:
        return 2;
    case FolderRole::archive:
        return 3;
    case FolderRole::junk:
        return 4;
    case FolderRole::trash:
        return 5;
    case FolderRole::none:
        break;
    }
    return 6;
}

bool folderBefore(const LocalFolder &a, const LocalFolder &b)
{
    const int rankA = roleRank(a.role);
    const int rankB = roleRank(b.role);
    if (rankA != rankB)
        return rankA < rankB;
    const QString nameA = a.name.toLower();
    const QString nameB = b.name.toLower();
    if (nameA != nameB)
        return nameA < nameB;
    return a.path < b.path;
}

// Depth first from the top-level folders; a folder whose parent is not stored is top-level.
QList<LocalFolder> folderTree(QList<LocalFolder> rows)
{
    QSet<QString> paths;
    for (const LocalFolder &row : rows)
        paths.insert(row.path);

    QList<int> roots;
    QHash<QString, QList<int>> children;
    for (int i = 0; i < rows.size(); ++i) {
        const auto &parent = rows[i].parentPath;
        if (parent && paths.contains(*parent))
            children[*parent].append(i);
        else
            roots.append(i);
    }
    const auto sorted = [&rows](QList<int> indexes) {
        std::sort(indexes.begin(), indexes.end(),
                  [&rows](int a, int b) { return folderBefore(rows[a], rows[b]); });
        return indexes;
    };

    QList<LocalFolder> tree;
    tree.reserve(rows.size());
    // An explicit stack: folder trees come from servers and may be deep.
    QList<std::pair<int, int>> stack; // row index, depth
    const QList<int> top = sorted(roots);
    for (auto it = top.crbegin(); it != top.crend(); ++it)
        stack.append({*it, 0});
    while (!stack.isEmpty()) {
        const auto [index, depth] = stack.takeLast();
        LocalFolder folder = rows[index];
        folder.depth = depth;
        tree.append(folder);
        const auto found = children.constFind(folder.path);
        if (found == children.cend())
            continue;
        const QList<int> below = sorted(*found);
        for (auto it = below.crbegin(); it != below.crend(); ++it)
            stack.append({*it, depth + 1});
    }
    return tree;
}

struct FolderRecord {
    qint64 id = 0;
    QString accountId;
    QString path;
    QString delimiter;
};

std::optional<FolderRecord> findFolder(Database &db, qint64 folderId)
{
    Statement statement(db, "SELECT id, account_id, path, delimiter FROM folders WHERE id = ?");
    bindInt(statement, 1, folderId);
    if (!statement.executeStep())
        return std::nullopt;
    return FolderRecord{intColumn(statement, 0), textColumn(statement, 1), textColumn(statement, 2),
                        textColumn(statement, 3)};
}

QList<std::pair<qint64, QString>> accountFolderPaths(Database &db, const QString &accountId)
{
    Statement statement(db, "SELECT id, path FROM folders WHERE account_id = ?");
    bindText(statement, 1, accountId);
    QList<std::pair<qint64, QString>> list;
    while (statement.executeStep())
        list.append({intColumn(statement, 0), textColumn(statement, 1)});
    return list;
}

// The folder itself or one below it. Compared as strings: "%" and "_" are legal in folder names.
bool isSameOrBelow(const QString &path, const QString &folderPath, const QString &delimiter)
{
    if (path == folderPath)
        return true;
    // "A." below "A" counts too: the path begins with the folder's path and its delimiter.
    return !delimiter.isEmpty() && path.size() >= folderPath.size() + delimiter.size()
        && path.startsWith(folderPath) && QStringView(path).mid(folderPath.size()).startsWith(delimiter);
}

// A listed mailbox name is bytes, not text: a server may send any. Empty is stored as NULL.
void bindBlob(SQLite::Statement &statement, int index, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        statement.bind(index);
    else
        statement.bind(index, bytes.constData(), static_cast<int>(bytes.size()));
}

QByteArray blobColumn(const SQLite::Statement &statement, int index)
{
    if (statement.isColumnNull(index))
        return QByteArray();
    const SQLite::Column column = statement.getColumn(index);
    return QByteArray(static_cast<const char *>(column.getBlob()), column.getBytes());
}

} // namespace

namespace {

// The columns folderFromRow reads, with the unread count or a 0 in its place (and a 0 where a
// total would stand: no folder shows one, and counting every row of a large folder is not free).
// The unread rows and the kept uids are counted as they are written (the schema's triggers). Only
// kept uids at or above the lowest stored row are counted here, to be left out: rows stored since
// stand for them, and a page of older mail drops them.
std::string folderSelect(bool withCounts, const char *where)
{
    static_assert(MailFlags::fromBits(1).contains(MailFlag::seen));
    const char *counts =
        withCounts ? " 0,"
                     " IFNULL((SELECT n.unread FROM folder_unread_count n WHERE n.folder_id = f.id), 0)"
                     " + IFNULL((SELECT c.kept FROM folder_unseen_below_count c WHERE c.folder_id = f.id), 0)"
                     " - (SELECT COUNT(*) FROM folder_unseen_below u WHERE u.folder_id = f.id"
                     " AND u.uid >= COALESCE((SELECT MIN(m.uid) FROM messages m WHERE m.folder_id = f.id"
                     " AND m.uid < ?), ?)) AS unread,"
                   : " 0, 0,";
    return std::string("SELECT f.id, f.account_id, f.path, f.parent_path, f.name, f.delimiter, f.role,"
                       " f.attributes, f.uid_validity, f.last_uid, f.highest_modseq,")
           + counts
           + " r.modseq, f.mailbox_name FROM folders f"
             " LEFT JOIN folder_modseq r ON r.folder_id = f.id WHERE "
           + where;
}

// Binds what folderSelect's counts ask for; returns the number of the next parameter.
int bindCounts(Statement &statement, bool withCounts)
{
    if (!withCounts)
        return 1;
    // Placeholders are no server uids; with no stored row every kept uid is below.
    bindInt(statement, 1, kPlaceholderUidBase);
    bindInt(statement, 2, kPlaceholderUidBase);
    return 3;
}

LocalFolder folderFromRow(const Statement &statement)
{
    LocalFolder folder;
    folder.id = intColumn(statement, 0);
    folder.accountId = textColumn(statement, 1);
    folder.path = textColumn(statement, 2);
    folder.parentPath = optionalTextColumn(statement, 3);
    folder.name = textColumn(statement, 4);
    folder.delimiter = textColumn(statement, 5);
    folder.role = folderRoleFromName(textColumn(statement, 6));
    folder.attributes = decodeJsonColumn(statement, 7, textsFromJson);
    folder.uidValidity = optionalIntColumn(statement, 8);
    folder.lastUid = optionalIntColumn(statement, 9);
    folder.unread = static_cast<int>(optionalIntColumn(statement, 12).value_or(0));
    folder.reconciledModSeq = optionalIntColumn(statement, 13);
    folder.mailboxName = blobColumn(statement, 14);
    return folder;
}

} // namespace

QCoro::Task<QList<LocalFolder>> SqliteMailStore::folders(QString accountId)
{
    auto job = onDatabase<QList<LocalFolder>>([accountId](Database &db) {
        Statement statement(db, folderSelect(true, "f.account_id = ?"));
        bindText(statement, bindCounts(statement, true), accountId);
        QList<LocalFolder> rows;
        while (statement.executeStep())
            rows.append(folderFromRow(statement));
        return folderTree(rows);
    });
    co_return co_await job;
}

qint64 store_sql::keptUnseenBelow(Database &db, qint64 folderId)
{
    const StoreConnection::Cached select =
        storeConnection(db).cached("SELECT kept FROM folder_unseen_below_count WHERE folder_id = ?");
    bindInt(*select, 1, folderId);
    return select->executeStep() ? intColumn(*select, 0) : 0;
}

std::optional<LocalFolder> store_sql::readFolder(Database &db, qint64 folderId, FolderCounts counts)
{
    const bool withCounts = counts == FolderCounts::count;
    // Every page of older mail and every opening reads its folder: prepared once.
    const StoreConnection::Cached statement = storeConnection(db).cached(folderSelect(withCounts, "f.id = ?"));
    statement->bind(bindCounts(*statement, withCounts), static_cast<int64_t>(folderId));
    std::optional<LocalFolder> found;
    if (statement->executeStep())
        found = folderFromRow(*statement);
    return found;
}

QCoro::Task<std::optional<LocalFolder>> SqliteMailStore::folder(qint64 folderId, FolderCounts counts)
{
    auto job = onDatabase<std::optional<LocalFolder>>(
        [folderId, counts](Database &db) { return readFolder(db, folderId, counts); });
    co_return co_await job;
}

QCoro::Task<void> SqliteMailStore::upsertFolders(QString accountId, QList<RemoteFolder> remote)
{
    auto job = change<void>([accountId, remote](Database &db) {
        QHash<QString, qint64> stored;
        for (const auto &[id, path] : accountFolderPaths(db, accountId))
            stored.insert(path, id);

        Statement update(db, "UPDATE folders SET parent_path = ?, name = ?, delimiter = ?, role = ?,"
                             " attributes = ?, mailbox_name = ? WHERE id = ?");
        Statement insert(db, "INSERT INTO folders (parent_path, name, delimiter, role, attributes,"
                             " mailbox_name, account_id, path) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        QSet<QString> remotePaths;
        for (const RemoteFolder &folder : remote) {
            remotePaths.insert(folder.path);
            const auto found = stored.constFind(folder.path);
            Statement &statement = found != stored.cend() ? update : insert;
            bindText(statement, 1, folder.parentPath());
            bindText(statement, 2, folder.name());
            bindText(statement, 3, folder.delimiter);
            bindText(statement, 4, folderRoleName(folder.role));
            statement.bind(5, textsJson(folder.attributes));
            bindBlob(statement, 6, folder.mailboxName);
            if (found != stored.cend()) {
                bindInt(statement, 7, *found);
            } else {
                bindText(statement, 7, accountId);
                bindText(statement, 8, folder.path);
            }
            statement.exec();
            rewind(statement);
        }

        Statement remove(db, "DELETE FROM folders WHERE id = ?");
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            if (remotePaths.contains(it.key()))
                continue;
            bindInt(remove, 1, it.value());
            remove.exec();
            remove.reset();
        }
    });
    co_await job;
}

QCoro::Task<qint64> SqliteMailStore::insertFolder(QString accountId, RemoteFolder folder)
{
    auto job = change<qint64>([accountId, folder](Database &db) {
        Statement insert(db, "INSERT INTO folders (account_id, path, parent_path, name, delimiter,"
                             " role, attributes, mailbox_name) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        bindText(insert, 1, accountId);
        bindText(insert, 2, folder.path);
        bindText(insert, 3, folder.parentPath());
        bindText(insert, 4, folder.name());
        bindText(insert, 5, folder.delimiter);
        bindText(insert, 6, folderRoleName(folder.role));
        insert.bind(7, textsJson(folder.attributes));
        bindBlob(insert, 8, folder.mailboxName);
        insert.exec();
        return static_cast<qint64>(db.getLastInsertRowid());
    });
    co_return co_await job;
}

QCoro::Task<void> SqliteMailStore::deleteFolderLocal(qint64 folderId)
{
    auto job = change<void>([folderId](Database &db) {
        const std::optional<FolderRecord> folder = findFolder(db, folderId);
        if (folder) {
            Statement remove(db, "DELETE FROM folders WHERE id = ?");
            for (const auto &[id, path] : accountFolderPaths(db, folder->accountId)) {
                if (!isSameOrBelow(path, folder->path, folder->delimiter))
                    continue;
                bindInt(remove, 1, id);
                remove.exec();
                remove.reset();
            }
        }
    });
    co_await job;
}

QCoro::Task<void> SqliteMailStore::renameFolderLocal(qint64 folderId, QString newPath)
{
    auto job = change<void>([folderId, newPath](Database &db) {
        const std::optional<FolderRecord> folder = findFolder(db, folderId);
        if (folder) {
            // The server's bytes named the old path; a renamed row waits for the next listing.
            Statement update(db, "UPDATE folders SET path = ?, name = ?, parent_path = ?,"
                                 " mailbox_name = NULL WHERE id = ?");
            for (const auto &[id, path] : accountFolderPaths(db, folder->accountId)) {
                if (!isSameOrBelow(path, folder->path, folder->delimiter))
                    continue;
                const QString renamed = newPath + path.mid(folder->path.size());
                const RemoteFolder shape{renamed, folder->delimiter, FolderRole::none, {}};
                bindText(update, 1, renamed);
                bindText(update, 2, shape.name());
                bindText(update, 3, shape.parentPath());
                bindInt(update, 4, id);
                update.exec();
                rewind(update);
            }
        }
    });
    co_await job;
}

QCoro::Task<void> SqliteMailStore::updateFolderSync(qint64 folderId, qint64 uidValidity,
                                                    std::optional<qint64> lastUid,
                                                    std::optional<qint64> highestModSeq,
                                                    bool resetSync)
{
    auto job = inTransaction<void>([=](Database &db) {
        std::string sql = "UPDATE folders SET uid_validity = ?";
        if (lastUid)
            sql += ", last_uid = ?";
        else if (resetSync)
            sql += ", last_uid = NULL";
        if (highestModSeq)
            sql += ", highest_modseq = ?";
        else if (resetSync)
            sql += ", highest_modseq = NULL";
        sql += " WHERE id = ?";
        Statement update(db, sql);
        int index = 1;
        bindInt(update, index++, uidValidity);
        if (lastUid)
            bindInt(update, index++, *lastUid);
        if (highestModSeq)
            bindInt(update, index++, *highestModSeq);
        bindInt(update, index, folderId);
        update.exec();
        if (resetSync) {
            Statement forget(db, "DELETE FROM folder_modseq WHERE folder_id = ?");
            bindInt(forget, 1, folderId);
            forget.exec();
        }
    });
    co_await job;
}

QCoro::Task<void> SqliteMailStore::setReconciledModSeq(qint64 folderId, std::optional<qint64> modSeq)
{
    auto job = onDatabase<void>([folderId, modSeq](Database &db) {
        if (modSeq) {
            Statement set(db, "INSERT INTO folder_modseq (folder_id, modseq) VALUES (?, ?)"
                              " ON CONFLICT(folder_id) DO UPDATE SET modseq = excluded.modseq");
            bindInt(set, 1, folderId);
            bindInt(set, 2, *modSeq);
            set.exec();
        } else {
            Statement forget(db, "DELETE FROM folder_modseq WHERE folder_id = ?");
            bindInt(forget, 1, folderId);
            forget.exec();
        }
    });
    co_await job;
}

QCoro::Task<std::optional<FolderNamespace>> SqliteMailStore::personalNamespace(QString accountId)
{
    auto job = onDatabase<std::optional<FolderNamespace>>([accountId](Database &db) {
        SQLite::Statement select(db, "SELECT prefix, delimiter FROM account_namespace WHERE account_id = ?");
        bindText(select, 1, accountId);
        std::optional<FolderNamespace> personal;
        if (select.executeStep())
            personal = FolderNamespace{textColumn(select, 0), textColumn(select, 1)};
        return personal;
    });
    co_return co_await job;
}

QCoro::Task<void> SqliteMailStore::setPersonalNamespace(QString accountId,
                                                        std::optional<FolderNamespace> personal)
{
    auto job = onDatabase<void>([accountId, personal](Database &db) {
        if (personal) {
            SQLite::Statement set(db, "INSERT INTO account_namespace (account_id, prefix, delimiter)"
                                      " VALUES (?, ?, ?) ON CONFLICT(account_id) DO UPDATE SET"
                                      " prefix = excluded.prefix, delimiter = excluded.delimiter");
            bindText(set, 1, accountId);
            bindText(set, 2, personal->prefix);
            bindText(set, 3, personal->delimiter);
            set.exec();
        } else {
            SQLite::Statement forget(db, "DELETE FROM account_namespace WHERE account_id = ?");
            bindText(forget, 1, accountId);
            forget.exec();
        }
    });
    co_await job;
}

QCoro::Task<void> SqliteMailStore::clearFolder(qint64 folderId)
{
    auto job = change<void>([folderId](Database &db) {
        Statement remove(db, "DELETE FROM messages WHERE folder_id = ?");
        bindInt(remove, 1, folderId);
        remove.exec();
        Statement forget(db, "DELETE FROM folder_unseen_below WHERE folder_id = ?");
        bindInt(forget, 1, folderId);
        forget.exec();
    });
    co_await job;
}

namespace {

// Adds uids to a folder's unread uids below its stored rows; those kept already stay once. A
// folder deleted meanwhile keeps nothing.
template<typename Uids>
void keepUnseenBelow(Database &db, qint64 folderId, const Uids &uids)
{
    Statement insert(db, "INSERT OR IGNORE INTO folder_unseen_below (folder_id, uid)"
                         " SELECT id, ? FROM folders WHERE id = ?");
    for (qint64 uid : uids) {
        bindInt(insert, 1, uid);
        bindInt(insert, 2, folderId);
        insert.exec();
        insert.reset();
    }
}

} // namespace

QCoro::Task<void> SqliteMailStore::setUnseenBelow(qint64 folderId, QList<qint64> uids)
{
    auto job = inTransaction<void>([folderId, uids](Database &db) {
        // Mostly the same list as at the last sync: only the difference is written.
        QSet<qint64> kept;
        Statement select(db, "SELECT uid FROM folder_unseen_below WHERE folder_id = ?");
        bindInt(select, 1, folderId);
        while (select.executeStep())
            kept.insert(intColumn(select, 0));
        const QSet<qint64> wanted(uids.cbegin(), uids.cend());
        Statement remove(db, "DELETE FROM folder_unseen_below WHERE folder_id = ? AND uid = ?");
        for (qint64 uid : std::as_const(kept)) {
            if (wanted.contains(uid))
                continue;
            bindInt(remove, 1, folderId);
            bindInt(remove, 2, uid);
            remove.exec();
            remove.reset();
        }
        keepUnseenBelow(db, folderId, wanted - kept);
    });
    co_await job;
}

QCoro::Task<qint64> SqliteMailStore::changeUnseenBelow(qint64 folderId, QList<qint64> unseen,
                                                      QList<std::pair<qint64, qint64>> gone)
{
    auto job = inTransaction<qint64>([folderId, unseen, gone](Database &db) {
        Statement remove(db, "DELETE FROM folder_unseen_below WHERE folder_id = ? AND uid BETWEEN ? AND ?");
        for (const auto &[first, last] : gone) {
            bindInt(remove, 1, folderId);
            bindInt(remove, 2, first);
            bindInt(remove, 3, last);
            remove.exec();
            remove.reset();
        }
        keepUnseenBelow(db, folderId, unseen);
        return keptUnseenBelow(db, folderId);
    });
    co_return co_await job;
}

} // namespace pelnor
