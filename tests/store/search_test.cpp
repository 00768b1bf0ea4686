// Local search: every way of narrowing through the trigram indexes gives the rows of the plain
// instr scan, and the indexes follow every write of the texts they cover.
#include "store_fixtures.h"
#include "support/sync_wait.h"
#include "support/temp_mail_store.h"

#include "store/message_search.h"

#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

#include <random>

using namespace pelnor;
using namespace pelnor::test;

namespace {

// Mixed scripts and letter case, and pieces that mean something in FTS5 query syntax.
const char *const kPieces[] = {
    "Meeting",  "invoice", "Straße",     "ÉCOLE",     "naïve",   "Привет", "СЧЁТ-фактура",
    "отчёт",    "会议",    "发票报告",   "季度总结",  "🙂ok",     "re:",    "FW: ",
    "\"quoted\"", "a*b",   "NEAR(x, y)", "AND",       "-minus",  "c++",    "100%",
    "x_y",      "O'Brien", "col:umn",    "OR NOT",    "\"\"",    "İstanbul", "ß",
};

// Keeps the rows' order, so comparing two of these lists checks order and duplicates as well as
// membership.
QList<qint64> idsOf(const QList<MessageRow> &rows)
{
    QList<qint64> ids;
    for (const MessageRow &row : rows)
        ids.append(row.id);
    return ids;
}

// Makes the text one FTS5 string by doubling each inner quote and wrapping it in quotes, so
// operators in it such as AND or NEAR( are matched as plain characters; for example a"b becomes
// "a""b".
QString ftsPhrase(const QString &text)
{
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// Whether the index table holds row id under the whole text.
bool indexed(SQLite::Database &db, const char *table, qint64 id, const QString &text)
{
    // The table name is spliced into the SQL and not bound, which is why callers pass only the two
    // fixed index names; the text and row id are bound.
    SQLite::Statement statement(db, std::string("SELECT 1 FROM ") + table + " WHERE " + table
                                        + " MATCH ? AND rowid = ?");
    statement.bind(1, ftsPhrase(text).toStdString());
    statement.bind(2, static_cast<int64_t>(id));
    // A step yields a row only when the phrase matches under that exact rowid, so a stale entry
    // left under another id does not count.
    return statement.executeStep();
}

// Every stored header and body text is found in its index under its own row id.
void expectIndexFollowsRows(SQLite::Database &db)
{
    // Each query also returns the name of its index as a column, so one loop checks headers
    // against message_search and bodies against body_search.
    for (const char *sql : {"SELECT id, search_text, 'message_search' FROM messages",
                            "SELECT message_id, search_text, 'body_search' FROM bodies"}) {
        SQLite::Statement rows(db, sql);
        while (rows.executeStep()) {
            const qint64 id = rows.getColumn(0).getInt64();
            const QString text = QString::fromStdString(rows.getColumn(1).getString());
            const std::string table = rows.getColumn(2).getString();
            // Texts under three code points are skipped because a trigram index holds no trigram
            // for them; counting UCS-4 units counts an emoji as one character, not two UTF-16
            // units.
            if (text.toUcs4().size() >= 3) {
                EXPECT_TRUE(indexed(db, table.c_str(), id, text)) << table << " misses row " << id;
            }
        }
    }
    // The FTS5 integrity-check command makes SQLite raise an error when an index disagrees with
    // the rows it covers, and exec throws on that error, which fails the test.
    db.exec("INSERT INTO message_search (message_search) VALUES ('integrity-check')");
    db.exec("INSERT INTO body_search (body_search) VALUES ('integrity-check')");
}

// Account a gets an inbox and an archive and account b its own inbox, so queries can be narrowed
// by folder, by inbox role or not at all; db is a second connection opened after the setup writes.
class StoreSearch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        syncWait(temp->saveAccount(makeAccount(QStringLiteral("a"))));
        syncWait(temp->saveAccount(makeAccount(QStringLiteral("b"))));
        inbox = syncWait(temp->insertFolder(QStringLiteral("a"), makeFolder("INBOX", FolderRole::inbox)));
        archive = syncWait(temp->insertFolder(QStringLiteral("a"), makeFolder("Archive", FolderRole::archive)));
        otherInbox = syncWait(temp->insertFolder(QStringLiteral("b"), makeFolder("INBOX", FolderRole::inbox)));
        db = temp.connect();
    }

