// The queue against the loopback Dovecot and SMTP servers.
#include "queue_itest_support.h"

#include "compose/outgoing_codec.h"
#include "mail/smtp_mail_sender.h"
#include "support/fake_authenticator.h"
#include "support/temp_mail_store.h"
#include "sync/pending_queue.h"

#include <QSslConfiguration>

#include <gtest/gtest.h>

using namespace pelnor;
using namespace pelnor::test;

namespace {

// Counts the appends that went through this connection.
class CountingBackend : public ImapMailBackend
{
public:
    using ImapMailBackend::ImapMailBackend;
    // Counts every append made through this connection, then hands the call to the real IMAP
    // backend.
    QCoro::Task<std::optional<qint64>> append(QString path, QByteArray message, MailFlags flags) override
    {
        ++appends;
        return ImapMailBackend::append(std::move(path), std::move(message), flags);
    }
    // Summed over both runners in the race test to prove that no append ran twice.
    int appends = 0;
};

class QueueOnServers : public ::testing::Test
{
protected:
    // Each test gets a fresh server account, with the mailboxes the tests write to.
    void SetUp() override
    {
        PELNOR_REQUIRE_TEST_SERVERS();
        servers = &TestServers::instance();
        // The SMTP sender's sockets take the default configuration: trust the test authority.
        QSslConfiguration::setDefaultConfiguration(servers->sslConfiguration());
        login = servers->newAccount();
        account = serverAccount(login);
        // The queue gets the password from this authenticator, keyed by account id.
        authenticator.passwords.insert(account.id, login.password);
        for (const char *mailbox : {"Sent", "Drafts", "Archive"})
            servers->createMailbox(login.user, QString::fromLatin1(mailbox));

        syncWait(temp->saveAccount(account));
        backend = imapBackend();
        syncWait(backend->connect(account.imap, Credentials{login.user, login.password}));
        // The local folders are taken from the server's own list, so folderIds holds the local ids
        // the payloads refer to.
        syncWait(temp->upsertFolders(account.id, syncWait(backend->listFolders())));
        for (const LocalFolder &folder : syncWait(temp->folders(account.id)))
            folderIds.insert(folder.path, folder.id);
    }

    void TearDown() override
    {
        // backend stays null if SetUp left before connecting.
        if (backend)
            syncWait(backend->disconnect());
    }

    // Saves messages on the server and stores their headers; returns {row id, uid} of each.
    QList<std::pair<qint64, qint64>> seed(const QString &path, const QStringList &subjects)
    {
        QList<qint64> uids;
        for (const QString &subject : subjects) {
            // The message id is built from the subject and the user name, so it is distinct per
            // subject and per account.
            const QString messageId = QStringLiteral("<%1.%2@localhost>").arg(subject, login.user);
            uids.append(servers->addMessage(login.user, path, plainMessage(subject, messageId)));
        }
        // A fresh connection sees them all.
        auto reader = imapBackend();
        syncWait(reader->connect(account.imap, Credentials{login.user, login.password}));
        // The fetched headers are stored in the folder, creating the local rows that move and flag
        // actions refer to by id.
        syncWait(temp->upsertHeaders(folderIds.value(path),
                                     syncWait(reader->fetchHeaders(path, 1, std::nullopt))));
        syncWait(reader->disconnect());
        MessageQuery query;
        query.folderId = folderIds.value(path);
        // Maps uid to row id. A uid with no row fails the expectation and gets row id 0 in the
        // result.
        QHash<qint64, qint64> rowByUid;
        for (const MessageRow &row : syncWait(temp->messages(query)))
            rowByUid.insert(row.uid, row.id);
        QList<std::pair<qint64, qint64>> seeded;
        for (qint64 uid : uids) {
            EXPECT_TRUE(rowByUid.contains(uid)) << "no row for uid " << uid;
            seeded.append({rowByUid.value(uid), uid});
        }
        return seeded;
    }

    // Queues an action for the fixture's account and returns the id the store gave it.
    qint64 enqueue(PendingActionKind kind, Json payload)
    {
        PendingAction action;
        action.accountId = account.id;
        action.kind = kind;
        action.payload = std::move(payload);
        return syncWait(temp->enqueue(action));
    }

    // Drains on the fixture's own connection.
    void drain() { syncWait(queue.run(account, *backend)); }

    QList<PendingAction> rows() { return syncWait(temp->pending(account.id)); }

    const TestServers *servers = nullptr;
    TestAccount login;
    Account account;
    TempMailStore temp;
    std::unique_ptr<ImapMailBackend> backend;
    SmtpMailSender sender;
    FakeAuthenticator authenticator;
    // Declared after temp, sender and authenticator, so those are already constructed when the
    // queue is built from them.
    PendingQueue queue{temp.store(), sender, authenticator};
    QHash<QString, qint64> folderIds;
};

} // namespace

