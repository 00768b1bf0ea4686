// Mailbox state against the in-memory server: refresh, tracked syncs and their errors, the
// new-mail hook, selection, opening, older messages and account changes.
#include "mailbox_fixture.h"

#include <QRegularExpression>

using namespace pelnor;
using namespace pelnor::test;

namespace {

// The path of the in-memory server's inbox, which every account has.
const QString kInbox = QStringLiteral("INBOX");

// Empty so that these tests get their own suite name over the shared fixture.
class MailboxServiceTest : public MailboxFixture
{
};

// A body with only text; used both as what the server returns and as what openContent is compared
// to.
MessageContent textBody(const QString &text)
{
    MessageContent content;
    content.text = text;
    return content;
}

// On a miss it records a failure and returns an empty row, so the test goes on.
MessageRow rowWithSubject(const QList<MessageRow> &rows, const QString &subject)
{
    for (const MessageRow &row : rows) {
        if (row.subject == subject)
            return row;
    }
    ADD_FAILURE() << "no row " << subject.toStdString();
    return {};
}

} // namespace

TEST_F(MailboxServiceTest, RefreshSyncsAccountsInParallelAndCallersShareTheRunningOne)
{
    addAccount(QStringLiteral("a"), QStringLiteral("a"));
    addAccount(QStringLiteral("b"), QStringLiteral("b"));
    // Set before either refresh, so every sync stops in the drain hook and both accounts can be
    // seen syncing at once.
    holdSyncs = true;

    auto first = service.refresh();
    // Called while the first refresh is still running; the counts below, one sync per account
    // after both tasks end, show that it joined the first instead of starting its own.
    auto second = service.refresh();
    // Both accounts are inside their syncs at the same time, each on its own connection.
    ASSERT_TRUE(eventually([&] { return syncs.value("a") == 1 && syncs.value("b") == 1; }));
    // Two open connections at once show the accounts sync in parallel and not one after the other.
    EXPECT_EQ(server->openConnections, 2);
    EXPECT_EQ(service.busy(), 2);

    holdSyncs = false;
    syncWait(std::move(first));
    syncWait(std::move(second));
    EXPECT_EQ(syncs.value("a"), 1);
    EXPECT_EQ(syncs.value("b"), 1);
    EXPECT_EQ(service.busy(), 0);
    // Every sync connection is closed once its refresh ends.
    EXPECT_EQ(server->openConnections, 0);

    // Once it has ended, the next call starts a new one.
    syncWait(service.refresh());
    EXPECT_EQ(syncs.value("a"), 2);
    EXPECT_EQ(syncs.value("b"), 2);
}

TEST_F(MailboxServiceTest, StartSelectsTheFirstAccountsInboxOnceAndOpensASessionPerAccount)
{
    addAccount(QStringLiteral("a"), QStringLiteral("a"));
    addAccount(QStringLiteral("b"), QStringLiteral("b"));
    // Before start nothing is selected, so the query spans all inboxes (first field true, no
    // folder id) with the given limit of 50.
    EXPECT_EQ(service.query(50), (MessageQuery{true, std::nullopt, std::nullopt, 50, 0}));

    // Account a was added first and so has the lower sortOrder; its inbox is the one selected.
    syncWait(service.start());
    const std::optional<LocalFolder> inboxA = storedFolder("a", kInbox);
    ASSERT_TRUE(inboxA);
    ASSERT_TRUE(service.selectedFolder());
    EXPECT_EQ(service.selectedFolder()->id, inboxA->id);
    EXPECT_EQ(service.query(50), (MessageQuery{false, inboxA->id, std::nullopt, 50, 0}));
    // The server is shared and holds only INBOX, so b also ends up with exactly one folder.
    EXPECT_EQ(service.foldersOf("b").size(), 1);
    EXPECT_TRUE(service.foldersOf("nobody").isEmpty());
    // One live session per account, each idling on INBOX, gives two log entries.
    EXPECT_TRUE(eventually([&] { return logged("idle INBOX") == 2; }));
    EXPECT_TRUE(service.hasLiveSession("a"));
    EXPECT_TRUE(service.hasLiveSession("b"));

    // A second start neither syncs again nor opens more sessions.
    syncWait(service.start());
    EXPECT_EQ(syncs.value("a"), 1);
    EXPECT_EQ(logged("idle INBOX"), 2);
}