    // Runs the query on the test's connection with the plan forced, bypassing the store's own
    // choice of path, and reduces the result to ordered ids.
    QList<qint64> search(const MessageQuery &query, SearchPlan plan)
    {
        return idsOf(queryMessages(*db, query, plan));
    }

    TempMailStore temp;
    qint64 inbox = 0;
    qint64 archive = 0;
    qint64 otherInbox = 0;
    std::unique_ptr<SQLite::Database> db;
};

} // namespace

TEST_F(StoreSearch, EveryPathFindsWhatThePlainScanFinds)
{
    // A fixed seed makes every run draw the same subjects, bodies and search texts, so a failure
    // can be reproduced.
    std::mt19937 random(7);
    // The range is inclusive, so pick(n) yields 0 to n - 1.
    const auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const auto piece = [&] { return QString::fromUtf8(kPieces[pick(std::size(kPieces))]); };
    const auto phrase = [&](int words) {
        QStringList list;
        for (int i = 0; i < words; ++i)
            list.append(piece());
        return list.join(u' ');
    };

    const qint64 folders[] = {inbox, archive, otherInbox};
    qint64 uid = 1;
    // Uids run on across the three folders, 1 to 360; dates take only 40 values, so many rows
    // share a date and the paths must agree on the order of ties too.
    for (const qint64 folder : folders) {
        QList<MessageHeader> headers;
        for (int i = 0; i < 120; ++i) {
            MessageHeader header = makeHeader(uid++, pick(40) * 1000, phrase(1 + pick(4)));
            header.from = Address{phrase(1 + pick(2)), QStringLiteral("user%1@ex-ample.org").arg(pick(9))};
            headers.append(header);
        }
        // Only the archive goes through the paged path; the two inboxes are stored in one write
        // and indexed at once.
        if (folder != archive) {
            syncWait(temp->upsertHeaders(folder, headers));
            continue;
        }
        // The archive's rows come as pages of older mail, newest first, and wait for the index.
        syncWait(temp->upsertHeaders(folder, {headers.takeLast()}));
        while (!headers.isEmpty()) {
            // The remaining headers are in ascending uid order, so below is one above the newest
            // remaining uid: for archive uids 121 to 240, 240 is stored first, then pages 215 to
            // 239, 190 to 214 and so on, the last holding 121 to 139.
            const qint64 below = headers.last().uid + 1;
            const QList<MessageHeader> page = headers.mid(std::max<qsizetype>(0, headers.size() - 25));
            headers.resize(headers.size() - page.size());
            ASSERT_TRUE(syncWait(temp->upsertOlderHeaders(folder, {below, std::nullopt}, page)).stored);
        }
    }
    // Every paged archive row, 120 less the one stored directly, still lies in the lag range of
    // ids whose texts the index has not yet taken in.
    ASSERT_EQ(scalar(*db, "SELECT COUNT(*) FROM messages m, message_search_lag l"
                          " WHERE m.id > l.from_id AND m.id <= l.to_id"),
              119);
    // Bodies for about half the messages: plain text, HTML only, or with a named attachment.
    const QList<MessageRow> all = syncWait(temp->messages(MessageQuery()));
    for (const MessageRow &row : all) {
        // Kinds 3 to 5 skip the body, so about half the messages get one.
        const int kind = pick(6);
        if (kind >= 3)
            continue;
        MessageContent content;
        if (kind == 0)
            content.text = phrase(2 + pick(6));
        else
            content.html = QStringLiteral("<p>%1 &amp; <b>%2</b></p>").arg(phrase(2), phrase(1));
        if (kind == 2)
            content.attachments = {AttachmentMeta{QStringLiteral("2"), phrase(1) + QStringLiteral(".pdf"),
                                                  QStringLiteral("application/pdf"), 10, std::nullopt}};
        syncWait(temp->saveBody(row.id, content));
    }

    // Texts of one to six characters cut from the stored texts (so most have hits), some with
    // other letter case or blanks around them, texts that occur nowhere, and query syntax.
    QStringList texts{QStringLiteral("\""), QStringLiteral("*"), QStringLiteral("-"), QStringLiteral(":"),
                      QStringLiteral("NEAR("), QStringLiteral("AND"), QStringLiteral("\"\""),
                      QStringLiteral("a\" OR \"b"), QStringLiteral("x, y)"), QStringLiteral("ПРИВЕТ"),
                      QStringLiteral("发票"), QStringLiteral("会议室"), QStringLiteral("🙂"),
                      QStringLiteral("🙂o"), QStringLiteral("zzqx"), QStringLiteral("  Straße "),
                      QStringLiteral("ss"), QStringLiteral("ü"), QStringLiteral("istanbul")};
    // Texts are kept as code points so that a cut never splits a surrogate pair.
    SQLite::Statement stored(*db, "SELECT search_text FROM messages UNION ALL SELECT search_text FROM bodies");
    QList<QList<uint>> sources;
    while (stored.executeStep())
        sources.append(QString::fromStdString(stored.getColumn(0).getString()).toUcs4());
    for (int i = 0; i < 120; ++i) {
        const QList<uint> &source = sources[pick(sources.size())];
        // Lengths cycle from one to six; a source shorter than the length is skipped, so fewer
        // than 120 cut texts may be added.
        const int length = 1 + i % 6;
        if (source.size() < length)
            continue;
        const int start = pick(source.size() - length + 1);
        // uint and char32_t have the same size, so the code point list can be read as a UTF-32
        // buffer.
        QString text = QString::fromUcs4(reinterpret_cast<const char32_t *>(source.constData() + start), length);
        // Every fifth cut text is uppercased, to check that all paths match regardless of case in
        // the same way.
        if (i % 5 == 0)
            text = text.toUpper();
        texts.append(text);
    }

    // The indexed paths, with second values from far below to far above the number of stored rows,
    // must each give exactly what the plain scan gives.
    const SearchPlan plans[] = {{SearchPath::candidates, 0}, {SearchPath::members, 0},
                                {SearchPath::recent, 3},     {SearchPath::recent, 25},
                                {SearchPath::recent, 100000}, {SearchPath::automatic, 5000},
                                {SearchPath::automatic, 2}};
    int withHits = 0;
    for (const QString &text : texts) {
        // Shape 0 searches every folder, shape 1 only inbox-role folders of both accounts, shape 2
        // only the archive.
        for (int shape = 0; shape < 3; ++shape) {
            for (const std::optional<int> limit : {std::optional<int>(), std::optional<int>(1),
                                                   std::optional<int>(7)}) {
                MessageQuery query;
                query.search = text;
                query.limit = limit;
                query.inboxes = shape == 1;
                if (shape == 2)
                    query.folderId = archive;
                // The plain scan is the reference every other plan is compared with.
                const QList<qint64> expected = search(query, {SearchPath::plain, 0});
                withHits += expected.isEmpty() ? 0 : 1;
                for (const SearchPlan &plan : plans) {
                    EXPECT_EQ(search(query, plan), expected)
                        << "text \"" << text.toStdString() << "\", shape " << shape << ", limit "
                        << limit.value_or(-1) << ", path " << static_cast<int>(plan.path) << "/"
                        << plan.recentRows;
                }
            }
        }
    }
    // The texts found something most of the time, so the comparison means something.
    EXPECT_GT(withHits, static_cast<int>(texts.size()));
    // And the store's own query is the automatic one.
    MessageQuery query;
    query.search = QStringLiteral("invoice");
    query.limit = 5;
    EXPECT_EQ(idsOf(syncWait(temp->messages(query))), search(query, {SearchPath::plain, 0}));
}

