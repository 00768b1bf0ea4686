// Opening, the schema of each version, the upgrade of older files and the closed store.
#include "store_fixtures.h"
#include "support/sync_wait.h"
#include "support/temp_mail_store.h"

#include "store/placeholder_uid.h"
#include "store/store_errors.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <set>

using namespace pelnor;
using namespace pelnor::test;

namespace {

// Collects the names of schema objects of one type from sqlite_master, leaving out SQLite's own
// sqlite_ objects such as sqlite_sequence, which AUTOINCREMENT creates. type is pasted into the
// SQL text, so callers pass only literals.
std::set<std::string> namesOf(SQLite::Database &db, const char *type)
{
    SQLite::Statement statement(db, std::string("SELECT name FROM sqlite_master WHERE type = '")
                                        + type + "' AND name NOT LIKE 'sqlite_%'");
    std::set<std::string> names;
    while (statement.executeStep())
        names.insert(statement.getColumn(0).getString());
    return names;
}

// The tables as the first release wrote them.
const char *const kVersion1Sql = R"(
CREATE TABLE accounts (id TEXT PRIMARY KEY, email TEXT NOT NULL, display_name TEXT NOT NULL,
  provider_id TEXT NOT NULL, imap_host TEXT NOT NULL, imap_port INTEGER NOT NULL,
  imap_security TEXT NOT NULL, smtp_host TEXT NOT NULL, smtp_port INTEGER NOT NULL,
  smtp_security TEXT NOT NULL, login TEXT NOT NULL, signature TEXT NOT NULL,
  notify INTEGER NOT NULL, color_key TEXT NOT NULL, sort_order INTEGER NOT NULL);
CREATE TABLE folders (id INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE, path TEXT NOT NULL,
  parent_path TEXT, name TEXT NOT NULL, delimiter TEXT NOT NULL, role TEXT NOT NULL,
  attributes TEXT NOT NULL, uid_validity INTEGER, last_uid INTEGER, highest_modseq INTEGER,
  UNIQUE(account_id, path));
CREATE TABLE messages (id INTEGER PRIMARY KEY AUTOINCREMENT, account_id TEXT NOT NULL,
  folder_id INTEGER NOT NULL REFERENCES folders(id) ON DELETE CASCADE, uid INTEGER NOT NULL,
  from_name TEXT NOT NULL, from_address TEXT NOT NULL, to_json TEXT NOT NULL,
  cc_json TEXT NOT NULL, subject TEXT NOT NULL, preview TEXT NOT NULL, date INTEGER NOT NULL,
  flags INTEGER NOT NULL, has_attachments INTEGER NOT NULL, size INTEGER NOT NULL,
  message_id TEXT, search_text TEXT NOT NULL, UNIQUE(folder_id, uid));
CREATE INDEX messages_folder_date ON messages(folder_id, date DESC);
CREATE INDEX messages_date ON messages(date DESC);
CREATE TABLE bodies (message_id INTEGER PRIMARY KEY REFERENCES messages(id) ON DELETE CASCADE,
  text TEXT, html TEXT, attachments TEXT NOT NULL, search_text TEXT NOT NULL);
CREATE TABLE pending_actions (id INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE, kind TEXT NOT NULL,
  payload TEXT NOT NULL, created_at INTEGER NOT NULL, attempts INTEGER NOT NULL DEFAULT 0,
  error TEXT);
CREATE TABLE addresses (address TEXT PRIMARY KEY, name TEXT NOT NULL, uses INTEGER NOT NULL,
  search_text TEXT NOT NULL);
CREATE TABLE image_senders (address TEXT PRIMARY KEY);
)";

// The version 2 changes, applied on top of kVersion1Sql. They add the claim column, the parts
// count, and pending_parts, which cascades when its action is deleted.
const char *const kVersion2Sql = R"(
ALTER TABLE pending_actions ADD COLUMN claimed_at INTEGER;
ALTER TABLE pending_actions ADD COLUMN parts INTEGER NOT NULL DEFAULT 0;
CREATE TABLE pending_parts (action_id INTEGER NOT NULL
  REFERENCES pending_actions(id) ON DELETE CASCADE, seq INTEGER NOT NULL, data BLOB NOT NULL,
  PRIMARY KEY (action_id, seq));
)";

