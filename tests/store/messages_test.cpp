// Message headers: storing and adopting placeholders, the storage conventions, queries, and the
// batched flag, removal and move operations.
#include "store_fixtures.h"
#include "support/sync_wait.h"
#include "support/temp_mail_store.h"

#include "store/placeholder_uid.h"
#include "store/store_errors.h"

#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

using namespace pelnor;
using namespace pelnor::test;

namespace {

// gtest builds a new fixture for each test, so each test gets its own TempMailStore member. It
// also gets two accounts: "a" with an inbox and an archive, and "b" with an inbox of its own.
// Tests can then check that queries and removals keep to one folder or one account.
class StoreMessages : public ::testing::Test
{
protected:
    // Accounts are saved before folders are inserted under them. Each call is waited on through
    // syncWait before the next one starts, and the returned folder ids are kept for the tests.
    void SetUp() override
    {
        syncWait(temp->saveAccount(makeAccount(QStringLiteral("a"))));
        syncWait(temp->saveAccount(makeAccount(QStringLiteral("b"))));
        inbox = syncWait(temp->insertFolder(QStringLiteral("a"), makeFolder("INBOX", FolderRole::inbox)));
        archive = syncWait(temp->insertFolder(QStringLiteral("a"), makeFolder("Archive", FolderRole::archive)));
        inboxB = syncWait(temp->insertFolder(QStringLiteral("b"), makeFolder("INBOX", FolderRole::inbox)));
    }

    // Returns the rows in the order the store's query gives them: newest date first, and the
    // higher id first on equal dates, as QueriesSearchLimitAndOrder checks. Tests that index
    // stored[0] and stored[1] rely on that order.
    QList<MessageRow> rows(qint64 folder) { return syncWait(temp->messages(folderQuery(folder))); }

    // Sorted so that comparisons of uid lists do not depend on the query's date ordering or on
    // placeholder ids.
    QList<qint64> uids(qint64 folder)
    {
        QList<qint64> list;
        for (const MessageRow &row : rows(folder))
            list.append(row.uid);
        std::sort(list.begin(), list.end());
        return list;
    }

    // Reads the address usage counter straight from the addresses table, since the store API has
    // no call for it. An address with no row reads as 0, the same as one never counted.
    qint64 uses(const char *address)
    {
        auto db = temp.connect();
        SQLite::Statement select(*db, "SELECT uses FROM addresses WHERE address = ?");
        select.bind(1, address);
        return select.executeStep() ? select.getColumn(0).getInt64() : 0;
    }

    TempMailStore temp;
    // Folder ids filled in by SetUp; tests pass them to every store call.
    qint64 inbox = 0;
    qint64 archive = 0;
    qint64 inboxB = 0;
};

} // namespace

TEST_F(StoreMessages, HeaderRoundTripsThroughTheRow)
{
    // The arguments are uid 17, date -1 and subject "Hello". The other fields (from, to,
    // messageId) come from makeHeader, and the checks below compare against those.
    MessageHeader header = makeHeader(17, -1, QStringLiteral("Hello"));
    header.cc = {Address{QString(), QStringLiteral("cc@example.org")}};
    header.flags = {MailFlag::answered, MailFlag::deleted};
    header.hasAttachments = true;
    syncWait(temp->upsertHeaders(inbox, {header}));

    const QList<MessageRow> stored = rows(inbox);
    ASSERT_EQ(stored.size(), 1);
    const MessageRow &row = stored[0];
    EXPECT_EQ(row.accountId, "a");
    EXPECT_EQ(row.folderId, inbox);
    EXPECT_EQ(row.uid, 17);
    EXPECT_EQ(row.from, header.from);
    EXPECT_EQ(row.to, header.to);
    EXPECT_EQ(row.cc, header.cc);
    EXPECT_EQ(row.subject, "Hello");
    // Only a header is stored here, with no body saved, so the preview reads back empty.
    EXPECT_EQ(row.preview, "");
    EXPECT_EQ(row.date, -1); // before 1970
    EXPECT_EQ(row.flags, header.flags);
    EXPECT_TRUE(row.hasAttachments);
    // The flags are answered and deleted, not flagged, so isFlagged() is false even though the set
    // is not empty.
    EXPECT_FALSE(row.isFlagged());
    EXPECT_EQ(row.messageId, header.messageId);
    // The id comes from the store, not the header, so it is filled in from the row rather than
    // written into the expected text.
    EXPECT_EQ(row.toString(), QStringLiteral("MessageRow(%1, uid 17, Hello)").arg(row.id));

    auto db = temp.connect();
    // The search text holds the sender name, the sender address and the subject, all lowercased,
    // each followed by a newline ("Hello" becomes "hello"). The recipient bob is not in it.
    // Recipients are stored as JSON with the short keys "n" and "a".
    EXPECT_EQ(db->execAndGet("SELECT search_text FROM messages").getString(),
              "ann\nann@example.org\nhello\n");
    EXPECT_EQ(db->execAndGet("SELECT to_json FROM messages").getString(),
              R"([{"n":"Bob","a":"bob@example.org"}])");
}

