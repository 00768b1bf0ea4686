// What the engine fetches on demand: bodies on first opening with the read flag, attachments and
// inline pictures; and messages that still wait for their queued move.
#include "sync_engine_fixture.h"

#include "store/placeholder_uid.h"
#include "sync/pending_queue.h"

#include "support/fake_mail_sender.h"

#include <stdexcept>

using namespace pelnor;
using namespace pelnor::test;

namespace {

const QString kInbox = QStringLiteral("INBOX");
const QString kWork = QStringLiteral("Work");

// SetUp gives the server a Work folder and one inbox message with text and HTML, two attachments
// and one inline picture. It then syncs once and clears the log and the connection count, so each
// test's exact log expectations start empty.
class SyncEngineOpen : public SyncEngineTest
{
protected:
    void SetUp() override
    {
        server->addFolder(kWork);
        MessageContent content;
        content.text = QStringLiteral("Hello");
        content.html = QStringLiteral("<p>Hello <img src=\"cid:logo@x\"></p>");
        // The sizes 3, 2 and 4 match the lengths of the part bytes set below: "PDF", "hi" and
        // "PNG!". Only the inline part carries a content id, logo@x, which is what the HTML's cid:
        // refers to.
        content.attachments = {AttachmentMeta{"2", "a.pdf", "application/pdf", 3, std::nullopt},
                               AttachmentMeta{"3", "b.txt", "text/plain", 2, std::nullopt}};
        content.inlineParts = {AttachmentMeta{"1.2", "logo.png", "image/png", 4, QStringLiteral("logo@x")}};
        uid = server->addMessage(kInbox, header(QStringLiteral("one"), 1), content);
        FakeMessage &message = server->folder(kInbox)->messages[uid];
        // Bytes the fake server returns for each part id. "1.3" appears in no AttachmentMeta, so
        // none of the calls below name it.
        message.parts = {{"2", "PDF"}, {"3", "hi"}, {"1.2", "PNG!"}, {"1.3", "GIF!"}};
        serverContent = content;
        syncWait(engine.syncAccount(account, kWork));
        server->log.clear();
        server->connectCount = 0;
    }

    // Read again on each call, so flags and bodyStored are current.
    MessageRow stored() { return row(kInbox, uid); }

    QList<PendingAction> queued() { return syncWait(temp->pending(account.id)); }

    // Moves the inbox row locally to Work, where it waits under its placeholder uid.
    MessageRow movedLocally()
    {
        const MessageRow original = stored();
        syncWait(temp->moveLocal({original.id}, folder(kWork).id));
        // After moveLocal the row sits in Work under placeholderUid of its id, and it is read back
        // under that uid.
        return row(kWork, placeholderUid(original.id));
    }

    qint64 uid = 0;
    MessageContent serverContent;
};

} // namespace

TEST_F(SyncEngineOpen, TheFirstOpeningFetchesStoresAndSetsSeenLaterOnesStayLocal)
{
    EXPECT_EQ(syncWait(engine.openMessage(stored())), serverContent);
    EXPECT_TRUE(stored().flags.contains(MailFlag::seen));
    EXPECT_EQ(syncWait(temp->body(stored().id)), serverContent);
    // Body fetch, then the seen flag, on one connection that is closed at the end.
    EXPECT_EQ(server->log, (QStringList{"connect me", "fetchBody INBOX 1", "setFlags INBOX 1 +seen -",
                                        "disconnect"}));
    EXPECT_TRUE(server->folder(kInbox)->messages[uid].header.flags.contains(MailFlag::seen));

    // Read, with its body stored: no connection.
    server->log.clear();
    EXPECT_EQ(syncWait(engine.openMessage(stored())), serverContent);
    EXPECT_TRUE(server->log.isEmpty());
    // Nothing is queued either, because the first opening's flag reached the server.
    EXPECT_TRUE(queued().isEmpty());
}