// Two accounts, three addresses, one image sender and one queued action for a1. a2 has the unknown
// smtp_security 'bogus' and notify 0. Each search_text is the address and name joined by char(10).
const char *const kAccountRows = R"(
INSERT INTO accounts VALUES ('a1', 'a1@x.org', 'A', '', 'imap.x.org', 993, 'ssl', 'smtp.x.org',
  465, 'ssl', 'a1', 'Regards', 1, '0', 0);
INSERT INTO accounts VALUES ('a2', 'a2@x.org', 'B', '', 'imap.x.org', 993, 'starttls',
  'smtp.x.org', 587, 'bogus', 'a2', '', 0, '1', 1);
INSERT INTO addresses VALUES ('ann@x.org', 'Ann', 3, 'ann@x.org' || char(10) || 'ann');
INSERT INTO addresses VALUES ('bob@x.org', 'Bob', 1, 'bob@x.org' || char(10) || 'bob');
INSERT INTO addresses VALUES ('cy@x.org', '', 1, 'cy@x.org' || char(10));
INSERT INTO image_senders VALUES ('news@x.org');
INSERT INTO pending_actions (account_id, kind, payload, created_at) VALUES
  ('a1', 'setFlags', '{"uids":[1]}', 5);
)";

// Builds an old-format file with plain SQL and stamps user_version. The connection closes when db
// leaves scope, before the store opens the file.
void writeFixture(const QString &path, const std::string &sql, int version)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(sql);
    db.exec("PRAGMA user_version = " + std::to_string(version));
}

int userVersion(SQLite::Database &db)
{
    // user_version is the schema version that the store reads and raises on open.
    return static_cast<int>(scalar(db, "PRAGMA user_version"));
}

} // namespace

// A fresh file gets the full current schema directly, at version 3.
TEST(StoreSchema, NewFileHasTheWholeSchemaAtVersion3)
{
    TempMailStore temp;
    auto db = temp.connect();
    EXPECT_EQ(userVersion(*db), 3);
    // Compared as an exact set, so adding or removing any table in the schema makes this test
    // fail.
    const std::set<std::string> tables = {"accounts",      "folders",         "messages",
                                          "bodies",        "pending_actions", "pending_parts",
                                          "addresses",     "image_senders",   "address_accounts",
                                          "image_sender_accounts", "folder_modseq", "account_namespace",
                                          "folder_unseen_below", "folder_unseen_below_count",
                                          "folder_unread_count",
                                          // the search indexes with the tables FTS5 keeps for them
                                          "message_search", "message_search_config",
                                          "message_search_data", "message_search_idx",
                                          "body_search", "body_search_config",
                                          "body_search_data", "body_search_idx",
                                          "message_search_lag"};
    // FTS5 creates its own config, data and idx tables for each index; they are listed as well
    // because the comparison is exact.
    EXPECT_EQ(namesOf(*db, "table"), tables);
    const auto indexes = namesOf(*db, "index");
    EXPECT_TRUE(indexes.count("messages_folder_date"));
    EXPECT_TRUE(indexes.count("messages_date"));
    EXPECT_TRUE(indexes.count("messages_folder_unread"));
    EXPECT_EQ(db->execAndGet("PRAGMA journal_mode").getString(), "wal");
    EXPECT_EQ(scalar(*db, "PRAGMA foreign_keys"), 1);
}

