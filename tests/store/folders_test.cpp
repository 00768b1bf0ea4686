// Accounts and folders: the tree order, unread counts, syncing the folder list with the server's,
// and deleting and renaming a folder with everything below it.
#include "store_fixtures.h"
#include "support/sync_wait.h"
#include "support/temp_mail_store.h"

#include <gtest/gtest.h>

using namespace pelnor;
using namespace pelnor::test;

namespace {

class StoreFolders : public ::testing::Test
{
protected:
    // Every test starts with the account kAccount saved.
    void SetUp() override { syncWait(temp->saveAccount(makeAccount(kAccount))); }

    // Paths in the order folders() returns them.
    QStringList paths()
    {
        QStringList list;
        for (const LocalFolder &folder : syncWait(temp->folders(kAccount)))
            list.append(folder.path);
        return list;
    }

    // Creates one folder for kAccount, with "/" as the default delimiter, and returns its id.
    qint64 insert(const QString &path, FolderRole role = FolderRole::none,
                  const QString &delimiter = QStringLiteral("/"))
    {
        return syncWait(temp->insertFolder(kAccount, makeFolder(path, role, delimiter)));
    }

    const QString kAccount = QStringLiteral("acc");
    TempMailStore temp;
};

} // namespace

TEST_F(StoreFolders, AccountsRoundTripInSortOrder)
{
    Account second = makeAccount(QStringLiteral("second"), 1);
    second.notify = false;
    second.colorKey = QStringLiteral("4");
    second.signature = QStringLiteral("-- \nMe");
    syncWait(temp->saveAccount(second));
    QList<Account> accounts = syncWait(temp->loadAccounts());
    ASSERT_EQ(accounts.size(), 2);
    // The account "acc" comes back before "second".
    EXPECT_EQ(accounts[0], makeAccount(kAccount));
    EXPECT_EQ(accounts[1], second);

    // Saving again updates in place; the legacy signature can be cleared.
    syncWait(temp->saveAccount(second.copyWith(QStringLiteral("Renamed"))));
    accounts = syncWait(temp->loadAccounts());
    ASSERT_EQ(accounts.size(), 2);
    EXPECT_EQ(accounts[1].displayName, "Renamed");
    EXPECT_EQ(accounts[1].signature, "");
}

TEST_F(StoreFolders, LegacySignaturesAreListedAndClearedAlone)
{
    Account older = makeAccount(QStringLiteral("older"), 1);
    older.signature = QStringLiteral("  Best, Old  ");
    syncWait(temp->saveAccount(older));
    // Every account is listed, including one whose signature is empty, and the signature text
    // comes back with its surrounding spaces.
    EXPECT_EQ(syncWait(temp->legacySignatures()),
              (QList<LegacySignature>{{kAccount, makeAccount(kAccount).email, QString()},
                                      {QStringLiteral("older"), older.email, older.signature}}));

    syncWait(temp->clearLegacySignature(QStringLiteral("older")));
    older.signature.clear();
    // Clearing the legacy signature changes only the signature; every other field of the account
    // is unchanged.
    EXPECT_EQ(syncWait(temp->loadAccounts()).value(1), older);
}

TEST_F(StoreFolders, TreeOrderPutsRolesFirstAndOrphansAtTheTop)
{
    // The folders are given out of order, with "b" in lower case and "Orphan/Child" without its
    // parent.
    syncWait(temp->upsertFolders(kAccount, {makeFolder("Work"), makeFolder("Archive/2024"),
                                            makeFolder("b"), makeFolder("Orphan/Child"),
                                            makeFolder("A"), makeFolder("Archive", FolderRole::archive),
                                            makeFolder("Trash", FolderRole::trash),
                                            makeFolder("INBOX", FolderRole::inbox)}));
    const QList<LocalFolder> folders = syncWait(temp->folders(kAccount));
    QStringList order;
    QList<int> depths;
    for (const LocalFolder &folder : folders) {
        order.append(folder.path);
        depths.append(folder.depth);
    }
    // Role folders come first, in the order inbox, archive, trash, each followed by its children.
    // The rest follow with "A" before "b", so case does not decide the order. "Orphan/Child" sits
    // among the top-level folders because its parent is not listed.
    EXPECT_EQ(order, (QStringList{"INBOX", "Archive", "Archive/2024", "Trash", "A", "b",
                                  "Orphan/Child", "Work"}));
    // Only "Archive/2024" is nested; the orphan gets depth 0.
    EXPECT_EQ(depths, (QList<int>{0, 0, 1, 0, 0, 0, 0, 0}));

    const LocalFolder &child = folders[2];
    EXPECT_EQ(child.name, "2024");
    EXPECT_EQ(child.parentPath, "Archive");
    EXPECT_EQ(child.attributes, QStringList{"\\HasNoChildren"});
    EXPECT_EQ(child.toString(), QStringLiteral("LocalFolder(%1, Archive/2024)").arg(child.id));
    EXPECT_EQ(folders[0].role, FolderRole::inbox);
    EXPECT_FALSE(folders[0].parentPath.has_value());
}

