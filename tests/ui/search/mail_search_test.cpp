// The server half of the search over the in-memory server that both sample accounts share,
// and the search bar as a user types, presses Enter and taps the chips.

#include "l10n/l10n.h"
#include "support/by_key.h"
#include "support/event_loop.h"
#include "support/sample_data.h"
#include "support/sync_wait.h"
#include "support/temp_mail_store.h"
#include "ui/common/chip.h"
#include "ui/search/mail_search.h"
#include "ui/search/mail_search_bar.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace pelnor {
namespace {

using namespace test;

// Fixture: the sample data online with its accounts on one fake server, a folder tree on that
// server, and a MailSearch over the sample's store, server factory and authenticator.
class SearchTest : public ::testing::Test
{
protected:
    // The search is built in the initializer list from data; this works only because data is
    // declared before search.
    SearchTest() : search(data.temp.store(), data.server->factory(), data.authenticator)
    {
        L10n::use(QLocale(QLocale::English));
        data.online();
        // Nested paths such as Projects/2026 and Lists/Qt are separate folders; the everywhere
        // cases below show which of them the server search visits.
        for (const char *path : {"INBOX", "Sent", "Drafts", "Trash", "Junk", "Archive", "Projects",
                                 "Projects/2026", "Lists/Qt"})
            data.server->addFolder(QString::fromLatin1(path));
        // Server uids of their own, clear of the sample's stored ones.
        data.server->folder(QStringLiteral("INBOX"))->uidNext = 1001;
    }

    // Returns the server uid; with uidNext set, the first call gives 1001, the next 1002, and so
    // on.
    qint64 addOnServer(const QString &path, const QString &subject, const QString &body = {})
    {
        MessageHeader header;
        header.from = Address{QStringLiteral("Olga"), QStringLiteral("olga@example.org")};
        header.subject = subject;
        // One hour before the sample's clock, counted in milliseconds.
        header.date = data.now() - 3600 * 1000;
        // The id comes from the hex of the subject, so distinct subjects give distinct
        // Message-IDs.
        header.messageId = QStringLiteral("<%1@example.org>").arg(subject.toLatin1().toHex());
        MessageContent content;
        // An empty body leaves content.text unset, so such messages can only match on their
        // headers.
        if (!body.isEmpty())
            content.text = body;
        return data.server->addMessage(path, header, content);
    }

    // The log lines of one kind ("search", "fetchHeaders", "connect", ...).
    QStringList logged(const QString &operation) const
    {
        QStringList lines;
        for (const QString &line : data.server->log) {
            // An exact match or the name followed by a space: "connect" picks "connect ..." lines,
            // but not "disconnect", which does not start with it.
            if (line == operation || line.startsWith(operation + u' '))
                lines.append(line);
        }
        return lines;
    }
    // The log as the search sees it: connections and folder searches.
    QStringList visits() const
    {
        QStringList lines;
        for (const QString &line : data.server->log) {
            // "disconnect" carries no argument, so it is matched exactly.
            if (line.startsWith(QLatin1String("connect ")) || line.startsWith(QLatin1String("search "))
                || line == QLatin1String("disconnect"))
                lines.append(line);
        }
        return lines;
    }
    // Each connect is closed by a disconnect before the next one.
    bool everyConnectClosed() const
    {
        bool open = false;
        for (const QString &line : data.server->log) {
            if (line.startsWith(QLatin1String("connect "))) {
                // A second connect while one is open fails at once; e.g. connect, connect,
                // disconnect gives false at the second connect.
                if (open)
                    return false;
                open = true;
            } else if (line == QLatin1String("disconnect")) {
                open = false;
            }
        }
        // A connect left open at the end of the log also fails.
        return !open;
    }
    QList<qint64> storedUids(const Account &account, const QString &path)
    {
        QList<qint64> uids = syncWait(data.temp->storedUids(data.folder(account, path).id));
        // Sorted so that comparisons such as {1001} or mid(6) do not depend on the store's order.
        std::sort(uids.begin(), uids.end());
        return uids;
    }
    qint64 folderId(const Account &account, const QString &path)
    {
        return data.folder(account, path).id;
    }