TEST(StoreSchema, Version1FileGainsQueueColumnsPartsAndCrossedLinks)
{
    // false leaves the store closed, so the old file can be written at temp.path() before the
    // store opens it.
    TempMailStore temp(false);
    writeFixture(temp.path(), std::string(kVersion1Sql) + kAccountRows, 1);
    temp.open();

    auto db = temp.connect();
    EXPECT_EQ(userVersion(*db), 3);
    // The one version 1 action gets the new columns' defaults: claimed_at NULL and parts 0.
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM pending_actions WHERE claimed_at IS NULL AND parts = 0"), 1);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM pending_parts"), 0);
    // 6 is 3 addresses times 2 accounts, and 2 is 1 image sender times 2 accounts. Entries from
    // before the per-account links are linked to every account.
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM address_accounts"), 6);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM image_sender_accounts"), 2);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM address_accounts WHERE address = 'cy@x.org'"
                          " AND account_id IN ('a1', 'a2')"),
              2);

    // The old rows read through the store as they were written.
    const QList<Account> accounts = syncWait(temp->loadAccounts());
    ASSERT_EQ(accounts.size(), 2);
    EXPECT_EQ(accounts[0].signature, "Regards");
    // notify 1 and 0 in the old rows read as true and false.
    EXPECT_TRUE(accounts[0].notify);
    EXPECT_FALSE(accounts[1].notify);
    EXPECT_EQ(accounts[1].smtp.security, Security::ssl); // unknown name reads as ssl
    const QList<PendingAction> queued = syncWait(temp->pending(QStringLiteral("a1")));
    ASSERT_EQ(queued.size(), 1);
    // The old inline payload text is parsed as before.
    EXPECT_EQ(queued[0].payload, Json::parse(R"({"uids":[1]})"));
}

// Starting at version 2, only the step to version 3 runs. The address rows and their use counts
// are kept, and each is linked to both accounts.
TEST(StoreSchema, Version2FileKeepsItsAddressesAndLinksThemToEveryAccount)
{
    TempMailStore temp(false);
    writeFixture(temp.path(), std::string(kVersion1Sql) + kVersion2Sql + kAccountRows, 2);
    temp.open();

    auto db = temp.connect();
    EXPECT_EQ(userVersion(*db), 3);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM addresses"), 3);
    EXPECT_EQ(scalar(*db, "SELECT uses FROM addresses WHERE address = 'ann@x.org'"), 3);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM address_accounts"), 6);
    // "an" matches only Ann's search text. The suggestion has the form "Name <address>".
    const QStringList suggestions = syncWait(temp->knownAddresses(QStringLiteral("an")));
    EXPECT_EQ(suggestions, QStringList{QStringLiteral("Ann <ann@x.org>")});
}

// A file newer than the store runs no upgrade steps. Its version stays 4 and no version 3 table is
// added, yet the accounts still load.
TEST(StoreSchema, NewerFileOpensWithoutStepsAndKeepsItsVersion)
{
    TempMailStore temp(false);
    writeFixture(temp.path(), std::string(kVersion1Sql) + kVersion2Sql + kAccountRows, 4);
    temp.open();

    auto db = temp.connect();
    EXPECT_EQ(userVersion(*db), 4);
    EXPECT_FALSE(namesOf(*db, "table").count("address_accounts"));
    EXPECT_EQ(syncWait(temp->loadAccounts()).size(), 2);
}

TEST(StoreSchema, FailedUpgradeRollsBackAndLeavesTheStoreClosed)
{
    TempMailStore temp(false);
    // A version-2 file that already has a table version 3 creates: the upgrade cannot run.
    writeFixture(temp.path(),
                 std::string(kVersion1Sql) + kVersion2Sql + kAccountRows
                     + "CREATE TABLE image_sender_accounts (x TEXT);",
                 2);
    // open reports the SQLite error itself.
    EXPECT_THROW(syncWait(temp->open(temp.path())), SQLite::Exception);
    // After the failed open the store stays closed, and every call is refused with
    // StoreStateError.
    EXPECT_FALSE(temp->isOpen());
    EXPECT_THROW(syncWait(temp->loadAccounts()), StoreStateError);

    auto db = temp.connect();
    // The file still reads version 2 and has no address_accounts, so nothing from the failed step
    // remains.
    EXPECT_EQ(userVersion(*db), 2);
    EXPECT_FALSE(namesOf(*db, "table").count("address_accounts"));
}

