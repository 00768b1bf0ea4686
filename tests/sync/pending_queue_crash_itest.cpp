// Crash safety of the queue against the loopback servers. A child process (this program, running
// the disabled test QueueCrashChild.DISABLED_Drain) drains a prepared queue and kills itself with
// SIGKILL right after its Nth step, a step being any store, IMAP or SMTP call that returned. A
// second child then drains again with its clock 31 minutes ahead, so the dead runner's claim has
// run out. The parent checks after each kill point that every queued action reached the server
// once and every message was delivered once, except in the window between a server's acceptance
// and the durable record of it, where one repeat is allowed and counted.
#include "queue_itest_support.h"

#include "compose/outgoing_codec.h"
#include "mail/smtp_mail_sender.h"
#include "store/sqlite_mail_store.h"
#include "support/fake_authenticator.h"
#include "sync/pending_queue.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

using namespace pelnor;
using namespace pelnor::test;

namespace {

constexpr auto kDbVar = "PELNOR_QUEUE_CRASH_DB";
constexpr auto kAccountVar = "PELNOR_QUEUE_CRASH_ACCOUNT";
constexpr auto kPasswordVar = "PELNOR_QUEUE_CRASH_PASSWORD";
constexpr auto kKillAtVar = "PELNOR_QUEUE_CRASH_KILL_AT";
constexpr auto kTraceVar = "PELNOR_QUEUE_CRASH_TRACE";
constexpr auto kClockShiftVar = "PELNOR_QUEUE_CRASH_CLOCK_SHIFT_MS";

constexpr qint64 kPastTheLease = SqliteMailStore::kClaimLeaseMs + 60 * 1000;

// Counts the steps of the child, writes each to the trace file and dies after the chosen one.
class KillSwitch
{
public:
    KillSwitch()
        : m_killAt(qEnvironmentVariableIntValue(kKillAtVar)),
          m_trace(qEnvironmentVariable(kTraceVar))
    {
        if (!m_trace.open(QIODevice::WriteOnly | QIODevice::Append))
            throw std::runtime_error("cannot open the trace file");
    }

    void step(const QString &name)
    {
        ++m_count;
        m_trace.write(QString::number(m_count).toUtf8() + ' ' + name.toUtf8() + '\n');
        m_trace.flush(); // in the kernel's hands: survives SIGKILL
        if (m_count == m_killAt)
            std::raise(SIGKILL);
    }

private:
    int m_killAt;
    int m_count = 0;
    QFile m_trace;
};

QString subjectOf(const QByteArray &message)
{
    return MimeMessage::parse(message).header("Subject").value_or(QString());
}

class CrashStore : public SqliteMailStore
{
public:
    CrashStore(Clock clock, KillSwitch &kill) : SqliteMailStore(std::move(clock)), m_kill(kill) {}

    QCoro::Task<QList<PendingAction>> pending(QString accountId) override
    {
        QList<PendingAction> result = co_await SqliteMailStore::pending(accountId);
        m_kill.step(QStringLiteral("store.pending"));
        co_return result;
    }
    QCoro::Task<QList<LocalFolder>> folders(QString accountId) override
    {
        QList<LocalFolder> result = co_await SqliteMailStore::folders(accountId);
        m_kill.step(QStringLiteral("store.folders"));
        co_return result;
    }
    QCoro::Task<ClaimResult> claim(qint64 actionId) override
    {
        const ClaimResult result = co_await SqliteMailStore::claim(actionId);
        m_kill.step(QStringLiteral("store.claim %1 %2").arg(actionId).arg(toString(result)));
        co_return result;
    }
    QCoro::Task<void> release(qint64 actionId) override
    {
        co_await SqliteMailStore::release(actionId);
        m_kill.step(QStringLiteral("store.release %1").arg(actionId));
    }
    QCoro::Task<void> done(qint64 actionId, std::optional<QString> error) override
    {
        co_await SqliteMailStore::done(actionId, error);
        m_kill.step(QStringLiteral("store.done %1 %2").arg(actionId).arg(error.value_or(QStringLiteral("-"))));
    }
    QCoro::Task<QList<qint64>> replaceAction(qint64 actionId, QList<PendingAction> replacements) override
    {
        QList<qint64> ids = co_await SqliteMailStore::replaceAction(actionId, replacements);
        m_kill.step(QStringLiteral("store.replaceAction %1").arg(actionId));
        co_return ids;
    }
    QCoro::Task<void> upsertHeaders(qint64 folderId, QList<MessageHeader> headers) override
    {
        co_await SqliteMailStore::upsertHeaders(folderId, headers);
        m_kill.step(QStringLiteral("store.upsertHeaders"));
    }

private:
    KillSwitch &m_kill;
};

class CrashBackend : public ImapMailBackend
{
public:
    explicit CrashBackend(KillSwitch &kill)
        : ImapMailBackend(std::chrono::seconds(10),
                          ImapBackendOptions{TestServers::instance().caCertificates(),
                                             std::chrono::minutes(25)}),
          m_kill(kill)
    {
    }