TEST_F(QueueOnServers, AQueuedSendIsDeliveredOnceFiledInSentAndItsDraftRemoved)
{
    const QString marker = QStringLiteral("itest-send-") + login.user;
    // A \Draft message whose uid the send payload names for removal after sending.
    const qint64 draftUid = servers->addMessage(login.user, QStringLiteral("Drafts"),
                                                plainMessage(marker + QStringLiteral(" draft"),
                                                             QStringLiteral("<d@localhost>")),
                                                {QStringLiteral("\\Draft")});
    OutgoingMessage message;
    message.from = Address{QStringLiteral("Queue Test"), login.address};
    message.to = {Address{QStringLiteral("Bob"), servers->bob().address}};
    // Bcc to alice, with no display name; it must become a recipient without a Bcc header in the
    // delivered data.
    message.bcc = {Address{QString(), servers->alice().address}};
    message.subject = marker;
    message.text = QStringLiteral("Sent through the queue: ") + marker;
    Json payload = Json::object();
    payload["message"] = encodeOutgoing(message);
    payload["sentPath"] = "Sent";
    payload["draftUid"] = draftUid;
    payload["draftPath"] = "Drafts";
    enqueue(PendingActionKind::send, payload);
    drain();
    // A second drain must not send the message again; the delivery count below stays at one.
    drain();

    const QList<SmtpDelivery> delivered = deliveriesWith(marker);
    ASSERT_EQ(delivered.size(), 1);
    EXPECT_EQ(delivered[0].mailFrom, login.address);
    // Envelope recipients in order: the To address, then the Bcc address.
    EXPECT_EQ(delivered[0].recipients, (QStringList{servers->bob().address, servers->alice().address}));
    EXPECT_FALSE(delivered[0].data.contains("\r\nBcc:"));

    const QList<MessageHeader> sent = headersWith(*backend, QStringLiteral("Sent"), marker);
    ASSERT_EQ(sent.size(), 1);
    // The copy filed in Sent is marked seen.
    EXPECT_TRUE(sent[0].flags.contains(MailFlag::seen));
    ASSERT_TRUE(sent[0].messageId);
    // The copy in Sent has the same Message-ID as the message delivered, and the same text.
    EXPECT_EQ(bareMessageId(*sent[0].messageId), deliveredMessageId(delivered[0]));
    const MessageContent filed = syncWait(backend->fetchBody(QStringLiteral("Sent"), sent[0].uid));
    EXPECT_EQ(filed.text, mimeContent(MimeMessage::parse(delivered[0].data)).text);

    // The old draft is gone and the queue is empty.
    EXPECT_FALSE(servers->uids(login.user, QStringLiteral("Drafts")).contains(quint32(draftUid)));
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(QueueOnServers, FlagsMovesAndFolderChangesReachTheServer)
{
    const auto seeded = seed(QStringLiteral("INBOX"), {"first", "moved", "seen-by-user"});
    ASSERT_EQ(seeded.size(), 3);
    const qint64 first = seeded[0].second;
    const auto [movedRow, moved] = seeded[1];
    const qint64 seen = seeded[2].second;
    // The uidValidity read here is given to the all-read action together with maxUid.
    const FolderStatus inbox = syncWait(backend->selectFolder(QStringLiteral("INBOX")));
    // Added on the server after the store read its headers; its uid is above maxUid, so the
    // all-read action must leave it unread.
    const qint64 arrivedLater = servers->addMessage(login.user, QStringLiteral("INBOX"),
                                                    plainMessage(QStringLiteral("later"),
                                                                 QStringLiteral("<later@localhost>")));

    Json flags = Json::object();
    flags["folderId"] = folderIds.value("INBOX");
    flags["path"] = "INBOX";
    flags["uids"] = Json::array({first});
    flags["add"] = Json::array({"flagged"});
    flags["remove"] = Json::array();
    enqueue(PendingActionKind::setFlags, flags);

    // The move is made locally first; the queued move carries the row id and the server uid.
    syncWait(temp->moveLocal({movedRow}, folderIds.value("Archive")));
    Json move = Json::object();
    move["folderId"] = folderIds.value("INBOX");
    move["path"] = "INBOX";
    move["items"] = Json::array({Json{{"id", movedRow}, {"uid", moved}}});
    move["targetFolderId"] = folderIds.value("Archive");
    move["targetPath"] = "Archive";
    enqueue(PendingActionKind::move, move);
    // Flagged after the local move: the row form, which the move's adoption makes possible.
    Json rowFlags = Json::object();
    rowFlags["messageIds"] = Json::array({movedRow});
    rowFlags["add"] = Json::array({"flagged"});
    rowFlags["remove"] = Json::array();
    enqueue(PendingActionKind::setFlags, rowFlags);

    Json allRead = Json::object();
    allRead["folderId"] = folderIds.value("INBOX");
    allRead["path"] = "INBOX";
    allRead["all"] = true;
    allRead["add"] = Json::array({"seen"});
    allRead["remove"] = Json::array();
    // The all-read action is limited to uids up to seen's, i.e. the seeded messages still in
    // INBOX, and not arrivedLater.
    allRead["maxUid"] = seen;
    allRead["uidValidity"] = inbox.uidValidity;
    enqueue(PendingActionKind::setFlags, allRead);

    enqueue(PendingActionKind::createFolder, Json{{"path", "Projects"}});
    // Created and then renamed within the same drain: Work must exist, Projects must not.
    enqueue(PendingActionKind::renameFolder, Json{{"from", "Projects"}, {"to", "Work"}});
    drain();
    EXPECT_TRUE(rows().isEmpty());

    // INBOX keeps first, seen and arrivedLater; the moved message left it.
    EXPECT_EQ(servers->uids(login.user, QStringLiteral("INBOX")),
              (QList<quint32>{quint32(first), quint32(seen), quint32(arrivedLater)}));
    const QList<quint32> archived = servers->uids(login.user, QStringLiteral("Archive"));
    ASSERT_EQ(archived.size(), 1);
    const MessageRow movedNow = syncWait(temp->messagesByIds({movedRow})).value(0);
    EXPECT_EQ(movedNow.uid, archived[0]); // adopted: no placeholder any more
    // The row-form flag action, queued after the move, reached the message in Archive.
    EXPECT_TRUE(servers->flags(login.user, QStringLiteral("Archive"), archived[0])
                    .contains(QStringLiteral("\\Flagged")));
    QStringList firstFlags = servers->flags(login.user, QStringLiteral("INBOX"), quint32(first));
    firstFlags.sort();
    // first got \Flagged from the uid-form action and \Seen from the all-read one.
    EXPECT_EQ(firstFlags, (QStringList{"\\Flagged", "\\Seen"}));
    EXPECT_EQ(servers->flags(login.user, QStringLiteral("INBOX"), quint32(seen)), QStringList{"\\Seen"});
    EXPECT_TRUE(servers->flags(login.user, QStringLiteral("INBOX"), quint32(arrivedLater)).isEmpty());
    const QStringList mailboxes = servers->mailboxes(login.user);
    EXPECT_TRUE(mailboxes.contains(QStringLiteral("Work")));
    EXPECT_FALSE(mailboxes.contains(QStringLiteral("Projects")));
}

TEST_F(QueueOnServers, TwoRunnersOnOneDatabaseNeverRunAnActionTwice)
{
    // A second runner as a second process would have it: its own store connection, queue and
    // IMAP connection.
    SqliteMailStore otherStore([this] { return temp.now; });
    syncWait(otherStore.open(temp.path()));
    using namespace std::chrono_literals;
    CountingBackend mine(10s, ImapBackendOptions{servers->caCertificates(), 25min});
    CountingBackend theirs(10s, ImapBackendOptions{servers->caCertificates(), 25min});
    syncWait(mine.connect(account.imap, Credentials{login.user, login.password}));
    syncWait(theirs.connect(account.imap, Credentials{login.user, login.password}));
    PendingQueue other(otherStore, sender, authenticator);

    // Twenty-four appends, each with a distinct subject, so duplicates can be counted on the
    // server.
    constexpr int kCount = 24;
    const QString marker = QStringLiteral("race-") + login.user;
    for (int i = 0; i < kCount; ++i) {
        const QByteArray bytes = plainMessage(marker + QStringLiteral(" %1").arg(i),
                                              QStringLiteral("<race%1@localhost>").arg(i));
        Json payload = Json::object();
        payload["path"] = "INBOX";
        payload["data"] = bytes.toBase64().toStdString();
        payload["flags"] = Json::array();
        enqueue(PendingActionKind::append, payload);
    }
    // While one runner drains, the other starts again and again: it meets the first one's
    // claims, rows the first one has just finished, and the race for the next claim.
    int otherRuns = 0;
    // At most twenty rounds, and only while actions remain. Each round's drain on mine is raced by
    // runs on theirs until it completes.
    for (int round = 0; round < 20 && !rows().isEmpty(); ++round) {
        auto first = queue.run(account, mine);
        while (!first.isReady()) {
            syncWait(other.run(account, theirs));
            ++otherRuns;
        }
        syncWait(std::move(first));
    }
    // The second runner must have run at least once during a drain.
    EXPECT_GE(otherRuns, 1);
    EXPECT_TRUE(rows().isEmpty());
    // The appends of both connections add up to exactly the number queued, so none ran twice and
    // none was skipped.
    EXPECT_EQ(mine.appends + theirs.appends, kCount);

    QStringList subjects;
    for (const MessageHeader &header : headersWith(*backend, QStringLiteral("INBOX"), marker))
        subjects.append(header.subject);
    // Every subject is on the server, and each only once: removing duplicates leaves the count
    // unchanged.
    EXPECT_EQ(subjects.size(), kCount);
    subjects.removeDuplicates();
    EXPECT_EQ(subjects.size(), kCount);

    syncWait(mine.disconnect());
    syncWait(theirs.disconnect());
    syncWait(otherStore.close());
}