TEST_F(StoreSearch, IndexesFollowEveryWriteOfTheTexts)
{
    MessageHeader first = makeHeader(1, 1000, QStringLiteral("Quarterly report"));
    MessageHeader second = makeHeader(2, 2000, QStringLiteral("Lunch on Friday"));
    MessageHeader third = makeHeader(3, 3000, QStringLiteral("Holiday plans"));
    syncWait(temp->upsertHeaders(inbox, {first, second, third}));
    const QList<MessageRow> rows = syncWait(temp->messages(folderQuery(inbox)));
    ASSERT_EQ(rows.size(), 3);
    // Rows come newest first, so rows[0] is uid 3 (Holiday plans), rows[1] uid 2 (Lunch) and
    // rows[2] uid 1 (Quarterly report).
    const qint64 lunchId = rows[1].id;
    syncWait(temp->saveBody(rows[0].id, MessageContent{QStringLiteral("Beach or mountains?"), {}, {}, {}}));
    syncWait(temp->saveBody(lunchId, MessageContent{QStringLiteral("Pizza place"), {}, {}, {}}));
    expectIndexFollowsRows(*db);

    // Searches every folder through the candidates path, so a hit can only come from what the
    // indexes hold.
    const auto found = [this](const QString &text) {
        MessageQuery query;
        query.search = text;
        return search(query, {SearchPath::candidates, 0});
    };
    // A fetched header with a new subject, a body saved again.
    second.subject = QStringLiteral("Dinner on Friday");
    syncWait(temp->upsertHeaders(inbox, {second}));
    syncWait(temp->saveBody(lunchId, MessageContent{QStringLiteral("Sushi bar"), {}, {}, {}}));
    // The old subject and body text must be gone from the index, and the lowercase queries must
    // find the new, capitalised words under the same row id.
    EXPECT_TRUE(found(QStringLiteral("lunch")).isEmpty());
    EXPECT_TRUE(found(QStringLiteral("pizza")).isEmpty());
    EXPECT_EQ(found(QStringLiteral("dinner")), QList<qint64>{lunchId});
    EXPECT_EQ(found(QStringLiteral("sushi")), QList<qint64>{lunchId});
    // Looking in the index tables directly shows that the old entries were deleted, not just
    // filtered out by the query.
    EXPECT_FALSE(indexed(*db, "message_search", lunchId, QStringLiteral("lunch")));
    EXPECT_FALSE(indexed(*db, "body_search", lunchId, QStringLiteral("pizza")));
    expectIndexFollowsRows(*db);

    // A local move, and the server's copy taking the moved row over with its own texts.
    syncWait(temp->moveLocal({lunchId}, archive));
    // The copy keeps the message id of the moved row and arrives under a new uid in the archive;
    // the check below expects it to keep lunchId and index its new subject.
    MessageHeader arrived = second;
    arrived.uid = 77;
    arrived.subject = QStringLiteral("Dinner moved");
    syncWait(temp->upsertHeaders(archive, {arrived}));
    EXPECT_EQ(found(QStringLiteral("moved")), QList<qint64>{lunchId});
    expectIndexFollowsRows(*db);

    // Removal by uid, by id, of a folder's messages, of folders and of an account: nothing removed
    // stays behind in the indexes.
    const qint64 otherId = [&] {
        syncWait(temp->upsertHeaders(otherInbox, {makeHeader(9, 9000, QStringLiteral("Other account"))}));
        return syncWait(temp->messages(folderQuery(otherInbox)))[0].id;
    }();
    // Uid 3 is rows[0], whose header and body must both leave their indexes.
    syncWait(temp->removeUids(inbox, {3}));
    EXPECT_FALSE(indexed(*db, "message_search", rows[0].id, QStringLiteral("holiday")));
    EXPECT_FALSE(indexed(*db, "body_search", rows[0].id, QStringLiteral("beach")));
    syncWait(temp->removeMessages({rows[2].id}));
    EXPECT_FALSE(indexed(*db, "message_search", rows[2].id, QStringLiteral("quarterly")));
    // Deleting the archive removes the moved row and must take its header and body entries with
    // it.
    syncWait(temp->deleteFolderLocal(archive));
    EXPECT_FALSE(indexed(*db, "message_search", lunchId, QStringLiteral("dinner")));
    EXPECT_FALSE(indexed(*db, "body_search", lunchId, QStringLiteral("sushi")));
    expectIndexFollowsRows(*db);

    syncWait(temp->upsertHeaders(inbox, {makeHeader(10, 1, QStringLiteral("Cleared soon"))}));
    // Clearing the inbox removes Cleared soon; an empty folder list for account a then drops its
    // folders along with Folder goes.
    syncWait(temp->clearFolder(inbox));
    syncWait(temp->upsertHeaders(inbox, {makeHeader(11, 1, QStringLiteral("Folder goes"))}));
    syncWait(temp->upsertFolders(QStringLiteral("a"), {}));
    EXPECT_TRUE(found(QStringLiteral("cleared")).isEmpty());
    EXPECT_TRUE(found(QStringLiteral("folder goes")).isEmpty());
    EXPECT_EQ(found(QStringLiteral("other")), QList<qint64>{otherId});
    syncWait(temp->deleteAccount(QStringLiteral("b")));
    EXPECT_FALSE(indexed(*db, "message_search", otherId, QStringLiteral("other account")));
    // With both accounts' mail removed the messages table is empty, so the last check proves the
    // indexes hold nothing either.
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM messages"), 0);
    expectIndexFollowsRows(*db);
}