    QCoro::Task<FolderStatus> selectFolder(QString path) override
    {
        const FolderStatus status = co_await ImapMailBackend::selectFolder(path);
        m_kill.step(QStringLiteral("imap.selectFolder ") + path);
        co_return status;
    }
    QCoro::Task<QList<MessageHeader>> fetchHeaders(QString path, qint64 fromUid,
                                                   std::optional<qint64> toUid) override
    {
        QList<MessageHeader> headers = co_await ImapMailBackend::fetchHeaders(path, fromUid, toUid);
        m_kill.step(QStringLiteral("imap.fetchHeaders ") + path);
        co_return headers;
    }
    QCoro::Task<void> setFlags(QString path, QList<qint64> uids, MailFlags add, MailFlags remove) override
    {
        co_await ImapMailBackend::setFlags(path, uids, add, remove);
        m_kill.step(QStringLiteral("imap.setFlags ") + path);
    }
    QCoro::Task<void> move(QString path, QList<qint64> uids, QString targetPath) override
    {
        co_await ImapMailBackend::move(path, uids, targetPath);
        m_kill.step(QStringLiteral("imap.move ") + path);
    }
    QCoro::Task<void> deletePermanently(QString path, QList<qint64> uids) override
    {
        co_await ImapMailBackend::deletePermanently(path, uids);
        m_kill.step(QStringLiteral("imap.deletePermanently ") + path);
    }
    QCoro::Task<std::optional<qint64>> append(QString path, QByteArray message, MailFlags flags) override
    {
        const std::optional<qint64> uid = co_await ImapMailBackend::append(path, message, flags);
        m_kill.step(QStringLiteral("imap.append %1 %2").arg(path, subjectOf(message)));
        co_return uid;
    }
    QCoro::Task<void> createFolder(QString path) override
    {
        co_await ImapMailBackend::createFolder(path);
        m_kill.step(QStringLiteral("imap.createFolder ") + path);
    }

private:
    KillSwitch &m_kill;
};

class CrashSender final : public MailSender
{
public:
    explicit CrashSender(KillSwitch &kill) : m_kill(kill) {}

    QCoro::Task<void> send(ServerConfig smtp, Credentials credentials, OutgoingMessage message) override
    {
        co_await m_sender.send(smtp, credentials, message);
        m_kill.step(QStringLiteral("smtp.send ") + message.subject);
    }
    QCoro::Task<void> sendRendered(ServerConfig smtp, Credentials credentials, OutgoingMessage message,
                                   QByteArray rendered) override
    {
        co_await m_sender.sendRendered(smtp, credentials, message, rendered);
        m_kill.step(QStringLiteral("smtp.send ") + message.subject);
    }
    QCoro::Task<void> verify(ServerConfig smtp, Credentials credentials) override
    {
        co_await m_sender.verify(smtp, credentials);
    }

private:
    KillSwitch &m_kill;
    SmtpMailSender m_sender;
};

// The prepared account, server mail and queue of one kill point.
struct Scenario {
    TestAccount login;
    Account account;
    QString dbPath;
    QString token;
    qint64 m1 = 0, m2 = 0, m3 = 0, draftUid = 0;
    QString s1, s2, draft; // subjects of the two sends and of the appended draft
};

Json json(const char *text)
{
    return Json::parse(text);
}

PendingAction action(const Account &account, PendingActionKind kind, Json payload)
{
    PendingAction queued;
    queued.accountId = account.id;
    queued.kind = kind;
    queued.payload = std::move(payload);
    return queued;
}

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
    for (const char *mailbox : {"Sent", "Drafts", "Archive"})
        servers.createMailbox(s.login.user, QString::fromLatin1(mailbox));
    QList<MessageHeader> headers;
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
    s.draftUid = servers.addMessage(s.login.user, QStringLiteral("Drafts"),
                                    plainMessage(QStringLiteral("old draft"), QStringLiteral("<old@localhost>")),
                                    {QStringLiteral("\\Draft")});

