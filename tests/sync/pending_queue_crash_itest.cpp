// Crash safety of the queue against the loopback servers. A child process (this program, running
// the disabled test QueueCrashChild.DISABLED_Drain) drains a prepared queue and kills itself with
// SIGKILL right after its Nth step, a step being any store, IMAP or SMTP call that returned. A
// second child then drains again with its clock 31 minutes ahead, so the dead runner's claim has
// run out. The parent checks after each kill point that every queued action reached the server
// once and every message was delivered once, except in the window between a server's acceptance
// and the durable record of it, where one repeat is allowed and counted.
#include "queue_itest_support.h"

#include "compose/outgoing_codec.h"
#include "store/sqlite_mail_store.h"
#include "support/crash_child.h"
#include "support/fake_authenticator.h"
#include "sync/pending_queue.h"

#include <QDateTime>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace pelnor;
using namespace pelnor::test;

namespace {

// The name of the disabled test that CrashChild runs in each child process; the DISABLED_ prefix
// keeps gtest from running it in an ordinary pass, so it only runs when a parent starts it.
const QString kTest = QStringLiteral("QueueCrashChild.DISABLED_Drain");
// Key of the setting that carries a clock offset in milliseconds to the child, which adds it to
// the current time it gives its store.
const QString kClockShift = QStringLiteral("CLOCK_SHIFT_MS");

// One minute beyond the claim lease: a child started with this shift sees any claim left by a dead
// child as already a minute past its lease, so it may take the action over at once.
constexpr qint64 kPastTheLease = SqliteMailStore::kClaimLeaseMs + 60 * 1000;

// Every call of the queue's drain is a kill point.
const QStringList kKillPoints{
    QStringLiteral("store.pending"),          QStringLiteral("store.folders"),
    QStringLiteral("store.claim"),            QStringLiteral("store.release"),
    QStringLiteral("store.done"),             QStringLiteral("store.replaceAction"),
    QStringLiteral("store.upsertHeaders"),    QStringLiteral("imap.selectFolder"),
    QStringLiteral("imap.fetchHeaders"),      QStringLiteral("imap.setFlags"),
    QStringLiteral("imap.move"),              QStringLiteral("imap.deletePermanently"),
    QStringLiteral("imap.append"),            QStringLiteral("imap.createFolder"),
    QStringLiteral("smtp.send")};

// The prepared account, server mail and queue of one kill point.
struct Scenario {
    // The server-side login made fresh for this scenario by TestServers::newAccount.
    TestAccount login;
    Account account;
    QString dbPath;
    // Set to the login's user name and appended to subjects and message ids, so observe can pick
    // this scenario's deliveries and copies out of the shared servers.
    QString token;
    // Server uids of the three INBOX messages and of the old draft in Drafts that the first send
    // is told to remove.
    qint64 m1 = 0, m2 = 0, m3 = 0, draftUid = 0;
    QString s1, s2, draft; // subjects of the two sends and of the appended draft
};

// Parses a literal payload; the callers then add the fields that depend on the scenario's ids.
Json json(const char *text)
{
    return Json::parse(text);
}

// Builds an action of the given kind for the account; the id stays unset, and enqueue returns the
// id the store gives it.
PendingAction action(const Account &account, PendingActionKind kind, Json payload)
{
    PendingAction queued;
    queued.accountId = account.id;
    queued.kind = kind;
    queued.payload = std::move(payload);
    return queued;
}

// Fills the server account, then writes a store at dir/mail.db holding the same state, and queues
// seven actions against it. The store is closed at the end, so a child process can open the same
// file.
Scenario prepare(const QString &dir)
{
    const TestServers &servers = TestServers::instance();
    Scenario s;
    s.login = servers.newAccount();
    s.account = serverAccount(s.login);
    s.dbPath = dir + QStringLiteral("/mail.db");
    s.token = s.login.user;
    s.s1 = QStringLiteral("crash-s1 ") + s.token;
    s.s2 = QStringLiteral("crash-s2 ") + s.token;
    s.draft = QStringLiteral("crash-draft ") + s.token;
    // The mailboxes the queued move, both sends and the draft append write to; they must exist
    // before any child runs.
    for (const char *mailbox : {"Sent", "Drafts", "Archive"})
        servers.createMailbox(s.login.user, QString::fromLatin1(mailbox));
    QList<MessageHeader> headers;
    // Each header keeps the uid the server assigned, so the local rows match the messages on the
    // server.
    for (int i = 1; i <= 3; ++i) {
        const QString id = QStringLiteral("<m%1.%2@localhost>").arg(i).arg(s.token);
        MessageHeader header;
        header.subject = QStringLiteral("m%1").arg(i);
        header.messageId = id;
        header.uid = servers.addMessage(s.login.user, QStringLiteral("INBOX"), plainMessage(header.subject, id));
        headers.append(header);
    }
    s.m1 = headers[0].uid;
    s.m2 = headers[1].uid;
    s.m3 = headers[2].uid;
    // Flagged \Draft on the server; send1 names its uid, and observe checks it is gone.
    s.draftUid = servers.addMessage(s.login.user, QStringLiteral("Drafts"),
                                    plainMessage(QStringLiteral("old draft"), QStringLiteral("<old@localhost>")),
                                    {QStringLiteral("\\Draft")});

    SqliteMailStore store;
    syncWait(store.open(s.dbPath));
    syncWait(store.saveAccount(s.account));
    // Local folders with their roles; the ids the store assigns are read back below for the
    // payloads.
    syncWait(store.upsertFolders(s.account.id, {RemoteFolder{"INBOX", "/", FolderRole::inbox, {}},
                                                RemoteFolder{"Sent", "/", FolderRole::sent, {}},
                                                RemoteFolder{"Drafts", "/", FolderRole::drafts, {}},
                                                RemoteFolder{"Archive", "/", FolderRole::archive, {}}}));
    QHash<QString, qint64> folderIds;
    for (const LocalFolder &folder : syncWait(store.folders(s.account.id)))
        folderIds.insert(folder.path, folder.id);
    syncWait(store.upsertHeaders(folderIds.value("INBOX"), headers));
    MessageQuery query;
    query.folderId = folderIds.value("INBOX");
    // The local row of m2 is found by uid; the queued move carries both this row id and the server
    // uid.
    qint64 movedRow = 0;
    for (const MessageRow &row : syncWait(store.messages(query))) {
        if (row.uid == s.m2)
            movedRow = row.id;
    }
    // The move is made locally first, as the application would do before queueing it; the move
    // action then only has to reach the server.
    syncWait(store.moveLocal({movedRow}, folderIds.value("Archive")));

    auto outgoing = [&s](const QString &subject) {
        OutgoingMessage message;
        message.from = Address{QStringLiteral("Crash Test"), s.login.address};
        message.to = {Address{QStringLiteral("Bob"), TestServers::instance().bob().address}};
        message.subject = subject;
        message.text = QStringLiteral("Body of ") + subject;
        return message;
    };
    // Marks m1 seen on the server; observe checks m1Seen.
    Json flags = json(R"({"path":"INBOX","add":["seen"],"remove":[]})");
    flags["folderId"] = folderIds.value("INBOX");
    flags["uids"] = Json::array({s.m1});
    Json move = Json::object();
    move["folderId"] = folderIds.value("INBOX");
    move["path"] = "INBOX";
    move["items"] = Json::array({Json{{"id", movedRow}, {"uid", s.m2}}});
    move["targetFolderId"] = folderIds.value("Archive");
    move["targetPath"] = "Archive";
    // Only send1 names a draft to remove after sending; send2 has no draft fields.
    Json send1 = Json::object();
    send1["message"] = encodeOutgoing(outgoing(s.s1));
    send1["sentPath"] = "Sent";
    send1["draftUid"] = s.draftUid;
    send1["draftPath"] = "Drafts";
    Json send2 = Json::object();
    send2["message"] = encodeOutgoing(outgoing(s.s2));
    send2["sentPath"] = "Sent";
    // Deletes m3 for good. With m2 moved to Archive, INBOX should end up holding m1 alone.
    Json remove = json(R"({"path":"INBOX"})");
    remove["uids"] = Json::array({s.m3});
    // The draft is carried as base64 raw message bytes in "data", together with the flags it is
    // appended with.
    Json draft = json(R"({"path":"Drafts","flags":["draft","seen"]})");
    draft["data"] = plainMessage(s.draft, QStringLiteral("<draft.%1@localhost>").arg(s.token))
                        .toBase64()
                        .toStdString();
    // Every scenario queues the same seven actions in the same order. This is what lets a step
    // number taken from the reference run name the same step in each kill point's child.
    for (const PendingAction &queued :
         {action(s.account, PendingActionKind::setFlags, flags),
          action(s.account, PendingActionKind::move, move),
          action(s.account, PendingActionKind::send, send1),
          action(s.account, PendingActionKind::createFolder, json(R"({"path":"Work"})")),
          action(s.account, PendingActionKind::send, send2),
          action(s.account, PendingActionKind::deleteMessages, remove),
          action(s.account, PendingActionKind::append, draft)})
        syncWait(store.enqueue(queued));
    // Closed before returning, so the child process is the only one with the database open while
    // it drains.
    syncWait(store.close());
    return s;
}

// A child at work; several run at once, each on an account and a store of its own.
std::unique_ptr<CrashChild> startChild(const Scenario &s, const QString &dir, int killAt, qint64 clockShiftMs)
{
    // The settings the child reads back with childSetting: where its store is, which account to
    // drain, the login password, and its clock shift.
    const QHash<QString, QString> settings{{QStringLiteral("DB"), s.dbPath},
                                           {QStringLiteral("ACCOUNT"), s.account.id},
                                           {QStringLiteral("PASSWORD"), s.login.password},
                                           {kClockShift, QString::number(clockShiftMs)}};
    // The trace file is named after both the kill index and the shift. The dying run, the lease
    // check run and the restart of one point therefore write separate traces, and so do points
    // that run side by side.
    return std::make_unique<CrashChild>(kTest, dir + QStringLiteral("/trace-%1-%2").arg(killAt).arg(clockShiftMs),
                                        killAt, settings);
}

// Starts a child and blocks until it ends, returning how it ended and the steps it recorded.
ChildRun runChild(const Scenario &s, const QString &dir, int killAt, qint64 clockShiftMs)
{
    return startChild(s, dir, killAt, clockShiftMs)->finish();
}

// What the servers and the queue hold after the restart.
struct Outcome {
    // How many SMTP deliveries carry each send's subject.
    int s1Delivered = 0, s2Delivered = 0;
    // Copies in Sent with each send's subject, and copies of the appended draft in Drafts.
    int s1Filed = 0, s2Filed = 0, draftCopies = 0;
    // Stays true when either list is empty, so it only means something next to the count checks.
    bool idsMatch = true;
    bool m1Seen = false, oldDraftGone = false, workExists = false;
    // The uids left in INBOX on the server.
    QList<quint32> inbox;
    int archived = 0;
    // Actions still queued in the store after the final run.
    QList<PendingAction> rows;
};

// Counts deliveries on the SMTP side and copies over IMAP, reads flags and mailbox lists from the
// server helper, and reads the leftover queue rows from the database file.
Outcome observe(const Scenario &s)
{
    const TestServers &servers = TestServers::instance();
    Outcome o;
    const QList<SmtpDelivery> d1 = deliveriesWith(s.s1);
    const QList<SmtpDelivery> d2 = deliveriesWith(s.s2);
    o.s1Delivered = d1.size();
    o.s2Delivered = d2.size();
    // A fresh IMAP connection of its own, used only to search Sent and Drafts by subject; it is
    // closed again before the server helper calls.
    auto backend = imapBackend();
    syncWait(backend->connect(s.account.imap, Credentials{s.login.user, s.login.password}));
    const QList<MessageHeader> filed1 = headersWith(*backend, QStringLiteral("Sent"), s.s1);
    const QList<MessageHeader> filed2 = headersWith(*backend, QStringLiteral("Sent"), s.s2);
    o.s1Filed = filed1.size();
    o.s2Filed = filed2.size();
    o.draftCopies = headersWith(*backend, QStringLiteral("Drafts"), s.draft).size();
    syncWait(backend->disconnect());
    // The copy in Sent is the message that was delivered last.
    if (!d1.isEmpty() && !filed1.isEmpty())
        o.idsMatch &= bareMessageId(filed1.last().messageId.value_or(QString())) == deliveredMessageId(d1.last());
    if (!d2.isEmpty() && !filed2.isEmpty())
        o.idsMatch &= bareMessageId(filed2.last().messageId.value_or(QString())) == deliveredMessageId(d2.last());

    o.inbox = servers.uids(s.login.user, QStringLiteral("INBOX"));
    // m1 counts as seen only while it is still in INBOX, so a lost or misapplied move or delete
    // also fails this check.
    o.m1Seen = o.inbox.contains(quint32(s.m1))
               && servers.flags(s.login.user, QStringLiteral("INBOX"), quint32(s.m1)).contains(QStringLiteral("\\Seen"));
    o.archived = servers.uids(s.login.user, QStringLiteral("Archive")).size();
    o.oldDraftGone = !servers.uids(s.login.user, QStringLiteral("Drafts")).contains(quint32(s.draftUid));
    o.workExists = servers.mailboxes(s.login.user).contains(QStringLiteral("Work"));

    // Read straight from the database file with the account id.
    o.rows = queuedIn(s.dbPath, s.account.id);
    return o;
}

// The parent side. Each test run needs the loopback servers, and needs connections that use the
// default SSL configuration to accept their certificates.
class QueueCrash : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PELNOR_REQUIRE_TEST_SERVERS();
        QSslConfiguration::setDefaultConfiguration(TestServers::instance().sslConfiguration());
    }
};

} // namespace

