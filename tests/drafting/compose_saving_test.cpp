// Saving drafts, sending through the outbox, and the outbox's entries. Every save history ends
// with one copy in Drafts of the last content.
#include "compose_fixture.h"
#include "compose/compose_test_print.h"

#include <QSignalSpy>

using namespace pelnor;
using namespace pelnor::test;

namespace {

const Address kBob{QStringLiteral("Bob"), QStringLiteral("bob@example.org")};

// Builds the expected list of trimmed Drafts bodies, in the order they are held on the server.
QStringList texts(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *text : list)
        out.append(QString::fromUtf8(text));
    return out;
}

} // namespace

// A second online save files a new copy and removes the old one. One copy remains, with a new uid,
// nothing is queued, and the copy carries the draft and seen flags.
TEST_F(ComposeTest, SavingTwiceOnlineLeavesOneCopy)
{
    auto draft = draftWith(QStringLiteral("one"));
    save(draft);
    ASSERT_TRUE(draft->savedUid);
    EXPECT_EQ(draft->savedPath, QStringLiteral("Drafts"));
    const qint64 first = *draft->savedUid;
    draft->text = QStringLiteral("two");
    save(draft);
    EXPECT_EQ(draftsOnServer(), texts({"two"}));
    EXPECT_NE(draft->savedUid, first);
    EXPECT_TRUE(pending().isEmpty());
    const FakeMessage &copy = server->folder(QStringLiteral("Drafts"))->messages.first();
    EXPECT_EQ(copy.header.flags, (MailFlags{MailFlag::draft, MailFlag::seen}));
}

// The first save is online and files a copy. The offline save then queues an append that also
// names that copy to replace.
TEST_F(ComposeTest, SavingOfflineQueuesOneAppendThatTheNextSaveReplaces)
{
    auto draft = draftWith(QStringLiteral("zero"));
    save(draft);
    const qint64 filed = *draft->savedUid;

    offline();
    draft->text = QStringLiteral("one");
    save(draft);
    ASSERT_EQ(pending().size(), 1);
    PendingAction queued = pending().first();
    EXPECT_EQ(queued.kind, PendingActionKind::append);
    EXPECT_EQ(queued.payload.at("flags"), Json::parse(R"(["draft","seen"])"));
    EXPECT_EQ(queued.payload.at("replaceUid"), filed);
    EXPECT_EQ(queued.payload.at("replacePath"), "Drafts");
    EXPECT_EQ(draft->pendingId, queued.id);
    // The copy it replaces is still the draft's to delete.
    EXPECT_EQ(draft->savedUid, filed);

    // A second offline save swaps the queued append for a new one with a new id, still replacing
    // the same filed copy. copyMessageIds now holds two entries.
    draft->text = QStringLiteral("two");
    save(draft);
    ASSERT_EQ(pending().size(), 1);
    EXPECT_NE(pending().first().id, queued.id);
    EXPECT_EQ(pending().first().payload.at("replaceUid"), filed);
    EXPECT_EQ(draft->copyMessageIds.size(), 2);

    // Back online, the save files "three" directly and clears the queued append, pendingId and the
    // tracked Message-IDs.
    offline(false);
    draft->text = QStringLiteral("three");
    save(draft);
    EXPECT_EQ(draftsOnServer(), texts({"three"}));
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_FALSE(draft->pendingId);
    EXPECT_TRUE(draft->copyMessageIds.isEmpty());
}

// The first save is queued, so the draft gets no uid. After the drain files it, the next save must
// find that copy by its Message-ID to replace it.
TEST_F(ComposeTest, ACopyThatADrainFiledIsFoundByItsMessageId)
{
    auto draft = draftWith(QStringLiteral("one"));
    offline();
    save(draft);
    offline(false);
    drain();
    EXPECT_EQ(draftsOnServer(), texts({"one"}));
    draft->text = QStringLiteral("two");
    save(draft);
    EXPECT_EQ(draftsOnServer(), texts({"two"}));
    EXPECT_TRUE(pending().isEmpty());
}

TEST_F(ComposeTest, WithoutUidsEachSaveStillReplacesTheLast)
{
    // The server reports no uid after an append. Even so, each save leaves one copy, and the send
    // still removes it from Drafts.
    server->reportsAppendUid = false;
    auto draft = draftWith(QStringLiteral("one"));
    for (const char *text : {"one", "two", "three"}) {
        draft->text = QString::fromLatin1(text);
        save(draft);
    }
    EXPECT_EQ(draftsOnServer(), texts({"three"}));
    // Found by its Message-ID right after the append.
    EXPECT_TRUE(draft->savedUid);
    draft->to = {kBob};
    EXPECT_EQ(syncWait(service.send(draft)), SendResult::sent);
    EXPECT_TRUE(draftsOnServer().isEmpty());
}

