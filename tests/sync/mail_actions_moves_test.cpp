// ActionMoves: tokens and undo, the collapsing and splitting of queued moves, their places in the
// queue, and a queued move that a drain is running.
#include "mail_actions_fixture.h"

using namespace pelnor;
using namespace pelnor::test;

namespace {

using ActionMoves = MailActionsTest;

QString inbox()
{
    return QStringLiteral("INBOX");
}

} // namespace

TEST_F(ActionMoves, UndoBeforeTheServerMovedLeavesNothingQueued)
{
    const MessageRow message = addMessage(inbox(), QStringLiteral("a"));
    const UndoToken token = syncWait(actions.moveTo({message}, folder(QStringLiteral("Archive"))));
    EXPECT_EQ(token.previousFolders, (QMap<qint64, qint64>{{message.id, message.folderId}}));
    EXPECT_TRUE(isPlaceholderUid(row(message.id).uid));
    EXPECT_EQ(queued().size(), 1);

    syncWait(actions.undo(token));
    EXPECT_EQ(row(message.id), message); // its folder and server uid again
    EXPECT_TRUE(queued().isEmpty());
    settle(temp.store());
    const int events = changeEvents;
    const int reloaded = reloads;
    // Where the first undo put it: nothing to do, but the screens still hear back and reload.
    syncWait(actions.undo(token));
    settle(temp.store());
    EXPECT_EQ(changeEvents, events + 1);
    EXPECT_EQ(reloads, reloaded + 1);
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_EQ(row(message.id), message);
}

TEST_F(ActionMoves, ASecondMoveCollapsesAndAMoveOfPartSplits)
{
    const MessageRow a = addMessage(inbox(), QStringLiteral("a"));
    const MessageRow b = addMessage(inbox(), QStringLiteral("b"));
    const MessageRow c = addMessage(inbox(), QStringLiteral("c"));
    const LocalFolder archive = folder(QStringLiteral("Archive"));
    const LocalFolder trash = folder(QStringLiteral("Trash"));
    syncWait(actions.moveTo({c}, archive));
    syncWait(actions.moveTo({row(c.id)}, trash)); // moved twice: one move from INBOX
    syncWait(actions.moveTo({a, b}, archive));
    syncWait(actions.moveTo({row(a.id)}, trash)); // one of two: the other stays in its move

    const auto item = [](const MessageRow &m) { return QStringLiteral(R"({"id":%1,"uid":%2})").arg(m.id).arg(m.uid); };
    const auto move = [&](const QString &items, const LocalFolder &target) {
        return Json::parse(QStringLiteral(R"({"folderId":%1,"path":"INBOX","items":[%2],"targetFolderId":%3,"targetPath":"%4"})")
                               .arg(a.folderId).arg(items).arg(target.id).arg(target.path).toStdString());
    };
    const auto list = payloads();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].second, move(item(c), trash));
    EXPECT_EQ(list[1].second, move(item(b), archive));
    EXPECT_EQ(list[2].second, move(item(a), trash));

    drain();
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_EQ(onServer(inbox()), QStringList{});
    EXPECT_EQ(onServer(QStringLiteral("Archive")), QStringList{"b"});
    EXPECT_EQ(onServer(QStringLiteral("Trash")), (QStringList{"a", "c"}));
    for (qint64 id : {a.id, b.id, c.id})
        EXPECT_TRUE(isServerUid(row(id).uid)); // taken over by the server's copies
}