    SampleData data;
    MailSearch search;
};

TEST_F(SearchTest, ABlankTextAsksNoServer)
{
    QSignalSpy notified(&search, &MailSearch::changed);
    // Whitespace only counts as blank, so the search is inactive.
    search.setText(QStringLiteral("  \t "));
    EXPECT_FALSE(search.active());
    const int generation = search.generation();
    // Searching with a blank text resolves without a connection and without bumping the
    // generation.
    syncWait(search.searchServer(folderId(data.anna, QStringLiteral("INBOX"))));
    EXPECT_TRUE(data.server->log.isEmpty());
    EXPECT_EQ(search.generation(), generation);
    EXPECT_EQ(notified.count(), 1); // the text alone
    EXPECT_FALSE(search.serverSearching());
    EXPECT_FALSE(search.serverFailed());
}

// The server holds uids 1001 to 1100, and the store holds 1001–1020 and 1081–1100. Of the 60
// missing hits, only the 30 highest (1080 down to 1051) are fetched, one uid per request, highest
// first, and stored in a single store change.
TEST_F(SearchTest, TheThirtyHighestMissingHitsArriveTogether)
{
    const qint64 inbox = folderId(data.anna, QStringLiteral("INBOX"));
    QList<MessageHeader> stored;
    for (int i = 1; i <= 100; ++i) {
        const qint64 uid = addOnServer(QStringLiteral("INBOX"), QStringLiteral("Quarterly report %1").arg(i));
        if (i <= 20 || i > 80)
            stored.append(data.server->folder(QStringLiteral("INBOX"))->messages.value(uid).header);
    }
    syncWait(data.temp->upsertHeaders(inbox, stored));
    // Settles the earlier upsert before the spies start, so its change is not counted.
    settle(data.temp.store());

    QSignalSpy changes(&data.temp.store(), &MailStore::changes);
    QSignalSpy notified(&search, &MailSearch::changed);
    // The surrounding spaces are trimmed: the server sees "report".
    search.setText(QStringLiteral(" report "));
    // Started without waiting, so serverSearching can be read while the search runs.
    StartedTask<void> running(search.searchServer(inbox));
    EXPECT_TRUE(search.serverSearching());
    ASSERT_TRUE(running.wait(20000));
    settle(data.temp.store());

    QStringList expected;
    for (qint64 uid = 1080; uid > 1050; --uid)
        expected.append(QStringLiteral("fetchHeaders INBOX %1:%1").arg(uid));
    EXPECT_EQ(logged(QStringLiteral("fetchHeaders")), expected);
    EXPECT_EQ(logged(QStringLiteral("search")), (QStringList{QStringLiteral("search INBOX report")}));
    const QList<qint64> uids = storedUids(data.anna, QStringLiteral("INBOX"));
    EXPECT_TRUE(uids.contains(1051) && uids.contains(1080));
    EXPECT_FALSE(uids.contains(1050));
    EXPECT_EQ(changes.count(), 1);
    // Only the account of the selected folder connects, once.
    EXPECT_EQ(logged(QStringLiteral("connect")), (QStringList{QStringLiteral("connect anna@example.org")}));
    EXPECT_EQ(logged(QStringLiteral("disconnect")).size(), 1);
    EXPECT_FALSE(search.serverSearching());
    EXPECT_FALSE(search.serverFailed());
    EXPECT_EQ(notified.count(), 3); // text, start, end
}

// Each case is a scope and a selection, with the exact connections and folder searches it must
// cause. Without everywhere and with no selection, each account searches its INBOX. With a
// selection, only that folder's account connects. Everywhere skips Drafts, Trash and Junk on the
// server.
TEST_F(SearchTest, WhichFoldersEachScopeSearches)
{
    const qint64 sent = folderId(data.anna, QStringLiteral("Sent"));
    const struct {
        bool everywhere;
        std::optional<qint64> selected;
        QStringList visits;
    } cases[] = {
        {true,
         std::nullopt,
         {"connect anna@example.org", "search INBOX zz", "search Sent zz", "search Archive zz",
          "search Lists/Qt zz", "search Projects zz", "search Projects/2026 zz", "disconnect",
          "connect boris@example.ru", "search INBOX zz", "search Sent zz", "disconnect"}},
        {false,
         std::nullopt,
         {"connect anna@example.org", "search INBOX zz", "disconnect", "connect boris@example.ru",
          "search INBOX zz", "disconnect"}},
        {false, sent, {"connect anna@example.org", "search Sent zz", "disconnect"}},
        // Everywhere ignores the selection.
        {true,
         sent,
         {"connect anna@example.org", "search INBOX zz", "search Sent zz", "search Archive zz",
          "search Lists/Qt zz", "search Projects zz", "search Projects/2026 zz", "disconnect",
          "connect boris@example.ru", "search INBOX zz", "search Sent zz", "disconnect"}},
    };
    search.setText(QStringLiteral("zz"));
    for (const auto &c : cases) {
        // Cleared per case so each comparison sees only that case's visits.
        data.server->log.clear();
        search.setEverywhere(c.everywhere);
        syncWait(search.searchServer(c.selected));
        EXPECT_EQ(visits(), c.visits) << c.everywhere << c.selected.has_value();
        EXPECT_FALSE(search.serverFailed());
    }

    // The local half of everywhere does hold Trash, Spam and Drafts.
    search.setEverywhere(true);
    search.setText(QStringLiteral("Spring"));
    // With everywhere, the local query sets neither the inboxes flag nor a folder, so it spans all
    // stored folders; the only "Spring" row lives in Trash.
    const MessageQuery query = search.query(sent, 100);
    EXPECT_FALSE(query.inboxes);
    EXPECT_FALSE(query.folderId);
    const QList<MessageRow> rows = syncWait(data.temp->messages(query));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].folderId, folderId(data.anna, QStringLiteral("Trash")));
    search.setEverywhere(false);
    // Without everywhere and with no selection, the local query is the inboxes with the given
    // limit.
    EXPECT_EQ(search.query(std::nullopt, 50),
              (MessageQuery{.inboxes = true, .search = QStringLiteral("Spring"), .limit = 50}));
}

