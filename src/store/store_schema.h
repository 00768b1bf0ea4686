#pragma once
// The mail database's schema: configuration of each connection, the statements of every
// version and the upgrade of older files, all run on the store's worker thread.

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <optional>

#include "store/store_connection.h"

namespace pelnor {

inline constexpr int kStoreSchemaVersion = 3;

// Every commit waits until it is on the disk, unless a writer says otherwise for its own
// transaction (SqliteMailStore's server copies).
inline constexpr const char *kSyncedCommits = "PRAGMA synchronous = FULL";

// Foreign keys on, a 10-second busy wait, commits synced, and the write-ahead journal where the
// file system allows it.
void configureStoreDatabase(SQLite::Database &db);

// Applies versions from + 1 .. to in ascending order, each as one batch. Runs inside the caller's
// transaction.
void migrateStoreDatabase(SQLite::Database &db, int from, int to);

// Version handling on open, in one transaction: upgrades a file below the current version and
// stamps it; a file written by a newer build is left as found. Returns the version read.
int prepareStoreDatabase(SQLite::Database &db);

// Adds the header search texts of the messages rows above afterId to their index. Message rows
// get no index entry when inserted: the writer calls this before its transaction ends, and before
// it changes the text of a row it inserted or deletes one (the triggers take the old text out).
void indexNewMessages(StoreConnection &db, int64_t afterId);

// Pages of older mail leave their header rows out of the index until this many wait: indexed
// together they cost half as much per row. Searches read the waiting rows themselves.
inline constexpr int64_t kSearchLagRows = 2000;

// The header rows not in the index yet: from_id < id <= to_id.
struct SearchLag {
    int64_t fromId = 0;
    int64_t toId = 0;
    bool empty() const { return fromId >= toId; }
};

// None when the file has no such table (a file of a newer build, left as found): its rows are
// then indexed as they are stored.
std::optional<SearchLag> searchLag(SQLite::Database &db);

// Indexes the waiting rows in one statement; none waits then.
void indexLaggingMessages(SQLite::Database &db);

} // namespace pelnor