    SqliteMailStore store;
    syncWait(store.open(s.dbPath));
    syncWait(store.saveAccount(s.account));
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
    qint64 movedRow = 0;
    for (const MessageRow &row : syncWait(store.messages(query))) {
        if (row.uid == s.m2)
            movedRow = row.id;
    }
    syncWait(store.moveLocal({movedRow}, folderIds.value("Archive")));

    auto outgoing = [&s](const QString &subject) {
        OutgoingMessage message;
        message.from = Address{QStringLiteral("Crash Test"), s.login.address};
        message.to = {Address{QStringLiteral("Bob"), TestServers::instance().bob().address}};
        message.subject = subject;
        message.text = QStringLiteral("Body of ") + subject;
        return message;
    };
    Json flags = json(R"({"path":"INBOX","add":["seen"],"remove":[]})");
    flags["folderId"] = folderIds.value("INBOX");
    flags["uids"] = Json::array({s.m1});
    Json move = Json::object();
    move["folderId"] = folderIds.value("INBOX");
    move["path"] = "INBOX";
    move["items"] = Json::array({Json{{"id", movedRow}, {"uid", s.m2}}});
    move["targetFolderId"] = folderIds.value("Archive");
    move["targetPath"] = "Archive";
    Json send1 = Json::object();
    send1["message"] = encodeOutgoing(outgoing(s.s1));
    send1["sentPath"] = "Sent";
    send1["draftUid"] = s.draftUid;
    send1["draftPath"] = "Drafts";
    Json send2 = Json::object();
    send2["message"] = encodeOutgoing(outgoing(s.s2));
    send2["sentPath"] = "Sent";
    Json remove = json(R"({"path":"INBOX"})");
    remove["uids"] = Json::array({s.m3});
    Json draft = json(R"({"path":"Drafts","flags":["draft","seen"]})");
    draft["data"] = plainMessage(s.draft, QStringLiteral("<draft.%1@localhost>").arg(s.token))
                        .toBase64()
                        .toStdString();
    for (const PendingAction &queued :
         {action(s.account, PendingActionKind::setFlags, flags),
          action(s.account, PendingActionKind::move, move),
          action(s.account, PendingActionKind::send, send1),
          action(s.account, PendingActionKind::createFolder, json(R"({"path":"Work"})")),
          action(s.account, PendingActionKind::send, send2),
          action(s.account, PendingActionKind::deleteMessages, remove),
          action(s.account, PendingActionKind::append, draft)})
        syncWait(store.enqueue(queued));
    syncWait(store.close());
    return s;
}

struct ChildRun {
    bool killed = false;
    bool finished = false;
    QStringList trace;
};

// A child at work; several run at once, each on an account and a store of its own.
struct Child {
    std::unique_ptr<QProcess> process;
    QString tracePath;
};

Child startChild(const Scenario &s, const QString &dir, int killAt, qint64 clockShiftMs)
{
    Child child;
    child.tracePath = dir + QStringLiteral("/trace-%1-%2").arg(killAt).arg(clockShiftMs);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kDbVar), s.dbPath);
    environment.insert(QString::fromLatin1(kAccountVar), s.account.id);
    environment.insert(QString::fromLatin1(kPasswordVar), s.login.password);
    environment.insert(QString::fromLatin1(kKillAtVar), QString::number(killAt));
    environment.insert(QString::fromLatin1(kTraceVar), child.tracePath);
    environment.insert(QString::fromLatin1(kClockShiftVar), QString::number(clockShiftMs));
    child.process = std::make_unique<QProcess>();
    child.process->setProcessEnvironment(environment);
    child.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.process->start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--gtest_also_run_disabled_tests"),
                          QStringLiteral("--gtest_filter=QueueCrashChild.DISABLED_Drain")});
    return child;
}