TEST_F(SearchTest, AnAccountThatCannotLogInFailsAloneAndTheOthersHitsArrive)
{
    addOnServer(QStringLiteral("INBOX"), QStringLiteral("Orchid festival"));
    // Two ways to break the login of the account whose email is given below: the server refuses
    // its next connect, or the authenticator has no password for it.
    const std::function<void()> breakAnna[] = {
        [&] {
            data.server->failNext(QStringLiteral("connect"), MailException(MailErrorKind::authFailed),
                                  QStringLiteral("anna@example.org"));
        },
        [&] { data.authenticator.passwords.remove(data.anna.id); },
    };
    search.setText(QStringLiteral("orchid"));
    for (const auto &breakIt : breakAnna) {
        // The shared server's INBOX holds the hit as uid 1001 for both accounts; the other
        // account's stored copy is cleared each round so that it must be fetched again.
        syncWait(data.temp->clearFolder(folderId(data.boris, QStringLiteral("INBOX"))));
        data.server->log.clear();
        breakIt();
        syncWait(search.searchServer(std::nullopt));
        EXPECT_TRUE(search.serverFailed());
        EXPECT_FALSE(search.serverSearching());
        // The account that can log in still stores its hit, while the broken one stores nothing,
        // and serverFailed reports the failure.
        EXPECT_EQ(storedUids(data.boris, QStringLiteral("INBOX")), (QList<qint64>{1001}));
        EXPECT_TRUE(storedUids(data.anna, QStringLiteral("INBOX")).indexOf(1001) < 0);
        // Even the failed login leaves no connection open.
        EXPECT_TRUE(everyConnectClosed());
    }

    // A text change forgets the failure.
    search.setText(QStringLiteral("orchids"));
    EXPECT_FALSE(search.serverFailed());
}

