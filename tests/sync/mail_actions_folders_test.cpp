// Permanent deletion, emptying, folder changes with their refusals, and the flush.
#include "mail_actions_fixture.h"

using namespace pelnor;
using namespace pelnor::test;

namespace {

using Deletion = MailActionsTest;
using FolderEdits = MailActionsTest;
using ActionFlush = MailActionsTest;

// Takes a QString so payloads built with arg() can be compared with queued JSON directly.
Json json(const QString &text)
{
    return Json::parse(text.toStdString());
}

// Fails the test when the action returns normally, and when a MailActionException carries a
// different problem, printing its message; any other exception type is not caught and leaves the
// test.
template<typename Action>
void expectRefused(Action action, MailActionProblem problem)
{
    try {
        action();
        ADD_FAILURE() << "not refused";
    } catch (const MailActionException &error) {
        EXPECT_EQ(error.problem(), problem) << error.what();
    }
}

} // namespace

// a and b are queued to move to Archive; deleting a while its move waits must take a out of that
// move and delete it in INBOX, where the server still has it.
TEST_F(Deletion, DeletingAMessageWhoseMoveWaitsDeletesItAtItsOrigin)
{
    const MessageRow a = addMessage(QStringLiteral("INBOX"), QStringLiteral("a"));
    const MessageRow b = addMessage(QStringLiteral("INBOX"), QStringLiteral("b"));
    const MessageRow archived = addMessage(QStringLiteral("Archive"), QStringLiteral("z"));
    const LocalFolder archive = folder(QStringLiteral("Archive"));
    syncWait(actions.moveTo({a, b}, archive));
    // row(a.id) is the row after the move, so the call sees a in Archive with its move still
    // pending.
    syncWait(actions.deleteForever({row(a.id), archived}));
    EXPECT_FALSE(exists(a.id));
    EXPECT_FALSE(exists(archived.id));

    const auto list = payloads();
    ASSERT_EQ(list.size(), 3);
    // The move now lists only b, so the server never copies a to Archive before deleting it.
    EXPECT_EQ(list[0].second["items"], json(QStringLiteral(R"([{"id":%1,"uid":%2}])").arg(b.id).arg(b.uid)));
    // a.uid is the uid a had in INBOX before the move, so the deletion targets the copy the server
    // still holds there.
    EXPECT_EQ(list[1].second, json(QStringLiteral(R"({"path":"INBOX","uids":[%1]})").arg(a.uid)));
    EXPECT_EQ(list[2].second, json(QStringLiteral(R"({"path":"Archive","uids":[%1]})").arg(archived.uid)));

    drain();
    EXPECT_EQ(onServer(QStringLiteral("INBOX")), QStringList{});
    // Archive ends with b only: z was deleted there and a never arrived.
    EXPECT_EQ(onServer(QStringLiteral("Archive")), QStringList{"b"});

    // Rows already gone: nothing to delete or queue, but the screens hear back and reload.
    settle(temp.store());
    const int events = changeEvents;
    const int reloaded = reloads;
    // a and archived are the stale copies of rows already deleted above, so nothing can match in
    // the store.
    syncWait(actions.deleteForever({a, archived}));
    settle(temp.store());
    EXPECT_EQ(changeEvents, events + 1);
    EXPECT_EQ(reloads, reloaded + 1);
    EXPECT_TRUE(queued().isEmpty());
}