TEST_F(SyncEngineOpen, OfflineOpeningOfAStoredBodyReturnsItAndQueuesTheReadFlag)
{
    MessageContent local;
    local.text = QStringLiteral("kept");
    syncWait(temp->saveBody(stored().id, local));
    // From here on, every connect fails with a network error.
    server->failAlways(QStringLiteral("connect"), MailException(MailErrorKind::network));

    EXPECT_EQ(syncWait(engine.openMessage(stored())), local);
    EXPECT_TRUE(stored().flags.contains(MailFlag::seen));
    const QList<PendingAction> actions = queued();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0].kind, PendingActionKind::setFlags);
    // A fresh action with zero attempts; its payload carries the folder id, path, uid and the flag
    // to add.
    EXPECT_EQ(actions[0].attempts, 0);
    EXPECT_EQ(actions[0].payload.dump(),
              QStringLiteral(R"({"folderId":%1,"path":"INBOX","uids":[1],"add":["seen"],"remove":[]})")
                  .arg(folder(kInbox).id)
                  .toStdString());
    // The failed connect left no connection open.
    EXPECT_EQ(server->openConnections, 0);
}

TEST_F(SyncEngineOpen, WithoutAStoredBodyTheMailErrorReachesTheCallerAfterTheFlagIsQueued)
{
    // Only the next fetchBody fails. The flag is still set locally and queued before the timeout
    // reaches the caller, and the log ends with disconnect.
    server->failNext(QStringLiteral("fetchBody"), MailException(MailErrorKind::timeout));
    try {
        syncWait(engine.openMessage(stored()));
        ADD_FAILURE() << "no error";
    } catch (const MailException &error) {
        EXPECT_EQ(error.kind(), MailErrorKind::timeout);
    }
    EXPECT_TRUE(stored().flags.contains(MailFlag::seen));
    EXPECT_EQ(queued().size(), 1);
    EXPECT_EQ(server->log.last(), "disconnect");

    // A body fetched before the flag failed is kept and shown.
    MessageRow unread = stored();
    // Both the row and the store are made unread again, so this opening sets the flag once more.
    unread.flags = MailFlags();
    syncWait(temp->applyFlags(unread.folderId, {{unread.uid, MailFlags()}}));
    // This time the body arrives and setFlags fails: the body is returned and saved, and a second
    // action joins the queue.
    server->failNext(QStringLiteral("setFlags"), MailException(MailErrorKind::network));
    EXPECT_EQ(syncWait(engine.openMessage(unread)), serverContent);
    EXPECT_EQ(syncWait(temp->body(unread.id)), serverContent);
    EXPECT_EQ(queued().size(), 2);
}

TEST_F(SyncEngineOpen, ARowReadWithoutItsBodyGoesToTheServerInTheFolderItsHolderKeeps)
{
    std::optional<LocalFolder> held = folder(kInbox);
    // The engine asks this holder for folders by id. It answers only for the held inbox, and held
    // is captured by reference, so a later edit to held->path takes effect.
    engine.useFolders([&](qint64 id) { return held && held->id == id ? held : std::nullopt; });
    const MessageRow before = stored();
    // The setup sync stored headers only, so the first opening must fetch the body.
    ASSERT_FALSE(before.bodyStored);
    EXPECT_EQ(syncWait(engine.openMessage(before)), serverContent);
    EXPECT_TRUE(stored().bodyStored);
    EXPECT_EQ(server->log, (QStringList{"connect me", "fetchBody INBOX 1", "setFlags INBOX 1 +seen -",
                                        "disconnect"}));

    // The row as read before its body was saved, opened again: the saved body, no connection.
    server->log.clear();
    // This copy still says bodyStored is false; with seen set, the engine finds the saved body in
    // the store anyway.
    MessageRow read = before;
    read.flags = read.flags.with(MailFlag::seen);
    EXPECT_EQ(syncWait(engine.openMessage(read)), serverContent);
    EXPECT_TRUE(server->log.isEmpty());

    // The holder still has a renamed folder under its old name: asked again under the stored one.
    const qint64 second = server->addMessage(kInbox, header(QStringLiteral("two"), 2), serverContent);
    syncWait(engine.syncAccount(account, std::nullopt));
    // The holder now says Before while the store says INBOX. fetchBody is tried under Before first
    // and then under the stored INBOX, and the flag still reaches the server, since nothing is
    // queued.
    held->path = QStringLiteral("Before");
    server->log.clear();
    EXPECT_EQ(syncWait(engine.openMessage(row(kInbox, second))), serverContent);
    EXPECT_EQ(server->log.filter(QStringLiteral("fetchBody")),
              (QStringList{QStringLiteral("fetchBody Before %1").arg(second),
                           QStringLiteral("fetchBody INBOX %1").arg(second)}));
    EXPECT_TRUE(queued().isEmpty());
}