TEST_F(SearchTest, AnOvertakenSearchStopsAndLeavesTheFlagsAlone)
{
    for (int i = 0; i < 5; ++i)
        addOnServer(QStringLiteral("INBOX"), QStringLiteral("Harbour notice %1").arg(i));
    // A delay on each header fetch keeps the search running long enough to be overtaken.
    data.server->latency.insert(QStringLiteral("fetchHeaders"), 40);
    search.setText(QStringLiteral("harbour"));
    StartedTask<void> running(search.searchServer(folderId(data.anna, QStringLiteral("INBOX"))));
    ASSERT_TRUE(waitUntil([&] { return !logged(QStringLiteral("fetchHeaders")).isEmpty(); }));
    // A trailing space still changes the text, so it overtakes the running search even though the
    // trimmed term stays the same, and serverSearching drops at once.
    search.setText(QStringLiteral("harbour "));
    EXPECT_FALSE(search.serverSearching());
    ASSERT_TRUE(running.wait(20000));
    settle(data.temp.store());
    // The overtaken search stops after its first fetch and still disconnects.
    EXPECT_EQ(logged(QStringLiteral("fetchHeaders")).size(), 1);
    EXPECT_EQ(data.server->log.last(), QStringLiteral("disconnect"));
    // The headers fetched so far are dropped; the flags stay as the change left them.
    EXPECT_EQ(storedUids(data.anna, QStringLiteral("INBOX")).indexOf(1001), -1);
    EXPECT_FALSE(search.serverSearching());
    EXPECT_FALSE(search.serverFailed());

    // A newer server search overtakes an older one too.
    data.server->log.clear();
    // The first search is overtaken by a second one over the same folder, with the delay removed
    // so the second one finishes quickly.
    StartedTask<void> first(search.searchServer(folderId(data.anna, QStringLiteral("INBOX"))));
    ASSERT_TRUE(waitUntil([&] { return !logged(QStringLiteral("fetchHeaders")).isEmpty(); }));
    data.server->latency.clear();
    syncWait(search.searchServer(folderId(data.anna, QStringLiteral("INBOX"))));
    ASSERT_TRUE(first.wait(20000));
    // The six lower uids are the sample's own; after them come exactly the five fetched hits, with
    // no duplicates from the overtaken run.
    EXPECT_EQ(storedUids(data.anna, QStringLiteral("INBOX")).mid(6),
              (QList<qint64>{1001, 1002, 1003, 1004, 1005}));
    EXPECT_FALSE(search.serverSearching());
}

TEST_F(SearchTest, AHitMatchedOnlyInItsBodyIsStoredButNotListed)
{
    const qint64 uid = addOnServer(QStringLiteral("INBOX"), QStringLiteral("Lunch"),
                                   QStringLiteral("Shall we see the zebra?"));
    const qint64 inbox = folderId(data.anna, QStringLiteral("INBOX"));
    search.setText(QStringLiteral("zebra"));
    // The server matches the body, so the hit is fetched and stored, but the local query finds
    // nothing to list for "zebra".
    syncWait(search.searchServer(inbox));
    EXPECT_TRUE(storedUids(data.anna, QStringLiteral("INBOX")).contains(uid));
    EXPECT_TRUE(syncWait(data.temp->messages(search.query(inbox, 100))).isEmpty());
}