TEST_F(MailboxServiceTest, TrackedSyncFailuresAreRecordedPerAccountAndClearedByACleanSync)
{
    struct Case {
        const char *name;
        std::function<void(MailboxServiceTest &)> failOnce;
        MailErrorKind kind;
        bool offline;
    };
    // Each case arranges one failure only: failNext hits a single connect, and drainFailure is
    // reset right after the failing sync.
    const QList<Case> cases = {
        {"network", [](MailboxServiceTest &t) {
             t.server->failNext(QStringLiteral("connect"), MailException(MailErrorKind::network));
         }, MailErrorKind::network, true},
        {"login", [](MailboxServiceTest &t) {
             t.server->failNext(QStringLiteral("connect"), MailException(MailErrorKind::authFailed));
         }, MailErrorKind::authFailed, false},
        {"not a mail error", [](MailboxServiceTest &t) { t.drainFailure = true; },
         MailErrorKind::server, false},
    };
    const Account a = addAccount(QStringLiteral("a"), QStringLiteral("a"));
    const Account b = addAccount(QStringLiteral("b"), QStringLiteral("b"));
    // Syncing b first gives the service a lastSync before any failure happens.
    syncWait(service.syncAccount(b));
    ASSERT_TRUE(service.lastSync());

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.failOnce(*this);
        const int before = notifications;
        const SyncResult failed = syncWait(service.syncAccount(a));
        drainFailure = false;
        EXPECT_EQ(failed.errors, (QMap<QString, MailErrorKind>{{"a", c.kind}}));
        EXPECT_EQ(service.errors(), failed.errors);
        EXPECT_EQ(service.offline(), c.offline);
        EXPECT_EQ(service.busy(), 0);
        // The folders were read again and the screens told.
        EXPECT_EQ(service.foldersOf("b").size(), 1);
        EXPECT_TRUE(eventually([&] { return notifications > before; }));

        // Taken after the failure, so the clean sync below must leave lastSync at this time or
        // later.
        const QDateTime lastClean = *service.lastSync();
        const SyncResult clean = syncWait(service.syncAccount(a));
        EXPECT_TRUE(clean.errors.isEmpty());
        EXPECT_TRUE(service.errors().isEmpty());
        EXPECT_FALSE(service.offline());
        ASSERT_TRUE(service.lastSync());
        EXPECT_GE(*service.lastSync(), lastClean);
    }
}

TEST_F(MailboxServiceTest, AFailedConnectionWhileTheNetworkIsUpIsAServerThatCannotBeReached)
{
    struct Case {
        const char *name;
        std::optional<bool> networkUp; // none: no check given
        MailErrorKind recorded;
    };
    const QList<Case> cases = {
        {"no check", std::nullopt, MailErrorKind::network},
        {"no network", false, MailErrorKind::network},
        {"network up", true, MailErrorKind::timeout},
    };
    const Account a = addAccount(QStringLiteral("a"), QStringLiteral("a"));
    server->addMessage(kInbox, header(QStringLiteral("A")), textBody(QStringLiteral("body A")));
    syncWait(service.syncAccount(a));
    // The sync stores the header only, so opening this row later has to connect to fetch the body.
    const MessageRow row = storedRows("a", kInbox).value(0);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.networkUp)
            service.setNetworkCheck([up = *c.networkUp] { return up; });
        else
            service.setNetworkCheck({});
        server->failNext(QStringLiteral("connect"), MailException(MailErrorKind::network));
        syncWait(service.syncAccount(a));
        EXPECT_EQ(service.errors(), (QMap<QString, MailErrorKind>{{"a", c.recorded}}));
        // A failed connect becomes timeout when the check says the network is up, and only a
        // network error sets offline.
        EXPECT_EQ(service.offline(), c.recorded == MailErrorKind::network);

        // Opening a message whose body is not stored says the same.
        server->failNext(QStringLiteral("connect"), MailException(MailErrorKind::network));
        syncWait(service.open(row));
        EXPECT_EQ(service.openError(), c.recorded);
        // Clears the open message and its error so that the next case starts clean.
        service.closeMessage();

        // Other kinds stay what they are.
        server->failNext(QStringLiteral("connect"), MailException(MailErrorKind::authFailed));
        // A later error of another kind replaces the account's entry instead of being mapped.
        syncWait(service.syncAccount(a));
        EXPECT_EQ(service.errors(), (QMap<QString, MailErrorKind>{{"a", MailErrorKind::authFailed}}));
    }
}