TEST_F(StoreSearch, PagesOfOlderMailWaitForTheIndexUntilEnoughWait)
{
    // Checks that three indexed paths agree with the plain scan and returns the plain count, so
    // each expectation below tests all four.
    const auto found = [this](const QString &text) {
        MessageQuery query;
        query.search = text;
        const QList<qint64> plain = search(query, {SearchPath::plain, 0});
        for (const SearchPlan &plan : {SearchPlan{SearchPath::candidates, 0}, SearchPlan{SearchPath::members, 0},
                                       SearchPlan{SearchPath::automatic, 5000}})
            EXPECT_EQ(search(query, plan), plain) << text.toStdString() << ", path " << int(plan.path);
        return plain.size();
    };
    // Counts stored messages whose id lies in the lag range, which is open below at from_id and
    // closed above at to_id.
    const auto waiting = [this] {
        return scalar(*db, "SELECT COUNT(*) FROM messages m, message_search_lag l"
                           " WHERE m.id > l.from_id AND m.id <= l.to_id");
    };
    // Builds headers from uid to down to from, newest first as a page of older mail arrives, each
    // dated uid * 1000 with its uid in the subject.
    const auto page = [](qint64 from, qint64 to, const QString &subject) {
        QList<MessageHeader> headers;
        for (qint64 uid = to; uid >= from; --uid)
            headers.append(makeHeader(uid, uid * 1000, subject.arg(uid)));
        return headers;
    };
    constexpr qint64 kTop = 3000;
    syncWait(temp->upsertHeaders(inbox, page(kTop, kTop, QStringLiteral("Newest %1"))));
    // One page of 40 older headers below uid 3000 is stored but left waiting for the index.
    ASSERT_TRUE(syncWait(temp->upsertOlderHeaders(inbox, {kTop, std::nullopt},
                                                 page(kTop - 40, kTop - 1, QStringLiteral("Budget %1"))))
                    .stored);
    EXPECT_EQ(waiting(), 40);

    // Written over, moved away and back, removed: the triggers leave the waiting rows alone, and
    // what the index holds stays whole.
    QList<MessageHeader> renamed = page(kTop - 5, kTop - 5, QStringLiteral("Holiday %1"));
    syncWait(temp->upsertHeaders(inbox, renamed));
    const qint64 movedId = syncWait(temp->messagesByUids(inbox, {kTop - 6}))[0].id;
    syncWait(temp->moveLocal({movedId}, archive));
    syncWait(temp->removeUids(inbox, {kTop - 7}));
    db->exec("INSERT INTO message_search (message_search) VALUES ('integrity-check')");
    // 38 is the 40 budget rows less the renamed one and the removed one; the moved one is still
    // found because the query spans every folder.
    EXPECT_EQ(found(QStringLiteral("budget")), 38);
    EXPECT_EQ(found(QStringLiteral("holiday")), 1);
    EXPECT_EQ(found(QStringLiteral("newest")), 1);
    // A two-letter text, shorter than a trigram, must still find only the renamed row.
    EXPECT_EQ(found(QStringLiteral("ho")), 1);

    // New mail from a sync is indexed at once; the next page then indexes the waiting rows
    // first, since the new ones would stand between.
    syncWait(temp->upsertHeaders(inbox, page(kTop + 1, kTop + 1, QStringLiteral("Fresh %1"))));
    // 39 is the 40 paged rows less the removed one; the fresh row, indexed at once, is not
    // counted.
    EXPECT_EQ(waiting(), 39);
    ASSERT_TRUE(syncWait(temp->upsertOlderHeaders(inbox, {kTop - 40, std::nullopt},
                                                 page(kTop - 50, kTop - 41, QStringLiteral("Budget %1"))))
                    .stored);
    // The 39 earlier rows were indexed before the new page was written, so only that page's 10
    // rows wait, and budget now gives 38 + 10 = 48.
    EXPECT_EQ(waiting(), 10);
    EXPECT_EQ(found(QStringLiteral("budget")), 48);
    EXPECT_EQ(found(QStringLiteral("fresh")), 1);

    // Once enough wait, all are indexed together.
    qint64 below = kTop - 50;
    // Pages of up to 250 rows go ever lower until nothing waits or uid 1 is reached.
    while (waiting() > 0 && below > 1) {
        const qint64 from = std::max<qint64>(1, below - 250);
        ASSERT_TRUE(syncWait(temp->upsertOlderHeaders(inbox, {below, std::nullopt},
                                                     page(from, below - 1, QStringLiteral("Report %1"))))
                        .stored);
        below = from;
    }
    EXPECT_EQ(waiting(), 0);
    // At most nine pages of 250 below 2950 may pass before everything is indexed together.
    EXPECT_GE(below, kTop - 50 - 2250);
    expectIndexFollowsRows(*db);
    // The report pages cover uids from the final below up to 2949, that is 2950 - below rows.
    EXPECT_EQ(found(QStringLiteral("report")), kTop - 50 - below);

    // What waits is indexed when the store closes, and what a session that ended without closing
    // left waiting when it opens again.
    ASSERT_TRUE(syncWait(temp->upsertOlderHeaders(inbox, {below, std::nullopt},
                                                 page(below - 20, below - 1, QStringLiteral("Letter %1"))))
                    .stored);
    EXPECT_EQ(waiting(), 20);
    // The test connection is released before the store closes, and closing must index the 20
    // waiting letter rows.
    db.reset();
    syncWait(temp->close());
    db = temp.connect();
    EXPECT_EQ(waiting(), 0);
    expectIndexFollowsRows(*db);
    // The FTS5 delete command removes the letter rows from the index using their stored text, and
    // the lag range is widened over them, as a session ended without closing would leave it;
    // from_id is one below the first id because the range is open there.
    db->exec("INSERT INTO message_search (message_search, rowid, search_text) SELECT 'delete', id, search_text"
             " FROM messages WHERE subject LIKE 'Letter %'");
    db->exec("UPDATE message_search_lag SET from_id = (SELECT MIN(id) - 1 FROM messages WHERE subject LIKE 'Letter %'),"
             " to_id = (SELECT MAX(id) FROM messages)");
    EXPECT_EQ(waiting(), 20);
    db.reset();
    // Opening the store again must index what the lag range holds.
    temp.open();
    db = temp.connect();
    EXPECT_EQ(waiting(), 0);
    expectIndexFollowsRows(*db);
    EXPECT_EQ(found(QStringLiteral("letter")), 20);
}