TEST_F(SearchTest, MessagesWhoseMoveOrDeletionIsQueuedAreNotFetchedBack)
{
    // Each stored row is on the server too, under its stored uid.
    const auto mirror = [&](const QString &path) {
        const QList<MessageRow> rows = data.rowsIn(data.anna, path);
        for (const MessageRow &row : rows) {
            FakeMessage message;
            message.header.uid = row.uid;
            message.header.subject = row.subject;
            message.header.from = row.from;
            message.header.date = row.date;
            data.server->folder(path)->messages.insert(row.uid, message);
        }
        return rows;
    };
    const MessageRow moved = mirror(QStringLiteral("INBOX")).value(3); // "Quarterly numbers ..."
    const MessageRow deleted = mirror(QStringLiteral("Trash")).value(0); // "Spring sale ..."
    mirror(QStringLiteral("Junk"));

    // Offline, the move, the permanent deletion and the emptying are queued; flush cannot send
    // them, so three remain pending.
    data.offline();
    syncWait(data.actions.moveTo({moved}, data.folder(data.anna, QStringLiteral("Archive"))));
    syncWait(data.actions.deleteForever({deleted}));
    syncWait(data.actions.emptyFolder(data.folder(data.anna, QStringLiteral("Junk"))));
    syncWait(data.actions.flush(data.anna.id));
    ASSERT_EQ(syncWait(data.temp->pending(data.anna.id)).size(), 3);
    data.online();
    data.server->log.clear();

    // INBOX and Trash are still searched, but their queued-away messages are not fetched back;
    // Junk, whose emptying is queued, is not searched at all.
    const struct {
        const char *path;
        QString text;
        QStringList searches;
    } cases[] = {
        {"INBOX", QStringLiteral("quarterly"), {QStringLiteral("search INBOX quarterly")}},
        {"Trash", QStringLiteral("spring"), {QStringLiteral("search Trash spring")}},
        {"Junk", QStringLiteral("prize"), {}},
    };
    for (const auto &c : cases) {
        data.server->log.clear();
        search.setText(c.text);
        syncWait(search.searchServer(folderId(data.anna, QString::fromLatin1(c.path))));
        EXPECT_EQ(logged(QStringLiteral("search")), c.searches) << c.path;
        EXPECT_TRUE(logged(QStringLiteral("fetchHeaders")).isEmpty()) << c.path;
        EXPECT_FALSE(search.serverFailed()) << c.path;
    }
    // The moved message stays out of INBOX after the search.
    EXPECT_FALSE(storedUids(data.anna, QStringLiteral("INBOX")).contains(moved.uid));
}

// --- the bar --------------------------------------------------------------------------------