TEST_F(StoreFolders, UnreadCountsCountMessagesWithoutTheSeenBit)
{
    const qint64 inbox = insert("INBOX", FolderRole::inbox);
    insert("Empty");
    MessageHeader read = makeHeader(1, 10);
    read.flags = {MailFlag::seen, MailFlag::flagged};
    MessageHeader flagged = makeHeader(2, 20);
    flagged.flags = {MailFlag::flagged};
    syncWait(temp->upsertHeaders(inbox, {read, flagged, makeHeader(3, 30)}));
    const QList<LocalFolder> folders = syncWait(temp->folders(kAccount));
    ASSERT_EQ(folders.size(), 2);
    // The read message does not count, but the flagged-only and flagless messages do: 2. The empty
    // folder has 0.
    EXPECT_EQ(folders[0].unread, 2);
    EXPECT_EQ(folders[1].unread, 0);
}

TEST_F(StoreFolders, UnreadCountsAddTheServersUnreadBelowTheStoredRowsOnce)
{
    const qint64 inbox = insert("INBOX", FolderRole::inbox);
    const qint64 other = insert("Other");
    const auto unread = [this](qint64 folderId) {
        for (const LocalFolder &folder : syncWait(temp->folders(kAccount))) {
            if (folder.id == folderId)
                return folder.unread;
        }
        return -1;
    };
    const auto seen = [](qint64 uid, qint64 date) {
        MessageHeader header = makeHeader(uid, date);
        header.flags = {MailFlag::seen};
        return header;
    };

    // Nothing stored yet: every kept uid counts.
    syncWait(temp->setUnseenBelow(inbox, {3, 10, 20, 49}));
    EXPECT_EQ(unread(inbox), 4);

    syncWait(temp->upsertHeaders(inbox, {makeHeader(50, 500), seen(51, 510)}));
    // Rows 50 (unread) and 51 (seen) are stored. All kept uids lie below 50, so the count is 4
    // kept plus 1 row, giving 5.
    EXPECT_EQ(unread(inbox), 5);
    EXPECT_EQ(unread(other), 0);

    // An older page arrives: its rows count as stored, 20 read meanwhile elsewhere; only 3 is
    // still below the lowest stored uid.
    syncWait(temp->upsertHeaders(inbox, {makeHeader(10, 100), seen(20, 200), seen(30, 300)}));
    // Now 10 is the lowest stored uid. Of the kept uids only 3 lies below it, plus unread rows 50
    // and 10, giving 3.
    EXPECT_EQ(unread(inbox), 3);

    // A row moved in and not on the server yet counts as a row, not as the lowest uid.
    syncWait(temp->upsertHeaders(other, {makeHeader(7, 70)}));
    const qint64 moved = syncWait(temp->messages(folderQuery(other))).value(0).id;
    syncWait(temp->moveLocal({moved}, inbox));
    // The moved uid-7 row is unread and adds one. Kept uid 3 still lies below uid 10: 1 + 3 = 4.
    EXPECT_EQ(unread(inbox), 4);

    // A later sync's list replaces the kept one.
    syncWait(temp->setUnseenBelow(inbox, {3, 5}));
    // Both 3 and 5 lie below 10, plus three unread rows: 5.
    EXPECT_EQ(unread(inbox), 5);
    syncWait(temp->setUnseenBelow(inbox, {}));
    // With the kept list empty, only the three rows count.
    EXPECT_EQ(unread(inbox), 3);

    // A page of older mail takes the kept uids it stands for along; the count stays.
    syncWait(temp->setUnseenBelow(inbox, {1, 2, 3, 4}));
    // Four kept uids plus three rows: 7.
    EXPECT_EQ(unread(inbox), 7);
    const MailStore::StoredOlderPage page =
        syncWait(temp->upsertOlderHeaders(inbox, {10}, {makeHeader(2, 20), seen(3, 30)}));
    EXPECT_TRUE(page.stored);
    EXPECT_EQ(page.unseenBelowDropped, 3); // 2, 3 and 4, which lies among the stored rows now
    // Kept uid 1 remains, and the unread rows are 50, 10, the moved row and 2: 1 + 4 = 5.
    EXPECT_EQ(unread(inbox), 5);
    EXPECT_EQ(syncWait(temp->unseenBelowState(inbox)).kept, 1);

    syncWait(temp->setUnseenBelow(inbox, {3}));
    // Clearing the folder drops its kept uids along with its messages, so the count is 0.
    syncWait(temp->clearFolder(inbox));
    EXPECT_EQ(unread(inbox), 0);

    // A deleted folder takes its kept uids along.
    syncWait(temp->setUnseenBelow(inbox, {3}));
    syncWait(temp->deleteFolderLocal(inbox));
    auto db = temp.connect();
    // Deleting the folder leaves no rows in folder_unseen_below.
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM folder_unseen_below"), 0);
}

