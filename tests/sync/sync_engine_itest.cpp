// The sync engine over ImapMailBackend against the loopback Dovecot servers: the main one with
// QRESYNC and CONDSTORE, and the basic one that announces neither (same accounts, same mail).
#include "mail/imap_mail_backend.h"
#include "store/message_query.h"
#include "store/placeholder_uid.h"
#include "sync/sync_engine.h"

#include "support/fake_authenticator.h"
#include "support/sync_wait.h"
#include "support/temp_mail_store.h"
#include "support/test_servers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace pelnor;
using namespace pelnor::test;
using namespace std::chrono_literals;

namespace {

const QString kInbox = QStringLiteral("INBOX");

// Builds a plain-text message whose subject, Message-ID and body all carry n; for example, n=3
// gives subject "Message 3" and body "Body 3", which is how tests match rows back.
QByteArray plainMessage(int n)
{
    return "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: Message "
           + QByteArray::number(n) + "\r\nDate: Tue, 5 Mar 2024 09:00:00 +0000\r\nMessage-ID: <itest-"
           + QByteArray::number(n) + "@example.org>\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n\r\nBody " + QByteArray::number(n) + "\r\n";
}

// Bytes of the inline picture: richMessage embeds them base64-encoded, and
// AttachmentsAndInlinePictures expects them back unchanged.
const QByteArray kPicture = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");

// HTML with an inline picture, and an attachment.
QByteArray richMessage()
{
    return "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: Rich\r\n"
           "Date: Mon, 4 Mar 2024 10:00:00 +0100\r\nMessage-ID: <itest-rich@example.org>\r\n"
           "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
           "--outer\r\nContent-Type: multipart/related; boundary=\"rel\"\r\n\r\n"
           "--rel\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
           "<p>Hi <img src=\"cid:pic1@example.org\"></p>\r\n"
           "--rel\r\nContent-Type: image/png; name=\"pic.png\"\r\nContent-Transfer-Encoding: base64\r\n"
           "Content-ID: <pic1@example.org>\r\nContent-Disposition: inline; filename=\"pic.png\"\r\n\r\n"
           + kPicture.toBase64() + "\r\n--rel--\r\n"
           "--outer\r\nContent-Type: text/plain; name=\"notes.txt\"\r\n"
           "Content-Disposition: attachment; filename=\"notes.txt\"\r\n\r\nthe notes\r\n"
           "--outer--\r\n";
}

// Runs against live test servers. SetUp first runs PELNOR_REQUIRE_TEST_SERVERS, and only then
// takes a new login, creates the temporary store, saves the account and registers the login's
// password.
class SyncEngineDovecot : public testing::Test
{
protected:
    void SetUp() override
    {
        PELNOR_REQUIRE_TEST_SERVERS();
        servers = &TestServers::instance();
        login = servers->newAccount();
        temp = std::make_unique<TempMailStore>();
        account = accountFor(false);
        syncWait(temp->store().saveAccount(account));
        authenticator.passwords.insert(account.id, login.password);
    }

    // basic picks the server port that announces neither QRESYNC nor CONDSTORE. Both variants
    // carry the id "acc", which is why the comparison test saves the basic account to a store of
    // its own.
    Account accountFor(bool basic) const
    {
        Account a;
        a.id = QStringLiteral("acc");
        a.email = login.address;
        a.login = login.user;
        a.imap = ServerConfig{servers->host(), basic ? servers->imapBasicTlsPort() : servers->imapTlsPort(),
                              Security::ssl};
        a.smtp = ServerConfig{servers->host(), servers->smtpTlsPort(), Security::ssl};
        return a;
    }

    MailBackendFactory factory() const
    {
        return imapMailBackendFactory(ImapBackendOptions{servers->caCertificates(), 25min});
    }

    // Passes a default-constructed BeforeSync, so no hook runs. pageSize sets how many of the
    // newest messages a first sync stores: 200 by default, 20 in the hole test, and 500 to take
    // all 450 in the change test. loadOlder brought at most 50 per call in every test here.
    std::unique_ptr<SyncEngine> engine(int pageSize = SyncEngine::kDefaultPageSize)
    {
        return std::make_unique<SyncEngine>(temp->store(), factory(), authenticator,
                                            SyncEngine::BeforeSync(), pageSize);
    }