class SearchBarTest : public SearchTest
{
protected:
    SearchBarTest()
    {
        // The search is registered before the services are handed to the window and before the bar
        // exists.
        data.services.provide<MailSearch>(search);
        data.services.provideTo(&window);
        auto *column = new QVBoxLayout(&window);
        // A second field that can take the focus from the bar.
        other = new QLineEdit(&window);
        column->addWidget(other);
        bar = new MailSearchBar(data.services, &window);
        column->addWidget(bar);
        window.resize(600, 300);
        window.show();
        window.activateWindow();
        // Focus checks need an active window.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QLineEdit *field() const { return bar->field(); }
    Chip *chip(const char *key) const { return byKey<Chip>(bar, QString::fromLatin1(key)); }
    bool shown(const char *key) const { return byKey(bar, QString::fromLatin1(key))->isVisible(); }

    QWidget window;
    QLineEdit *other = nullptr;
    MailSearchBar *bar = nullptr;
};

TEST_F(SearchBarTest, TheFieldTakesTheFocusOnceAndAgainWhenAskedFor)
{
    // The bar's field takes the focus once it is shown.
    ASSERT_TRUE(waitUntil([&] { return field()->hasFocus(); }));
    other->setFocus();
    settle();
    EXPECT_TRUE(other->hasFocus());
    // Changing the text does not take the focus back.
    search.setText(QStringLiteral("x")); // other changes do not take it
    settle();
    EXPECT_TRUE(other->hasFocus());
    // show asks for the focus again.
    search.show();
    EXPECT_TRUE(waitUntil([&] { return field()->hasFocus(); }));
    // English, as set in the fixture's constructor.
    EXPECT_EQ(field()->placeholderText(), QStringLiteral("Search mail"));
}

TEST_F(SearchBarTest, TypingFiltersAndEnterAsksTheServersOfTheSelectedFolder)
{
    field()->setFocus();
    QTest::keyClicks(field(), QStringLiteral("abc"));
    EXPECT_EQ(search.text(), QStringLiteral("abc"));
    // Typing only sets the text; no server is asked.
    EXPECT_TRUE(data.server->log.isEmpty());
    QTest::keyClick(field(), Qt::Key_Return);
    // Enter searches the selected folder's server, here one account's INBOX.
    ASSERT_TRUE(waitUntil([&] { return !search.serverSearching() && !visits().isEmpty(); }));
    EXPECT_EQ(visits(), (QStringList{QStringLiteral("connect anna@example.org"),
                                     QStringLiteral("search INBOX abc"), QStringLiteral("disconnect")}));

    // Text from elsewhere replaces the field's only when it differs.
    field()->setCursorPosition(1);
    search.setText(QStringLiteral("abc"));
    EXPECT_EQ(field()->cursorPosition(), 1);
    search.setText(QStringLiteral("xyz"));
    EXPECT_EQ(field()->text(), QStringLiteral("xyz"));
}

TEST_F(SearchBarTest, ChipsChooseTheScopeAndATapOnTheChosenOneSearchesAgain)
{
    EXPECT_TRUE(chip("list.searchHere")->isChecked());
    EXPECT_FALSE(chip("list.searchEverywhere")->isChecked());
    // Without a text a chip only changes the scope.
    QTest::mouseClick(chip("list.searchEverywhere"), Qt::LeftButton);
    EXPECT_TRUE(search.everywhere());
    EXPECT_TRUE(chip("list.searchEverywhere")->isChecked());
    EXPECT_FALSE(chip("list.searchHere")->isChecked());
    settle();
    EXPECT_TRUE(data.server->log.isEmpty());

    search.setText(QStringLiteral("zz"));
    // A tap on the chip that is already checked searches again: two connects, one per account.
    QTest::mouseClick(chip("list.searchEverywhere"), Qt::LeftButton);
    EXPECT_TRUE(search.everywhere());
    EXPECT_TRUE(chip("list.searchEverywhere")->isChecked());
    ASSERT_TRUE(waitUntil([&] { return !search.serverSearching(); }));
    EXPECT_EQ(logged(QStringLiteral("connect")).size(), 2);

    // Switching to here adds one connect, for the selected folder's account only.
    QTest::mouseClick(chip("list.searchHere"), Qt::LeftButton);
    EXPECT_FALSE(search.everywhere());
    ASSERT_TRUE(waitUntil([&] { return !search.serverSearching(); }));
    EXPECT_EQ(logged(QStringLiteral("connect")).size(), 3);
}

TEST_F(SearchBarTest, TheNotesFollowTheServerSearch)
{
    EXPECT_FALSE(shown("list.searchSearching"));
    EXPECT_FALSE(shown("list.searchFailed"));
    // A slow connect keeps the searching note up right after Enter; the failing search then brings
    // up the failed note.
    data.server->latency.insert(QStringLiteral("connect"), 60);
    data.server->failNext(QStringLiteral("search"), MailException(MailErrorKind::server, QStringLiteral("BAD")));
    QTest::keyClicks(field(), QStringLiteral("zz"));
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_TRUE(shown("list.searchSearching"));
    ASSERT_TRUE(waitUntil([&] { return shown("list.searchFailed"); }));
    EXPECT_FALSE(shown("list.searchSearching"));
    // Typing removes the note at once.
    QTest::keyClick(field(), Qt::Key_A);
    EXPECT_FALSE(shown("list.searchFailed"));
}

} // namespace
} // namespace pelnor