TEST_F(MailboxServiceTest, NewUnseenInboxRowsGoToTheHookWhoseFailureIsIgnored)
{
    const Account a = addAccount(QStringLiteral("a"), QStringLiteral("a"));
    server->addMessage(kInbox, header(QStringLiteral("old")));
    // The first sync stores what the inbox already holds without passing any of it to the hook.
    syncWait(service.syncAccount(a));
    EXPECT_TRUE(newMail.isEmpty()); // a first sync finds nothing new

    server->addMessage(kInbox, header(QStringLiteral("new")));
    // Added with the seen flag: new to the store but not unseen, so it must not reach the hook.
    server->addMessage(kInbox, header(QStringLiteral("read"), MailFlags{MailFlag::seen}));
    // The hook throws; the checks below show the rows still come back in the result and nothing is
    // recorded as an error.
    newMailFailure = true;
    const SyncResult result = syncWait(service.syncAccount(a));
    ASSERT_EQ(newMail.size(), 1);
    EXPECT_EQ(newMail[0].first, "a");
    ASSERT_EQ(newMail[0].second.size(), 1);
    EXPECT_EQ(newMail[0].second[0].subject, "new");
    EXPECT_EQ(result.newRows, newMail[0].second);
    EXPECT_TRUE(service.errors().isEmpty());
    // Old and new are unseen, read is seen: 2.
    EXPECT_EQ(service.allInboxesUnread(), 2);
}

TEST_F(MailboxServiceTest, SelectingClosesTheMessageAndSyncsTheFolderUnlessItIsNoselect)
{
    const Account a = addAccount(QStringLiteral("a"), QStringLiteral("a"));
    server->addFolder(QStringLiteral("Work"));
    server->addFolder(QStringLiteral("Parent"), FolderRole::none, {QStringLiteral("\\NoSelect")});
    server->addMessage(kInbox, header(QStringLiteral("hello")));
    syncWait(service.syncAccount(a));
    // A message is opened so that the checks can see the selection close it.
    syncWait(service.open(storedRows("a", kInbox).value(0)));
    ASSERT_TRUE(service.openRow());

    // Cleared so that the counts below only take in what the selections do.
    server->log.clear();
    const LocalFolder parent = *storedFolder("a", QStringLiteral("Parent"));
    syncWait(service.select(parent));
    EXPECT_EQ(service.selectedFolderId(), parent.id);
    EXPECT_FALSE(service.openRow());
    // Selecting a NoSelect folder opens no connection at all.
    EXPECT_EQ(connects(), 0);

    const LocalFolder work = *storedFolder("a", QStringLiteral("Work"));
    syncWait(service.select(work));
    EXPECT_EQ(logged("selectFolder Work"), 1);
    EXPECT_EQ(service.busy(), 0);
    EXPECT_EQ(service.query(20).folderId, work.id);

    // An account sync also brings the selected folder up to date.
    server->log.clear();
    syncWait(service.syncAccount(a));
    // Exactly one selectFolder of Work during the account sync shows the selected folder is
    // brought up to date by it.
    EXPECT_EQ(logged("selectFolder Work"), 1);
}

TEST_F(MailboxServiceTest, OnlyTheLatestOpenedMessageShowsItsOutcome)
{
    const Account a = addAccount(QStringLiteral("a"), QStringLiteral("a"));
    server->addMessage(kInbox, header(QStringLiteral("A")), textBody(QStringLiteral("body A")));
    server->addMessage(kInbox, header(QStringLiteral("B"), MailFlags{MailFlag::seen}));
    server->addMessage(kInbox, header(QStringLiteral("C")));
    syncWait(service.syncAccount(a));
    const QList<MessageRow> rows = storedRows("a", kInbox);
    const MessageRow rowA = rowWithSubject(rows, QStringLiteral("A"));
    const MessageRow rowB = rowWithSubject(rows, QStringLiteral("B"));
    const MessageRow rowC = rowWithSubject(rows, QStringLiteral("C"));
    // B's body is stored and B is read: it opens without the server, before A's fetch ends.
    syncWait(temp->saveBody(rowB.id, textBody(QStringLiteral("body B"))));
    // Slows A's body fetch so that B is opened while A is still loading.
    server->latency.insert(QStringLiteral("fetchBody"), 100);

    // Not awaited: A's open runs while B is opened.
    auto openA = service.open(rowA);
    // The row switches at once, before any body is fetched.
    EXPECT_EQ(service.openRow(), rowA);
    syncWait(service.open(rowB));
    EXPECT_EQ(service.openContent(), textBody(QStringLiteral("body B")));
    syncWait(std::move(openA));
    // A's fetch ended after B was opened and changed nothing on screen.
    EXPECT_EQ(service.openRow(), rowB);
    EXPECT_EQ(service.openContent(), textBody(QStringLiteral("body B")));
    EXPECT_FALSE(service.openError());
    // A was fetched and marked read all the same.
    EXPECT_TRUE(syncWait(temp->body(rowA.id)));

    server->latency.clear();
    // C is unseen and its body is not stored, so opening it fetches and this failure shows up as
    // openError.
    server->failNext(QStringLiteral("fetchBody"), MailException(MailErrorKind::timeout));
    syncWait(service.open(rowC));
    EXPECT_EQ(service.openRow(), rowC);
    EXPECT_FALSE(service.openContent());
    EXPECT_EQ(service.openError(), MailErrorKind::timeout);

    service.closeMessage();
    EXPECT_FALSE(service.openRow());
    EXPECT_FALSE(service.openError());
}