TEST(StoreSchema, OldPlaceholderUidsAreConvertedOnOpen)
{
    TempMailStore temp(false);
    writeFixture(temp.path(), std::string(kVersion1Sql) + kVersion2Sql + kAccountRows, 2);
    {
        auto db = temp.connect();
        db->exec("INSERT INTO folders (account_id, path, name, delimiter, role, attributes)"
                 " VALUES ('a1', 'INBOX', 'INBOX', '/', 'inbox', '[]')");
        // Row 1: an old placeholder; row 2: a real uid that happens to lie above 2000000000.
        const char *insert =
            "INSERT INTO messages (id, account_id, folder_id, uid, from_name, from_address,"
            " to_json, cc_json, subject, preview, date, flags, has_attachments, size, search_text)"
            " VALUES (%d, 'a1', 1, %lld, '', '', '[]', '[]', '', '', 0, 0, 0, 0, '')";
        // 512 bytes holds the formatted statement with both numbers; snprintf would cut off
        // anything longer.
        char sql[512];
        std::snprintf(sql, sizeof sql, insert, 1, 2000000001LL);
        db->exec(sql);
        std::snprintf(sql, sizeof sql, insert, 2, 3000000000LL);
        db->exec(sql);
    }
    temp.open();
    auto db = temp.connect();
    // Row 1 (uid 2000000001) is rewritten to placeholderUid(1). Row 2 (3000000000) is kept, so the
    // conversion does not rewrite every uid above 2000000000.
    EXPECT_EQ(scalar(*db, "SELECT uid FROM messages WHERE id = 1"), placeholderUid(1));
    EXPECT_EQ(scalar(*db, "SELECT uid FROM messages WHERE id = 2"), 3000000000LL);
}

TEST(StoreSchema, PlaceholderUidsLieAboveEveryImapUid)
{
    // 4294967295 is the largest 32-bit IMAP uid. Placeholders start one above it, so the two
    // ranges cannot overlap.
    EXPECT_TRUE(isServerUid(4294967295LL));
    EXPECT_FALSE(isPlaceholderUid(4294967295LL));
    EXPECT_TRUE(isPlaceholderUid(4294967296LL));
    EXPECT_TRUE(isServerUid(2000000000LL));
    // placeholderUid(42) = 4294967296 + 42 = 4294967338.
    EXPECT_EQ(placeholderUid(42), 4294967338LL);
}

TEST(StoreSchema, ClosedStoreRefusesWorkButNotEmptyInput)
{
    TempMailStore temp(false);
    // The message text is checked as well, not just the exception type.
    try {
        syncWait(temp->loadAccounts());
        FAIL() << "no error";
    } catch (const StoreStateError &error) {
        EXPECT_STREQ(error.what(), "MailStore is not open");
    }
    EXPECT_THROW(syncWait(temp->folders(QStringLiteral("a"))), StoreStateError);
    // A default PendingAction is refused for the closed store, not checked for its content.
    EXPECT_THROW(syncWait(temp->enqueue(PendingAction{})), StoreStateError);

    // Empty input returns before the check.
    syncWait(temp->upsertHeaders(1, {}));
    // Calls given nothing to do return before the closed check, so they succeed on a closed store.
    EXPECT_TRUE(syncWait(temp->messagesByIds({})).isEmpty());
    syncWait(temp->applyFlags(1, {}));
    // A list holding only a placeholder uid also returns without error while the store is closed.
    syncWait(temp->removeUids(1, {placeholderUid(3)}));
    syncWait(temp->removeMessages({}));
    syncWait(temp->moveLocal({}, 1));

    temp.open();
    EXPECT_TRUE(syncWait(temp->loadAccounts()).isEmpty());
    // A second close is harmless; the store stays closed and goes back to refusing work.
    syncWait(temp->close());
    syncWait(temp->close());
    EXPECT_FALSE(temp->isOpen());
    EXPECT_THROW(syncWait(temp->loadAccounts()), StoreStateError);
}

