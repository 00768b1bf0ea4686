// What each kind of action does on the server, and the flag changes that wait for a move.
#include "queue_test_fixture.h"

using namespace pelnor;
using namespace pelnor::test;

namespace {

using Actions = QueueTest;

// Drops every "selectFolder" line, so the expectations check the operations and not the selects
// the queue makes between them.
QStringList withoutSelects(const QStringList &log)
{
    QStringList kept;
    for (const QString &line : log) {
        if (!line.startsWith(QLatin1String("selectFolder")))
            kept << line;
    }
    return kept;
}

} // namespace

TEST_F(Actions, MarkAllReadAndEmptyFolderActOnWhatTheUserSaw)
{
    // INBOX: 1 unread, 2 read, 3 unread, 4 unread (arrived after the user looked).
    for (int i = 1; i <= 4; ++i) {
        MessageHeader header;
        header.flags = i == 2 ? MailFlags{MailFlag::seen} : MailFlags{};
        server->addMessage(QStringLiteral("INBOX"), header);
    }
    // With uidValidity 7, limits that carry 7 match the folder, while 6 counts as renumbered.
    server->folder(QStringLiteral("INBOX"))->uidValidity = 7;
    // limit is a JSON fragment appended to both payloads. flagged and deleted are the expected uid
    // sets, and nullptr means no setFlags or deletePermanently line is expected. For example, with
    // maxUid 3 and uidValidity 7, the unseen search finds 1,3,4, and the limit keeps 1,3; the
    // delete search finds 1 to 4, and the limit keeps 1,2,3.
    const struct {
        const char *limit;
        const char *flagged;
        const char *deleted;
    } cases[] = {
        {"", "1,3,4", "1,2,3,4"},                            // no limit: the whole folder
        {R"(,"maxUid":3,"uidValidity":7)", "1,3", "1,2,3"},  // up to what was seen
        {R"(,"maxUid":3)", "1,3", "1,2,3"},                  // nothing to compare with
        {R"(,"maxUid":3,"uidValidity":6)", "1,3,4", "1,2,3,4"}, // renumbered: the limit means nothing
        {R"(,"maxUid":0,"uidValidity":7)", nullptr, nullptr}, // nothing seen: nothing to do
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.limit);
        server->log.clear();
        const std::string flags = std::string(R"({"folderId":1,"path":"INBOX","all":true,"add":["seen"],"remove":[])")
                                  + c.limit + "}";
        const std::string empty = std::string(R"({"folderId":1,"path":"INBOX")") + c.limit + "}";
        // The deletes always fail, so the messages stay in INBOX for the next case.
        server->failAlways(QStringLiteral("deletePermanently"), error(MailErrorKind::server)); // keep the folder
        enqueue(PendingActionKind::setFlags, flags.c_str());
        enqueue(PendingActionKind::emptyFolder, empty.c_str());
        drain();
        // Both searches are expected in every case, even when nothing is flagged or deleted
        // afterwards; the trailing space is part of the logged line.
        QStringList expected{"search INBOX unseen "};
        if (c.flagged)
            expected << QStringLiteral("setFlags INBOX %1 +seen -").arg(QLatin1String(c.flagged));
        expected << QStringLiteral("search INBOX ");
        if (c.deleted)
            expected << QStringLiteral("deletePermanently INBOX %1").arg(QLatin1String(c.deleted));
        EXPECT_EQ(withoutSelects(server->log), expected);
        // Only the flags go back, for the next case.
        for (auto &message : server->folder(QStringLiteral("INBOX"))->messages)
            message.header.flags = message.header.uid == 2 ? MailFlags{MailFlag::seen} : MailFlags{};
        // Whatever rows remain are marked done, so the next case starts with an empty queue.
        for (const PendingAction &action : rows())
            syncWait(temp->done(*action.id, std::nullopt));
    }
}

