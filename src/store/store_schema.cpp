#include "store/store_schema.h"

#include "store/placeholder_uid.h"
#include "store/store_connection.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <cstdint>
#include <string>

namespace pelnor {

namespace {

constexpr const char *kAddressesColumns =
    " (address TEXT PRIMARY KEY, name TEXT NOT NULL, uses INTEGER NOT NULL,"
    " search_text TEXT NOT NULL)";

const char *const kVersion1[] = {
    "CREATE TABLE accounts (id TEXT PRIMARY KEY, email TEXT NOT NULL, display_name TEXT NOT NULL,"
    " provider_id TEXT NOT NULL, imap_host TEXT NOT NULL, imap_port INTEGER NOT NULL,"
    " imap_security TEXT NOT NULL, smtp_host TEXT NOT NULL, smtp_port INTEGER NOT NULL,"
    " smtp_security TEXT NOT NULL, login TEXT NOT NULL, signature TEXT NOT NULL,"
    " notify INTEGER NOT NULL, color_key TEXT NOT NULL, sort_order INTEGER NOT NULL)",
    "CREATE TABLE folders (id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE, path TEXT NOT NULL,"
    " parent_path TEXT, name TEXT NOT NULL, delimiter TEXT NOT NULL, role TEXT NOT NULL,"
    " attributes TEXT NOT NULL, uid_validity INTEGER, last_uid INTEGER, highest_modseq INTEGER,"
    " UNIQUE(account_id, path))",
    "CREATE TABLE messages (id INTEGER PRIMARY KEY AUTOINCREMENT, account_id TEXT NOT NULL,"
    " folder_id INTEGER NOT NULL REFERENCES folders(id) ON DELETE CASCADE, uid INTEGER NOT NULL,"
    " from_name TEXT NOT NULL, from_address TEXT NOT NULL, to_json TEXT NOT NULL,"
    " cc_json TEXT NOT NULL, subject TEXT NOT NULL, preview TEXT NOT NULL, date INTEGER NOT NULL,"
    " flags INTEGER NOT NULL, has_attachments INTEGER NOT NULL, size INTEGER NOT NULL,"
    " message_id TEXT, search_text TEXT NOT NULL, UNIQUE(folder_id, uid))",
    "CREATE INDEX messages_folder_date ON messages(folder_id, date DESC)",
    "CREATE INDEX messages_date ON messages(date DESC)",
    "CREATE TABLE bodies (message_id INTEGER PRIMARY KEY REFERENCES messages(id) ON DELETE CASCADE,"
    " text TEXT, html TEXT, attachments TEXT NOT NULL, search_text TEXT NOT NULL)",
    "CREATE TABLE pending_actions (id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE, kind TEXT NOT NULL,"
    " payload TEXT NOT NULL, created_at INTEGER NOT NULL, attempts INTEGER NOT NULL DEFAULT 0,"
    " error TEXT)",
    nullptr, // addresses, built from kAddressesColumns
    "CREATE TABLE image_senders (address TEXT PRIMARY KEY)",
};

const char *const kVersion2[] = {
    "ALTER TABLE pending_actions ADD COLUMN claimed_at INTEGER",
    "ALTER TABLE pending_actions ADD COLUMN parts INTEGER NOT NULL DEFAULT 0",
    "CREATE TABLE pending_parts (action_id INTEGER NOT NULL"
    " REFERENCES pending_actions(id) ON DELETE CASCADE, seq INTEGER NOT NULL, data BLOB NOT NULL,"
    " PRIMARY KEY (action_id, seq))",
};

const char *const kVersion3[] = {
    nullptr, // addresses IF NOT EXISTS, built from kAddressesColumns
    "CREATE TABLE IF NOT EXISTS image_senders (address TEXT PRIMARY KEY)",
    "CREATE TABLE address_accounts (address TEXT NOT NULL,"
    " account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
    " PRIMARY KEY (address, account_id))",
    "CREATE TABLE image_sender_accounts (address TEXT NOT NULL,"
    " account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
    " PRIMARY KEY (address, account_id))",
    // Older files did not record who knew an address: every account gets every one.
    "INSERT INTO address_accounts SELECT a.address, c.id FROM addresses a, accounts c",
    "INSERT INTO image_sender_accounts SELECT s.address, c.id FROM image_senders s, accounts c",
};

template<size_t N>
std::string batch(const char *const (&statements)[N], const std::string &addressesTable)
{
    std::string sql;
    for (const char *statement : statements) {
        sql += statement ? std::string(statement) : addressesTable;
        sql += ";\n";
    }
    return sql;
}

// The trigram indexes over the header and body search texts, outside version 3 like
// folder_modseq. They hold no copy of the texts (external content); the triggers keep them in
// step with every write of those texts, the cascades of folder and account deletion included,
// in the writer's own transaction. New header rows are the exception: the writer indexes them
// itself, all of a transaction's in one statement (indexNewMessages), because FTS5 writes out
// what one statement left pending when the next begins, and a trigger per inserted row would
// leave one tiny segment per message to be merged. Case-sensitive, since the texts are stored
// lower-cased and the searched text is lower-cased the same way: a row containing the text
// always matches.
const char *const kSearchIndex[] = {
    "CREATE VIRTUAL TABLE IF NOT EXISTS message_search USING fts5(search_text,"
    " content='messages', content_rowid='id', tokenize='trigram case_sensitive 1', columnsize=0)",
    "CREATE VIRTUAL TABLE IF NOT EXISTS body_search USING fts5(search_text,"
    " content='bodies', content_rowid='message_id', tokenize='trigram case_sensitive 1',"
    " columnsize=0)",
    // Earlier builds indexed each inserted row by trigger; they make it again when they open
    // the file, this build drops it again.
    "DROP TRIGGER IF EXISTS message_search_insert",
    // The rows with from_id < id <= to_id are not in message_search yet (one row, empty when
    // from_id >= to_id): pages of older mail are indexed together once they hold kSearchLagRows
    // rows, and every search reads the rows in between itself.
    "CREATE TABLE IF NOT EXISTS message_search_lag (from_id INTEGER NOT NULL, to_id INTEGER NOT NULL)",
    "INSERT INTO message_search_lag SELECT 0, 0 WHERE NOT EXISTS (SELECT 1 FROM message_search_lag)",
    // Made again on each open: earlier builds made them without the lag, and they never replace
    // these (IF NOT EXISTS), so they keep the lag too.
    "DROP TRIGGER IF EXISTS message_search_delete",
    "CREATE TRIGGER message_search_delete AFTER DELETE ON messages WHEN NOT EXISTS"
    " (SELECT 1 FROM message_search_lag WHERE old.id > from_id AND old.id <= to_id) BEGIN"
    " INSERT INTO message_search (message_search, rowid, search_text)"
    " VALUES ('delete', old.id, old.search_text); END",
    "DROP TRIGGER IF EXISTS message_search_update",
    "CREATE TRIGGER message_search_update AFTER UPDATE OF id, search_text ON messages"
    " WHEN old.id IS NOT new.id OR old.search_text IS NOT new.search_text BEGIN"
    " INSERT INTO message_search (message_search, rowid, search_text)"
    " SELECT 'delete', old.id, old.search_text WHERE NOT EXISTS"
    " (SELECT 1 FROM message_search_lag WHERE old.id > from_id AND old.id <= to_id);"
    " INSERT INTO message_search (rowid, search_text) SELECT new.id, new.search_text WHERE NOT EXISTS"
    " (SELECT 1 FROM message_search_lag WHERE new.id > from_id AND new.id <= to_id); END",
    // A text of one or two characters is found through the pieces it begins, except where it
    // ends a text or sits one character before the end: these serve that. A header text always
    // ends with a line feed, which a searched text never ends with, so its last character needs
    // no index.
    "CREATE INDEX IF NOT EXISTS messages_search_tail ON messages(substr(search_text, -2))",
    "CREATE INDEX IF NOT EXISTS bodies_search_tail ON bodies(substr(search_text, -2))",
    "CREATE INDEX IF NOT EXISTS bodies_search_last ON bodies(substr(search_text, -1))",
    "CREATE TRIGGER IF NOT EXISTS body_search_insert AFTER INSERT ON bodies BEGIN"
    " INSERT INTO body_search (rowid, search_text) VALUES (new.message_id, new.search_text); END",
    "CREATE TRIGGER IF NOT EXISTS body_search_delete AFTER DELETE ON bodies BEGIN"
    " INSERT INTO body_search (body_search, rowid, search_text)"
    " VALUES ('delete', old.message_id, old.search_text); END",
    "CREATE TRIGGER IF NOT EXISTS body_search_update AFTER UPDATE OF message_id, search_text"
    " ON bodies WHEN old.message_id IS NOT new.message_id"
    " OR old.search_text IS NOT new.search_text BEGIN"
    " INSERT INTO body_search (body_search, rowid, search_text)"
    " VALUES ('delete', old.message_id, old.search_text);"
    " INSERT INTO body_search (rowid, search_text) VALUES (new.message_id, new.search_text); END",
};

bool tableExists(SQLite::Database &db, const char *name)
{
    SQLite::Statement statement(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    statement.bind(1, name);
    return statement.executeStep();
}

// Made once; a file that had no index yet gets it filled from the rows it holds.
void createSearchIndex(SQLite::Database &db)
{
    const bool headersIndexed = tableExists(db, "message_search");
    const bool bodiesIndexed = tableExists(db, "body_search");
    for (const char *statement : kSearchIndex)
        db.exec(statement);
    if (!headersIndexed) {
        db.exec("INSERT INTO message_search (message_search) VALUES ('rebuild')");
        db.exec("UPDATE message_search_lag SET from_id = to_id");
    } else {
        // What a session left behind is indexed now: builds that know no lag would not find it.
        indexLaggingMessages(db);
    }
    if (!bodiesIndexed)
        db.exec("INSERT INTO body_search (body_search) VALUES ('rebuild')");
}

} // namespace

std::optional<SearchLag> searchLag(SQLite::Database &db)
{
    if (!db.tableExists("message_search_lag"))
        return std::nullopt;
    SQLite::Statement select(db, "SELECT from_id, to_id FROM message_search_lag");
    if (!select.executeStep())
        return SearchLag{};
    return SearchLag{select.getColumn(0).getInt64(), select.getColumn(1).getInt64()};
}

void indexLaggingMessages(SQLite::Database &db)
{
    const std::optional<SearchLag> lag = searchLag(db);
    if (!lag || lag->empty())
        return;
    SQLite::Statement index(db, "INSERT INTO message_search (rowid, search_text)"
                                " SELECT id, search_text FROM messages WHERE id > ? AND id <= ? ORDER BY id");
    index.bind(1, lag->fromId);
    index.bind(2, lag->toId);
    index.exec();
    db.exec("UPDATE message_search_lag SET from_id = to_id");
}

void indexNewMessages(StoreConnection &db, int64_t afterId)
{
    const StoreConnection::Cached index = db.cached(
        "INSERT INTO message_search (rowid, search_text)"
        " SELECT id, search_text FROM messages WHERE id > ? ORDER BY id");
    index->bind(1, afterId);
    index->exec();
}

void configureStoreDatabase(SQLite::Database &db)
{
    db.exec("PRAGMA foreign_keys = ON");
    db.exec("PRAGMA busy_timeout = 10000");
    db.exec(kSyncedCommits);
    try {
        db.exec("PRAGMA journal_mode = WAL");
    } catch (const SQLite::Exception &) {
        // The file keeps its journal mode where the file system cannot share memory for WAL.
    }
}

void migrateStoreDatabase(SQLite::Database &db, int from, int to)
{
    for (int version = from + 1; version <= to; ++version) {
        switch (version) {
        case 1:
            db.exec(batch(kVersion1, std::string("CREATE TABLE addresses") + kAddressesColumns));
            break;
        case 2:
            db.exec(batch(kVersion2, {}));
            break;
        case 3:
            db.exec(batch(kVersion3,
                          std::string("CREATE TABLE IF NOT EXISTS addresses") + kAddressesColumns));
            break;
        default:
            break;
        }
    }
}

int prepareStoreDatabase(SQLite::Database &db)
{
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    const int version = db.execAndGet("PRAGMA user_version").getInt();
    if (version <= kStoreSchemaVersion) {
        if (version < kStoreSchemaVersion) {
            migrateStoreDatabase(db, version, kStoreSchemaVersion);
            db.exec("PRAGMA user_version = " + std::to_string(kStoreSchemaVersion));
        }
        // Placeholders of older builds (2000000000 + row id) collide with real uids above that.
        SQLite::Statement convert(
            db, "UPDATE messages SET uid = id + ? WHERE folder_id IN (SELECT id FROM folders)"
                " AND uid >= ? AND uid < ? AND uid = id + ?");
        convert.bind(1, static_cast<int64_t>(kPlaceholderUidBase));
        convert.bind(2, static_cast<int64_t>(kLegacyPlaceholderUidBase));
        convert.bind(3, static_cast<int64_t>(kPlaceholderUidBase));
        convert.bind(4, static_cast<int64_t>(kLegacyPlaceholderUidBase));
        convert.exec();
        // Not part of version 3, which older builds read unchanged: serves the folders' unread counts
        // (at 250,000 messages 9 ms instead of 400 ms).
        db.exec("CREATE INDEX IF NOT EXISTS messages_folder_unread ON messages(folder_id)"
                " WHERE (flags & 1) = 0");
        // Also outside version 3: the HIGHESTMODSEQ up to which a folder's stored rows are known
        // to match the server, written only by syncs that learned every change up to it. The
        // folders' highest_modseq column cannot say that: older builds write it after partial checks.
        db.exec("CREATE TABLE IF NOT EXISTS folder_modseq (folder_id INTEGER PRIMARY KEY"
                " REFERENCES folders(id) ON DELETE CASCADE, modseq INTEGER NOT NULL)");
        // Outside version 3 as well: each folder's name exactly as the server listed it, as bytes
        // (it need not be valid modified UTF-7, nor UTF-8), and each account's personal namespace
        // from its last sync. Older builds leave the column NULL and never read either.
        SQLite::Statement column(db, "SELECT COUNT(*) FROM pragma_table_info('folders')"
                                     " WHERE name = 'mailbox_name'");
        if (column.executeStep() && column.getColumn(0).getInt() == 0)
            db.exec("ALTER TABLE folders ADD COLUMN mailbox_name BLOB");
        db.exec("CREATE TABLE IF NOT EXISTS account_namespace (account_id TEXT PRIMARY KEY"
                " REFERENCES accounts(id) ON DELETE CASCADE, prefix TEXT NOT NULL,"
                " delimiter TEXT NOT NULL)");
        // Outside version 3 too: the server's unread uids below a folder's stored rows at its
        // last sync, so that its unread count covers the messages not loaded yet.
        db.exec("CREATE TABLE IF NOT EXISTS folder_unseen_below (folder_id INTEGER NOT NULL"
                " REFERENCES folders(id) ON DELETE CASCADE, uid INTEGER NOT NULL,"
                " PRIMARY KEY (folder_id, uid)) WITHOUT ROWID");
        // How many uids each folder keeps there, so that no count walks them all (100,000 uids
        // of a large unread folder took 7 ms each time). Kept by triggers, which hold for every
        // writer, older builds too; a store that had none is counted once.
        const bool counted = db.tableExists("folder_unseen_below_count");
        db.exec("CREATE TABLE IF NOT EXISTS folder_unseen_below_count (folder_id INTEGER PRIMARY KEY"
                " REFERENCES folders(id) ON DELETE CASCADE, kept INTEGER NOT NULL)");
        db.exec("CREATE TRIGGER IF NOT EXISTS folder_unseen_below_added AFTER INSERT ON folder_unseen_below"
                " BEGIN INSERT INTO folder_unseen_below_count (folder_id, kept) VALUES (NEW.folder_id, 1)"
                " ON CONFLICT (folder_id) DO UPDATE SET kept = kept + 1; END");
        db.exec("CREATE TRIGGER IF NOT EXISTS folder_unseen_below_removed AFTER DELETE ON folder_unseen_below"
                " BEGIN UPDATE folder_unseen_below_count SET kept = kept - 1 WHERE folder_id = OLD.folder_id; END");
        if (!counted)
            db.exec("INSERT INTO folder_unseen_below_count (folder_id, kept)"
                    " SELECT folder_id, COUNT(*) FROM folder_unseen_below GROUP BY folder_id");
        // Likewise each folder's unread rows: counting them walked every unread row of the folder
        // at each read of the folders.
        const bool unreadCounted = db.tableExists("folder_unread_count");
        db.exec("CREATE TABLE IF NOT EXISTS folder_unread_count (folder_id INTEGER PRIMARY KEY"
                " REFERENCES folders(id) ON DELETE CASCADE, unread INTEGER NOT NULL)");
        db.exec("CREATE TRIGGER IF NOT EXISTS folder_unread_added AFTER INSERT ON messages"
                " WHEN (NEW.flags & 1) = 0 BEGIN"
                " INSERT INTO folder_unread_count (folder_id, unread) VALUES (NEW.folder_id, 1)"
                " ON CONFLICT (folder_id) DO UPDATE SET unread = unread + 1; END");
        db.exec("CREATE TRIGGER IF NOT EXISTS folder_unread_removed AFTER DELETE ON messages"
                " WHEN (OLD.flags & 1) = 0 BEGIN"
                " UPDATE folder_unread_count SET unread = unread - 1 WHERE folder_id = OLD.folder_id; END");
        db.exec("CREATE TRIGGER IF NOT EXISTS folder_unread_changed AFTER UPDATE OF flags, folder_id ON messages"
                " WHEN (OLD.flags & 1) IS NOT (NEW.flags & 1) OR OLD.folder_id IS NOT NEW.folder_id BEGIN"
                " UPDATE folder_unread_count SET unread = unread - 1"
                " WHERE folder_id = OLD.folder_id AND (OLD.flags & 1) = 0;"
                " INSERT INTO folder_unread_count (folder_id, unread) SELECT NEW.folder_id, 1"
                " WHERE (NEW.flags & 1) = 0 ON CONFLICT (folder_id) DO UPDATE SET unread = unread + 1; END");
        if (!unreadCounted)
            db.exec("INSERT INTO folder_unread_count (folder_id, unread)"
                    " SELECT folder_id, COUNT(*) FROM messages WHERE (flags & 1) = 0 GROUP BY folder_id");
        createSearchIndex(db);
    }
    transaction.commit();
    return version;
}

} // namespace pelnor