TEST_F(StoreSearch, ShortTextsAreFoundWhereverTheyStand)
{
    // Each text of one or two characters stands where no indexed piece begins with it: at the end
    // of a body, one character before it, as a whole body, or ending a subject.
    const struct {
        const char *subject;
        // A null body means the message is stored with no body at all.
        const char *body; // none: no body
        const char *text;
    } cases[] = {
        {"Plain", "ends with q", "q"},    {"Plain", "ends with qz", "q"},
        {"Plain", "ends with qz", "qz"},  {"Plain", "w", "w"},
        {"Plain", "xw", "w"},             {"Plain", "wx", "w"},
        {"Plain", "wx", "wx"},            {"Subject ends in j", nullptr, "j"},
        {"Subject ends in jk", nullptr, "jk"}, {"Ölß", nullptr, "ß"},
        {"Plain", "über", "üb"},          {"Plain", "x🙂", "🙂"},
    };
    qint64 uid = 100;
    for (const auto &item : cases) {
        // Each case is its own archive message with uids from 100 and its uid as date.
        syncWait(temp->upsertHeaders(archive, {makeHeader(uid, uid, QString::fromUtf8(item.subject))}));
        const qint64 id = syncWait(temp->messagesByUids(archive, {uid}))[0].id;
        if (item.body)
            syncWait(temp->saveBody(id, MessageContent{QString::fromUtf8(item.body), {}, {}, {}}));
        ++uid;
    }
    for (const auto &item : cases) {
        MessageQuery query;
        query.search = QString::fromUtf8(item.text);
        const QList<qint64> expected = search(query, {SearchPath::plain, 0});
        // Each text must be found by the plain scan, otherwise the comparison with the indexed
        // paths would prove nothing.
        EXPECT_FALSE(expected.isEmpty()) << item.text;
        for (const SearchPlan &plan : {SearchPlan{SearchPath::candidates, 0}, SearchPlan{SearchPath::automatic, 5000}})
            EXPECT_EQ(search(query, plan), expected) << item.text;
    }
}

