// Paging, older mail from the server and the reading position, over a folder of 250 stored
// messages whose server holds 50 older ones besides.

#include "list_fixture.h"

#include "support/temp_mail_store.h"
#include "ui/list/message_tile.h"

namespace pelnor {
namespace {

using namespace test;

constexpr int kOnServer = 300;
constexpr int kFirstStored = 51;

class PagingTest : public ListFixture
{
protected:
    PagingTest()
    {
        data.online();
        data.server->addFolder(QStringLiteral("Big"));
        for (int i = 1; i <= kOnServer; ++i)
            data.server->addMessage(QStringLiteral("Big"), header(i));
        data.addFolder(data.anna, QStringLiteral("Big"), FolderRole::none);
        big = data.folder(data.anna, QStringLiteral("Big"));
        QList<MessageHeader> stored;
        for (int uid = kFirstStored; uid <= kOnServer; ++uid)
            stored.append(header(uid));
        syncWait(data.temp->upsertHeaders(big.id, stored));
        syncWait(data.mailbox.select(big));
        EXPECT_TRUE(rowsShown(100));
        before = connects();
    }

    // Newer with every uid.
    MessageHeader header(qint64 uid) const
    {
        MessageHeader header;
        header.uid = uid;
        header.from = Address{QStringLiteral("Sender %1").arg(uid), QStringLiteral("s%1@example.org").arg(uid)};
        header.to = {Address{data.anna.displayName, data.anna.email}};
        header.subject = QStringLiteral("Big message %1").arg(uid);
        header.date = data.now() - (1000 - uid) * 60000;
        header.flags = MailFlags{MailFlag::seen};
        header.size = 1000;
        header.messageId = QStringLiteral("<big-%1@example.org>").arg(uid);
        return header;
    }

    void addNewer(qint64 uid)
    {
        MessageHeader newest = header(uid);
        newest.date = data.now() + uid * 1000;
        QList<MessageHeader> headers;
        headers.append(newest);
        syncWait(data.temp->upsertHeaders(big.id, headers));
    }

    // To the end, and until the rows of a raised limit are here.
    void pageTo(int rows)
    {
        scrollToEnd();
        ASSERT_TRUE(rowsShown(rows));
    }