// A row moved into Trash whose move is still queued exists on the server only in INBOX, so
// emptying Trash must first delete it there and then empty Trash up to the recorded uid.
TEST_F(Deletion, EmptyingDeletesMovedInRowsAtTheirOriginsFirst)
{
    const MessageRow trashed = addMessage(QStringLiteral("Trash"), QStringLiteral("t"));
    const MessageRow movedIn = addMessage(QStringLiteral("INBOX"), QStringLiteral("a"));
    const LocalFolder trash = folder(QStringLiteral("Trash"));
    // uidValidity 9 and trashed.uid come back as uidValidity and maxUid in the emptying payload.
    syncWait(temp->updateFolderSync(trash.id, 9, trashed.uid, std::nullopt));
    syncWait(actions.moveToTrash({movedIn}));
    // Arrives on the server before the queue runs: nobody has seen it.
    MessageHeader late;
    late.subject = QStringLiteral("late");
    server->addMessage(QStringLiteral("Trash"), late);

    // All stored Trash rows go at once, including the one moved in, whose queued move is replaced
    // by a deletion at INBOX.
    syncWait(actions.emptyFolder(folder(QStringLiteral("Trash"))));
    EXPECT_TRUE(messagesIn(QStringLiteral("Trash")).isEmpty());
    const auto list = payloads();
    ASSERT_EQ(list.size(), 2);
    // Only two actions remain: the queued move to Trash is gone, and the deletion at its origin
    // comes before the emptying.
    EXPECT_EQ(list[0].first, PendingActionKind::deleteMessages);
    EXPECT_EQ(list[0].second, json(QStringLiteral(R"({"path":"INBOX","uids":[%1]})").arg(movedIn.uid)));
    EXPECT_EQ(list[1].second, json(QStringLiteral(R"({"folderId":%1,"path":"Trash","maxUid":%2,"uidValidity":9})")
                                       .arg(trash.id).arg(trashed.uid)));

    drain();
    // Trash keeps only the late message, so the emptying stopped at the recorded maxUid.
    EXPECT_EQ(onServer(QStringLiteral("Trash")), QStringList{"late"});
    EXPECT_EQ(onServer(QStringLiteral("INBOX")), QStringList{});
}

TEST_F(Deletion, OnlyTrashAndSpamCanBeEmptied)
{
    const MessageRow kept = addMessage(QStringLiteral("INBOX"), QStringLiteral("a"));
    // INBOX, Work and Archive are each refused with systemFolder; SCOPED_TRACE names the folder in
    // any failure.
    for (const char *path : {"INBOX", "Work", "Archive"}) {
        SCOPED_TRACE(path);
        expectRefused([&] { syncWait(actions.emptyFolder(folder(QString::fromLatin1(path)))); },
                      MailActionProblem::systemFolder);
    }
    EXPECT_TRUE(exists(kept.id));
    EXPECT_TRUE(queued().isEmpty());
    // Junk is accepted and queues exactly one action.
    syncWait(actions.emptyFolder(folder(QStringLiteral("Junk"))));
    EXPECT_EQ(payloads().size(), 1);
}