TEST_F(StoreSearch, NewRowsAreIndexedTogetherAndUnchangedTextsWriteNothing)
{
    // One list that writes a uid three times (the later copies write over a row inserted just
    // before) and takes over a row moved here, among new rows.
    MessageHeader moved = makeHeader(5, 500, QStringLiteral("Moved away"));
    moved.messageId = QStringLiteral("<moved@example.org>");
    // The moved row is stored in the archive and moved locally to the inbox, so the arrived copy
    // with the same message id can take it over.
    syncWait(temp->upsertHeaders(archive, {moved}));
    const qint64 movedId = syncWait(temp->messages(folderQuery(archive)))[0].id;
    syncWait(temp->moveLocal({movedId}, inbox));
    MessageHeader arrived = moved;
    arrived.uid = 40;
    arrived.subject = QStringLiteral("Moved and renamed");
    QList<MessageHeader> headers;
    for (int uid = 1; uid <= 30; ++uid)
        headers.append(makeHeader(uid, uid * 1000, QStringLiteral("Agenda %1").arg(uid)));
    // The list ends up with 32 headers: uids 1 to 30, a first copy of uid 3 at index 10, the
    // arrived header at index 20, and a second copy of uid 3 at the end.
    headers.insert(10, makeHeader(3, 3000, QStringLiteral("Agenda three, first copy")));
    headers.insert(20, arrived);
    headers.append(makeHeader(3, 3000, QStringLiteral("Agenda three, second copy")));
    syncWait(temp->upsertHeaders(inbox, headers));
    expectIndexFollowsRows(*db);

    const auto found = [this](const QString &text) {
        MessageQuery query;
        query.search = text;
        return search(query, {SearchPath::candidates, 0});
    };
    // 30 rows hold agenda: the last copy of uid 3 replaced both earlier texts, and the taken-over
    // row holds no agenda.
    EXPECT_EQ(found(QStringLiteral("agenda")).size(), 30);
    EXPECT_TRUE(found(QStringLiteral("first copy")).isEmpty());
    EXPECT_EQ(found(QStringLiteral("second copy")).size(), 1);
    EXPECT_EQ(found(QStringLiteral("renamed")), QList<qint64>{movedId});
    // The taken-over row's old subject must be gone from the index.
    EXPECT_TRUE(found(QStringLiteral("away")).isEmpty());

    // Flags, and headers fetched again with the same texts, leave the index's pages as they were.
    const auto pages = [this] {
        // A snapshot of the index's stored blocks in id order; any write to the index changes it.
        SQLite::Statement statement(*db, "SELECT group_concat(id || ':' || hex(block)) FROM"
                                         " (SELECT id, block FROM message_search_data ORDER BY id)");
        statement.executeStep();
        return statement.getColumn(0).getString();
    };
    const std::string before = pages();
    syncWait(temp->applyFlags(inbox, {{1, MailFlags{MailFlag::seen}}, {2, MailFlags{MailFlag::flagged}}}));
    // Indexes 3 to 9 precede both insertions, so these are uids 4 to 10 with their stored
    // subjects.
    QList<MessageHeader> again = headers.mid(3, 7); // uids 4 to 10, as stored
    for (MessageHeader &header : again)
        header.flags = MailFlags{MailFlag::answered};
    syncWait(temp->upsertHeaders(inbox, again));
    EXPECT_EQ(pages(), before);
    // The count shows the seven refetched headers were written, so the unchanged index pages are
    // not due to a skipped write.
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM messages WHERE flags = 4"), 7);
}