TEST_F(StoreMessages, StoredValuesAreReadByTheConventions)
{
    // With dates 1 and 2, rows() gives uid 2 first, so stored[1] below is uid 1, the row edited
    // with flags 3.
    syncWait(temp->upsertHeaders(inbox, {makeHeader(1, 1), makeHeader(2, 2)}));
    auto db = temp.connect();
    // Only the five flag bits count; only 1 is true; a recipient without "n" has an empty name.
    db->exec("UPDATE messages SET flags = 3, has_attachments = 2, cc_json = '[{\"a\":\"x@y\"}]'"
             " WHERE uid = 1");
    // 32 has no bit among the five flag bits, so uid 2 reads back with no flags.
    db->exec("UPDATE messages SET flags = 32 WHERE uid = 2");
    const QList<MessageRow> stored = rows(inbox);
    ASSERT_EQ(stored.size(), 2);
    // 3 is bits 1 and 2 together, which read as seen and flagged.
    EXPECT_EQ(stored[1].flags, (MailFlags{MailFlag::seen, MailFlag::flagged}));
    EXPECT_TRUE(stored[1].isFlagged());
    EXPECT_FALSE(stored[1].hasAttachments);
    EXPECT_EQ(stored[1].cc, (QList<Address>{Address{QString(), QStringLiteral("x@y")}}));
    EXPECT_TRUE(stored[0].flags.isEmpty());
    // Uid 1 is now seen and uid 2 has no flags, so the first folder of account "a" counts one
    // unread message.
    EXPECT_EQ(syncWait(temp->folders(QStringLiteral("a")))[0].unread, 1);

    // A damaged row fails the read that meets it with a clear error.
    db->exec("UPDATE messages SET to_json = '{\"n\":1}' WHERE uid = 2");
    // An object where a list of recipients belongs fails just as text that is not JSON at all
    // does.
    EXPECT_THROW(rows(inbox), StoreFormatError);
    db->exec("UPDATE messages SET to_json = 'not json' WHERE uid = 2");
    EXPECT_THROW(rows(inbox), StoreFormatError);
}

TEST_F(StoreMessages, UpsertUpdatesInPlaceAndCountsAddressesOnce)
{
    syncWait(temp->upsertHeaders(inbox, {makeHeader(5, 100)}));
    const qint64 id = rows(inbox)[0].id;
    MessageHeader again = makeHeader(5, 100, QStringLiteral("Edited"));
    again.flags = {MailFlag::seen};
    // Same folder and uid 5 again: the existing row is updated rather than a second one added.
    syncWait(temp->upsertHeaders(inbox, {again}));

    const QList<MessageRow> stored = rows(inbox);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].id, id);
    EXPECT_EQ(stored[0].subject, "Edited");
    EXPECT_EQ(stored[0].flags, MailFlags{MailFlag::seen});
    // The second write of the same message does not raise the counts; each address stays at 1.
    EXPECT_EQ(uses("ann@example.org"), 1);
    EXPECT_EQ(uses("bob@example.org"), 1);
}