    // A second connection, as another mail program would change the mailbox.
    std::unique_ptr<MailBackend> other() const
    {
        // A separate backend with the default timeout, logged in as the test user, acts as another
        // mail program; callers disconnect it themselves.
        auto backend = factory()(kDefaultMailTimeout);
        syncWait(backend->connect(accountFor(false).imap, Credentials{login.user, login.password}));
        return backend;
    }

    // Appends count plain messages to the mailbox over one connection.
    void fill(const QString &mailbox, int count, int first = 1)
    {
        auto backend = other();
        // Appends messages first through first+count-1; for example, fill(kInbox, 3, 401) adds
        // messages 401, 402 and 403.
        for (int n = first; n < first + count; ++n)
            syncWait(backend->append(mailbox, plainMessage(n), MailFlags()));
        syncWait(backend->disconnect());
    }

    LocalFolder folder(const QString &path)
    {
        // Same lookup as in the in-memory fixture, but through temp->store().
        for (const LocalFolder &f : syncWait(temp->store().folders(account.id))) {
            if (f.path == path)
                return f;
        }
        ADD_FAILURE() << "no stored folder " << path.toStdString();
        return {};
    }

    QList<MessageRow> rows(const QString &path)
    {
        MessageQuery query;
        query.folderId = folder(path).id;
        return syncWait(temp->store().messages(query));
    }

    QList<qint64> storedUids(const QString &path)
    {
        QList<qint64> uids;
        for (const MessageRow &row : rows(path))
            uids << row.uid;
        std::sort(uids.begin(), uids.end());
        return uids;
    }

    MessageRow row(const QString &path, qint64 uid)
    {
        for (const MessageRow &r : rows(path)) {
            if (r.uid == uid)
                return r;
        }
        ADD_FAILURE() << "no stored uid " << uid;
        return {};
    }

    const TestServers *servers = nullptr;
    TestAccount login;
    std::unique_ptr<TempMailStore> temp;
    FakeAuthenticator authenticator;
    Account account;
};

} // namespace

TEST_F(SyncEngineDovecot, FirstSyncStoresTheNewest200AndLoadOlderPagesToTheEnd)
{
    // 260 messages: the first sync keeps the newest 200, uids 61..260, so lastUid is 260. Three
    // loadOlder calls then bring 50, the remaining 10, and nothing.
    fill(kInbox, 260);
    auto sync = engine();
    const SyncResult result = syncWait(sync->syncAccount(account, std::nullopt));
    EXPECT_EQ(result, SyncResult{});
    QList<qint64> uids = storedUids(kInbox);
    ASSERT_EQ(uids.size(), 200);
    EXPECT_EQ(uids.first(), 61);
    EXPECT_EQ(folder(kInbox).lastUid, 260);
    EXPECT_TRUE(folder(kInbox).reconciledModSeq.has_value());

    // The folder is read again for each call, so loadOlder sees the folder as the previous page
    // left it.
    EXPECT_EQ(syncWait(sync->loadOlder(account, folder(kInbox))), 50);
    EXPECT_EQ(syncWait(sync->loadOlder(account, folder(kInbox))), 10);
    EXPECT_EQ(syncWait(sync->loadOlder(account, folder(kInbox))), 0);
    EXPECT_EQ(storedUids(kInbox).size(), 260);
}