ChildRun finishChild(Child &child)
{
    QProcess &process = *child.process;
    ChildRun run;
    if (process.error() == QProcess::FailedToStart) {
        ADD_FAILURE() << "the child did not start: " << process.errorString().toStdString();
        return run;
    }
    // The event loops of other checks may have seen it end already.
    const bool ended = process.state() == QProcess::NotRunning || process.waitForFinished(120000);
    if (!ended) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "the child did not finish";
        return run;
    }
    const QByteArray output = process.readAllStandardOutput();
    run.killed = process.exitStatus() == QProcess::CrashExit;
    run.finished = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!run.killed && !run.finished)
        ADD_FAILURE() << "child failed:\n" << output.toStdString();
    QFile trace(child.tracePath);
    if (trace.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : trace.readAll().split('\n')) {
            if (!line.isEmpty())
                run.trace.append(QString::fromUtf8(line).section(u' ', 1));
        }
    }
    return run;
}

ChildRun runChild(const Scenario &s, const QString &dir, int killAt, qint64 clockShiftMs)
{
    Child child = startChild(s, dir, killAt, clockShiftMs);
    return finishChild(child);
}

// What the servers and the queue hold after the restart.
struct Outcome {
    int s1Delivered = 0, s2Delivered = 0;
    int s1Filed = 0, s2Filed = 0, draftCopies = 0;
    bool idsMatch = true;
    bool m1Seen = false, oldDraftGone = false, workExists = false;
    QList<quint32> inbox;
    int archived = 0;
    QList<PendingAction> rows;
};

Outcome observe(const Scenario &s)
{
    const TestServers &servers = TestServers::instance();
    Outcome o;
    const QList<SmtpDelivery> d1 = deliveriesWith(s.s1);
    const QList<SmtpDelivery> d2 = deliveriesWith(s.s2);
    o.s1Delivered = d1.size();
    o.s2Delivered = d2.size();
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
    o.m1Seen = o.inbox.contains(quint32(s.m1))
               && servers.flags(s.login.user, QStringLiteral("INBOX"), quint32(s.m1)).contains(QStringLiteral("\\Seen"));
    o.archived = servers.uids(s.login.user, QStringLiteral("Archive")).size();
    o.oldDraftGone = !servers.uids(s.login.user, QStringLiteral("Drafts")).contains(quint32(s.draftUid));
    o.workExists = servers.mailboxes(s.login.user).contains(QStringLiteral("Work"));

    SqliteMailStore store;
    syncWait(store.open(s.dbPath));
    o.rows = syncWait(store.pending(s.account.id));
    syncWait(store.close());
    return o;
}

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
    ASSERT_FALSE(qEnvironmentVariableIsEmpty(kDbVar));
    QSslConfiguration::setDefaultConfiguration(TestServers::instance().sslConfiguration());
    KillSwitch kill;
    const qint64 shift = qEnvironmentVariable(kClockShiftVar).toLongLong();
    CrashStore store([shift] { return QDateTime::currentMSecsSinceEpoch() + shift; }, kill);
    syncWait(store.open(qEnvironmentVariable(kDbVar)));
    std::optional<Account> account;
    for (const Account &stored : syncWait(store.loadAccounts())) {
        if (stored.id == qEnvironmentVariable(kAccountVar))
            account = stored;
    }
    ASSERT_TRUE(account);
    FakeAuthenticator authenticator;
    authenticator.passwords.insert(account->id, qEnvironmentVariable(kPasswordVar));
    CrashBackend backend(kill);
    syncWait(backend.connect(account->imap, Credentials{account->login, qEnvironmentVariable(kPasswordVar)}));
    CrashSender sender(kill);
    PendingQueue queue(store, sender, authenticator);
    syncWait(queue.run(*account, backend));
    syncWait(backend.disconnect());
    syncWait(store.close());
}