TEST(StoreSchema, DeletingAnAccountRemovesEverythingItOwns)
{
    TempMailStore temp;
    syncWait(temp->saveAccount(makeAccount(QStringLiteral("a"))));
    syncWait(temp->saveAccount(makeAccount(QStringLiteral("b"))));
    const qint64 inboxA = syncWait(temp->insertFolder(QStringLiteral("a"), makeFolder("INBOX")));
    const qint64 inboxB = syncWait(temp->insertFolder(QStringLiteral("b"), makeFolder("INBOX")));

    // Bob is known to both accounts, Cid only to a.
    MessageHeader toCid = makeHeader(1, 1000);
    // Cid appears only in a message of account a, so only a knows that address.
    toCid.to = {Address{QStringLiteral("Cid"), QStringLiteral("cid@example.org")}};
    syncWait(temp->upsertHeaders(inboxA, {makeHeader(2, 2000), toCid}));
    syncWait(temp->upsertHeaders(inboxB, {makeHeader(1, 3000)}));
    const QList<MessageRow> rowsA = syncWait(temp->messages(folderQuery(inboxA)));
    syncWait(temp->saveBody(rowsA[0].id, MessageContent{QStringLiteral("text"), {}, {}, {}}));
    // A 300000-byte payload is split into pieces, so the cascade into pending_parts is exercised
    // too.
    syncWait(temp->enqueue(makeAction(QStringLiteral("a"), PendingActionKind::append,
                                      Json{{"data", std::string(300000, 'x')}})));
    syncWait(temp->allowImages(QStringLiteral("news@example.org"), QStringLiteral("a")));
    syncWait(temp->allowImages(QStringLiteral("both@example.org"), QStringLiteral("a")));
    syncWait(temp->allowImages(QStringLiteral("both@example.org"), QStringLiteral("b")));

    // Removing a should take its folders, messages, bodies, queue rows with their pieces, and its
    // address and image links with it.
    syncWait(temp->deleteAccount(QStringLiteral("a")));

    auto db = temp.connect();
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM accounts"), 1);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM folders"), 1);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM messages"), 1);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM bodies"), 0);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM pending_actions"), 0);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM pending_parts"), 0);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM address_accounts WHERE account_id = 'a'"), 0);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM image_sender_accounts WHERE account_id = 'a'"), 0);
    // An address known only to the removed account is deleted; Bob, still known to b, stays.
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM addresses WHERE address = 'cid@example.org'"), 0);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM addresses WHERE address = 'bob@example.org'"), 1);
    // Images stay allowed for a sender only while some remaining account allows them.
    EXPECT_FALSE(syncWait(temp->imagesAllowed(QStringLiteral("news@example.org"))));
    EXPECT_TRUE(syncWait(temp->imagesAllowed(QStringLiteral("both@example.org"))));
}

TEST(StoreSchema, ConstraintViolationsFailAndChangeNothing)
{
    TempMailStore temp;
    syncWait(temp->saveAccount(makeAccount(QStringLiteral("a"))));
    const qint64 inbox = syncWait(temp->insertFolder(QStringLiteral("a"), makeFolder("INBOX")));
    const qint64 archive = syncWait(temp->insertFolder(QStringLiteral("a"), makeFolder("Archive")));
    // The same path twice in one account breaks UNIQUE(account_id, path).
    EXPECT_THROW(syncWait(temp->insertFolder(QStringLiteral("a"), makeFolder("INBOX"))),
                 SQLite::Exception);

    syncWait(temp->upsertHeaders(inbox, {makeHeader(1, 1000), makeHeader(2, 2000)}));
    syncWait(temp->upsertHeaders(archive, {makeHeader(7, 500)}));
    const QList<MessageRow> rows = syncWait(temp->messages(folderQuery(inbox)));
    ASSERT_EQ(rows.size(), 2);
    // The second row's uid 7 is taken in the archive: neither row moves.
    QMap<qint64, qint64> uids{{rows[0].id, 8}, {rows[1].id, 7}};
    // moveLocal moves both messages in one step, so the conflict on the second keeps the first in
    // the inbox too.
    EXPECT_THROW(syncWait(temp->moveLocal({rows[0].id, rows[1].id}, archive, uids)),
                 SQLite::Exception);
    EXPECT_EQ(syncWait(temp->messages(folderQuery(inbox))).size(), 2);

    // A message for a folder that is not stored.
    try {
        // An unknown folder id is reported as a StoreStateError naming the id, not as a SQLite
        // error.
        syncWait(temp->upsertHeaders(999, {makeHeader(1, 1)}));
        ADD_FAILURE() << "no error";
    } catch (const StoreStateError &error) {
        EXPECT_STREQ(error.what(), "No folder 999");
    }
    // Queue rows and bodies need their account and message.
    EXPECT_THROW(syncWait(temp->enqueue(makeAction(QStringLiteral("nobody")))),
                 SQLite::Exception);
    // Body 999 has no message row, so the foreign key refuses it.
    EXPECT_THROW(syncWait(temp->saveBody(999, MessageContent{})), SQLite::Exception);
    auto db = temp.connect();
    // The refused enqueue left no row behind.
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM pending_actions"), 0);
}