TEST_F(MailboxServiceTest, LoadOlderExtendsTheSelectedFolderOrElseEveryInbox)
{
    const Account a = addAccount(QStringLiteral("a"), QStringLiteral("a"));
    const Account b = addAccount(QStringLiteral("b"), QStringLiteral("b"));
    // The server is shared, so each account's inbox gets the same five messages, UIDs 1 to 5.
    for (int i = 1; i <= 5; ++i)
        server->addMessage(kInbox, header(QStringLiteral("m%1").arg(i)));
    syncWait(service.refresh());
    // Each account keeps only its three newest.
    for (const QString &id : {QStringLiteral("a"), QStringLiteral("b")})
        syncWait(temp->removeUids(storedFolder(id, kInbox)->id, {1, 2}));
    ASSERT_EQ(service.selectedFolder()->accountId, "a");

    server->failNext(QStringLiteral("connect"), MailException(MailErrorKind::network));
    // With a's inbox selected only a is asked; the failure is reported and recorded for a alone.
    EXPECT_EQ(syncWait(service.loadOlderMail()), (OlderMail{.added = false, .failed = true}));
    EXPECT_EQ(service.errors(), (QMap<QString, MailErrorKind>{{"a", MailErrorKind::network}}));

    // True means rows were added: a gets back its two, b stays at three because only the selected
    // folder was extended.
    EXPECT_TRUE(syncWait(service.loadOlder()));
    EXPECT_EQ(storedRows("a", kInbox).size(), 5);
    EXPECT_EQ(storedRows("b", kInbox).size(), 3);
    EXPECT_FALSE(syncWait(service.loadOlder())); // nothing older left
    // Nothing added and nothing failed: not added because nothing older is left.
    EXPECT_EQ(syncWait(service.loadOlderMail()), (OlderMail{.added = false, .failed = false}));

    // A selection that is not among the loaded folders: every inbox.
    LocalFolder elsewhere;
    // An id and account that no loaded folder has, so the selection resolves to no folder.
    elsewhere.id = 999;
    elsewhere.accountId = QStringLiteral("gone");
    elsewhere.path = QStringLiteral("Elsewhere");
    syncWait(service.select(elsewhere));
    ASSERT_FALSE(service.selectedFolder());
    // Without a selected folder every inbox is extended; b gets its two back.
    EXPECT_TRUE(syncWait(service.loadOlder()));
    EXPECT_EQ(storedRows("b", kInbox).size(), 5);
}