TEST_F(ComposeTest, AFailedDeletionQueuesADeleteNotASecondAppend)
{
    auto draft = draftWith(QStringLiteral("one"));
    save(draft);
    // The old copy's deletion fails once. Both copies stay, only a delete is queued, and the draft
    // points at the newest uid, the highest key in the folder's map.
    server->failNext(QStringLiteral("deletePermanently"), MailException(MailErrorKind::timeout));
    draft->text = QStringLiteral("two");
    save(draft);
    EXPECT_EQ(draftsOnServer(), texts({"one", "two"}));
    ASSERT_EQ(pending().size(), 1);
    EXPECT_EQ(pending().first().kind, PendingActionKind::deleteMessages);
    EXPECT_EQ(draft->savedUid, server->folder(QStringLiteral("Drafts"))->messages.lastKey());
    drain();
    EXPECT_EQ(draftsOnServer(), texts({"two"}));
}

// The append delay keeps the drain busy with the queued copy while the second save runs. The save
// waits for it, then replaces the filed copy, leaving one copy and nothing pending.
TEST_F(ComposeTest, ASaveWaitsForTheDrainThatFilesItsQueuedCopy)
{
    auto draft = draftWith(QStringLiteral("one"));
    offline();
    save(draft);
    const qint64 queuedId = *draft->pendingId;
    offline(false);
    server->latency.insert(QStringLiteral("append"), 100);
    auto backend = server->factory()(std::chrono::seconds(30));
    syncWait(backend->connect(account.imap, Credentials{account.login, QStringLiteral("pw")}));
    QCoro::Task<void> draining = queue.run(account, *backend);
    // The save below must start only after the drain has taken the queued action, so the two
    // overlap.
    waitFor([&] { return queue.isRunning(queuedId); });
    draft->text = QStringLiteral("two");
    save(draft);
    syncWait(std::move(draining));
    EXPECT_EQ(draftsOnServer(), texts({"two"}));
    EXPECT_TRUE(pending().isEmpty());
}

// A new draft holding only the signature counts as empty: no connection is made and nothing is
// queued.
TEST_F(ComposeTest, NothingToSave)
{
    settings->addSignature(QStringLiteral("Work"), QStringLiteral("Me"), true);
    save(std::make_shared<Draft>(service.newDraft(account)));
    EXPECT_EQ(server->connectCount, 0);
    EXPECT_TRUE(pending().isEmpty());
}

TEST_F(ComposeTest, WithoutADraftsFolderTheSaveMakesOne)
{
    // Only the local folder is deleted. The save restores a local Drafts with the drafts role and
    // files the copy there.
    syncWait(store.deleteFolderLocal(folder(QStringLiteral("Drafts")).id));
    auto draft = draftWith(QStringLiteral("text"));
    save(draft);
    EXPECT_EQ(folder(QStringLiteral("Drafts")).role, FolderRole::drafts);
    EXPECT_EQ(draftsOnServer(), QStringList{QStringLiteral("text")});
    EXPECT_TRUE(draft->savedUid);
    EXPECT_TRUE(pending().isEmpty());
}

TEST_F(ComposeTest, SendingAfterSavesDeliversOnceAndEmptiesDrafts)
{
    auto draft = draftWith(QStringLiteral("one"), {kBob});
    // The HTML carries a pelnor-delta comment, which the delivered rendering must not contain.
    draft->html = QStringLiteral("<p>one</p><!--pelnor-delta:W10=-->");
    save(draft);
    offline();
    draft->text = QStringLiteral("two");
    save(draft);
    // With IMAP offline the send is queued. The earlier queued save is dropped, and one send
    // action names the Sent and Drafts paths.
    EXPECT_EQ(syncWait(service.send(draft)), SendResult::queued);
    // The queued save gave way to the send.
    ASSERT_EQ(pending().size(), 1);
    EXPECT_EQ(pending().first().kind, PendingActionKind::send);
    EXPECT_EQ(pending().first().payload.at("sentPath"), "Sent");
    EXPECT_EQ(pending().first().payload.at("draftPath"), "Drafts");

    offline(false);
    // Flushing delivers once, with the last text, files one copy in Sent, removes the Drafts copy
    // and empties both the queue and the outbox.
    syncWait(service.flushOutbox(account));
    ASSERT_EQ(sender.inner.delivered().size(), 1);
    EXPECT_EQ(sender.inner.delivered().first().message->text, QStringLiteral("two"));
    EXPECT_FALSE(sender.inner.delivered().first().rendered->contains("pelnor-delta"));
    EXPECT_TRUE(draftsOnServer().isEmpty());
    EXPECT_EQ(server->folder(QStringLiteral("Sent"))->messages.size(), 1);
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_TRUE(syncWait(service.outbox()).isEmpty());
}

