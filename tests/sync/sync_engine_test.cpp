// Account and folder syncs against the in-memory server: what is fetched, stored and reported,
// the failure rule, and the three ways of learning changes (QRESYNC, CONDSTORE, neither).
#include "sync_engine_fixture.h"

#include "store/placeholder_uid.h"

#include <stdexcept>

using namespace pelnor;
using namespace pelnor::test;

namespace {

const QString kInbox = QStringLiteral("INBOX");
const QString kWork = QStringLiteral("Work");

class SyncEngineSync : public SyncEngineTest
{
};

class SyncEngineSmallPages : public SyncEngineTest
{
protected:
    SyncEngineSmallPages() : SyncEngineTest(20) {}
};

class SyncEngineBigPages : public SyncEngineTest
{
protected:
    SyncEngineBigPages() : SyncEngineTest(1000) {}
};

} // namespace

TEST_F(SyncEngineSync, AccountSyncDrainsListsAndSyncsInboxesAndTheOpenFolderOnOneConnection)
{
    server->addFolder(QStringLiteral("Sent"));                 // role by name
    server->addFolder(kWork);
    server->addFolder(QStringLiteral("Other"));
    server->addFolder(QStringLiteral("Parent"), FolderRole::none, {QStringLiteral("\\NoSelect")});
    server->addFolder(QStringLiteral("Mail"), FolderRole::inbox, {QStringLiteral("\\NOSELECT")});
    fill(kInbox, 3);
    fill(kWork, 2);

    SyncResult result = sync(kWork);
    EXPECT_EQ(result, SyncResult{});
    EXPECT_EQ(server->connectCount, 1);
    EXPECT_EQ(server->openConnections, 0);
    EXPECT_EQ(server->log.mid(0, 3),
              (QStringList{"connect me", "beforeSync", "listFolders"}));
    EXPECT_EQ(logged("selectFolder"), (QStringList{"selectFolder INBOX", "selectFolder Work"}));
    EXPECT_EQ(server->log.last(), "disconnect");
    EXPECT_EQ(folder(QStringLiteral("Sent")).role, FolderRole::sent);
    EXPECT_EQ(storedUids(kInbox), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(storedUids(kWork), (QList<qint64>{1, 2}));

    // The \Noselect folders are skipped also when open or inbox-role; syncFolder does not connect.
    server->log.clear();
    sync(QStringLiteral("Parent"));
    EXPECT_EQ(logged("selectFolder"), QStringList{"selectFolder INBOX"});
    EXPECT_EQ(syncWait(engine.syncFolder(account, folder(QStringLiteral("Mail")))), SyncResult{});
    EXPECT_EQ(server->connectCount, 2);
}

TEST_F(SyncEngineSync, KnownFoldersAreSelectedBeforeTheListAndFoldersTheListBringsAfterIt)
{
    server->addFolder(kWork);
    fill(kInbox, 2);
    fill(kWork, 2);
    sync(kWork);
    const auto order = [this] {
        QStringList steps;
        for (const QString &entry : server->log) {
            if (entry.startsWith(QLatin1String("selectFolder")) || entry == QLatin1String("listFolders")
                || entry == QLatin1String("beforeSync"))
                steps << entry;
        }
        server->log.clear();
        return steps;
    };
    order();

    // A new inbox-role folder appears: known folders first, the new one once the list has it.
    server->addFolder(QStringLiteral("Zeta"), FolderRole::inbox);
    fill(QStringLiteral("Zeta"), 1);
    fill(kInbox, 1);
    fill(kWork, 1);
    const SyncResult result = sync(kWork);
    EXPECT_EQ(order(), (QStringList{"beforeSync", "selectFolder INBOX", "selectFolder Work",
                                    "listFolders", "selectFolder Zeta"}));
    EXPECT_TRUE(result.errors.isEmpty());
    ASSERT_EQ(result.newRows.size(), 1);
    EXPECT_EQ(result.newRows.first().uid, 3);
    EXPECT_EQ(storedUids(kInbox), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(storedUids(kWork), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(storedUids(QStringLiteral("Zeta")), QList<qint64>{1});
    EXPECT_EQ(folder(QStringLiteral("Zeta")).lastUid, 1);

    // The open folder was renamed on the server: its SELECT fails, the list shows it gone, and
    // the sync goes on clean with the folder under its new name.
    std::unique_ptr<MailBackend> other = server->factory()(kDefaultMailTimeout);
    syncWait(other->connect(account.imap, Credentials{account.login, QStringLiteral("secret")}));
    syncWait(other->renameFolder(kWork, QStringLiteral("Done")));
    syncWait(other->disconnect());
    server->log.clear();
    const SyncResult renamed = sync(kWork);
    EXPECT_TRUE(renamed.errors.isEmpty());
    EXPECT_EQ(order(), (QStringList{"beforeSync", "selectFolder INBOX", "selectFolder Zeta",
                                    "selectFolder Work", "listFolders"}));
    for (const LocalFolder &f : syncWait(temp->folders(account.id)))
        EXPECT_NE(f.path, kWork);
    EXPECT_NE(folder(QStringLiteral("Done")).id, 0);
}

TEST_F(SyncEngineSync, FirstSyncStoresTheNewestPageAndRecordsTheLastUid)
{
    fill(kInbox, 1000);
    server->addFolder(kWork);
    sync(kWork);

    const QList<qint64> uids = storedUids(kInbox);
    ASSERT_EQ(uids.size(), 200);
    EXPECT_EQ(uids.first(), 801);
    EXPECT_EQ(folder(kInbox).lastUid, 1000);
    EXPECT_EQ(folder(kInbox).uidValidity, 1);
    // An empty new folder with UIDNEXT 1 records last uid 0.
    EXPECT_EQ(folder(kWork).lastUid, 0);
    EXPECT_TRUE(storedUids(kWork).isEmpty());
}

TEST_F(SyncEngineSync, NewUnseenInboxMessagesAreReportedOnce)
{
    server->addFolder(kWork);
    fill(kInbox, 5, {MailFlag::seen});
    fill(kWork, 1);
    sync(kWork);

    const QList<qint64> unseen = fill(kInbox, 3);
    fill(kInbox, 1, {MailFlag::seen});
    fill(kWork, 2); // not an inbox
    SyncResult result = sync(kWork);
    QList<qint64> reported;
    for (const MessageRow &row : result.newRows)
        reported << row.uid;
    EXPECT_EQ(reported, (QList<qint64>{unseen[2], unseen[1], unseen[0]})); // newest first
    EXPECT_TRUE(result.errors.isEmpty());
    EXPECT_EQ(storedUids(kWork).size(), 3);
    EXPECT_EQ(folder(kInbox).lastUid, 9);

    EXPECT_TRUE(sync(kWork).newRows.isEmpty());
}

TEST_F(SyncEngineBigPages, NewMailWithAnOldDateIsReportedAmongTheNewRows)
{
    fill(kInbox, 300);
    sync();
    ASSERT_EQ(storedUids(kInbox).size(), 300);

    // Delayed in transit, or a sender with a wrong clock: a year older than all 300.
    const qint64 yearBack = -365LL * 24 * 3600 * 1000;
    const qint64 late = server->addMessage(kInbox, header(QStringLiteral("late"), yearBack));
    const qint64 second = server->addMessage(kInbox, header(QStringLiteral("second"), 400000));
    const qint64 third = server->addMessage(kInbox, header(QStringLiteral("third"), 500000));
    QList<qint64> reported;
    for (const MessageRow &row : sync().newRows)
        reported << row.uid;
    EXPECT_EQ(reported, (QList<qint64>{third, second, late})); // newest first
}

TEST_F(SyncEngineSync, FlagsAreCheckedAgainAndMessagesGoneFromTheServerRemovedButNotPlaceholders)
{
    server->addFolder(kWork);
    const QList<qint64> uids = fill(kInbox, 4);
    fill(kWork, 1);
    sync();
    // A message moved here locally, still waiting for its server move.
    syncWait(engine.syncFolder(account, folder(kWork)));
    const MessageRow moved = rows(kWork).first();
    syncWait(temp->moveLocal({moved.id}, folder(kInbox).id));

    server->changeFlags(kInbox, uids[0], {MailFlag::seen, MailFlag::flagged});
    server->expunge(kInbox, uids[1]);
    server->log.clear();
    EXPECT_EQ(sync(), SyncResult{});

    EXPECT_EQ(storedUids(kInbox), (QList<qint64>{1, 3, 4, placeholderUid(moved.id)}));
    EXPECT_EQ(row(kInbox, uids[0]).flags, (MailFlags{MailFlag::seen, MailFlag::flagged}));
    // The placeholder never reaches the server.
    const QStringList checks = logged("fetchFlags");
    ASSERT_EQ(checks.size(), 1);
    EXPECT_FALSE(checks[0].contains(QString::number(placeholderUid(moved.id))));
    EXPECT_TRUE(logged("fetchFlagsChangedSince").isEmpty());
}

TEST_F(SyncEngineSync, ANewUidValidityReplacesTheStoredMessagesWithTheNewestPage)
{
    fill(kInbox, 3);
    sync();
    FakeFolder *inbox = server->folder(kInbox);
    inbox->uidValidity = 2;
    inbox->messages.clear();
    fill(kInbox, 2, {});

    EXPECT_EQ(sync(), SyncResult{}); // nothing new: it is a first sync again
    EXPECT_EQ(folder(kInbox).uidValidity, 2);
    EXPECT_EQ(storedUids(kInbox), (QList<qint64>{4, 5}));
    EXPECT_EQ(folder(kInbox).lastUid, 5);
}

TEST_F(SyncEngineSync, AMailErrorAnywhereEndsTheSyncWithOnlyTheAccountsError)
{
    // Synced in this order: INBOX, Zeta (both inbox-role), then the open folder Work.
    server->addFolder(kWork);
    server->addFolder(QStringLiteral("Zeta"), FolderRole::inbox);
    fill(kInbox, 1);
    fill(kWork, 1);
    fill(QStringLiteral("Zeta"), 1);
    sync(kWork);

    struct Case {
        const char *operation;
        const char *arguments;
        MailErrorKind kind;
    };
    const Case cases[] = {
        {"connect", "", MailErrorKind::authFailed},
        {"listFolders", "", MailErrorKind::network},
        {"selectFolder", "INBOX", MailErrorKind::timeout},
        {"fetchHeaders", "Zeta", MailErrorKind::server},
        {"fetchFlags", "Zeta", MailErrorKind::notFound},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.operation);
        // New unseen mail in the inbox, found before Zeta fails.
        fill(kInbox, 1);
        fill(kWork, 1);
        server->failNext(QString::fromLatin1(c.operation), MailException(c.kind, QStringLiteral("x")),
                         QString::fromLatin1(c.arguments));
        const SyncResult result = sync(kWork);
        EXPECT_TRUE(result.newRows.isEmpty());
        EXPECT_EQ(result.errors, (QMap<QString, MailErrorKind>{{account.id, c.kind}}));
        EXPECT_EQ(server->openConnections, 0);
        EXPECT_EQ(server->log.last(), "disconnect");
    }
    // What the inbox stored before Zeta failed stays; the folder after it was not synchronised,
    // except in the round where the list, which comes after the folders, failed.
    EXPECT_EQ(storedUids(kInbox).size(), 6);
    EXPECT_EQ(storedUids(kWork).size(), 3);

    // A failing queue drain ends the sync the same way.
    drainFailure = std::make_exception_ptr(MailException(MailErrorKind::tls));
    EXPECT_EQ(sync().errors, (QMap<QString, MailErrorKind>{{account.id, MailErrorKind::tls}}));
    // A missing password too, and syncFolder follows the same rule.
    drainFailure = nullptr;
    authenticator.passwords.clear();
    EXPECT_EQ(sync().errors, (QMap<QString, MailErrorKind>{{account.id, MailErrorKind::authFailed}}));
    EXPECT_EQ(syncWait(engine.syncFolder(account, folder(kWork))).errors.value(account.id),
              MailErrorKind::authFailed);
}

TEST_F(SyncEngineSync, OtherErrorsReachTheCallerAfterTheConnectionIsClosed)
{
    drainFailure = std::make_exception_ptr(std::runtime_error("disk full"));
    EXPECT_THROW(sync(), std::runtime_error);
    EXPECT_EQ(server->openConnections, 0);
    EXPECT_EQ(server->log.last(), "disconnect");
}

TEST_F(SyncEngineSmallPages, LoadOlderPagesToTheEndAndAsksNothingOnceUidOneIsStored)
{
    fill(kInbox, 120);
    sync();
    EXPECT_EQ(storedUids(kInbox).first(), 101);

    EXPECT_EQ(syncWait(engine.loadOlder(account, folder(kInbox))), 50);
    EXPECT_EQ(storedUids(kInbox).first(), 51);
    EXPECT_EQ(syncWait(engine.loadOlder(account, folder(kInbox))), 50);
    EXPECT_EQ(storedUids(kInbox).first(), 1);
    const int connects = server->connectCount;
    EXPECT_EQ(syncWait(engine.loadOlder(account, folder(kInbox))), 0);
    EXPECT_EQ(server->connectCount, connects);
    EXPECT_EQ(logged("fetchOlder"), (QStringList{"fetchOlder INBOX 101 50", "fetchOlder INBOX 51 50"}));

    // An empty folder: nothing to page from, no connection.
    server->addFolder(kWork);
    sync(kWork);
    EXPECT_EQ(syncWait(engine.loadOlder(account, folder(kWork))), 0);
    EXPECT_EQ(server->openConnections, 0);
}

TEST_F(SyncEngineSmallPages, APageFetchedAheadIsStoredOnlyWhileTheFolderIsAsItFoundIt)
{
    fill(kInbox, 200);
    sync();
    EXPECT_EQ(syncWait(engine.loadOlder(account, folder(kInbox))), 50);
    EXPECT_EQ(storedUids(kInbox).first(), 131);
    // The next page was asked for while this one was stored; the next call stores it and asks
    // for the one below.
    EXPECT_EQ(logged("fetchOlder"), (QStringList{"fetchOlder INBOX 181 50", "fetchOlder INBOX 131 50"}));
    server->log.clear();
    EXPECT_EQ(syncWait(engine.loadOlder(account, folder(kInbox))), 50);
    EXPECT_EQ(storedUids(kInbox).first(), 81);
    EXPECT_EQ(logged("fetchOlder"), QStringList{"fetchOlder INBOX 81 50"});
    EXPECT_EQ(server->connectCount, 3);

    // The lowest stored row went meanwhile: the page fetched below it is not the folder's next,
    // which is asked for below the lowest row now.
    syncWait(temp->removeUids(folder(kInbox).id, {81}));
    EXPECT_EQ(syncWait(engine.loadOlder(account, folder(kInbox))), 50);
    QList<qint64> expected;
    for (qint64 uid = 32; uid <= 200; ++uid)
        expected << uid;
    EXPECT_EQ(storedUids(kInbox), expected);
    EXPECT_EQ(logged("fetchOlder").last(), "fetchOlder INBOX 32 50");

    EXPECT_EQ(syncWait(engine.loadOlder(account, folder(kInbox))), 31);
    EXPECT_EQ(storedUids(kInbox).size(), 200);
    EXPECT_EQ(syncWait(engine.loadOlder(account, folder(kInbox))), 0);
    EXPECT_EQ(server->openConnections, 0);
}

TEST_F(SyncEngineSmallPages, AFailedFetchAheadKeepsItsCallsPageAndTheNextCallAsksAgain)
{
    fill(kInbox, 120);
    sync();
    server->failNext(QStringLiteral("fetchOlder"), MailException(MailErrorKind::network),
                     QStringLiteral("INBOX 51 50"));
    EXPECT_EQ(syncWait(engine.loadOlder(account, folder(kInbox))), 50);
    EXPECT_EQ(storedUids(kInbox).first(), 51);
    EXPECT_EQ(server->openConnections, 0);

    EXPECT_EQ(syncWait(engine.loadOlder(account, folder(kInbox))), 50);
    EXPECT_EQ(storedUids(kInbox).size(), 120);
    EXPECT_EQ(logged("fetchOlder"),
              (QStringList{"fetchOlder INBOX 101 50", "fetchOlder INBOX 51 50", "fetchOlder INBOX 51 50"}));
}

TEST_F(SyncEngineSmallPages, UnreadCountsTheServersUnreadBelowTheStoredPageOnce)
{
    fill(kInbox, 100);
    server->changeFlags(kInbox, 5, {MailFlag::seen});
    sync();
    EXPECT_EQ(storedUids(kInbox).first(), 81);
    EXPECT_EQ(folder(kInbox).unread, 99);
    EXPECT_EQ(logged("search"), QStringList{"search INBOX unseen below 81 "});

    // Older pages bring rows that were counted already.
    EXPECT_EQ(syncWait(engine.loadOlder(account, folder(kInbox))), 50);
    EXPECT_EQ(folder(kInbox).unread, 99);

    // Read elsewhere below the stored rows, and one new message: the next sync follows.
    server->changeFlags(kInbox, 10, {MailFlag::seen});
    server->changeFlags(kInbox, 11, {MailFlag::seen});
    fill(kInbox, 1);
    sync();
    EXPECT_EQ(folder(kInbox).unread, 98);
    EXPECT_EQ(logged("search").last(), "search INBOX unseen below 31 ");

    // Once uid 1 is stored nothing is below: no search, and the stored rows alone count.
    syncWait(engine.loadOlder(account, folder(kInbox)));
    server->log.clear();
    sync();
    EXPECT_EQ(storedUids(kInbox).first(), 1);
    EXPECT_TRUE(logged("search").isEmpty());
    EXPECT_EQ(folder(kInbox).unread, 98);
}

TEST_F(SyncEngineSmallPages, WithQresyncTheUnreadBelowFollowTheSelectsChangesWithoutASearch)
{
    server->tracking = ChangeTracking::qresync;
    server->folder(kInbox)->highestModSeq = 1;
    fill(kInbox, 100);
    sync();
    EXPECT_EQ(folder(kInbox).unread, 100);
    EXPECT_EQ(logged("search").size(), 1);

    // Nothing changed on the server, or only above the stored rows' bottom (an older page
    // loaded): the count stands.
    sync();
    syncWait(engine.loadOlder(account, folder(kInbox)));
    sync();
    EXPECT_EQ(folder(kInbox).unread, 100);

    // Read, expunged and marked unread again elsewhere below the stored rows, and new mail: the
    // SELECT names each change, and the count follows them.
    server->changeFlags(kInbox, 3, {MailFlag::seen});
    server->changeFlags(kInbox, 4, {MailFlag::seen});
    server->expunge(kInbox, 5);
    fill(kInbox, 1);
    sync();
    EXPECT_EQ(folder(kInbox).unread, 98);
    server->changeFlags(kInbox, 4, {});
    sync();
    EXPECT_EQ(folder(kInbox).unread, 99);
    EXPECT_EQ(logged("search").size(), 1);

    // The kept uids written by another (all marked read here), or the lowest stored row gone:
    // the server is asked again.
    syncWait(temp->setUnseenBelow(folder(kInbox).id, {}));
    sync();
    EXPECT_EQ(logged("search").size(), 2);
    EXPECT_EQ(folder(kInbox).unread, 99);
    const qint64 lowest = storedUids(kInbox).first();
    syncWait(temp->removeUids(folder(kInbox).id, {lowest}));
    sync();
    EXPECT_EQ(logged("search").size(), 3);
}

// --- learning changes beyond the newest 400 rows -------------------------------------------

namespace {

class SyncEngineChanges : public SyncEngineBigPages
{
protected:
    // 450 stored messages (uids 1..450), all synchronised by a first sync.
    void start(ChangeTracking tracking, std::optional<qint64> highestModSeq = 1)
    {
        server->tracking = tracking;
        server->folder(kInbox)->highestModSeq = highestModSeq;
        fill(kInbox, 450);
        sync();
        ASSERT_EQ(storedUids(kInbox).size(), 450);
        server->log.clear();
    }

    std::optional<qint64> serverModSeq() { return server->folder(kInbox)->highestModSeq; }
};

} // namespace

TEST_F(SyncEngineChanges, QresyncLearnsEveryChangeFromTheSelectAlone)
{
    start(ChangeTracking::qresync);
    EXPECT_EQ(folder(kInbox).reconciledModSeq, 451);

    server->changeFlags(kInbox, 1, {MailFlag::flagged}); // far below the newest 400
    server->expunge(kInbox, 2);
    server->changeFlags(kInbox, 450, {MailFlag::seen});
    fill(kInbox, 1);
    const SyncResult result = sync();
    EXPECT_EQ(result.newRows.size(), 1);
    EXPECT_EQ(logged("resyncFolder"), QStringList{"resyncFolder INBOX 1 451"});
    EXPECT_TRUE(logged("fetchFlags").isEmpty());
    EXPECT_TRUE(logged("selectFolder").isEmpty());
    EXPECT_EQ(row(kInbox, 1).flags, MailFlags{MailFlag::flagged});
    EXPECT_EQ(row(kInbox, 450).flags, MailFlags{MailFlag::seen});
    EXPECT_FALSE(storedUids(kInbox).contains(2));
    EXPECT_EQ(folder(kInbox).reconciledModSeq, serverModSeq());

    // Nothing changed: the SELECT and the search for new uids are all, then the folder list.
    server->log.clear();
    EXPECT_EQ(sync(), SyncResult{});
    EXPECT_EQ(server->log, (QStringList{"connect me", "beforeSync", "resyncFolder INBOX 1 455",
                                        "fetchHeaders INBOX 452:*", "listFolders", "disconnect"}));
}

TEST_F(SyncEngineChanges, AFolderIsReconciledFullyOnceBeforeItsModSeqIsTrusted)
{
    // Synchronised while the server offered nothing (or by older code): no trusted number.
    start(ChangeTracking::none);
    EXPECT_EQ(folder(kInbox).reconciledModSeq, std::nullopt);
    server->expunge(kInbox, 3);
    server->changeFlags(kInbox, 4, {MailFlag::answered});

    server->tracking = ChangeTracking::qresync;
    sync();
    EXPECT_TRUE(logged("resyncFolder").isEmpty());
    const QStringList checks = logged("fetchFlags");
    ASSERT_EQ(checks.size(), 1);
    EXPECT_EQ(checks[0].count(u','), 449); // every stored uid
    EXPECT_FALSE(storedUids(kInbox).contains(3));
    EXPECT_EQ(row(kInbox, 4).flags, MailFlags{MailFlag::answered});
    EXPECT_EQ(folder(kInbox).reconciledModSeq, serverModSeq());

    server->log.clear();
    sync();
    EXPECT_EQ(logged("resyncFolder").size(), 1);
    EXPECT_TRUE(logged("fetchFlags").isEmpty());
}

TEST_F(SyncEngineChanges, AServerModSeqBelowTheTrustedOneMeansAFullCheck)
{
    start(ChangeTracking::qresync);
    server->folder(kInbox)->highestModSeq = 10; // the server's state was rebuilt
    server->expunge(kInbox, 5);
    sync();
    EXPECT_EQ(logged("fetchFlags").size(), 1);
    EXPECT_FALSE(storedUids(kInbox).contains(5));
    EXPECT_EQ(folder(kInbox).reconciledModSeq, 11);
}

TEST_F(SyncEngineChanges, AFolderWithoutModSeqsKeepsTheNewestRowsCheck)
{
    start(ChangeTracking::qresync, std::nullopt); // NOMODSEQ
    EXPECT_EQ(folder(kInbox).reconciledModSeq, std::nullopt);
    server->expunge(kInbox, 3);   // beyond the newest 400: not seen
    server->expunge(kInbox, 449); // among them: removed
    sync();
    const QStringList checks = logged("fetchFlags");
    ASSERT_EQ(checks.size(), 1);
    EXPECT_EQ(checks[0].count(u','), 399);
    EXPECT_TRUE(storedUids(kInbox).contains(3));
    EXPECT_FALSE(storedUids(kInbox).contains(449));
    EXPECT_EQ(folder(kInbox).reconciledModSeq, std::nullopt);
}

TEST_F(SyncEngineChanges, CondstoreFetchesChangedFlagsAndChecksTheNewestRowsForDeletions)
{
    start(ChangeTracking::condstore);
    server->changeFlags(kInbox, 1, {MailFlag::flagged});
    server->expunge(kInbox, 2);   // beyond the newest 400: CONDSTORE cannot tell
    server->expunge(kInbox, 440);
    sync();
    EXPECT_EQ(logged("fetchFlagsChangedSince"), QStringList{"fetchFlagsChangedSince INBOX 451"});
    EXPECT_EQ(logged("fetchFlags").size(), 1);
    EXPECT_EQ(row(kInbox, 1).flags, MailFlags{MailFlag::flagged});
    EXPECT_TRUE(storedUids(kInbox).contains(2));
    EXPECT_FALSE(storedUids(kInbox).contains(440));
    EXPECT_EQ(folder(kInbox).reconciledModSeq, 454);

    // Unchanged: no CHANGEDSINCE fetch.
    server->log.clear();
    sync();
    EXPECT_TRUE(logged("fetchFlagsChangedSince").isEmpty());
}

TEST_F(SyncEngineChanges, TheTrustedModSeqMovesOnlyAfterTheChangesAreStored)
{
    start(ChangeTracking::qresync);
    server->changeFlags(kInbox, 1, {MailFlag::flagged});
    server->failNext(QStringLiteral("fetchHeaders"), MailException(MailErrorKind::network));
    EXPECT_FALSE(sync().errors.isEmpty());
    EXPECT_EQ(folder(kInbox).reconciledModSeq, 451);
    EXPECT_EQ(row(kInbox, 1).flags, MailFlags());

    sync();
    EXPECT_EQ(row(kInbox, 1).flags, MailFlags{MailFlag::flagged});
    EXPECT_EQ(folder(kInbox).reconciledModSeq, 452);
}

TEST_F(SyncEngineChanges, ANewUidValidityForgetsTheTrustedModSeq)
{
    start(ChangeTracking::qresync);
    FakeFolder *inbox = server->folder(kInbox);
    inbox->uidValidity = 9;
    inbox->messages.clear();
    fill(kInbox, 2);
    EXPECT_EQ(sync(), SyncResult{});
    EXPECT_EQ(logged("resyncFolder"), QStringList{"resyncFolder INBOX 1 451"});
    EXPECT_EQ(storedUids(kInbox), (QList<qint64>{451, 452}));
    EXPECT_EQ(folder(kInbox).reconciledModSeq, serverModSeq());
}

TEST_F(SyncEngineChanges, RowsStoredBeforeAFirstSyncAreCheckedFullyAtTheNext)
{
    server->tracking = ChangeTracking::qresync;
    server->folder(kInbox)->highestModSeq = 1;
    fill(kInbox, 3);
    // A queued move stored the server's copy before the folder was ever synchronised.
    syncWait(temp->upsertFolders(account.id, {server->folder(kInbox)->info}));
    MessageHeader early = server->folder(kInbox)->messages[1].header;
    syncWait(temp->upsertHeaders(folder(kInbox).id, {early}));
    server->expunge(kInbox, 1);
    sync();
    EXPECT_EQ(folder(kInbox).reconciledModSeq, std::nullopt);
    sync();
    EXPECT_EQ(storedUids(kInbox), (QList<qint64>{2, 3}));
    EXPECT_EQ(folder(kInbox).reconciledModSeq, serverModSeq());
}