TEST_F(StoreMessages, OneListMixingStoredNewAndRepeatedUidsStoresEachUidOnce)
{
    syncWait(temp->upsertHeaders(inbox, {makeHeader(5, 100, QStringLiteral("Stored"))}));
    const qint64 storedId = rows(inbox)[0].id;
    // A stored uid, a new one, and the new one again: the later header wins, in the search too.
    syncWait(temp->upsertHeaders(inbox, {makeHeader(5, 100, QStringLiteral("Stored again")),
                                         makeHeader(6, 200, QStringLiteral("Quince first")),
                                         makeHeader(6, 200, QStringLiteral("Quince second"))}));

    const QList<MessageRow> stored = rows(inbox);
    ASSERT_EQ(stored.size(), 2);
    // Uid 6 has date 200, newer than uid 5's 100, so it comes first.
    EXPECT_EQ(stored[0].uid, 6);
    EXPECT_EQ(stored[0].subject, "Quince second");
    EXPECT_EQ(stored[1].id, storedId);
    EXPECT_EQ(stored[1].subject, "Stored again");
    const auto found = [&](const char *text) {
        QList<qint64> list;
        for (const MessageRow &row : syncWait(temp->messages(folderQuery(inbox, std::nullopt, QString::fromLatin1(text)))))
            list.append(row.uid);
        return list;
    };
    EXPECT_EQ(found("quince second"), QList<qint64>{6});
    // The first header for uid 6 was replaced, so its words no longer match anything.
    EXPECT_EQ(found("quince first"), QList<qint64>{});
    EXPECT_EQ(found("stored again"), QList<qint64>{5});
    // Addresses count once per message stored, not per header written.
    EXPECT_EQ(uses("ann@example.org"), 2);
}

TEST_F(StoreMessages, MovedMessageTakesOverItsPlaceholder)
{
    MessageHeader withoutId = makeHeader(2, 200, QStringLiteral("No id"));
    withoutId.messageId.reset();
    syncWait(temp->upsertHeaders(inbox, {makeHeader(1, 100), withoutId}));
    const QList<MessageRow> before = rows(inbox);
    ASSERT_EQ(before.size(), 2);
    const qint64 plain = before[0].id;  // newest: the one without Message-ID
    const qint64 withId = before[1].id;
    // Neither row is given a uid here, so each moved row gets placeholderUid of its own row id in
    // the archive until the server's copy arrives.
    syncWait(temp->moveLocal({withId, plain}, archive));
    EXPECT_EQ(uids(archive), (QList<qint64>{placeholderUid(withId), placeholderUid(plain)}));
    // The moved rows keep the account of the folder they were moved to, which is also their old
    // one.
    EXPECT_EQ(rows(archive)[0].accountId, "a");

    // The server's copies arrive in the archive under new uids: by Message-ID, and by
    // subject, date and sender where there is none.
    MessageHeader arrivedWithId = makeHeader(1, 100);
    arrivedWithId.uid = 501;
    MessageHeader arrivedPlain = withoutId;
    arrivedPlain.uid = 502;
    // Uid 501 matches the first placeholder by Message-ID. Uid 502 has no Message-ID and matches
    // the second by subject, date and sender. Uid 503 matches nothing and becomes a new row.
    syncWait(temp->upsertHeaders(archive, {arrivedWithId, arrivedPlain, makeHeader(503, 300)}));

    QHash<qint64, qint64> idByUid;
    for (const MessageRow &row : rows(archive))
        idByUid.insert(row.uid, row.id);
    // Three rows, not five: each matched placeholder row was given the server uid instead of being
    // kept beside the new copy.
    ASSERT_EQ(idByUid.size(), 3);
    EXPECT_EQ(idByUid.value(501), withId);
    EXPECT_EQ(idByUid.value(502), plain);
    // Only the third message was new: its addresses were counted, the adopted ones' were not.
    EXPECT_EQ(uses("ann@example.org"), 3);
}

TEST_F(StoreMessages, MoveKeepsGivenUids)
{
    syncWait(temp->upsertHeaders(inbox, {makeHeader(1, 1), makeHeader(2, 2)}));
    const QList<MessageRow> before = rows(inbox);
    // The map gives row ids their uid in the target folder. The row left out of it gets a
    // placeholder instead.
    syncWait(temp->moveLocal({before[0].id, before[1].id}, archive, QMap<qint64, qint64>{{before[0].id, 77}}));
    EXPECT_EQ(uids(archive), (QList<qint64>{77, placeholderUid(before[1].id)}));
    // A local move takes the rows out of the source folder.
    EXPECT_TRUE(rows(inbox).isEmpty());
}