// The runner that dies. Run by QueueCrash only, with its settings in the environment.
TEST(QueueCrashChild, DISABLED_Drain)
{
    PELNOR_REQUIRE_TEST_SERVERS();
    // Fails at once when the test is run without the settings a parent passes.
    ASSERT_FALSE(childSetting(QStringLiteral("DB")).isEmpty());
    QSslConfiguration::setDefaultConfiguration(TestServers::instance().sslConfiguration());
    // A single KillSwitch is shared by the store, the IMAP backend and the sender. Steps are
    // therefore counted across all three in the order they return.
    KillSwitch kill(kKillPoints);
    const qint64 shift = childSetting(kClockShift).toLongLong();
    // The store's clock is the real time plus the shift; with kPastTheLease, claims recorded by an
    // earlier child read as expired.
    CrashStore store([shift] { return QDateTime::currentMSecsSinceEpoch() + shift; }, kill);
    syncWait(store.open(childSetting(QStringLiteral("DB"))));
    std::optional<Account> account;
    // The account is looked up by the id the parent passed; the store holds only the scenario's
    // account, but the lookup does not depend on that.
    for (const Account &stored : syncWait(store.loadAccounts())) {
        if (stored.id == childSetting(QStringLiteral("ACCOUNT")))
            account = stored;
    }
    ASSERT_TRUE(account);
    FakeAuthenticator authenticator;
    // The queue gets the password through the authenticator, keyed by account id.
    authenticator.passwords.insert(account->id, childSetting(QStringLiteral("PASSWORD")));
    CrashBackend backend(kill);
    // The backend is connected before the drain; run is given a connected backend.
    syncWait(backend.connect(account->imap, Credentials{account->login, childSetting(QStringLiteral("PASSWORD"))}));
    CrashSender sender(kill);
    PendingQueue queue(store, sender, authenticator);
    // One drain. The kill switch may end the process inside any step of it.
    syncWait(queue.run(*account, backend));
    syncWait(backend.disconnect());
    syncWait(store.close());
}