TEST_F(ActionMoves, TargetsOfOneAccountAndRefusalsBeforeAnyChange)
{
    const MessageRow mine = addMessage(inbox(), QStringLiteral("a"));
    const MessageRow theirs = addMessage(inbox(), QStringLiteral("x"), {}, &other);

    const UndoToken token = syncWait(actions.moveTo({mine, theirs}, folder(QStringLiteral("Archive"))));
    EXPECT_EQ(token.previousFolders.keys(), QList<qint64>{mine.id});
    EXPECT_EQ(row(theirs.id), theirs);
    EXPECT_TRUE(queued(&other).isEmpty());

    // The other account has no Trash: nothing moves, in either account.
    const MessageRow before = row(mine.id);
    const int events = changeEvents;
    try {
        syncWait(actions.moveToTrash({before, theirs}));
        ADD_FAILURE() << "not refused";
    } catch (const MailActionException &error) {
        EXPECT_EQ(error.problem(), MailActionProblem::noFolder);
        EXPECT_STREQ(error.what(), "MailActionException(noFolder)");
    }
    EXPECT_EQ(row(mine.id), before);
    EXPECT_EQ(queued().size(), 1);
    settle(temp.store());
    EXPECT_EQ(changeEvents, events);

    // Already there: an empty token and nothing queued; only the change tail runs.
    const UndoToken none = syncWait(actions.archive({row(mine.id)}));
    EXPECT_TRUE(none.isEmpty());
    settle(temp.store());
    EXPECT_EQ(changeEvents, events + 1);
    EXPECT_EQ(queued().size(), 1);

    const UndoToken spam = syncWait(actions.moveToSpam({row(mine.id)}));
    EXPECT_EQ(row(mine.id).folderId, folder(QStringLiteral("Junk")).id);
    syncWait(actions.restore({row(mine.id)}));
    EXPECT_EQ(row(mine.id), mine);
    EXPECT_FALSE(spam.isEmpty());
    EXPECT_TRUE(queued().isEmpty());
}

// The example of a restore, an emptying and a second move, all before the queue runs: the
// second move runs where the first stood, before the emptying.
TEST_F(ActionMoves, RestoredMessagesSurviveTheEmptyingOfTheirSource)
{
    const MessageRow first = addMessage(QStringLiteral("Trash"), QStringLiteral("t1"));
    const MessageRow second = addMessage(QStringLiteral("Trash"), QStringLiteral("t2"));
    syncWait(temp->updateFolderSync(folder(QStringLiteral("Trash")).id, 9, second.uid, std::nullopt));
    syncWait(actions.restore({first, second}));
    syncWait(actions.emptyFolder(folder(QStringLiteral("Trash"))));
    syncWait(actions.moveTo({row(first.id)}, folder(QStringLiteral("Archive"))));

    drain();
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_EQ(onServer(QStringLiteral("Archive")), QStringList{"t1"});
    EXPECT_EQ(onServer(inbox()), QStringList{"t2"});
    EXPECT_EQ(onServer(QStringLiteral("Trash")), QStringList{});
    EXPECT_EQ(storedSubjects(QStringLiteral("Archive")), QStringList{"t1"});
    EXPECT_EQ(storedSubjects(inbox()), QStringList{"t2"});
}

TEST_F(ActionMoves, SourceDeletedOrRenamedMeanwhile)
{
    for (const bool rename : {false, true}) {
        SCOPED_TRACE(rename ? "renamed" : "deleted");
        if (!server->folder(QStringLiteral("Work")))
            server->addFolder(QStringLiteral("Work"));
        syncFolders(account);
        offline();
        const MessageRow message = addMessage(QStringLiteral("Work"), QStringLiteral("w"));
        syncWait(actions.moveTo({message}, folder(inbox())));
        if (rename)
            syncWait(actions.renameFolder(folder(QStringLiteral("Work")), QStringLiteral("Job")));
        else
            syncWait(actions.deleteFolder(folder(QStringLiteral("Work"))));
        syncWait(actions.moveTo({row(message.id)}, folder(QStringLiteral("Archive"))));

        drain();
        EXPECT_TRUE(queued().isEmpty());
        EXPECT_EQ(onServer(QStringLiteral("Archive")), QStringList{"w"});
        EXPECT_EQ(onServer(QStringLiteral("Work")), QStringList{"<no folder>"});
        EXPECT_EQ(onServer(QStringLiteral("Job")), rename ? QStringList{} : QStringList{"<no folder>"});
        EXPECT_EQ(row(message.id).folderId, folder(QStringLiteral("Archive")).id);
        // For the next case.
        server->folder(QStringLiteral("Archive"))->messages.clear();
        syncWait(temp->clearFolder(folder(QStringLiteral("Archive")).id));
    }
}

// Gone from the store without a queued deletion (a sync no longer found it on the server): the
// message has no known place there, so it moves here only and its queued move gives it up.
TEST_F(ActionMoves, ASourceGoneFromTheServerLeavesNoServerMove)
{
    const MessageRow message = addMessage(QStringLiteral("Work"), QStringLiteral("w"));
    syncWait(actions.moveTo({message}, folder(inbox())));
    syncWait(temp->deleteFolderLocal(folder(QStringLiteral("Work")).id));
    syncWait(actions.moveTo({row(message.id)}, folder(QStringLiteral("Archive"))));
    EXPECT_EQ(row(message.id).folderId, folder(QStringLiteral("Archive")).id);
    EXPECT_TRUE(queued().isEmpty());
}