TEST(StoreSearchIndex, AFileWithoutTheIndexesGetsThemFilledOnOpen)
{
    TempMailStore temp;
    syncWait(temp->saveAccount(makeAccount(QStringLiteral("a"))));
    const qint64 inbox = syncWait(temp->insertFolder(QStringLiteral("a"), makeFolder("INBOX")));
    syncWait(temp->upsertHeaders(inbox, {makeHeader(1, 1000, QStringLiteral("Annual budget")),
                                         makeHeader(2, 2000, QStringLiteral("Team lunch"))}));
    // Rows come newest first, so rows[0] is Team lunch.
    const QList<MessageRow> rows = syncWait(temp->messages(folderQuery(inbox))); // lunch first
    syncWait(temp->saveBody(rows[0].id, MessageContent{QStringLiteral("At the harbour"), {}, {}, {}}));
    syncWait(temp->close());

    // As a build before the indexes left the file: same version, no index tables, no triggers.
    {
        auto db = temp.connect();
        for (const char *name : {"message_search_insert", "message_search_delete", "message_search_update",
                                 "body_search_insert", "body_search_delete", "body_search_update"})
            db->exec(std::string("DROP TRIGGER IF EXISTS ") + name);
        db->exec("DROP TABLE message_search");
        db->exec("DROP TABLE body_search");
        // Dropping the tables and triggers leaves the schema version as it was.
        EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 3);
        // Without the indexes every search takes the plain path.
        MessageQuery query;
        query.search = QStringLiteral("harbour");
        EXPECT_EQ(idsOf(queryMessages(*db, query, {SearchPath::candidates, 0})),
                  QList<qint64>{rows[0].id});
    }

    // Opening the store again must recreate the indexes and fill them from the stored rows without
    // changing the version.
    temp.open();
    auto db = temp.connect();
    EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 3);
    expectIndexFollowsRows(*db);
    MessageQuery query;
    query.search = QStringLiteral("harbour");
    EXPECT_EQ(idsOf(queryMessages(*db, query, {SearchPath::candidates, 0})), QList<qint64>{rows[0].id});
    query.search = QStringLiteral("lunch");
    // The harbour body and the lunch subject both belong to rows[0], so both indexes were filled.
    EXPECT_EQ(idsOf(queryMessages(*db, query, {SearchPath::members, 0})), QList<qint64>{rows[0].id});

    // The indexes really narrow: emptied, the indexed paths find nothing, the plain one still does.
    db->exec("INSERT INTO message_search (message_search) VALUES ('delete-all')");
    EXPECT_TRUE(queryMessages(*db, query, {SearchPath::candidates, 0}).isEmpty());
    EXPECT_TRUE(queryMessages(*db, query, {SearchPath::members, 0}).isEmpty());
    EXPECT_EQ(idsOf(queryMessages(*db, query, {SearchPath::plain, 0})), QList<qint64>{rows[0].id});
    // Texts shorter than three characters are found through them too.
    query.search = QStringLiteral("lu");
    EXPECT_TRUE(queryMessages(*db, query, {SearchPath::candidates, 0}).isEmpty());
    EXPECT_EQ(idsOf(queryMessages(*db, query, {SearchPath::plain, 0})), QList<qint64>{rows[0].id});
}