TEST_F(MailboxServiceTest, LoadOlderReadsAgainOnlyTheFolderThatGrew)
{
    addAccount(QStringLiteral("a"), QStringLiteral("a"));
    addAccount(QStringLiteral("b"), QStringLiteral("b"));
    const QString old = QStringLiteral("Work/Old");
    // The parent exists so that Work/Old sits at depth 1 below it.
    server->addFolder(QStringLiteral("Work"));
    server->addFolder(old);
    for (int i = 1; i <= 5; ++i)
        server->addMessage(old, header(QStringLiteral("m%1").arg(i)));
    syncWait(service.refresh());
    syncWait(service.select(*storedFolder("a", old)));
    const qint64 oldId = storedFolder("a", old)->id;
    // Leaves three of the five, all unseen, and the reload makes the service's list show that.
    syncWait(temp->removeUids(oldId, {1, 2}));
    syncWait(service.reloadFolders());
    // Gives the folder's position in the account's list and the folder, or -1 and an empty folder
    // when it is absent.
    const auto loaded = [this](const QString &accountId, const QString &path) {
        const QList<LocalFolder> folders = service.foldersOf(accountId);
        for (qsizetype i = 0; i < folders.size(); ++i) {
            if (folders.at(i).path == path)
                return std::pair<qsizetype, LocalFolder>{i, folders.at(i)};
        }
        return std::pair<qsizetype, LocalFolder>{-1, LocalFolder()};
    };
    const auto [place, before] = loaded("a", old);
    ASSERT_EQ(before.unread, 3);
    ASSERT_EQ(before.depth, 1);

    // A change behind the service's back in another account: seen only when the lists reload.
    MessageHeader elsewhere = header(QStringLiteral("elsewhere"));
    elsewhere.uid = 77;
    // An unseen header written straight into the store: b's loaded unread count stays as it was
    // until its list is read again.
    syncWait(temp->upsertHeaders(storedFolder("b", kInbox)->id, {elsewhere}));
    const int unreadB = loaded("b", kInbox).second.unread;

    const int notified = notifications;
    EXPECT_TRUE(syncWait(service.loadOlder()));
    const auto [placeAfter, after] = loaded("a", old);
    // The two restored rows bring the unread count from 3 to 5, and the folder keeps its place and
    // depth in the list.
    EXPECT_EQ(after.unread, 5);
    EXPECT_EQ(after.depth, 1);
    EXPECT_EQ(placeAfter, place);
    // b unchanged shows that only the folder that grew was read again.
    EXPECT_EQ(loaded("b", kInbox).second.unread, unreadB);
    EXPECT_TRUE(eventually([&] { return notifications > notified; }));

    // Gone meanwhile: the whole lists are read again.
    syncWait(service.reloadFolders(QList<qint64>{oldId + 1000}));
    // Now the full reload shows the header added behind the service's back.
    EXPECT_EQ(loaded("b", kInbox).second.unread, unreadB + 1);
}

TEST_F(MailboxServiceTest, RemovingAnAccountDropsItsStateAndTheNextInboxIsSelected)
{
    const Account a = addAccount(QStringLiteral("a"), QStringLiteral("a"));
    addAccount(QStringLiteral("b"), QStringLiteral("b"));
    server->addMessage(kInbox, header(QStringLiteral("hello")));
    syncWait(service.start());
    // Both sessions must be up before the removal so that a's can be seen to end.
    ASSERT_TRUE(eventually([&] { return logged("idle INBOX") == 2; }));
    syncWait(service.open(storedRows("a", kInbox).value(0)));
    // Gives a an error entry for the removal to clear.
    server->failNext(QStringLiteral("connect"), MailException(MailErrorKind::network));
    syncWait(service.syncAccount(a));
    ASSERT_TRUE(service.errors().contains("a"));
    ASSERT_EQ(service.selectedFolder()->accountId, "a");

    removeAccount(QStringLiteral("a"));
    // Selection moves to the next account's inbox once the removal is noticed, which happens
    // asynchronously.
    ASSERT_TRUE(eventually([&] {
        return service.selectedFolder() && service.selectedFolder()->accountId == "b";
    }));
    EXPECT_FALSE(service.openRow());
    EXPECT_TRUE(service.errors().isEmpty());
    EXPECT_FALSE(service.offline());
    EXPECT_TRUE(service.foldersOf("a").isEmpty());
    EXPECT_FALSE(service.hasLiveSession("a"));
    EXPECT_TRUE(service.hasLiveSession("b"));
    // Removing the account cancels the IDLE of its session.
    EXPECT_TRUE(eventually([&] { return logged("idleCancel INBOX") == 1; }));
}

TEST_F(MailboxServiceTest, AnErrorOfASyncThatEndsAfterItsAccountWasRemovedIsNotKept)
{
    const Account a = addAccount(QStringLiteral("a"), QStringLiteral("a"));
    // start runs a's first sync, so the held sync below is its second.
    syncWait(service.start());
    holdSyncs = true;
    drainFailure = true;
    auto sync = service.syncAccount(a);
    // A count of 2 means the second sync has reached the hook and is held there.
    ASSERT_TRUE(eventually([&] { return syncs.value("a") == 2; }));
    removeAccount(QStringLiteral("a"));
    // Waits until the removal has reached the service before the sync is allowed to fail.
    ASSERT_TRUE(eventually([&] { return !service.hasLiveSession("a"); }));
    holdSyncs = false;
    // The task still returns the error to its caller, but the service does not record it for an
    // account it no longer has.
    EXPECT_EQ(syncWait(std::move(sync)).errors.value("a"), MailErrorKind::server);
    EXPECT_TRUE(service.errors().isEmpty());
}

