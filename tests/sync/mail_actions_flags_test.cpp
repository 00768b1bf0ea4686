// Read and flagged states, and marking a whole folder read.
#include "mail_actions_fixture.h"

using namespace pelnor;
using namespace pelnor::test;

namespace {

using ActionFlags = MailActionsTest;

Json parse(const char *text)
{
    return Json::parse(text);
}

} // namespace

// Marking an already-read message read, unflagging a message that was never flagged, and marking a
// row id that does not exist must all be no-ops: nothing is queued, the row is unchanged, no
// change event or reload fires, and no flush reaches the server.
TEST_F(ActionFlags, NothingToChangeWritesNothingAndSignalsNothing)
{
    const MessageRow read = addMessage(QStringLiteral("INBOX"), QStringLiteral("a"), {MailFlag::seen});
    syncWait(actions.markRead({read}, true));
    syncWait(actions.markFlagged({read}, false));
    // Copying a real row keeps every other field valid, so only the missing id can explain why
    // nothing happens.
    MessageRow gone = read;
    gone.id += 1000; // no such row
    syncWait(actions.markRead({gone}, false));
    // Settling the store before the counts are read gives any deferred notification time to
    // arrive, so the zero counts below mean none was sent.
    settle(temp.store());
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_EQ(row(read.id), read);
    EXPECT_EQ(changeEvents, 0);
    EXPECT_EQ(reloads, 0);
    EXPECT_TRUE(server->log.isEmpty()); // no flush tried to connect
}

// A row whose uid is still the server's is addressed by folder path and uid list, while a row
// whose move is still queued is addressed by its store id; the Archive row gets its own by-path
// actions.
TEST_F(ActionFlags, ServerUidsGoByUidAndMovedRowsByRow)
{
    const MessageRow atServer = addMessage(QStringLiteral("INBOX"), QStringLiteral("a"));
    const MessageRow moved = addMessage(QStringLiteral("Work"), QStringLiteral("b"));
    const MessageRow elsewhere = addMessage(QStringLiteral("Archive"), QStringLiteral("c"), {MailFlag::flagged});
    syncWait(actions.moveTo({moved}, folder(QStringLiteral("INBOX"))));
    const qint64 inbox = folder(QStringLiteral("INBOX")).id;

    // The moved row is read again so the call sees it in INBOX after the move, not the stale copy
    // from Work.
    syncWait(actions.markRead({atServer, row(moved.id), elsewhere}, true));
    syncWait(actions.markFlagged({elsewhere}, false));
    settle(temp.store());
    for (qint64 id : {atServer.id, moved.id, elsewhere.id})
        EXPECT_TRUE(row(id).flags.contains(MailFlag::seen));
    EXPECT_FALSE(row(elsewhere.id).isFlagged());
    const auto list = payloads();
    // Five actions: the move, seen by uid in INBOX, seen by id for the moved row, seen in Archive,
    // and the unflag in Archive.
    ASSERT_EQ(list.size(), 5);
    EXPECT_EQ(list[0].first, PendingActionKind::move);
    EXPECT_EQ(list[1].second, Json::parse(QStringLiteral(R"({"folderId":%1,"path":"INBOX","uids":[%2],"add":["seen"],"remove":[]})")
                                              .arg(inbox).arg(atServer.uid).toStdString()));
    EXPECT_EQ(list[2].second, Json::parse(QStringLiteral(R"({"messageIds":[%1],"add":["seen"],"remove":[]})")
                                              .arg(moved.id).toStdString()));
    EXPECT_EQ(list[3].second["path"], "Archive");
    EXPECT_EQ(list[4].second["add"], parse("[]"));
    EXPECT_EQ(list[4].second["remove"], parse(R"(["flagged"])"));
    // One event and one reload for each of the three calls that changed rows: moveTo, markRead and
    // markFlagged.
    EXPECT_EQ(changeEvents, 3);
    EXPECT_EQ(reloads, 3);

    drain();
    EXPECT_TRUE(queued().isEmpty());
    // Every INBOX message on the server, the moved one included, carries seen, so the by-id action
    // reached the server's copy after its move ran.
    for (const FakeMessage &message : server->folder(QStringLiteral("INBOX"))->messages)
        EXPECT_TRUE(message.header.flags.contains(MailFlag::seen)) << message.header.subject.toStdString();
    const FakeMessage &archived = server->folder(QStringLiteral("Archive"))->messages.first();
    EXPECT_EQ(archived.header.flags, MailFlags{MailFlag::seen});
}

TEST_F(ActionFlags, MarkAllReadReachesWhatTheUserSawAndNoFurther)
{
    const MessageRow unread = addMessage(QStringLiteral("INBOX"), QStringLiteral("a"));
    const MessageRow read = addMessage(QStringLiteral("INBOX"), QStringLiteral("b"), {MailFlag::seen});
    const MessageRow movedIn = addMessage(QStringLiteral("Work"), QStringLiteral("c"));
    const LocalFolder inbox = folder(QStringLiteral("INBOX"));
    // Records a last sync under uidValidity 1 that reached read.uid; these come back as
    // uidValidity and maxUid in the folder-wide payload.
    syncWait(temp->updateFolderSync(inbox.id, 1, read.uid, std::nullopt));
    syncWait(actions.moveTo({movedIn}, inbox));

    // The row moved in from Work is not covered by the recorded uid range, so it gets its own
    // by-id action after the folder-wide one.
    syncWait(actions.markAllRead(inbox));
    for (qint64 id : {unread.id, read.id, movedIn.id})
        EXPECT_TRUE(row(id).flags.contains(MailFlag::seen));
    const auto list = payloads();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[1].second,
              Json::parse(QStringLiteral(R"({"folderId":%1,"path":"INBOX","all":true,"add":["seen"],"remove":[],"maxUid":%2,"uidValidity":1})")
                              .arg(inbox.id).arg(read.uid).toStdString()));
    EXPECT_EQ(list[2].second, Json::parse(QStringLiteral(R"({"messageIds":[%1],"add":["seen"],"remove":[]})")
                                              .arg(movedIn.id).toStdString()));

    // Arrives before the queue runs: the user has not seen it.
    MessageHeader late;
    late.subject = QStringLiteral("late");
    server->addMessage(QStringLiteral("INBOX"), late);
    drain();
    QStringList unseen;
    for (const FakeMessage &message : server->folder(QStringLiteral("INBOX"))->messages) {
        if (!message.header.flags.contains(MailFlag::seen))
            unseen << message.header.subject;
    }
    // Only the late message stays unseen, so the queued action stops at the recorded maxUid
    // instead of marking the whole folder on the server.
    EXPECT_EQ(unseen, QStringList{"late"});
}