TEST_F(ActionMoves, TargetRenamedOrCreatedAfterTheFirstMove)
{
    const MessageRow renamedTo = addMessage(inbox(), QStringLiteral("r"));
    const MessageRow createdFor = addMessage(QStringLiteral("Trash"), QStringLiteral("c"));
    syncWait(temp->updateFolderSync(folder(QStringLiteral("Trash")).id, 9, createdFor.uid, std::nullopt));
    // r: to Archive, then Work becomes Job, then r to Job; it runs at the first move's place,
    // where Job is still called Work.
    syncWait(actions.moveTo({renamedTo}, folder(QStringLiteral("Archive"))));
    syncWait(actions.renameFolder(folder(QStringLiteral("Work")), QStringLiteral("Job")));
    syncWait(actions.moveTo({row(renamedTo.id)}, folder(QStringLiteral("Job"))));
    // c: restored, Trash emptied, a folder X made, c to X: it runs after X is made, and the
    // emptying of its source queued in between leaves it alone.
    syncWait(actions.restore({createdFor}));
    syncWait(actions.emptyFolder(folder(QStringLiteral("Trash"))));
    syncWait(actions.createFolder(account, std::nullopt, QStringLiteral("X")));
    syncWait(actions.moveTo({row(createdFor.id)}, folder(QStringLiteral("X"))));

    drain();
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_EQ(onServer(QStringLiteral("Job")), QStringList{"r"});
    EXPECT_EQ(onServer(QStringLiteral("X")), QStringList{"c"});
    EXPECT_EQ(onServer(QStringLiteral("Trash")), QStringList{});
    EXPECT_EQ(onServer(inbox()), QStringList{});
}

TEST_F(ActionMoves, UndoingARestoreAfterEmptyingKeepsTheMessage)
{
    const MessageRow message = addMessage(QStringLiteral("Trash"), QStringLiteral("t"));
    const MessageRow other = addMessage(QStringLiteral("Trash"), QStringLiteral("u"));
    const LocalFolder trash = folder(QStringLiteral("Trash"));
    syncWait(temp->updateFolderSync(trash.id, 9, other.uid, std::nullopt));
    const UndoToken token = syncWait(actions.restore({message}));
    syncWait(actions.emptyFolder(trash));
    syncWait(actions.undo(token));
    EXPECT_EQ(row(message.id), message);

    drain();
    EXPECT_EQ(onServer(QStringLiteral("Trash")), QStringList{"t"});
    EXPECT_EQ(onServer(inbox()), QStringList{});
    EXPECT_EQ(storedSubjects(QStringLiteral("Trash")), QStringList{"t"});
}

// A drain here has claimed the move: the second move waits for that one action, then moves the
// message from where the server has put it, instead of from where it no longer is.
TEST_F(ActionMoves, AMoveThatADrainIsRunningIsWaitedFor)
{
    const MessageRow message = addMessage(inbox(), QStringLiteral("a"));
    syncWait(actions.moveTo({message}, folder(QStringLiteral("Archive"))));
    syncWait(actions.createFolder(account, std::nullopt, QStringLiteral("Later")));
    server->latency.insert(QStringLiteral("move"), 300);
    server->latency.insert(QStringLiteral("createFolder"), 1000);
    online();
    auto flushing = actions.flush(account.id);
    waitUntil([&] { return server->log.contains(QStringLiteral("move INBOX 1 Archive")); });

    syncWait(actions.moveTo({row(message.id)}, folder(QStringLiteral("Trash"))));
    EXPECT_FALSE(flushing.isReady()); // waited for the move only, not for the whole drain
    const auto list = payloads();
    ASSERT_FALSE(list.isEmpty());
    EXPECT_EQ(list.last().second["path"], "Archive");

    server->latency.clear();
    syncWait(std::move(flushing));
    drain();
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_EQ(onServer(QStringLiteral("Trash")), QStringList{"a"});
    EXPECT_EQ(onServer(QStringLiteral("Archive")), QStringList{});
}