TEST(StoreSchema, AVersion3FileFromBeforeTheListedNamesGainsThemAndStaysVersion3)
{
    TempMailStore temp;
    // Opening creates the full version 3 schema; closing lets the raw connection strip it back to
    // the older layout.
    syncWait(temp->close());
    {
        // What an older build of version 3 leaves: folder rows without the listed name.
        auto db = temp.connect();
        db->exec("ALTER TABLE folders DROP COLUMN mailbox_name");
        db->exec("DROP TABLE account_namespace");
        db->exec("DROP TABLE folder_unseen_below");
        db->exec("INSERT INTO accounts VALUES ('a1', 'a1@x.org', 'A', '', 'imap.x.org', 993, 'ssl',"
                 " 'smtp.x.org', 465, 'ssl', 'a1', '', 1, '0', 0)");
        db->exec("INSERT INTO folders (account_id, path, name, delimiter, role, attributes)"
                 " VALUES ('a1', 'INBOX', 'INBOX', '/', 'inbox', '[]')");
    }
    // Opening twice shows that the first open restores the column and tables, and the second finds
    // them present without failing.
    for (int open = 0; open < 2; ++open) {
        SqliteMailStore store;
        syncWait(store.open(temp.path()));
        const QList<LocalFolder> folders = syncWait(store.folders(QStringLiteral("a1")));
        ASSERT_EQ(folders.size(), 1);
        // Folder rows from before the column exist have no value in it, and they read as an empty
        // name.
        EXPECT_TRUE(folders[0].mailboxName.isEmpty());
        syncWait(store.close());
    }
    auto db = temp.connect();
    EXPECT_EQ(userVersion(*db), 3);
    // Exactly one folders column named mailbox_name with declared type BLOB must exist after both
    // opens.
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM pragma_table_info('folders') WHERE name = 'mailbox_name'"
                          " AND type = 'BLOB'"),
              1);
    EXPECT_TRUE(namesOf(*db, "table").count("account_namespace"));
    EXPECT_TRUE(namesOf(*db, "table").count("folder_unseen_below"));
}