TEST_F(StoreFolders, UpsertKeepsFoldersThatStayAndDeletesTheRest)
{
    syncWait(temp->upsertFolders(kAccount, {makeFolder("INBOX", FolderRole::inbox), makeFolder("Old")}));
    const QList<LocalFolder> before = syncWait(temp->folders(kAccount));
    const qint64 inbox = before[0].id;
    const qint64 old = before[1].id;
    // INBOX gets sync state: UIDVALIDITY 7 and last uid 120. The "Old" folder gets one message.
    syncWait(temp->updateFolderSync(inbox, 7, 120, 999));
    syncWait(temp->upsertHeaders(old, {makeHeader(1, 1)}));

    RemoteFolder changed = makeFolder("INBOX", FolderRole::inbox);
    changed.attributes = {QStringLiteral("\\Marked")};
    // The new list keeps INBOX under the same id with its sync state and replaced attributes, adds
    // "New" with the sent role, and drops "Old" together with its message.
    syncWait(temp->upsertFolders(kAccount, {changed, makeFolder("New", FolderRole::sent)}));
    const QList<LocalFolder> after = syncWait(temp->folders(kAccount));
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[0].id, inbox);
    EXPECT_EQ(after[0].lastUid, 120);
    EXPECT_EQ(after[0].uidValidity, 7);
    EXPECT_EQ(after[0].attributes, QStringList{"\\Marked"});
    EXPECT_EQ(after[1].path, "New");
    EXPECT_EQ(after[1].role, FolderRole::sent);
    auto db = temp.connect();
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM messages"), 0);
}

TEST_F(StoreFolders, DeleteTakesTheDescendantsByPathNotByPattern)
{
    // "_" and "%" are legal in folder names and must not act as wildcards.
    const qint64 a = insert("A", FolderRole::none, ".");
    insert("A.B", FolderRole::none, ".");
    insert("A.B.C", FolderRole::none, ".");
    insert("A.", FolderRole::none, "."); // a subfolder with an empty name
    insert("AB", FolderRole::none, ".");
    const qint64 underscore = insert("x_y", FolderRole::none, ".");
    insert("x_y.z", FolderRole::none, ".");
    insert("xzy.z", FolderRole::none, ".");
    const qint64 percent = insert("p%", FolderRole::none, ".");
    insert("pq.r", FolderRole::none, ".");

    // Deleting "A" also removes "A.B", "A.B.C" and "A." but not "AB": only paths starting with "A"
    // plus the delimiter count as descendants.
    syncWait(temp->deleteFolderLocal(a));
    // "xzy.z" survives, so "_" matched only itself.
    syncWait(temp->deleteFolderLocal(underscore));
    syncWait(temp->deleteFolderLocal(percent));
    // A folder id that does not exist changes nothing.
    syncWait(temp->deleteFolderLocal(12345)); // no such folder: nothing happens
    QStringList left = paths();
    left.sort();
    EXPECT_EQ(left, (QStringList{"AB", "pq.r", "xzy.z"}));
}