TEST_F(SyncEngineOpen, ARowReadWithoutItsBodyFindsTheBodyStoredSinceWhenTheServerIsAway)
{
    // The holder builds its answer from the store on every call.
    engine.useFolders([this](qint64 id) -> std::optional<LocalFolder> {
        const LocalFolder inbox = folder(kInbox);
        return inbox.id == id ? std::optional<LocalFolder>(inbox) : std::nullopt;
    });
    const MessageRow before = stored();
    MessageContent local;
    local.text = QStringLiteral("kept");
    syncWait(temp->saveBody(before.id, local));
    server->failAlways(QStringLiteral("connect"), MailException(MailErrorKind::network));

    EXPECT_EQ(syncWait(engine.openMessage(before)), local);
    EXPECT_TRUE(stored().flags.contains(MailFlag::seen));
    EXPECT_EQ(queued().size(), 1);

    // With nothing stored the server's failure is the opening's.
    const qint64 second = server->addMessage(kInbox, header(QStringLiteral("two"), 2), serverContent);
    // Connect failures are lifted for one sync so the second message gets stored, then turned back
    // on.
    server->failAlways(QStringLiteral("connect"), std::nullopt);
    syncWait(engine.syncAccount(account, std::nullopt));
    server->failAlways(QStringLiteral("connect"), MailException(MailErrorKind::network));
    // No body is stored for this row, so the network error reaches the caller.
    EXPECT_THROW(syncWait(engine.openMessage(row(kInbox, second))), MailException);
}

TEST_F(SyncEngineOpen, ARowWhoseAccountOrFolderIsGoneIsNotFound)
{
    MessageRow orphan = stored();
    // 9999 is an id the stored folders do not have. Whether the account id is real or unknown,
    // opening gives notFound with no detail, and no connection is made.
    orphan.folderId = 9999;
    // Already seen, so opening has no flag to set.
    orphan.flags = orphan.flags.with(MailFlag::seen);
    for (const QString &accountId : {account.id, QStringLiteral("gone")}) {
        orphan.accountId = accountId;
        try {
            syncWait(engine.openMessage(orphan));
            ADD_FAILURE() << "no error";
        } catch (const MailException &error) {
            EXPECT_EQ(error.kind(), MailErrorKind::notFound);
            EXPECT_EQ(error.detail(), std::nullopt);
        }
        EXPECT_THROW(syncWait(engine.fetchAttachment(orphan, serverContent.attachments[0])),
                     MailException);
    }
    EXPECT_EQ(server->connectCount, 0);
}