// Each row gives owner, parent, raw name, the expected refusal, or else the expected path; later
// rows depend on earlier ones, as "SUB" and "TOP" only clash with folders that earlier rows
// created.
TEST_F(FolderEdits, CreatingChecksTheNameAndThePath)
{
    const Account dotted = makeAccount(QStringLiteral("dot"), QStringLiteral("dora"));
    // This account has only INBOX, with "." as its delimiter and no namespace, so " Work " under
    // INBOX is trimmed and joined as "INBOX.Work".
    syncWait(temp->upsertFolders(dotted.id, {RemoteFolder{QStringLiteral("INBOX"), QStringLiteral("."),
                                                          FolderRole::inbox, {}}}));
    // Its server keeps every folder of the user below "INBOX.", as its last connection said.
    const Account prefixed = makeAccount(QStringLiteral("pre"), QStringLiteral("pia"));
    syncWait(temp->upsertFolders(prefixed.id, {RemoteFolder{QStringLiteral("INBOX"), QStringLiteral("."),
                                                            FolderRole::inbox, {}}}));
    // With namespace prefix "INBOX." and delimiter ".", a top-level "Top" becomes "INBOX.Top",
    // "a.b" is refused because it contains the delimiter, and "a/b" is allowed because "/" is an
    // ordinary character there.
    syncWait(temp->setPersonalNamespace(prefixed.id, FolderNamespace{QStringLiteral("INBOX."), QStringLiteral(".")}));
    const struct {
        const Account *owner;
        std::optional<QString> parent;
        QString name;
        std::optional<MailActionProblem> refused;
        QString path;
    } cases[] = {
        {&dotted, QStringLiteral("INBOX"), QStringLiteral(" Work "), std::nullopt, QStringLiteral("INBOX.Work")},
        {&account, QStringLiteral("Work"), QStringLiteral("Sub"), std::nullopt, QStringLiteral("Work/Sub")},
        {&account, std::nullopt, QStringLiteral("Top"), std::nullopt, QStringLiteral("Top")},
        {&account, std::nullopt, QStringLiteral("a/b"), MailActionProblem::invalidName, {}},
        {&account, std::nullopt, QStringLiteral("   "), MailActionProblem::invalidName, {}},
        {&account, std::nullopt, QStringLiteral("A\r\nB"), MailActionProblem::invalidName, {}},
        {&account, std::nullopt, QString::fromUtf8("A\0B", 3), MailActionProblem::invalidName, {}},
        {&account, std::nullopt, QStringLiteral("A\tB"), MailActionProblem::invalidName, {}},
        {&account, std::nullopt, QStringLiteral("work"), MailActionProblem::exists, {}},
        {&account, QStringLiteral("Work"), QStringLiteral("SUB"), MailActionProblem::exists, {}},
        {&prefixed, std::nullopt, QStringLiteral("Top"), std::nullopt, QStringLiteral("INBOX.Top")},
        {&prefixed, std::nullopt, QStringLiteral("a.b"), MailActionProblem::invalidName, {}},
        {&prefixed, std::nullopt, QStringLiteral("a/b"), std::nullopt, QStringLiteral("INBOX.a/b")},
        {&prefixed, std::nullopt, QStringLiteral("TOP"), MailActionProblem::exists, {}},
        {&prefixed, QStringLiteral("INBOX.Top"), QStringLiteral("Sub"), std::nullopt, QStringLiteral("INBOX.Top.Sub")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Counts before the call, so a refusal can be shown to change neither the folders nor the
        // queue.
        const int before = int(syncWait(temp->folders(c.owner->id)).size());
        const int queuedBefore = int(queued(c.owner).size());
        if (c.refused) {
            expectRefused([&] { syncWait(actions.createFolder(*c.owner, c.parent, c.name)); }, *c.refused);
            EXPECT_EQ(syncWait(temp->folders(c.owner->id)).size(), before);
            EXPECT_EQ(queued(c.owner).size(), queuedBefore);
            continue;
        }
        syncWait(actions.createFolder(*c.owner, c.parent, c.name));
        // A created folder is stored under the joined path with no role, and its queued payload
        // carries only that path.
        const LocalFolder made = folder(c.path, c.owner);
        EXPECT_EQ(made.role, FolderRole::none);
        EXPECT_EQ(payloads(c.owner).last().second, json(QStringLiteral(R"({"path":"%1"})").arg(c.path)));
    }
}

// Work/Sub is created first so a rename of Work must carry the subfolder with it.
TEST_F(FolderEdits, RenamingChecksTheNameAndMovesTheSubfolders)
{
    syncWait(actions.createFolder(account, QStringLiteral("Work"), QStringLiteral("Sub")));
    const int queuedBefore = int(queued().size());
    const struct {
        const char *folder;
        QString name;
        MailActionProblem problem;
    } refusals[] = {
        {"Archive", QStringLiteral("Old"), MailActionProblem::systemFolder},
        {"Work", QStringLiteral("a/b"), MailActionProblem::invalidName},
        {"Work", QStringLiteral(" "), MailActionProblem::invalidName},
        {"Work", QStringLiteral("A\nB"), MailActionProblem::invalidName},
        {"Work", QStringLiteral("trash"), MailActionProblem::exists},
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.name.toStdString());
        expectRefused([&] { syncWait(actions.renameFolder(folder(QString::fromLatin1(r.folder)), r.name)); },
                      r.problem);
    }
    // No refused rename queues anything.
    EXPECT_EQ(queued().size(), queuedBefore);

    settle(temp.store());
    const int events = changeEvents;
    // " Work " trims to the folder's own name, so no event fires and nothing is queued.
    syncWait(actions.renameFolder(folder(QStringLiteral("Work")), QStringLiteral(" Work ")));
    settle(temp.store());
    EXPECT_EQ(changeEvents, events); // its own name: nothing happens
    EXPECT_EQ(queued().size(), queuedBefore);

    // A case-only rename is allowed even though a case-insensitive clash check would match Work
    // itself; the subfolder moves to work/Sub and one from/to action is queued.
    syncWait(actions.renameFolder(folder(QStringLiteral("Work")), QStringLiteral("work"))); // case only
    EXPECT_EQ(folder(QStringLiteral("work/Sub")).name, QStringLiteral("Sub"));
    EXPECT_EQ(payloads().last().second, json(QStringLiteral(R"({"from":"Work","to":"work"})")));

    drain();
    EXPECT_EQ(onServer(QStringLiteral("work")), QStringList{});
    EXPECT_TRUE(queued().isEmpty());
}