TEST_F(StoreFolders, RenameMovesDescendantsAndRecomputesNames)
{
    const qint64 a = insert("A");
    insert("A/B");
    insert("A/B/C");
    insert("A/");
    insert("AB");
    insert("A_/B");
    // "A/" moves with "A", while "AB" and "A_/B" keep their paths because they are not below "A/".
    syncWait(temp->renameFolderLocal(a, QStringLiteral("Z")));

    QHash<QString, LocalFolder> byPath;
    for (const LocalFolder &folder : syncWait(temp->folders(kAccount)))
        byPath.insert(folder.path, folder);
    EXPECT_EQ(QSet<QString>(byPath.keyBegin(), byPath.keyEnd()),
              (QSet<QString>{"Z", "Z/B", "Z/B/C", "Z/", "AB", "A_/B"}));
    // The renamed folder keeps its id.
    EXPECT_EQ(byPath["Z"].id, a);
    EXPECT_EQ(byPath["Z"].name, "Z");
    // The renamed folder is top level, so it has no parent; names, parents and depths of the moved
    // descendants are recomputed from the new paths.
    EXPECT_FALSE(byPath["Z"].parentPath.has_value());
    EXPECT_EQ(byPath["Z/B"].name, "B");
    EXPECT_EQ(byPath["Z/B"].parentPath, "Z");
    EXPECT_EQ(byPath["Z/B/C"].parentPath, "Z/B");
    EXPECT_EQ(byPath["Z/B/C"].depth, 2);
}

TEST_F(StoreFolders, UpdateFolderSyncAndReset)
{
    const qint64 inbox = insert("INBOX", FolderRole::inbox);
    const auto state = [&] {
        const LocalFolder folder = syncWait(temp->folders(kAccount)).value(0);
        return std::make_pair(folder.uidValidity, folder.lastUid);
    };
    syncWait(temp->updateFolderSync(inbox, 5, 100, 7));
    // The call sets UIDVALIDITY 5 and last uid 100.
    EXPECT_EQ(state(), std::make_pair(std::optional<qint64>(5), std::optional<qint64>(100)));
    // Without a new last uid the old one stays...
    syncWait(temp->updateFolderSync(inbox, 6, std::nullopt, std::nullopt));
    EXPECT_EQ(state(), std::make_pair(std::optional<qint64>(6), std::optional<qint64>(100)));
    // ...unless the sync is reset, and a given one wins over the reset.
    syncWait(temp->updateFolderSync(inbox, 8, std::nullopt, std::nullopt, true));
    // The reset flag clears the last uid.
    EXPECT_EQ(state(), std::make_pair(std::optional<qint64>(8), std::optional<qint64>()));
    syncWait(temp->updateFolderSync(inbox, 9, 3, std::nullopt, true));
    // When a last uid is given together with the reset, the given one is stored.
    EXPECT_EQ(state(), std::make_pair(std::optional<qint64>(9), std::optional<qint64>(3)));
    auto db = temp.connect();
    // After the resets, highest_modseq is empty.
    EXPECT_TRUE(db->execAndGet("SELECT highest_modseq FROM folders").isNull());
}

TEST_F(StoreFolders, ClearFolderKeepsTheFolder)
{
    const qint64 inbox = insert("INBOX", FolderRole::inbox);
    syncWait(temp->upsertHeaders(inbox, {makeHeader(1, 1), makeHeader(2, 2)}));
    syncWait(temp->clearFolder(inbox));
    EXPECT_TRUE(syncWait(temp->messages(folderQuery(inbox))).isEmpty());
    EXPECT_EQ(paths(), QStringList{"INBOX"});
}

TEST_F(StoreFolders, ReconciledModSeqIsSetClearedAndForgottenByAReset)
{
    const qint64 inbox = insert("INBOX", FolderRole::inbox);
    const qint64 work = insert("Work");
    const auto reconciled = [&](qint64 id) {
        for (const LocalFolder &folder : syncWait(temp->folders(kAccount))) {
            if (folder.id == id)
                return folder.reconciledModSeq;
        }
        // -1 marks a folder that was not found, distinct from std::nullopt, which means unset.
        return std::optional<qint64>(-1);
    };
    EXPECT_EQ(reconciled(inbox), std::nullopt);
    syncWait(temp->setReconciledModSeq(inbox, 40));
    // A later value replaces the earlier one.
    syncWait(temp->setReconciledModSeq(inbox, 41));
    syncWait(temp->setReconciledModSeq(work, 7));
    EXPECT_EQ(reconciled(inbox), 41);

    // A plain sync update keeps it; a reset (new UIDVALIDITY) forgets it.
    syncWait(temp->updateFolderSync(inbox, 5, 100, 50));
    EXPECT_EQ(reconciled(inbox), 41);
    syncWait(temp->updateFolderSync(inbox, 6, std::nullopt, std::nullopt, true));
    EXPECT_EQ(reconciled(inbox), std::nullopt);

    syncWait(temp->setReconciledModSeq(work, std::nullopt));
    EXPECT_EQ(reconciled(work), std::nullopt);
    syncWait(temp->setReconciledModSeq(work, 8));
    // Deleting the folder removes its folder_modseq row along with it.
    syncWait(temp->deleteFolderLocal(work));
    auto db = temp.connect();
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM folder_modseq"), 0);
}