// A store from before the unread rows and the kept uids were counted: they are counted once on
// open, and every writer keeps the counts from then on.
TEST(StoreSchema, UnreadRowsAndUidsOfAnEarlierStoreAreCountedOnOpen)
{
    TempMailStore temp;
    qint64 inbox = 0;
    {
        auto db = temp.connect();
        db->exec("INSERT INTO accounts VALUES ('a1', 'a1@x.org', 'A', '', 'imap.x.org', 993, 'ssl',"
                 " 'smtp.x.org', 465, 'ssl', 'a1', '', 1, '0', 0)");
        db->exec("INSERT INTO folders (account_id, path, name, delimiter, role, attributes)"
                 " VALUES ('a1', 'INBOX', 'INBOX', '/', 'inbox', '[]')");
        inbox = scalar(*db, "SELECT id FROM folders");
    }
    // Three uids are kept below: 4, 7 and 9.
    syncWait(temp->setUnseenBelow(inbox, {4, 7, 9}));
    MessageHeader read = makeHeader(11, 1100);
    read.flags = {MailFlag::seen};
    // Uids 10 and 12 are unread and 11 is seen, so 2 unread rows.
    syncWait(temp->upsertHeaders(inbox, {makeHeader(10, 1000), read, makeHeader(12, 1200)}));
    syncWait(temp->close());
    {
        auto db = temp.connect();
        // Dropping the counting triggers and count tables leaves the file as a store from before
        // the counts.
        for (const char *trigger : {"folder_unseen_below_added", "folder_unseen_below_removed",
                                    "folder_unread_added", "folder_unread_removed", "folder_unread_changed"})
            db->exec(std::string("DROP TRIGGER ") + trigger);
        db->exec("DROP TABLE folder_unseen_below_count");
        db->exec("DROP TABLE folder_unread_count");
    }
    SqliteMailStore store;
    syncWait(store.open(temp.path()));
    const auto unread = [&] { return syncWait(store.folders(QStringLiteral("a1"))).value(0).unread; };
    // 5 is the 2 unread rows plus the 3 kept uids, counted on open.
    EXPECT_EQ(unread(), 5);
    EXPECT_EQ(syncWait(store.unseenBelowState(inbox)).kept, 3);
    // Replacing the kept set with {4, 5} gives 2 + 2 = 4.
    syncWait(store.setUnseenBelow(inbox, {4, 5}));
    EXPECT_EQ(unread(), 4);
    // The call returns 3, and unread becomes 5: three kept uids plus the two unread rows.
    EXPECT_EQ(syncWait(store.changeUnseenBelow(inbox, {2, 3}, {{4, 4}})), 3);
    EXPECT_EQ(unread(), 5);
    const QList<MessageRow> rows = syncWait(store.messages(MessageQuery{.folderId = inbox}));
    ASSERT_EQ(rows.size(), 3);
    // 10 becomes seen and 11 loses seen, so there are still two unread rows (11 and 12) and the
    // total stays 5.
    syncWait(store.applyFlags(inbox, {{10, MailFlags{MailFlag::seen}}, {11, MailFlags()}}));
    EXPECT_EQ(unread(), 5);
    // Removing unread uid 12 leaves 1 unread row plus 3 kept, so 4.
    syncWait(store.removeUids(inbox, {12}));
    EXPECT_EQ(unread(), 4);
    syncWait(store.close());
}

// The journal's pages go back into the file while the store is open (on a thread of their own),
// so the journal stays bounded however much is written; the last close removes it.
TEST(StoreSchema, TheJournalIsCopiedIntoTheFileWhileOpenAndGoneAfterClose)
{
    TempMailStore temp;
    syncWait(temp->saveAccount(makeAccount(QStringLiteral("a"))));
    const qint64 inbox = syncWait(temp->insertFolder(QStringLiteral("a"), makeFolder("INBOX")));
    QList<MessageHeader> headers;
    for (qint64 uid = 1; uid <= 120; ++uid)
        headers.append(makeHeader(uid, uid * 1000));
    syncWait(temp->upsertHeaders(inbox, headers));
    const QList<MessageRow> rows = syncWait(temp->messages(folderQuery(inbox)));
    // The main file's size before the bodies are written; growth past it shows the journal being
    // copied back into the file.
    const qint64 before = QFileInfo(temp.path()).size();
    // About 6 MB of bodies, in commits of their own: well past the journal's checkpoint size.
    const QString text(50000, QLatin1Char('x'));
    // 120 bodies of about 50000 characters each, each saved in its own commit.
    for (const MessageRow &row : rows)
        syncWait(temp->saveBody(row.id, MessageContent{text + QString::number(row.id), {}, {}, {}}));
    QElapsedTimer clock;
    clock.start();
    // The copying runs on another thread, so the test polls for up to 10 seconds until the file
    // grows by 4 MB.
    while (QFileInfo(temp.path()).size() < before + 4'000'000 && clock.elapsed() < 10000)
        QThread::msleep(20);
    EXPECT_GE(QFileInfo(temp.path()).size(), before + 4'000'000);
    // The -wal file must stay below 16000 pages of 4096 bytes plus 100000 bytes of slack, however
    // much was written.
    EXPECT_LT(QFileInfo(temp.path() + QStringLiteral("-wal")).size(), 16000LL * 4096 + 100000);

    syncWait(temp->close());
    // After the last close the -wal file no longer exists.
    EXPECT_FALSE(QFileInfo::exists(temp.path() + QStringLiteral("-wal")));
    auto db = temp.connect();
    // All 120 bodies are in the main file once the journal is gone.
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM bodies"), 120);
}