TEST_F(StoreMessages, QueriesSearchLimitAndOrder)
{
    syncWait(temp->upsertHeaders(inbox, {makeHeader(1, 1000, QStringLiteral("Invoice March")),
                                         makeHeader(2, 3000, QStringLiteral("Lunch")),
                                         makeHeader(3, 3000, QStringLiteral("Dinner")),
                                         makeHeader(4, 2000, QStringLiteral("invoice April"))}));
    syncWait(temp->upsertHeaders(archive, {makeHeader(9, 9000, QStringLiteral("Archived invoice"))}));
    syncWait(temp->upsertHeaders(inboxB, {makeHeader(1, 5000, QStringLiteral("Other account"))}));
    const QList<MessageRow> lunch = rows(inbox);
    // lunch[1] is "Lunch" (date 3000, lower id than "Dinner"). Its body text makes it match
    // "invoice" although its subject does not.
    syncWait(temp->saveBody(lunch[1].id, MessageContent{QStringLiteral("Bring the INVOICE"), {}, {}, {}}));

    const auto subjects = [&](MessageQuery query) {
        QStringList list;
        for (const MessageRow &row : syncWait(temp->messages(query)))
            list.append(row.subject);
        return list;
    };
    // Same date: higher id first.
    EXPECT_EQ(subjects(folderQuery(inbox)), (QStringList{"Dinner", "Lunch", "invoice April", "Invoice March"}));
    // The limit cuts the ordered list, keeping its first two.
    EXPECT_EQ(subjects(folderQuery(inbox, 2)), (QStringList{"Dinner", "Lunch"}));
    // Header and body texts; letter case and blanks around the text do not matter.
    const QStringList invoices{"Lunch", "invoice April", "Invoice March"};
    EXPECT_EQ(subjects(folderQuery(inbox, std::nullopt, QStringLiteral("invoice"))), invoices);
    EXPECT_EQ(subjects(folderQuery(inbox, std::nullopt, QStringLiteral("  INVOICE "))), invoices);
    // Of the three matches, "Lunch" is first in the order, so a limit of 1 keeps only it.
    EXPECT_EQ(subjects(folderQuery(inbox, 1, QStringLiteral("invoice"))), QStringList{"Lunch"});
    // Blank search is no condition.
    EXPECT_EQ(subjects(folderQuery(inbox, std::nullopt, QStringLiteral("   "))).size(), 4);

    MessageQuery inboxes;
    inboxes.inboxes = true;
    inboxes.limit = 2;
    // Inboxes of both accounts: "Other account" (date 5000) comes before "Dinner" (3000). The
    // archive is not included.
    EXPECT_EQ(subjects(inboxes), (QStringList{"Other account", "Dinner"}));
    MessageQuery everything;
    everything.search = QStringLiteral("archived");
    // A query with no folder covers every folder, so only the archive's subject contains
    // "archived".
    EXPECT_EQ(subjects(everything), QStringList{"Archived invoice"});
    // 4 inbox rows + 1 archived + 1 in account "b" = 6.
    EXPECT_EQ(subjects(MessageQuery()).size(), 6);
}

TEST_F(StoreMessages, LongIdListsAreSplitIntoStatementsOf500)
{
    QList<MessageHeader> headers;
    // 1001 is one past two full statements of 500 ids, so the id lists below need three
    // statements, the last holding a single id.
    for (qint64 uid = 1; uid <= 1001; ++uid)
        headers.append(makeHeader(uid, uid));
    syncWait(temp->upsertHeaders(inbox, headers));
    QList<qint64> ids;
    for (const MessageRow &row : rows(inbox))
        ids.append(row.id);
    ASSERT_EQ(ids.size(), 1001);

    std::reverse(ids.begin(), ids.end());
    // An id with no row is passed over, not counted: 1001 results for 1002 ids asked.
    ids.append(999999); // no such row
    const QList<MessageRow> byIds = syncWait(temp->messagesByIds(ids));
    ASSERT_EQ(byIds.size(), 1001);
    EXPECT_EQ(byIds.first().uid, 1001); // newest first whatever the order asked
    EXPECT_EQ(byIds.last().uid, 1);

    // Flags on every uid, then all removed by id.
    QMap<qint64, MailFlags> flags;
    for (qint64 uid = 1; uid <= 1001; ++uid)
        flags.insert(uid, MailFlags{MailFlag::seen});
    // applyFlags is keyed by uid within the folder; marking every uid seen brings the unread count
    // to 0.
    syncWait(temp->applyFlags(inbox, flags));
    EXPECT_EQ(syncWait(temp->folders(QStringLiteral("a")))[0].unread, 0);
    // The list still holds the unknown id 999999, and removal goes ahead for the rest.
    syncWait(temp->removeMessages(ids));
    EXPECT_TRUE(rows(inbox).isEmpty());
}