TEST_F(SyncEngineOpen, TheAccountComesFromItsHolderAndTheFolderMustBeTheAccountsOwn)
{
    // The holder's account wins over the stored row (here: another login).
    Account held = account;
    held.login = QStringLiteral("held");
    Account stranger = account;
    stranger.id = QStringLiteral("stranger");
    // The holder answers only for held and stranger.
    engine.useAccounts([&](const QString &id) -> std::optional<Account> {
        if (id == held.id)
            return held;
        if (id == stranger.id)
            return stranger;
        return std::nullopt;
    });
    syncWait(engine.openMessage(stored()));
    EXPECT_EQ(server->log.first(), "connect held");

    // An account the holder does not know is looked up in the store.
    engine.useAccounts([](const QString &) { return std::optional<Account>(); });
    MessageRow row = stored();
    // Made unread again in the store and in the row, so this opening connects again, now with the
    // stored login "me".
    syncWait(temp->applyFlags(row.folderId, {{row.uid, MailFlags()}}));
    row.flags = MailFlags();
    syncWait(engine.openMessage(row));
    EXPECT_EQ(server->log.count("connect me"), 1);

    // A folder of another account is no place for the row.
    engine.useAccounts([&](const QString &) { return std::optional<Account>(stranger); });
    MessageRow foreign = stored();
    foreign.accountId = stranger.id;
    EXPECT_THROW(syncWait(engine.fetchAttachment(foreign, serverContent.attachments[0])), MailException);
}

TEST_F(SyncEngineOpen, AMessageWaitingForItsMoveNeverUsesItsPlaceholderOnTheServer)
{
    const MessageRow moved = movedLocally();
    const auto expectUnknownUid = [](auto task) {
        try {
            syncWait(std::move(task));
            ADD_FAILURE() << "no error";
        } catch (const MailException &error) {
            EXPECT_EQ(error.kind(), MailErrorKind::server);
            EXPECT_EQ(error.detail(), QStringLiteral("uid unknown yet"));
        }
    };
    // No stored body: it cannot be fetched yet.
    expectUnknownUid(engine.openMessage(moved));
    // Even though the opening failed, the row in Work is marked seen.
    EXPECT_TRUE(row(kWork, moved.uid).flags.contains(MailFlag::seen));
    expectUnknownUid(engine.fetchAttachment(moved, serverContent.attachments[0]));
    // The callback is never reached, since the uid is rejected first.
    expectUnknownUid(engine.fetchAttachments(moved, serverContent.attachments,
                                             [](AttachmentMeta, QByteArray) -> QCoro::Task<void> {
                                                 co_return;
                                             }));
    expectUnknownUid(engine.inlineImages(moved, serverContent));

    // With a stored body it opens as usual.
    MessageRow unread = row(kWork, moved.uid);
    syncWait(temp->applyFlags(unread.folderId, {{unread.uid, MailFlags()}}));
    unread.flags = MailFlags();
    syncWait(temp->saveBody(moved.id, serverContent));
    EXPECT_EQ(syncWait(engine.openMessage(unread)), serverContent);
    // No connection was made, although four calls failed: the placeholder uid never went to the
    // server.
    EXPECT_EQ(server->connectCount, 0);

    // The read flag waits by row id, once per unread opening.
    const QList<PendingAction> actions = queued();
    // Two actions, one from the failed first opening and one from this one. Both are keyed by
    // message id, since the row's uid is a placeholder.
    ASSERT_EQ(actions.size(), 2);
    for (const PendingAction &action : actions) {
        EXPECT_EQ(action.kind, PendingActionKind::setFlags);
        EXPECT_EQ(action.payload.dump(),
                  QStringLiteral(R"({"messageIds":[%1],"add":["seen"],"remove":[]})")
                      .arg(moved.id)
                      .toStdString());
    }
}