TEST_F(QueueCrash, EveryActionReachesTheServersOnceWhereverTheRunnerDies)
{
    // A run that is not killed gives the steps to kill at.
    QTemporaryDir referenceDir;
    const Scenario reference = prepare(referenceDir.path());
    const ChildRun whole = runChild(reference, referenceDir.path(), 0, 0);
    ASSERT_TRUE(whole.finished);
    const int steps = int(whole.trace.size());
    ASSERT_GT(steps, 20);
    const Outcome clean = observe(reference);
    EXPECT_TRUE(clean.rows.isEmpty());
    EXPECT_EQ(clean.s1Delivered, 1);
    EXPECT_EQ(clean.s1Filed, 1);

    int kills = 0, leaseChecks = 0, smtpRepeats = 0, appendRepeats = 0, createRepeats = 0;
    // The kill points are independent, each with an account and a store of its own: a few run
    // side by side, as most of the time goes into starting children and waiting for them.
    constexpr int kAtOnce = 4;
    struct Point {
        int killAt = 0;
        QTemporaryDir dir;
        Scenario s;
        QString point; // the last step of the dying child
        Child child;
    };
    const auto claimedAt = [](const QString &point) {
        return point.startsWith(QLatin1String("store.claim")) && point.endsWith(QLatin1String("claimed"));
    };
    for (int first = 1; first <= steps; first += kAtOnce) {
        std::vector<std::unique_ptr<Point>> points;
        for (int killAt = first; killAt <= std::min(steps, first + kAtOnce - 1); ++killAt) {
            auto p = std::make_unique<Point>();
            p->killAt = killAt;
            p->s = prepare(p->dir.path());
            points.push_back(std::move(p));
        }
        for (auto &p : points)
            p->child = startChild(p->s, p->dir.path(), p->killAt, 0);
        for (auto &p : points) {
            const ChildRun dying = finishChild(p->child);
            ASSERT_TRUE(dying.killed) << "kill point " << p->killAt;
            ++kills;
            p->point = dying.trace.value(dying.trace.size() - 1);
        }

        // A claim of the dead runner holds its action until the lease runs out.
        for (auto &p : points) {
            if (claimedAt(p->point))
                p->child = startChild(p->s, p->dir.path(), 0, 0);
        }
        for (auto &p : points) {
            if (!claimedAt(p->point))
                continue;
            SCOPED_TRACE(QStringLiteral("kill point %1: after %2").arg(p->killAt).arg(p->point).toStdString());
            const qint64 held = p->point.section(u' ', 1, 1).toLongLong();
            const ChildRun early = finishChild(p->child);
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

        for (auto &p : points)
            p->child = startChild(p->s, p->dir.path(), 0, kPastTheLease);
        for (auto &p : points) {
            const Scenario &s = p->s;
            const QString &point = p->point;
            SCOPED_TRACE(QStringLiteral("kill point %1: after %2").arg(p->killAt).arg(point).toStdString());
            const ChildRun restart = finishChild(p->child);
            ASSERT_TRUE(restart.finished);
            const Outcome o = observe(s);

            // Repeats only where the server had accepted and the record of it was lost.
            const bool smtpWindow = point.startsWith(QLatin1String("smtp.send"));
            const bool sentWindow = point.startsWith(QLatin1String("imap.append Sent"));
            const bool draftWindow = point.startsWith(QLatin1String("imap.append Drafts"));
            const bool createWindow = point == QLatin1String("imap.createFolder Work");
            EXPECT_EQ(o.s1Delivered, smtpWindow && point.endsWith(s.s1) ? 2 : 1);
            EXPECT_EQ(o.s2Delivered, smtpWindow && point.endsWith(s.s2) ? 2 : 1);
            EXPECT_EQ(o.s1Filed, sentWindow && point.endsWith(s.s1) ? 2 : 1);
            EXPECT_EQ(o.s2Filed, sentWindow && point.endsWith(s.s2) ? 2 : 1);
            EXPECT_EQ(o.draftCopies, draftWindow ? 2 : 1);
            EXPECT_TRUE(o.idsMatch);
            EXPECT_TRUE(o.m1Seen);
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
            smtpRepeats += o.s1Delivered + o.s2Delivered - 2;
            appendRepeats += o.s1Filed + o.s2Filed + o.draftCopies - 3;
            createRepeats += createWindow && o.rows.size() == 1 ? 1 : 0;
        }
    }
    std::printf("queue crash safety: kill points %d, lease checks %d, repeats: smtp %d, append %d, "
                "create %d\n",
                kills, leaseChecks, smtpRepeats, appendRepeats, createRepeats);
}