TEST(StoreSearchIndex, ANewerFileWithoutWaitingRowsIndexesOlderPagesAtOnce)
{
    TempMailStore temp;
    syncWait(temp->saveAccount(makeAccount(QStringLiteral("a"))));
    const qint64 inbox = syncWait(temp->insertFolder(QStringLiteral("a"), makeFolder("INBOX")));
    syncWait(temp->upsertHeaders(inbox, {makeHeader(100, 100000, QStringLiteral("Newest"))}));
    syncWait(temp->close());
    {
        // As a newer build may leave it: the indexes, but neither the table of waiting rows nor
        // triggers that read it. A newer file is opened as found.
        auto db = temp.connect();
        // The insert trigger and the indexes stay, and the version is set above the one the store
        // writes.
        db->exec("DROP TRIGGER message_search_delete");
        db->exec("DROP TRIGGER message_search_update");
        db->exec("DROP TABLE message_search_lag");
        db->exec("PRAGMA user_version = 4");
    }
    temp.open();
    QList<MessageHeader> page;
    for (qint64 uid = 99; uid >= 90; --uid)
        page.append(makeHeader(uid, uid * 1000, QStringLiteral("Budget %1").arg(uid)));
    // With no lag table the older page cannot wait, so it must be indexed as it is written.
    ASSERT_TRUE(syncWait(temp->upsertOlderHeaders(inbox, {100, std::nullopt}, page)).stored);

    auto db = temp.connect();
    expectIndexFollowsRows(*db);
    MessageQuery query;
    query.search = QStringLiteral("budget");
    EXPECT_EQ(queryMessages(*db, query, {SearchPath::candidates, 0}).size(), 10);
    // The store's own query must find the same ten rows as the candidates path.
    EXPECT_EQ(syncWait(temp->messages(query)).size(), 10);
}