TEST_F(QueueCrash, EveryActionReachesTheServersOnceWhereverTheRunnerDies)
{
    // A run that is not killed gives the steps to kill at.
    QTemporaryDir referenceDir;
    // The reference scenario gets its own directory and server account, like every kill point.
    const Scenario reference = prepare(referenceDir.path());
    // Kill index 0 lets the child run to the end; its recorded steps give the number of kill
    // points to try.
    const ChildRun whole = runChild(reference, referenceDir.path(), 0, 0);
    ASSERT_TRUE(whole.finished);
    const int steps = int(whole.steps.size());
    // Guards against a trace that recorded few or no steps, which would make the loop below test
    // almost nothing.
    ASSERT_GT(steps, 20);
    const Outcome clean = observe(reference);
    // A run that is not killed must empty the queue and deliver and file send1 exactly once.
    EXPECT_TRUE(clean.rows.isEmpty());
    EXPECT_EQ(clean.s1Delivered, 1);
    EXPECT_EQ(clean.s1Filed, 1);

    // The repeat counters add up how many extra deliveries, appends and refused creates the
    // allowed windows produced, for the summary line.
    int kills = 0, leaseChecks = 0, smtpRepeats = 0, appendRepeats = 0, createRepeats = 0;
    // The kill points are independent, each with an account and a store of its own: a few run
    // side by side, as most of the time goes into starting children and waiting for them.
    constexpr int kAtOnce = 4;
    // Each point owns its temporary directory, so its database and traces are removed when the
    // batch's vector is destroyed.
    struct Point {
        int killAt = 0;
        QTemporaryDir dir;
        Scenario s;
        QString point; // the last step of the dying child
        std::unique_ptr<CrashChild> child;
    };
    // Matches a last step that starts with store.claim and ends with "claimed", meaning the child
    // died holding a claim. The second space-separated word of that step is read as the held
    // action's id.
    const auto claimedAt = [](const QString &point) {
        return point.startsWith(QLatin1String("store.claim")) && point.endsWith(QLatin1String("claimed"));
    };
    // Batches of four kill indexes; with 23 steps they are 1-4, 5-8, and so on, and the last batch
    // is 21-23, clipped by the min below.
    for (int first = 1; first <= steps; first += kAtOnce) {
        std::vector<std::unique_ptr<Point>> points;
        for (int killAt = first; killAt <= std::min(steps, first + kAtOnce - 1); ++killAt) {
            auto p = std::make_unique<Point>();
            p->killAt = killAt;
            p->s = prepare(p->dir.path());
            points.push_back(std::move(p));
        }
        // All children of a batch start before any is waited on, so they run side by side.
        for (auto &p : points)
            p->child = startChild(p->s, p->dir.path(), p->killAt, 0);
        // Every child must have been killed. Its last recorded step becomes the point; value()
        // gives an empty string when no step was recorded, and an empty string matches no window.
        for (auto &p : points) {
            const ChildRun dying = p->child->finish();
            ASSERT_TRUE(dying.killed) << "kill point " << p->killAt;
            ++kills;
            p->point = dying.steps.value(dying.steps.size() - 1);
        }

        // A claim of the dead runner holds its action until the lease runs out.
        for (auto &p : points) {
            // Only points whose child died holding a claim get a run at the real clock, to show
            // that the claim still blocks its action.
            if (claimedAt(p->point))
                p->child = startChild(p->s, p->dir.path(), 0, 0);
        }
        for (auto &p : points) {
            if (!claimedAt(p->point))
                continue;
            SCOPED_TRACE(QStringLiteral("kill point %1: after %2").arg(p->killAt).arg(p->point).toStdString());
            // The held action's id is taken from the claim step, e.g. the second word of
            // "store.claim 3 claimed" is 3.
            const qint64 held = p->point.section(u' ', 1, 1).toLongLong();
            const ChildRun early = p->child->finish();
            // This run must finish normally; the held action must still be queued afterwards,
            // since its lease has not yet run out at the real clock.
            ASSERT_TRUE(early.finished);
            bool stillThere = false;
            SqliteMailStore store;
            syncWait(store.open(p->s.dbPath));
            for (const PendingAction &row : syncWait(store.pending(p->s.account.id)))
                stillThere |= row.id == held;
            syncWait(store.close());
            EXPECT_TRUE(stillThere);
            ++leaseChecks;
        }

        // Every point, claimed or not, restarts with its clock past the lease, so this run
        // finishes the queue.
        for (auto &p : points)
            p->child = startChild(p->s, p->dir.path(), 0, kPastTheLease);
        for (auto &p : points) {
            const Scenario &s = p->s;
            const QString &point = p->point;
            SCOPED_TRACE(QStringLiteral("kill point %1: after %2").arg(p->killAt).arg(point).toStdString());
            const ChildRun restart = p->child->finish();
            ASSERT_TRUE(restart.finished);
            const Outcome o = observe(s);

            // Repeats only where the server had accepted and the record of it was lost.
            const bool smtpWindow = point.startsWith(QLatin1String("smtp.send"));
            const bool sentWindow = point.startsWith(QLatin1String("imap.append Sent"));
            const bool draftWindow = point.startsWith(QLatin1String("imap.append Drafts"));
            const bool createWindow = point == QLatin1String("imap.createFolder Work");
            // For example, a point "smtp.send ... crash-s1 <token>" expects two s1 deliveries and
            // one of s2; any other point expects one of each.
            EXPECT_EQ(o.s1Delivered, smtpWindow && point.endsWith(s.s1) ? 2 : 1);
            EXPECT_EQ(o.s2Delivered, smtpWindow && point.endsWith(s.s2) ? 2 : 1);
            EXPECT_EQ(o.s1Filed, sentWindow && point.endsWith(s.s1) ? 2 : 1);
            EXPECT_EQ(o.s2Filed, sentWindow && point.endsWith(s.s2) ? 2 : 1);
            // Only the queued append writes to Drafts; the first send only removes the old draft
            // from it.
            EXPECT_EQ(o.draftCopies, draftWindow ? 2 : 1);
            EXPECT_TRUE(o.idsMatch);
            EXPECT_TRUE(o.m1Seen);
            // m2 was moved to Archive and m3 deleted, so m1 is the only uid left in INBOX.
            EXPECT_EQ(o.inbox, QList<quint32>{quint32(s.m1)});
            EXPECT_EQ(o.archived, 1);
            EXPECT_TRUE(o.oldDraftGone);
            EXPECT_TRUE(o.workExists);
            // A folder created twice: the second create is refused and waits for its retries.
            if (createWindow) {
                ASSERT_EQ(o.rows.size(), 1);
                EXPECT_EQ(o.rows[0].kind, PendingActionKind::createFolder);
            } else {
                EXPECT_TRUE(o.rows.isEmpty());
            }
            // Anything above the clean totals is a repeat: two deliveries, and three appends (two
            // Sent copies plus the draft).
            smtpRepeats += o.s1Delivered + o.s2Delivered - 2;
            appendRepeats += o.s1Filed + o.s2Filed + o.draftCopies - 3;
            createRepeats += createWindow && o.rows.size() == 1 ? 1 : 0;
        }
    }
    // A summary on stdout of how many kill points, lease checks and allowed repeats the run went
    // through.
    std::printf("queue crash safety: kill points %d, lease checks %d, repeats: smtp %d, append %d, "
                "create %d\n",
                kills, leaseChecks, smtpRepeats, appendRepeats, createRepeats);
}