TEST_F(ComposeTest, SendingWhenTheServersCannotBeReached)
{
    // A draft without recipients is refused with invalid_argument, and nothing is queued.
    EXPECT_THROW(syncWait(service.send(draftWith(QStringLiteral("x")))), std::invalid_argument);
    EXPECT_TRUE(pending().isEmpty());

    // A network failure from SMTP leaves the entry queued with its error kind recorded but not
    // marked failed, unlike the server error in SendAgainOfAFailedEntry.
    sender.inner.failAlways(MailException(MailErrorKind::network));
    EXPECT_EQ(syncWait(service.send(draftWith(QStringLiteral("smtp down"), {kBob}))), SendResult::queued);
    const QList<OutboxItem> items = syncWait(service.outbox());
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].subject, QStringLiteral("Plans"));
    EXPECT_EQ(items[0].recipients, QList<Address>{kBob});
    EXPECT_EQ(items[0].errorKind, MailErrorKind::network);
    EXPECT_FALSE(items[0].failed);
}

TEST_F(ComposeTest, SendingWhenImapCannotBeReachedLeavesItWaiting)
{
    // With only IMAP unreachable, the entry waits with no error recorded.
    offline();
    syncWait(service.send(draftWith(QStringLiteral("a"), {kBob})));
    const QList<OutboxItem> items = syncWait(service.outbox());
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].errorKind, std::nullopt);
    EXPECT_FALSE(items[0].failed);
    EXPECT_FALSE(items[0].unreadable);
}

TEST_F(ComposeTest, AProviderThatFilesSentMailGetsNoSentPath)
{
    // The provider change is saved so the service reads it from the store. The queued send then
    // carries neither sentPath nor draftUid.
    account.providerId = QStringLiteral("gmail");
    syncWait(store.saveAccount(account));
    offline();
    syncWait(service.send(draftWith(QStringLiteral("a"), {kBob})));
    ASSERT_EQ(pending().size(), 1);
    EXPECT_FALSE(pending().first().payload.contains("sentPath"));
    EXPECT_FALSE(pending().first().payload.contains("draftUid"));
}

TEST_F(ComposeTest, SendAgainAndDeleteDuringTheTransferSendOnce)
{
    // Holding the sender parks the transfer, so resend and discard are issued while it is in
    // flight. After release there is exactly one delivery and no entry left.
    sender.hold = true;
    QCoro::Task<SendResult> sending = service.send(draftWith(QStringLiteral("held"), {kBob}));
    waitFor([&] { return sender.waiting == 1; });
    const qint64 id = *pending().first().id;
    QCoro::Task<void> again = service.resend(id);
    QCoro::Task<void> removal = service.discard(id);
    processEvents();
    sender.hold = false;
    EXPECT_EQ(syncWait(std::move(sending)), SendResult::sent);
    syncWait(std::move(again));
    syncWait(std::move(removal));
    EXPECT_EQ(sender.inner.delivered().size(), 1);
    EXPECT_TRUE(syncWait(service.outbox()).isEmpty());
    EXPECT_TRUE(pending().isEmpty());
}