TEST_F(SyncEngineDovecot, LoadOlderPagesAcrossUidHolesToTheStartWithoutGapsOrRepeats)
{
    // Deletes 121 uids, 150..270, and 14 more, every seventh uid from 3 to 94.
    fill(kInbox, 400);
    {
        // A hole wider than a page (150-270) and scattered ones below 100.
        QList<qint64> gone;
        for (qint64 uid = 150; uid <= 270; ++uid)
            gone << uid;
        for (qint64 uid = 3; uid < 100; uid += 7)
            gone << uid;
        auto backend = other();
        syncWait(backend->deletePermanently(kInbox, gone));
        syncWait(backend->disconnect());
    }
    // With a page size of 20 the first sync keeps uids 381..400, so the 121-uid hole lies across
    // several loadOlder pages.
    auto sync = engine(20);
    syncWait(sync->syncAccount(account, std::nullopt));
    ASSERT_EQ(storedUids(kInbox).first(), 381);

    qsizetype added = storedUids(kInbox).size();
    // At most 100 pages, stopping at the first empty one.
    for (int page = 0; page < 100; ++page) {
        // Two pages of at most 50 below 381 cannot have reached uid 40, so it disappears before it
        // could be stored. Uids 401..403 lie above everything loadOlder pages through.
        if (page == 2) {
            // The folder changes while it is paged: new mail above, an older message not yet
            // stored goes.
            fill(kInbox, 3, 401);
            auto backend = other();
            syncWait(backend->deletePermanently(kInbox, {40}));
            syncWait(backend->disconnect());
        }
        const int count = syncWait(sync->loadOlder(account, folder(kInbox)));
        if (count == 0)
            break;
        EXPECT_LE(count, 50);
        added += count;
    }
    QList<qint64> expected;
    // Expected is what the server holds after all deletions, cut at 400, because 401..403 arrived
    // after the first sync and the assertion shows loadOlder does not store them.
    for (const quint32 uid : servers->uids(login.user, kInbox)) {
        if (uid <= 400)
            expected << uid;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(storedUids(kInbox), expected);
    // added counts the rows of the first sync plus every page, so it matches expected.size() only
    // if no row was counted twice.
    EXPECT_EQ(added, expected.size()); // no page brought a message twice
}

TEST_F(SyncEngineDovecot, UnreadCountsWhatTheServerHoldsBelowTheStoredPage)
{
    // Uids 1..8 are read, so 1000 of the 1008 are unread, while only the newest 200 get stored;
    // the count must therefore come from the server.
    fill(kInbox, 1008);
    {
        auto elsewhere = other();
        const QList<qint64> read{1, 2, 3, 4, 5, 6, 7, 8};
        syncWait(elsewhere->setFlags(kInbox, read, {MailFlag::seen}, {}));
        syncWait(elsewhere->disconnect());
    }
    auto sync = engine();
    syncWait(sync->syncAccount(account, std::nullopt));
    ASSERT_EQ(storedUids(kInbox).size(), 200);
    EXPECT_EQ(folder(kInbox).unread, 1000);

    // A page of older rows is not counted twice.
    EXPECT_EQ(syncWait(sync->loadOlder(account, folder(kInbox))), 50);
    // Still 1000: the 50 rows loadOlder added were already part of the server's count.
    EXPECT_EQ(folder(kInbox).unread, 1000);

    // Read in another program, below the stored rows and among them.
    {
        auto elsewhere = other();
        // After loadOlder the store holds uids 759..1008, so 100..102 lie below it and 1000 lies
        // among it: 1000 - 4 = 996.
        const QList<qint64> read{100, 101, 102, 1000};
        syncWait(elsewhere->setFlags(kInbox, read, {MailFlag::seen}, {}));
        syncWait(elsewhere->disconnect());
    }
    syncWait(sync->syncAccount(account, std::nullopt));
    EXPECT_EQ(folder(kInbox).unread, 996);

    // Unread again elsewhere: the server's report of the change alone brings it back.
    {
        auto elsewhere = other();
        // Uid 100 was read in the step before and uid 3 at the start; both become unread, giving
        // 996 + 2 = 998.
        syncWait(elsewhere->setFlags(kInbox, QList<qint64>{100, 3}, {}, {MailFlag::seen}));
        syncWait(elsewhere->disconnect());
    }
    syncWait(sync->syncAccount(account, std::nullopt));
    EXPECT_EQ(folder(kInbox).unread, 998);
}

TEST_F(SyncEngineDovecot, NewMailIsReportedOnceAsNewUnseenInboxRows)
{
    // The first sync stores messages 1 and 2. After it, 3..5 arrive unseen and 6 arrives already
    // seen.
    fill(kInbox, 2);
    auto sync = engine();
    syncWait(sync->syncAccount(account, std::nullopt));
    fill(kInbox, 3, 3);
    {
        auto backend = other();
        syncWait(backend->append(kInbox, plainMessage(6), {MailFlag::seen}));
        syncWait(backend->disconnect());
    }
    const SyncResult result = syncWait(sync->syncAccount(account, std::nullopt));
    QStringList subjects;
    for (const MessageRow &r : result.newRows)
        subjects << r.subject;
    subjects.sort();
    // Message 6 is missing because it arrived seen.
    EXPECT_EQ(subjects, (QStringList{"Message 3", "Message 4", "Message 5"}));
    // A second sync with nothing new reports no rows, so each new message is reported only once.
    EXPECT_TRUE(syncWait(sync->syncAccount(account, std::nullopt)).newRows.isEmpty());
}

// Changes from a second connection, also to messages beyond the newest 400: with QRESYNC all of
// them are seen; without CONDSTORE and QRESYNC only those among the newest 400.
TEST_F(SyncEngineDovecot, ChangesFromAnotherConnectionAlsoBeyondTheNewest400)
{
    // With 450 messages and a page size of 500, both engines store every message.
    fill(kInbox, 450);
    TempMailStore basicStore;
    const Account basicAccount = accountFor(true);
    syncWait(basicStore->saveAccount(basicAccount));
    SyncEngine qresync(temp->store(), factory(), authenticator, {}, 500);
    SyncEngine basic(basicStore.store(), factory(), authenticator, {}, 500);
    syncWait(qresync.syncAccount(account, std::nullopt));
    syncWait(basic.syncAccount(basicAccount, std::nullopt));
    ASSERT_EQ(storedUids(kInbox).size(), 450);

    auto backend = other();
    // The newest 400 are uids 51..450, so uids 1 and 2 lie outside them and 448 and 449 inside.
    syncWait(backend->setFlags(kInbox, {1}, {MailFlag::flagged}, MailFlags()));
    syncWait(backend->setFlags(kInbox, {449}, {MailFlag::seen}, MailFlags()));
    syncWait(backend->deletePermanently(kInbox, {2, 448}));
    syncWait(backend->disconnect());

    EXPECT_EQ(syncWait(qresync.syncAccount(account, std::nullopt)), SyncResult{});
    EXPECT_EQ(syncWait(basic.syncAccount(basicAccount, std::nullopt)), SyncResult{});

    EXPECT_EQ(row(kInbox, 1).flags, MailFlags{MailFlag::flagged});
    EXPECT_EQ(row(kInbox, 449).flags, MailFlags{MailFlag::seen});
    EXPECT_FALSE(storedUids(kInbox).contains(2));
    EXPECT_FALSE(storedUids(kInbox).contains(448));

    // Without QRESYNC and CONDSTORE only the newest 400 rows are checked again.
    MessageQuery query;
    query.folderId = syncWait(basicStore->folders(basicAccount.id)).value(0).id;
    QMap<qint64, MailFlags> basicFlags;
    for (const MessageRow &r : syncWait(basicStore->messages(query)))
        basicFlags.insert(r.uid, r.flags);
    // Without CONDSTORE and QRESYNC, uid 1 lies outside the newest 400, so its flag change and uid
    // 2's deletion go unseen. Uids 448 and 449 lie inside, so both of their changes land.
    EXPECT_EQ(basicFlags.value(1), MailFlags());
    EXPECT_EQ(basicFlags.value(449), MailFlags{MailFlag::seen});
    EXPECT_TRUE(basicFlags.contains(2));
    EXPECT_FALSE(basicFlags.contains(448));
}

TEST_F(SyncEngineDovecot, ANewUidValidityReplacesTheFolder)
{
    const QString work = QStringLiteral("Work");
    servers->createMailbox(login.user, work);
    fill(work, 3);
    auto sync = engine();
    // With work as the open folder, the sync stores its three messages.
    syncWait(sync->syncAccount(account, work));
    const qint64 validity = *folder(work).uidValidity;
    ASSERT_EQ(storedUids(work).size(), 3);

    auto backend = other();
    // Deleting and creating the mailbox again gives it a new UIDVALIDITY. The next sync must drop
    // all three stored rows and keep only Message 10.
    syncWait(backend->deleteFolder(work));
    syncWait(backend->createFolder(work));
    syncWait(backend->append(work, plainMessage(10), MailFlags()));
    syncWait(backend->disconnect());

    EXPECT_EQ(syncWait(sync->syncAccount(account, work)), SyncResult{});
    EXPECT_NE(folder(work).uidValidity, validity);
    ASSERT_EQ(rows(work).size(), 1);
    EXPECT_EQ(rows(work)[0].subject, "Message 10");
}

TEST_F(SyncEngineDovecot, OpeningFetchesOnceThenServesTheStoreAndSetsSeen)
{
    fill(kInbox, 1);
    auto sync = engine();
    syncWait(sync->syncAccount(account, std::nullopt));
    // The only stored row, still unread.
    const MessageRow unread = rows(kInbox).value(0);
    const MessageContent content = syncWait(sync->openMessage(unread));
    EXPECT_EQ(content.text.value_or(QString()).trimmed(), "Body 1");
    // The first opening set \Seen on the server and saved the body in the store.
    EXPECT_EQ(servers->flags(login.user, kInbox, unread.uid), QStringList{"\\Seen"});
    EXPECT_EQ(syncWait(temp->store().body(unread.id)), content);

    // Offline now: the read message still opens from the store.
    authenticator.passwords.clear();
    EXPECT_EQ(syncWait(sync->openMessage(row(kInbox, unread.uid))), content);
}

TEST_F(SyncEngineDovecot, OpeningOfflineQueuesTheReadFlag)
{
    fill(kInbox, 1);
    auto sync = engine();
    syncWait(sync->syncAccount(account, std::nullopt));
    const MessageRow unread = rows(kInbox).value(0);
    // A body saved beforehand, so the opening has something to show without the server.
    syncWait(temp->store().saveBody(unread.id, MessageContent{QStringLiteral("kept"), {}, {}, {}}));

    // The server is unreachable: nothing listens on the port any more.
    Account offline = account;
    // Saved to the store, so the engine, which gets the account by id, connects to this port.
    offline.imap.port = servers->smtpTlsPort() + 1000;
    syncWait(temp->store().saveAccount(offline));
    EXPECT_EQ(syncWait(sync->openMessage(unread)).text, QStringLiteral("kept"));
    const QList<PendingAction> queued = syncWait(temp->store().pending(account.id));
    ASSERT_EQ(queued.size(), 1);
    // The queued action names the row's uid, and the server's flags stay empty because nothing
    // reached it.
    EXPECT_EQ(queued[0].payload["uids"], Json::array({unread.uid}));
    EXPECT_TRUE(servers->flags(login.user, kInbox, unread.uid).isEmpty());
}

TEST_F(SyncEngineDovecot, AttachmentsAndInlinePictures)
{
    // Added directly through TestServers rather than through an IMAP append.
    servers->addMessage(login.user, kInbox, richMessage());
    auto sync = engine();
    syncWait(sync->syncAccount(account, std::nullopt));
    const MessageRow message = rows(kInbox).value(0);
    const MessageContent content = syncWait(sync->openMessage(message));
    ASSERT_EQ(content.attachments.size(), 1);
    // trimmed drops the line break that ends the part.
    EXPECT_EQ(syncWait(sync->fetchAttachment(message, content.attachments[0])).trimmed(), "the notes");
    // Images are keyed by Content-ID without its angle brackets.
    const QMap<QString, QByteArray> images = syncWait(sync->inlineImages(message, content));
    EXPECT_EQ(images, (QMap<QString, QByteArray>{{"pic1@example.org", kPicture}}));
}