TEST_F(SyncEngineOpen, AttachmentsComeInListOrderOnOneConnection)
{
    // A single fetch first; the log is then cleared, so the batch's log stands alone.
    EXPECT_EQ(syncWait(engine.fetchAttachment(stored(), serverContent.attachments[1])), "hi");

    server->log.clear();
    QStringList received;
    auto collect = [&received](AttachmentMeta meta, QByteArray bytes) -> QCoro::Task<void> {
        received << meta.fileName + u'=' + QString::fromLatin1(bytes);
        co_return;
    };
    syncWait(engine.fetchAttachments(stored(), serverContent.attachments, collect));
    EXPECT_EQ(received, (QStringList{"a.pdf=PDF", "b.txt=hi"}));
    // Both parts are fetched on one connection, in list order.
    EXPECT_EQ(server->log, (QStringList{"connect me", "fetchAttachment INBOX 1 2",
                                        "fetchAttachment INBOX 1 3", "disconnect"}));

    // A failing callback stops the rest; the connection is closed.
    server->log.clear();
    auto refuse = [](AttachmentMeta, QByteArray) -> QCoro::Task<void> {
        throw std::runtime_error("disk full");
        // co_return makes the lambda a coroutine, so the throw happens only when the engine awaits
        // it.
        co_return;
    };
    EXPECT_THROW(syncWait(engine.fetchAttachments(stored(), serverContent.attachments, refuse)),
                 std::runtime_error);
    // Only the first part was fetched before the callback threw, and no connection is left open.
    EXPECT_EQ(logged("fetchAttachment").size(), 1);
    EXPECT_EQ(server->openConnections, 0);
}

TEST_F(SyncEngineOpen, InlinePicturesAreFetchedByContentIdAndTheirDescriptionsKept)
{
    // No "cid:" in the HTML: nothing to fetch, no connection.
    MessageContent plain = serverContent;
    plain.html = QStringLiteral("<p>no pictures</p>");
    // Without cid: in the HTML, or without HTML at all, nothing is fetched.
    EXPECT_TRUE(syncWait(engine.inlineImages(stored(), plain)).isEmpty());
    plain.html.reset();
    EXPECT_TRUE(syncWait(engine.inlineImages(stored(), plain)).isEmpty());
    EXPECT_EQ(server->connectCount, 0);

    // A body stored without its inline parts gains them from a second reading.
    MessageContent older = serverContent;
    // With no inline parts in the stored body, the engine fetches the body again to learn them. It
    // then fetches only part 1.2 for logo@x and saves the completed inline parts.
    older.inlineParts.clear();
    syncWait(temp->saveBody(stored().id, older));
    const QMap<QString, QByteArray> images = syncWait(engine.inlineImages(stored(), older));
    EXPECT_EQ(images, (QMap<QString, QByteArray>{{"logo@x", "PNG!"}}));
    EXPECT_EQ(syncWait(temp->body(stored().id))->inlineParts, serverContent.inlineParts);
    EXPECT_EQ(server->log, (QStringList{"connect me", "fetchBody INBOX 1",
                                        "fetchAttachment INBOX 1 1.2", "disconnect"}));
}

// The read flag queued by row id reaches the server through the queue once the row has its uid.
TEST_F(SyncEngineOpen, TheQueuedReadFlagOfAMovedMessageIsSetAfterTheMoveLands)
{
    const MessageRow moved = movedLocally();
    // The placeholder uid makes the opening fail, but the seen flag is queued by message id.
    EXPECT_THROW(syncWait(engine.openMessage(moved)), MailException);

    // The server moves the message to Work; a sync there adopts the row.
    auto backend = server->factory()(kDefaultMailTimeout);
    syncWait(backend->connect(account.imap, Credentials{account.login, QStringLiteral("secret")}));
    syncWait(backend->move(kInbox, {uid}, kWork));
    syncWait(engine.syncFolder(account, folder(kWork)));
    // The moved message gets the highest uid in Work, and the sync must have tied it to the same
    // row id.
    const qint64 newUid = server->folder(kWork)->messages.lastKey();
    ASSERT_EQ(row(kWork, newUid).id, moved.id);

    FakeMailSender sender;
    PendingQueue queue(temp.store(), sender, authenticator);
    // The queue runs over the already connected backend; it resolves the message id to newUid and
    // sets seen on the server.
    syncWait(queue.run(account, *backend));
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_TRUE(server->folder(kWork)->messages[newUid].header.flags.contains(MailFlag::seen));
    syncWait(backend->disconnect());
}