TEST_F(Actions, NothingToMarkOrEmptyTouchesNothing)
{
    MessageHeader read;
    read.flags = MailFlags{MailFlag::seen};
    server->addMessage(QStringLiteral("INBOX"), read);
    enqueue(PendingActionKind::setFlags, R"({"folderId":1,"path":"INBOX","all":true,"add":["seen"],"remove":[]})");
    // INBOX holds only a read message and Archive is empty, so each search finds nothing, no
    // change is sent, and both rows still leave the queue.
    enqueue(PendingActionKind::emptyFolder, R"({"folderId":2,"path":"Archive"})");
    drain();
    EXPECT_EQ(server->log, (QStringList{"search INBOX unseen ", "search Archive "}));
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(Actions, RowFormSetsFlagsPerFolderOfTheRows)
{
    const auto [inboxRow, inboxUid] = addMessage(QStringLiteral("INBOX"), QStringLiteral("<a@x>"));
    const auto [archiveRow, archiveUid] = addMessage(QStringLiteral("Archive"), QStringLiteral("<b@x>"));
    const auto [secondRow, secondUid] = addMessage(QStringLiteral("INBOX"), QStringLiteral("<c@x>"));
    Json payload = Json::object();
    // Id 999 has no row and is skipped. The remaining rows are grouped by folder, so the two INBOX
    // uids go in one setFlags and the Archive uid in another.
    payload["messageIds"] = Json::array({inboxRow, archiveRow, 999, secondRow});
    payload["add"] = Json::array({"flagged"});
    payload["remove"] = Json::array();
    enqueue(PendingActionKind::setFlags, payload);
    payload["messageIds"] = Json::array({999});
    // This second action names only the missing row, so it makes no server call and is still
    // removed.
    enqueue(PendingActionKind::setFlags, payload); // rows deleted meanwhile: nothing to do
    drain();
    EXPECT_EQ(server->log,
              (QStringList{QStringLiteral("setFlags INBOX %1,%2 +flagged -").arg(inboxUid).arg(secondUid),
                           QStringLiteral("setFlags Archive %1 +flagged -").arg(archiveUid)}));
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(Actions, RowFormWithoutAServerUidAndNoQueuedMoveIsCountedAndDropped)
{
    const auto [id, uid] = addMessage(QStringLiteral("INBOX"), QStringLiteral("<a@x>"));
    Q_UNUSED(uid);
    // moveLocal without a queued move leaves the row in Archive with a placeholder uid, which no
    // server call can use.
    syncWait(temp->moveLocal({id}, folderIds.value("Archive"))); // its move was lost
    ASSERT_TRUE(isPlaceholderUid(messageRow(id).uid));
    Json payload = Json::object();
    payload["messageIds"] = Json::array({id});
    payload["add"] = Json::array({"seen"});
    payload["remove"] = Json::array();
    const qint64 action = enqueue(PendingActionKind::setFlags, payload);
    // On runs 1 to kMaxAttempts − 1, the row stays with attempts equal to the run number and error
    // "server"; the next drain reaches the limit and removes it, and the server log stays empty
    // throughout.
    for (int run = 1; run < PendingQueue::kMaxAttempts; ++run) {
        drain();
        ASSERT_TRUE(row(action));
        EXPECT_EQ(row(action)->attempts, run);
        EXPECT_EQ(row(action)->error, QStringLiteral("server"));
    }
    drain();
    EXPECT_FALSE(row(action));
    EXPECT_TRUE(server->log.isEmpty());
}

TEST_F(Actions, RowFormWaitsUncountedWhileAQueuedMoveHoldsTheRow)
{
    const auto [id, inboxUid] = addMessage(QStringLiteral("INBOX"), QStringLiteral("<a@x>"));
    syncWait(temp->moveLocal({id}, folderIds.value("Archive")));
    Json flags = Json::object();
    flags["messageIds"] = Json::array({id});
    flags["add"] = Json::array({"flagged"});
    flags["remove"] = Json::array();
    const qint64 flagAction = enqueue(PendingActionKind::setFlags, flags);
    // The move stands behind the flag change, as it does after a queued move was split.
    Json move = Json::object();
    move["folderId"] = folderIds.value("INBOX");
    move["path"] = "INBOX";
    // Each item carries the row id together with its INBOX uid, so that once the move succeeds the
    // row can be given its uid in Archive.
    move["items"] = Json::array({Json{{"id", id}, {"uid", inboxUid}}});
    move["targetFolderId"] = folderIds.value("Archive");
    move["targetPath"] = "Archive";
    const qint64 moveAction = enqueue(PendingActionKind::move, move);

    // The move fails for longer than the flag change's attempts would last.
    server->failAlways(QStringLiteral("move"), error(MailErrorKind::server));
    // In each of the three drains only the move is tried and counted; the flag row keeps 0
    // attempts and no error.
    for (int run = 1; run <= 3; ++run) {
        drain();
        EXPECT_EQ(row(flagAction)->attempts, 0);
        EXPECT_EQ(row(flagAction)->error, std::nullopt);
        EXPECT_EQ(row(moveAction)->attempts, run);
    }
    // A successful claim shows the drains did not leave the flag row claimed; release returns it
    // to the queue.
    EXPECT_EQ(syncWait(temp->claim(flagAction)), ClaimResult::claimed); // left unclaimed
    syncWait(temp->release(flagAction));

    server->failAlways(QStringLiteral("move"), std::nullopt);
    drain(); // the move runs and the row takes its uid in Archive
    const qint64 archiveUid = messageRow(id).uid;
    EXPECT_FALSE(isPlaceholderUid(archiveUid));
    EXPECT_FALSE(row(moveAction));
    EXPECT_EQ(row(flagAction)->attempts, 0);
    server->log.clear();
    // Now that the move is done, the flag change goes to Archive with the row's new uid.
    drain();
    EXPECT_EQ(server->log, QStringList{QStringLiteral("setFlags Archive %1 +flagged -").arg(archiveUid)});
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(Actions, MoveGivesTheMovedRowsTheirNewUids)
{
    // Because Archive already has a message, the moved one gets uid 2, which the follow-up fetch
    // "2:*" finds.
    server->addMessage(QStringLiteral("Archive"), MessageHeader{}); // Archive's next uid is 2
    const auto [id, inboxUid] = addMessage(QStringLiteral("INBOX"), QStringLiteral("<a@x>"));
    syncWait(temp->moveLocal({id}, folderIds.value("Archive")));
    const std::string move = QStringLiteral(R"({"folderId":%1,"path":"INBOX","items":[{"id":%2,"uid":%3}],)"
                                            R"("targetFolderId":%4,"targetPath":"Archive"})")
                                 .arg(folderIds.value("INBOX")).arg(id).arg(inboxUid)
                                 .arg(folderIds.value("Archive")).toStdString();
    enqueue(PendingActionKind::move, move.c_str());
    drain();
    EXPECT_EQ(server->log, (QStringList{"selectFolder Archive",
                                        QStringLiteral("move INBOX %1 Archive").arg(inboxUid),
                                        "fetchHeaders Archive 2:*"}));
    EXPECT_EQ(messageRow(id).uid, 2);
    EXPECT_EQ(messageRow(id).folderId, folderIds.value("Archive"));

    // When the follow-up fetch fails, the move is still done; the row keeps its placeholder.
    const auto [other, otherUid] = addMessage(QStringLiteral("INBOX"), QStringLiteral("<b@x>"));
    syncWait(temp->moveLocal({other}, folderIds.value("Archive")));
    const std::string second = QStringLiteral(R"({"folderId":1,"path":"INBOX","items":[{"id":%1,"uid":%2}],)"
                                              R"("targetFolderId":%3,"targetPath":"Archive"})")
                                   .arg(other).arg(otherUid).arg(folderIds.value("Archive")).toStdString();
    enqueue(PendingActionKind::move, second.c_str());
    server->failNext(QStringLiteral("fetchHeaders"), error(MailErrorKind::network));
    drain();
    // The move still leaves the queue, because the failed fetch does not undo it.
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(isPlaceholderUid(messageRow(other).uid));
    EXPECT_EQ(server->folder(QStringLiteral("Archive"))->messages.size(), 3);
}

TEST_F(Actions, AppendFilesTheBytesAndRemovesTheCopyItReplaces)
{
    const qint64 oldDraft = server->addMessage(QStringLiteral("Drafts"), MessageHeader{});
    const QByteArray bytes("Subject: draft\r\n\r\nbody\r\n");
    const std::string b64 = bytes.toBase64().toStdString();
    // The payload lists the flags as draft, seen, but the log shows them as "+seen,draft". The
    // append is followed by deleting the old draft in replacePath.
    enqueue(PendingActionKind::append,
            (R"({"path":"Drafts","data":")" + b64 + R"(","flags":["draft","seen"],"replaceUid":)"
             + std::to_string(oldDraft) + R"(,"replacePath":"Drafts"})").c_str());
    drain();
    // Without replacePath the copy is looked for in path; its failure is ignored.
    enqueue(PendingActionKind::append,
            (R"({"path":"Drafts","data":")" + b64 + R"(","flags":[],"replaceUid":77})").c_str());
    server->failNext(QStringLiteral("deletePermanently"), error(MailErrorKind::notFound));
    // "***" is not base64 data, so this row stays in the queue with error "unexpected"; it is the
    // one row left.
    const qint64 broken = enqueue(PendingActionKind::append, R"({"path":"Drafts","data":"***","flags":[]})");
    drain();
    EXPECT_EQ(server->log, (QStringList{"append Drafts +seen,draft",
                                        QStringLiteral("deletePermanently Drafts %1").arg(oldDraft),
                                        "append Drafts +", "deletePermanently Drafts 77"}));
    const QList<FakeMessage> drafts = server->folder(QStringLiteral("Drafts"))->messages.values();
    // The old draft is gone; the two appended drafts remain, and the first holds the given bytes
    // and both flags.
    ASSERT_EQ(drafts.size(), 2);
    EXPECT_EQ(drafts[0].raw, bytes);
    EXPECT_EQ(drafts[0].header.flags, (MailFlags{MailFlag::draft, MailFlag::seen}));
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(row(broken)->error, QStringLiteral("unexpected"));
}