TEST_F(ComposeTest, SendAgainOfAFailedEntry)
{
    // One server error marks the entry failed with that kind.
    sender.inner.failNext(MailException(MailErrorKind::server));
    EXPECT_EQ(syncWait(service.send(draftWith(QStringLiteral("a"), {kBob}))), SendResult::queued);
    QList<OutboxItem> items = syncWait(service.outbox());
    ASSERT_EQ(items.size(), 1);
    EXPECT_TRUE(items[0].failed);
    EXPECT_EQ(items[0].errorKind, MailErrorKind::server);
    const qint64 id = items[0].id;

    // A store failure keeps the entry as it was, unclaimed.
    store.failReplace = true;
    EXPECT_THROW(syncWait(service.resend(id)), std::runtime_error);
    store.failReplace = false;
    ASSERT_EQ(pending().size(), 1);
    EXPECT_EQ(pending().first().id, id);
    // Claiming succeeds, so the failed resend left no claim behind. Releasing returns the entry to
    // the state resend needs.
    EXPECT_EQ(syncWait(store.claim(id)), ClaimResult::claimed);
    syncWait(store.release(id));

    // After a successful resend the outbox is empty, and changed has fired once events are
    // processed.
    QSignalSpy changed(&service, &ComposeService::changed);
    syncWait(service.resend(id));
    EXPECT_EQ(sender.inner.delivered().size(), 1);
    EXPECT_TRUE(syncWait(service.outbox()).isEmpty());
    processEvents();
    EXPECT_GE(changed.count(), 1);
}

TEST_F(ComposeTest, UnknownAndUnreadableEntries)
{
    QSignalSpy changed(&service, &ComposeService::changed);
    // An unknown id is ignored and emits no changed signal.
    syncWait(service.resend(4242));
    processEvents();
    EXPECT_EQ(changed.count(), 0);

    PendingAction broken;
    broken.accountId = account.id;
    broken.kind = PendingActionKind::send;
    // "to" holds a number, not an address, so the entry cannot be read. It is listed as unreadable
    // and as failed because of its stored error text, with no error kind, subject or recipients.
    broken.payload = Json::parse(R"({"message":{"from":{"a":"me@example.org"},"to":[7],"subject":"s"}})");
    broken.error = QStringLiteral("unexpected");
    const qint64 id = syncWait(store.enqueue(broken));
    const QList<OutboxItem> items = syncWait(service.outbox());
    ASSERT_EQ(items.size(), 1);
    EXPECT_TRUE(items[0].unreadable);
    EXPECT_TRUE(items[0].failed);
    EXPECT_EQ(items[0].errorKind, std::nullopt);
    EXPECT_TRUE(items[0].subject.isEmpty());
    EXPECT_TRUE(items[0].recipients.isEmpty());

    // Discarding still works on an unreadable entry and emits changed exactly once.
    syncWait(service.discard(id));
    processEvents();
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(ComposeTest, SuggestionsOfBlanksReadNothing)
{
    // With the store closed, a blank query still returns empty, while "an" goes on to the closed
    // store and throws.
    syncWait(store.close());
    EXPECT_TRUE(syncWait(service.suggest(QStringLiteral("  "))).isEmpty());
    EXPECT_THROW(syncWait(service.suggest(QStringLiteral("an"))), std::exception);
}

TEST_F(ComposeTest, IdleOnceEverySaveHasEnded)
{
    // The append delay keeps the save in flight when whenIdle is awaited. The copy is already
    // filed once it completes.
    server->latency.insert(QStringLiteral("append"), 50);
    auto draft = draftWith(QStringLiteral("one"));
    QCoro::Task<void> saving = service.saveDraft(draft);
    syncWait(service.whenIdle());
    EXPECT_EQ(draftsOnServer(), texts({"one"}));
    EXPECT_TRUE(draft->savedUid);
    syncWait(std::move(saving));
    syncWait(service.whenIdle());
}

TEST_F(ComposeTest, DetachedCopiesAreReleasedOnTheirAccount)
{
    auto draft = draftWith(QStringLiteral("one"));
    save(draft);
    offline();
    draft->text = QStringLiteral("two");
    save(draft);
    offline(false);
    drain(); // files "two", deletes "one"
    draft->text = QStringLiteral("three");
    offline();
    save(draft); // queued
    offline(false);

    // Before detaching, the draft holds the uid of the drained copy "two" and the queued append
    // for "three". detachCopies moves these out and leaves the draft with no uid, pending id or
    // Message-IDs.
    const DraftCopies copies = ComposeService::detachCopies(*draft);
    EXPECT_FALSE(draft->savedUid);
    EXPECT_FALSE(draft->pendingId);
    EXPECT_TRUE(draft->copyMessageIds.isEmpty());
    EXPECT_EQ(copies.accountId, account.id);
    // Releasing works from copies.accountId alone and removes both the filed copy and the queued
    // append.
    syncWait(service.releaseCopies(copies));
    EXPECT_TRUE(draftsOnServer().isEmpty());
    EXPECT_TRUE(pending().isEmpty());
}