    LocalFolder big;
    int before = 0;
};

TEST_F(PagingTest, PagesThroughTheStoreThenFetchesOlderMail)
{
    EXPECT_EQ(list->limit(), 100);
    // Short of the end nothing pages.
    bar()->setValue(bar()->maximum() - MessageList::kPagingReach - 10);
    EXPECT_EQ(list->limit(), 100);
    pageTo(200);
    EXPECT_EQ(list->limit(), 200);

    // A burst of scroll events before the raised limit's rows are here asks no server.
    scrollToEnd();
    EXPECT_EQ(list->limit(), 300);
    wheel();
    wheel();
    ASSERT_TRUE(rowsShown(250));
    EXPECT_FALSE(list->loadingOlder());
    EXPECT_EQ(connects(), before);

    // The end of what is stored: the server, with a spinner row meanwhile.
    data.server->latency.insert(QStringLiteral("fetchOlder"), 40);
    scrollToEnd();
    EXPECT_TRUE(list->loadingOlder());
    EXPECT_TRUE(model()->spinnerShown());
    EXPECT_NO_THROW(rectOfKey(view(), MessageListKeys::olderSpinner()));
    wheel(); // one fetch at a time
    ASSERT_TRUE(rowsShown(300));
    ASSERT_TRUE(waitUntil([&] { return !list->loadingOlder(); }));
    EXPECT_FALSE(model()->spinnerShown());
    EXPECT_EQ(connects(), before + 1);
    EXPECT_FALSE(list->noOlder());

    // The server has nothing older: paging ends for this folder.
    scrollToEnd();
    EXPECT_EQ(list->limit(), 400);
    settle(data.temp.store());
    wheel();
    ASSERT_TRUE(waitUntil([&] { return !list->loadingOlder(); }));
    EXPECT_TRUE(list->noOlder());
    wheel();
    EXPECT_FALSE(list->loadingOlder());
}

TEST_F(PagingTest, ASearchNeverPagesFromTheServer)
{
    QTest::keyClicks(field(), QStringLiteral("big"));
    ASSERT_TRUE(rowsShown(100));
    pageTo(200);
    pageTo(250);
    scrollToEnd();
    wheel();
    EXPECT_FALSE(list->loadingOlder());
    settle(data.temp.store());
    EXPECT_EQ(connects(), before);
    EXPECT_EQ(list->shownRows().size(), 250);
}

TEST_F(PagingTest, AFailedFetchOfOlderMailTriesAgainOnlyAfterACleanSync)
{
    pageTo(200);
    pageTo(250);
    data.offline();
    scrollToEnd();
    ASSERT_TRUE(waitUntil([&] { return !list->loadingOlder(); }));
    EXPECT_FALSE(list->noOlder()); // nothing said there is nothing older
    EXPECT_EQ(connects(), before + 1);
    EXPECT_TRUE(data.mailbox.offline());

    // Still offline: scrolling on asks nobody.
    wheel();
    wheel();
    EXPECT_FALSE(list->loadingOlder());
    EXPECT_EQ(connects(), before + 1);

    // A clean sync, then the end once more: the server is asked again, once.
    data.online();
    syncWait(data.mailbox.select(big));
    wheel();
    ASSERT_TRUE(rowsShown(300));
    int fetches = 0;
    for (const QString &line : data.server->log)
        fetches += line.startsWith(QLatin1String("fetchOlder")) ? 1 : 0;
    EXPECT_EQ(fetches, 1);
}

TEST_F(PagingTest, NewMailKeepsTheReadingPositionUnlessAtTheTop)
{
    bar()->setValue(5 * MessageList::kRowHeight);
    const qint64 top = topId();
    ASSERT_EQ(top, list->shownRows()[5].id);
    addNewer(1001);
    ASSERT_TRUE(waitUntil([&] { return list->shownRows().value(0).uid == 1001; }));
    EXPECT_EQ(bar()->value(), 6 * MessageList::kRowHeight);
    EXPECT_EQ(topId(), top);

    bar()->setValue(0);
    addNewer(1002);
    ASSERT_TRUE(waitUntil([&] { return list->shownRows().value(0).uid == 1002; }));
    EXPECT_EQ(bar()->value(), 0);
    EXPECT_EQ(topId(), list->shownRows()[0].id);
}

TEST_F(PagingTest, AKeyChangeStartsAfreshButATrailingSpaceDoesNot)
{
    pageTo(200);
    bar()->setValue(10 * MessageList::kRowHeight);
    click(topId(), Qt::ControlModifier);
    ASSERT_TRUE(data.selection.active());

    syncWait(data.mailbox.select(data.folder(data.anna, QStringLiteral("INBOX"))));
    ASSERT_TRUE(rowsShown(6));
    EXPECT_EQ(list->limit(), 100);
    EXPECT_FALSE(data.selection.active());
    EXPECT_EQ(bar()->value(), 0);

    syncWait(data.mailbox.select(big));
    ASSERT_TRUE(rowsShown(100));
    QTest::keyClicks(field(), QStringLiteral("message"));
    ASSERT_TRUE(rowsShown(100));
    pageTo(200);
    const int generation = search.generation();
    QTest::keyClick(field(), Qt::Key_Space);
    EXPECT_EQ(search.generation(), generation + 1);
    EXPECT_TRUE(list->loaded());
    EXPECT_EQ(list->limit(), 200);
    settle(data.temp.store());
    EXPECT_EQ(list->shownRows().size(), 200);
}

TEST_F(PagingTest, RowsShowTheirTextsOnOneLine)
{
    const MessageRow &row = list->shownRows()[0];
    MessageRow texts = row;
    texts.preview = QStringLiteral("\n Line one\n\n  line \t two ");
    texts.subject = QStringLiteral(" \t ");
    EXPECT_EQ(MessageTile::previewText(texts), QStringLiteral("Line one line two"));
    EXPECT_EQ(MessageTile::subjectText(texts), QStringLiteral("(no subject)"));
    EXPECT_EQ(view()->rectOfControl(MessageListKeys::row(row.id)).height(), MessageList::kRowHeight);
    // Read rows show no dot; the list holds no account labels in one folder.
    const QStringList controls = model()->index(0).data(MessageListModel::ControlKeysRole).toStringList();
    EXPECT_EQ(controls, (QStringList{MessageListKeys::flag(row.id), MessageListKeys::dismiss(row.id)}));
}

} // namespace
} // namespace pelnor