// "AB" shares the prefix "A" but not "A/", so deleting A must leave it alone.
TEST_F(FolderEdits, DeletingGoesDeepestFirst)
{
    for (const char *path : {"A", "A/B", "A/B/C", "AB"})
        syncWait(temp->insertFolder(account.id, RemoteFolder{QString::fromLatin1(path), QStringLiteral("/"),
                                                             FolderRole::none, {}}));
    const MessageRow inside = addMessage(QStringLiteral("A/B"), QStringLiteral("x"));
    // Trash is refused before anything is queued.
    expectRefused([&] { syncWait(actions.deleteFolder(folder(QStringLiteral("Trash")))); },
                  MailActionProblem::systemFolder);
    EXPECT_TRUE(queued().isEmpty());

    // Deleting A queues one deleteFolder per folder in its subtree, deepest first (A/B/C, A/B, A),
    // and removes the message stored in A/B.
    syncWait(actions.deleteFolder(folder(QStringLiteral("A"))));
    QStringList deleted;
    for (const auto &[kind, payload] : payloads()) {
        EXPECT_EQ(kind, PendingActionKind::deleteFolder);
        deleted << fromStd(payload["path"].get<std::string>());
    }
    EXPECT_EQ(deleted, (QStringList{"A/B/C", "A/B", "A"}));
    EXPECT_FALSE(exists(inside.id));
    EXPECT_EQ(folder(QStringLiteral("AB")).path, QStringLiteral("AB"));
}

// Ten flag actions are made while online and the connect step is slowed; the test expects the
// burst to use at most two connections, leave none open, and flag every INBOX message on the
// server.
TEST_F(ActionFlush, ABurstOfActionsSharesItsConnections)
{
    QList<MessageRow> rows;
    for (int i = 0; i < 10; ++i)
        rows << addMessage(QStringLiteral("INBOX"), QStringLiteral("m%1").arg(i));
    online();
    server->latency.insert(QStringLiteral("connect"), 100);
    for (const MessageRow &message : rows)
        syncWait(actions.markFlagged({message}, true));
    server->latency.clear();
    // Latency is cleared first, so only this flush runs at normal speed.
    syncWait(actions.flush(account.id));

    EXPECT_TRUE(queued().isEmpty());
    EXPECT_LE(server->connectCount, 2);
    EXPECT_EQ(server->openConnections, 0);
    for (const FakeMessage &message : server->folder(QStringLiteral("INBOX"))->messages)
        EXPECT_TRUE(message.header.flags.contains(MailFlag::flagged));
}

// Failures of the reload, of the connection and of authentication must neither fail the action nor
// lose the queued entry.
TEST_F(ActionFlush, FailuresOfTheServerAndTheReloadStayInside)
{
    const MessageRow message = addMessage(QStringLiteral("INBOX"), QStringLiteral("a"));
    // A throwing reload callback must not make markRead fail or undo its stored change.
    onReload = [] { throw std::runtime_error("reload failed"); };
    syncWait(actions.markRead({message}, true)); // offline, and the reload fails: still done
    EXPECT_TRUE(row(message.id).flags.contains(MailFlag::seen));
    onReload = nullptr;

    syncWait(actions.flush(account.id)); // refused connection: swallowed, the action waits
    EXPECT_EQ(queued().size(), 1);
    server->log.clear();
    // An account id with no account touches no server at all.
    syncWait(actions.flush(QStringLiteral("nobody")));
    EXPECT_TRUE(server->log.isEmpty());

    online();
    // Authentication fails with noPassword: the flush returns and the action stays queued until
    // the credentials work again.
    authenticator.failure = MailException::noPassword();
    syncWait(actions.flush(account.id));
    EXPECT_EQ(queued().size(), 1);
    authenticator.failure.reset();
    syncWait(actions.flush(account.id));
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_EQ(server->openConnections, 0);
}