TEST_F(MailboxServiceTest, AnAddedAccountIsSyncedFirstAndThenGetsASession)
{
    addAccount(QStringLiteral("a"), QStringLiteral("a"));
    syncWait(service.start());
    ASSERT_TRUE(eventually([&] { return logged("idle INBOX") == 1; }));

    holdSyncs = true;
    // Syncs are held before b is added, so b's first sync stops in the drain hook.
    addAccount(QStringLiteral("b"), QStringLiteral("b"));
    ASSERT_TRUE(eventually([&] { return syncs.value("b") == 1; }));
    settle();
    // No session while the first sync is held: a new account's session starts only after that
    // sync.
    EXPECT_FALSE(service.hasLiveSession("b"));
    holdSyncs = false;
    EXPECT_TRUE(eventually([&] { return logged("idle INBOX") == 2; }));
    EXPECT_TRUE(service.hasLiveSession("b"));
    EXPECT_EQ(service.foldersOf("b").size(), 1);
}

// --- the session key ------------------------------------------------------------------------

struct AccountEdit {
    const char *name;
    // Changes one or more account fields.
    std::function<void(Account &)> edit;
    // Whether the edit must end the live session and start a new one.
    bool restarts;
};

// Runs the same test once per edit listed below.
class MailboxAccountEdit : public MailboxFixture, public ::testing::WithParamInterface<AccountEdit>
{
};

TEST_P(MailboxAccountEdit, RestartsTheLiveSessionOnlyWhenTheImapServerOrLoginChange)
{
    Account a = addAccount(QStringLiteral("a"), QStringLiteral("a"));
    syncWait(service.start());
    ASSERT_TRUE(eventually([&] { return logged("idle INBOX") == 1; }));

    // saveAccount stores the edited account and reloads the account list, which is how the service
    // learns of the change.
    GetParam().edit(a);
    saveAccount(a);
    if (GetParam().restarts) {
        EXPECT_TRUE(eventually([&] {
            // A restart shows as a second IDLE, a cancel of the first and a single open connection
            // left.
            return logged("idle INBOX") == 2 && logged("idleCancel INBOX") == 1
                   && server->openConnections == 1;
        }));
        // The new session logs in as the account is now.
        const QStringList logins = server->log.filter(QRegularExpression(QStringLiteral("^connect ")));
        EXPECT_EQ(logins.last(), "connect " + a.login);
    } else {
        // Gives any restart time to happen before checking that none did.
        settle();
        EXPECT_EQ(logged("idle INBOX"), 1);
        EXPECT_EQ(logged("idleCancel INBOX"), 0);
    }
    EXPECT_TRUE(service.hasLiveSession("a"));
    EXPECT_EQ(syncs.value("a"), 1); // an edit is no new account
}

// The name field becomes the name of each test instance.
INSTANTIATE_TEST_SUITE_P(
    Edits, MailboxAccountEdit,
    ::testing::Values(
        AccountEdit{"displayName", [](Account &a) { a.displayName = QStringLiteral("Other"); }, false},
        AccountEdit{"smtpHost", [](Account &a) { a.smtp.host = QStringLiteral("mx.example.org"); },
                    false},
        AccountEdit{"notifyAndColour", [](Account &a) {
                        a.notify = false;
                        // Changed in the same edit as notify to show that together they still do
                        // not restart the session.
                        a.colorKey = QStringLiteral("3");
                    }, false},
        AccountEdit{"imapPort", [](Account &a) { a.imap.port = 143; }, true},
        AccountEdit{"imapSecurity", [](Account &a) { a.imap.security = Security::starttls; }, true},
        AccountEdit{"imapHost", [](Account &a) { a.imap.host = QStringLiteral("mail.example.org"); },
                    true},
        AccountEdit{"login", [](Account &a) { a.login = QStringLiteral("a2"); }, true}),
    [](const ::testing::TestParamInfo<AccountEdit> &info) { return std::string(info.param.name); });