TEST_F(StoreFolders, ListedMailboxNamesAreKeptAsBytesAndDroppedByALocalRename)
{
    // Not UTF-8 and not modified UTF-7: the column is a BLOB, the bytes stay as the server sent them.
    const QByteArray odd("Caf\xe9&Bar", 8);
    // The folder is stored with the raw bytes as its mailbox name, next to a child named in plain
    // ASCII.
    RemoteFolder listed = makeFolder(QStringLiteral("Work"), FolderRole::none, QStringLiteral("/"));
    listed.mailboxName = odd;
    RemoteFolder child = makeFolder(QStringLiteral("Work/Sub"), FolderRole::none, QStringLiteral("/"));
    child.mailboxName = "Work/Sub";
    syncWait(temp->upsertFolders(kAccount, {listed, child}));
    const auto byPath = [this](const QString &path) {
        for (const LocalFolder &folder : syncWait(temp->folders(kAccount))) {
            if (folder.path == path)
                return folder;
        }
        ADD_FAILURE() << path.toStdString();
        return LocalFolder();
    };
    // The bytes come back unchanged.
    EXPECT_EQ(byPath(QStringLiteral("Work")).mailboxName, odd);

    // A folder the program makes has none until the server lists it.
    const qint64 made = insert(QStringLiteral("New"));
    EXPECT_TRUE(byPath(QStringLiteral("New")).mailboxName.isEmpty());

    // The listed bytes name the old path only.
    syncWait(temp->renameFolderLocal(byPath(QStringLiteral("Work")).id, QStringLiteral("Play")));
    EXPECT_TRUE(byPath(QStringLiteral("Play")).mailboxName.isEmpty());
    EXPECT_TRUE(byPath(QStringLiteral("Play/Sub")).mailboxName.isEmpty());

    listed.path = QStringLiteral("Play");
    listed.mailboxName = "Play";
    RemoteFolder madeListed = makeFolder(QStringLiteral("New"), FolderRole::none, QStringLiteral("/"));
    madeListed.mailboxName = "New";
    // Once the server lists the new paths, their names are stored again. The program-made "New"
    // keeps its id instead of becoming a second folder.
    syncWait(temp->upsertFolders(kAccount, {listed, madeListed}));
    EXPECT_EQ(byPath(QStringLiteral("Play")).mailboxName, "Play");
    EXPECT_EQ(byPath(QStringLiteral("New")).id, made);
    EXPECT_EQ(byPath(QStringLiteral("New")).mailboxName, "New");
}

TEST_F(StoreFolders, PersonalNamespaceIsKeptPerAccountUntilTheServerHasNone)
{
    syncWait(temp->saveAccount(makeAccount(QStringLiteral("second"), 1)));
    EXPECT_EQ(syncWait(temp->personalNamespace(kAccount)), std::nullopt);
    const FolderNamespace inbox{QStringLiteral("INBOX."), QStringLiteral(".")};
    syncWait(temp->setPersonalNamespace(kAccount, inbox));
    // Each account keeps its own namespace, and an empty prefix is kept as given.
    syncWait(temp->setPersonalNamespace(QStringLiteral("second"), FolderNamespace{QString(), QStringLiteral("/")}));
    EXPECT_EQ(syncWait(temp->personalNamespace(kAccount)), inbox);
    const FolderNamespace other{QStringLiteral("Mail/"), QStringLiteral("/")};
    // A newer namespace replaces the stored one for that account only.
    syncWait(temp->setPersonalNamespace(kAccount, other));
    EXPECT_EQ(syncWait(temp->personalNamespace(kAccount)), other);
    EXPECT_EQ(syncWait(temp->personalNamespace(QStringLiteral("second"))),
              (FolderNamespace{QString(), QStringLiteral("/")}));
    // std::nullopt removes the account's namespace.
    syncWait(temp->setPersonalNamespace(kAccount, std::nullopt));
    EXPECT_EQ(syncWait(temp->personalNamespace(kAccount)), std::nullopt);
    syncWait(temp->deleteAccount(QStringLiteral("second")));
    // Deleting the account takes its namespace along.
    EXPECT_EQ(syncWait(temp->personalNamespace(QStringLiteral("second"))), std::nullopt);
}