TEST_F(StoreMessages, RemoveUidsLeavesPlaceholdersAlone)
{
    QList<MessageHeader> headers;
    QList<qint64> all;
    for (qint64 uid = 1; uid <= 1001; ++uid) {
        headers.append(makeHeader(uid, uid));
        all.append(uid);
    }
    headers.append(makeHeader(4294967295LL, 5000)); // the highest IMAP uid is a server uid
    syncWait(temp->upsertHeaders(inbox, headers));
    syncWait(temp->upsertHeaders(archive, {makeHeader(1, 1)}));
    const qint64 moved = rows(archive)[0].id;
    // The moved row gets placeholderUid(moved) in the inbox, next to the server's own uid 1 there.
    syncWait(temp->moveLocal({moved}, inbox));

    all.append(4294967295LL);
    all.append(placeholderUid(moved));
    // The placeholder uid is in the list too, yet only server uids are removed, so the moved row
    // survives.
    syncWait(temp->removeUids(inbox, all));
    EXPECT_EQ(uids(inbox), QList<qint64>{placeholderUid(moved)});
}

TEST_F(StoreMessages, AnOlderPageIsStoredOnlyWhileTheFolderIsAsItWasFetchedFor)
{
    syncWait(temp->upsertHeaders(inbox, {makeHeader(40, 2), makeHeader(12, 1)}));
    // Records 7 as the inbox's uid validity. The cases below compare their validity against it.
    syncWait(temp->updateFolderSync(inbox, 7, 40, std::nullopt));
    struct Case {
        MailStore::OlderPageCheck check;
        bool stored;
    };
    // Another lowest uid, another uid validity; then the page's own check, with and without
    // the validity (the second finds the first page's uid 5 as lowest).
    const Case cases[] = {{{40, std::nullopt}, false}, {{12, 8}, false}, {{12, 7}, true}, {{12, std::nullopt}, false}};
    // The same page of uids 5 and 11 is offered under each check. Only the third check fits the
    // folder as it was fetched for, so the page is stored once.
    for (const Case &c : cases) {
        const MailStore::StoredOlderPage page =
            syncWait(temp->upsertOlderHeaders(inbox, c.check, {makeHeader(5, 0), makeHeader(11, 0)}));
        EXPECT_EQ(page.stored, c.stored) << c.check.below;
        if (page.stored) {
            ASSERT_TRUE(page.folder);
            EXPECT_EQ(page.folder->id, inbox);
            // Two stored rows plus the page's two, none of them seen, make 4 unread.
            EXPECT_EQ(page.folder->unread, 4);
        } else {
            // A refused page reports the folder's current lowest uid, so the caller can fetch
            // again from there.
            EXPECT_EQ(page.lowest, syncWait(temp->lowestUid(inbox)));
        }
    }
    EXPECT_EQ(uids(inbox), (QList<qint64>{5, 11, 12, 40}));
}

TEST_F(StoreMessages, LowestUidSkipsPlaceholdersAndOtherFolders)
{
    // With no rows, lowestUid has no value rather than 0.
    EXPECT_EQ(syncWait(temp->lowestUid(inbox)), std::nullopt);
    syncWait(temp->upsertHeaders(archive, {makeHeader(3, 1)}));
    const qint64 moved = rows(archive)[0].id;
    syncWait(temp->moveLocal({moved}, inbox));
    EXPECT_EQ(syncWait(temp->lowestUid(inbox)), std::nullopt); // only a placeholder
    // The dates are given in another order than the uids, yet the lowest uid is 12. The
    // placeholder and the uid 1 in account "b" are not counted.
    syncWait(temp->upsertHeaders(inbox, {makeHeader(90, 1), makeHeader(12, 2), makeHeader(40, 3)}));
    syncWait(temp->upsertHeaders(inboxB, {makeHeader(1, 1)}));
    EXPECT_EQ(syncWait(temp->lowestUid(inbox)), 12);
}
