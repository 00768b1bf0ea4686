// Crash safety of saving and sending against the loopback servers. A child process (this
// program, running the disabled test ComposeCrashChild.DISABLED_Compose) saves a draft with the
// IMAP port closed, saves it twice with the port open and sends it, and kills itself with
// SIGKILL right after its Nth step (a store, IMAP or SMTP call that returned). A second child
// then drains the account's queue with its clock past the claim lease. Wherever the first one
// died, the newest text whose save had returned (or a newer one) is in Drafts or was delivered.
#include "sync/queue_itest_support.h"

#include "compose/compose_service.h"
#include "mail/smtp_mail_sender.h"
#include "settings/app_settings.h"
#include "settings/fake_settings_store.h"
#include "store/sqlite_mail_store.h"
#include "support/fake_authenticator.h"
#include "sync/pending_queue.h"
#include "sync/sync_engine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using namespace pelnor;
using namespace pelnor::test;

namespace {

// Names of the environment variables through which runChild hands one scenario to the child
// process; the child reads each back with qEnvironmentVariable or qEnvironmentVariableIntValue.
constexpr auto kDbVar = "PELNOR_COMPOSE_CRASH_DB";
constexpr auto kAccountVar = "PELNOR_COMPOSE_CRASH_ACCOUNT";
constexpr auto kPasswordVar = "PELNOR_COMPOSE_CRASH_PASSWORD";
constexpr auto kKillAtVar = "PELNOR_COMPOSE_CRASH_KILL_AT";
constexpr auto kTraceVar = "PELNOR_COMPOSE_CRASH_TRACE";
constexpr auto kModeVar = "PELNOR_COMPOSE_CRASH_MODE";
constexpr auto kMarkerVar = "PELNOR_COMPOSE_CRASH_MARKER";
constexpr auto kClosedPortVar = "PELNOR_COMPOSE_CRASH_CLOSED_PORT";
constexpr auto kRealPortVar = "PELNOR_COMPOSE_CRASH_REAL_PORT";

// The drain child's clock runs ahead by the claim lease plus one minute, so a claim left behind by
// the killed child already looks expired and the drain can take that action again.
constexpr qint64 kPastTheLease = SqliteMailStore::kClaimLeaseMs + 60 * 1000;
// The three texts in the order they are saved; an index into this list is what "newer" means in
// the kill-point loop, and each "saved N" mark refers to index N.
const QStringList kTexts{QStringLiteral("version one"), QStringLiteral("version two"),
                         QStringLiteral("version three")};

// Numbers each step of the child, writes "N name" to the trace file and raises SIGKILL when N
// equals the kill point from the environment. A kill point of 0, or an unset variable, never
// matches because the first step is already 1, so that run goes to the end.
class KillSwitch
{
public:
    KillSwitch() : m_killAt(qEnvironmentVariableIntValue(kKillAtVar)), m_trace(qEnvironmentVariable(kTraceVar))
    {
        if (!m_trace.open(QIODevice::WriteOnly | QIODevice::Append))
            throw std::runtime_error("cannot open the trace file");
    }

    void step(const QString &name)
    {
        // The count goes up before the line is written and the line is written before the kill, so
        // the last trace line of a killed child names the very step it died after, and step N sits
        // on trace line N.
        ++m_count;
        write(QString::number(m_count) + u' ' + name);
        if (m_count == m_killAt)
            std::raise(SIGKILL);
    }
    // A milestone of the child, not a kill point.
    void mark(const QString &name) { write(QStringLiteral("mark ") + name); }

private:
    void write(const QString &line)
    {
        m_trace.write(line.toUtf8() + '\n');
        // Flushed at once because SIGKILL gives the process no chance to empty its buffers;
        // without this the parent could read a trace that stops short of the real kill point.
        m_trace.flush();
    }

    int m_killAt;
    int m_count = 0;
    QFile m_trace;
};

// Passes each queue-related store call to SqliteMailStore and records a step only after the base
// call has returned, so a kill lands just after that change to the database.
class CrashStore : public SqliteMailStore
{
public:
    CrashStore(Clock clock, KillSwitch &kill) : SqliteMailStore(std::move(clock)), m_kill(kill) {}

    QCoro::Task<qint64> enqueue(PendingAction action) override
    {
        const qint64 id = co_await SqliteMailStore::enqueue(action);
        m_kill.step(QStringLiteral("store.enqueue ") + pendingActionKindName(action.kind));
        co_return id;
    }
    QCoro::Task<ClaimResult> claim(qint64 actionId) override
    {
        const ClaimResult result = co_await SqliteMailStore::claim(actionId);
        m_kill.step(QStringLiteral("store.claim"));
        co_return result;
    }
    QCoro::Task<void> done(qint64 actionId, std::optional<QString> error) override
    {
        co_await SqliteMailStore::done(actionId, error);
        m_kill.step(QStringLiteral("store.done"));
    }
    QCoro::Task<QList<qint64>> replaceAction(qint64 actionId, QList<PendingAction> replacements) override
    {
        QList<qint64> ids = co_await SqliteMailStore::replaceAction(actionId, replacements);
        m_kill.step(QStringLiteral("store.replaceAction"));
        co_return ids;
    }

private:
    KillSwitch &m_kill;
};

// Does the same for the IMAP calls, with the mailbox path in the step name so the trace shows
// which mailbox the child died after.
class CrashBackend : public ImapMailBackend
{
public:
    explicit CrashBackend(KillSwitch &kill)
        : ImapMailBackend(std::chrono::seconds(10),
                          ImapBackendOptions{TestServers::instance().caCertificates(), std::chrono::minutes(25)}),
          m_kill(kill)
    {
    }

    QCoro::Task<std::optional<qint64>> append(QString path, QByteArray message, MailFlags flags) override
    {
        const std::optional<qint64> uid = co_await ImapMailBackend::append(path, message, flags);
        m_kill.step(QStringLiteral("imap.append ") + path);
        co_return uid;
    }
    QCoro::Task<void> deletePermanently(QString path, QList<qint64> uids) override
    {
        co_await ImapMailBackend::deletePermanently(path, uids);
        m_kill.step(QStringLiteral("imap.deletePermanently ") + path);
    }
    QCoro::Task<QList<qint64>> search(QString path, SearchQuery query) override
    {
        QList<qint64> uids = co_await ImapMailBackend::search(path, query);
        m_kill.step(QStringLiteral("imap.search ") + path);
        co_return uids;
    }

private:
    KillSwitch &m_kill;
};

// Delegates to a real SmtpMailSender. Both send paths are logged under the one name "smtp.send",
// which is the name the parent test checks to allow a second delivery; verify is not a kill point.
class CrashSender final : public MailSender
{
public:
    explicit CrashSender(KillSwitch &kill) : m_kill(kill) {}

    QCoro::Task<void> send(ServerConfig smtp, Credentials credentials, OutgoingMessage message) override
    {
        co_await m_sender.send(smtp, credentials, message);
        m_kill.step(QStringLiteral("smtp.send"));
    }
    QCoro::Task<void> sendRendered(ServerConfig smtp, Credentials credentials, OutgoingMessage message,
                                   QByteArray rendered) override
    {
        co_await m_sender.sendRendered(smtp, credentials, message, rendered);
        m_kill.step(QStringLiteral("smtp.send"));
    }
    QCoro::Task<void> verify(ServerConfig smtp, Credentials credentials) override
    {
        co_await m_sender.verify(smtp, credentials);
    }

private:
    KillSwitch &m_kill;
    SmtpMailSender m_sender;
};

// Lets the system pick a free loopback port and then stops listening on it, so a connection to
// that port is refused; pointing the account at it makes a save fail to reach the IMAP server.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

struct Scenario {
    TestAccount login;
    Account account;
    QString dbPath;
    QString marker;
};

// Gives each run a fresh server account with Sent and Drafts mailboxes and a fresh database
// holding the account and its three folders with their roles. The marker carries the user name, so
// searches by subject or delivery find only this scenario's mail. The store is closed before any
// child opens the same file.
Scenario prepare(const QString &dir)
{
    const TestServers &servers = TestServers::instance();
    Scenario s;
    s.login = servers.newAccount();
    s.account = serverAccount(s.login);
    s.dbPath = dir + QStringLiteral("/mail.db");
    s.marker = QStringLiteral("crash-draft ") + s.login.user;
    for (const char *mailbox : {"Sent", "Drafts"})
        servers.createMailbox(s.login.user, QString::fromLatin1(mailbox));
    SqliteMailStore store;
    syncWait(store.open(s.dbPath));
    syncWait(store.saveAccount(s.account));
    syncWait(store.upsertFolders(s.account.id, {RemoteFolder{"INBOX", "/", FolderRole::inbox, {}},
                                                RemoteFolder{"Sent", "/", FolderRole::sent, {}},
                                                RemoteFolder{"Drafts", "/", FolderRole::drafts, {}}}));
    syncWait(store.close());
    return s;
}

struct ChildRun {
    bool killed = false;
    bool finished = false;
    QStringList steps;
    QStringList marks;
};

// Starts this same executable with flags that run only the disabled child test, passing the
// scenario through the environment, and waits up to 180 seconds. A crash exit counts as killed,
// exit code 0 as finished, anything else is reported with the child's output. Trace lines starting
// with "mark " go to marks; the rest lose their leading number, so "3 imap.append Drafts" becomes
// "imap.append Drafts".
ChildRun runChild(const Scenario &s, const QString &dir, const QString &mode, int killAt)
{
    const QString tracePath = dir + QStringLiteral("/trace-%1-%2").arg(mode).arg(killAt);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kDbVar), s.dbPath);
    environment.insert(QString::fromLatin1(kAccountVar), s.account.id);
    environment.insert(QString::fromLatin1(kPasswordVar), s.login.password);
    environment.insert(QString::fromLatin1(kKillAtVar), QString::number(killAt));
    environment.insert(QString::fromLatin1(kTraceVar), tracePath);
    environment.insert(QString::fromLatin1(kModeVar), mode);
    environment.insert(QString::fromLatin1(kMarkerVar), s.marker);
    environment.insert(QString::fromLatin1(kClosedPortVar), QString::number(closedPort()));
    environment.insert(QString::fromLatin1(kRealPortVar), QString::number(s.account.imap.port));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=ComposeCrashChild.DISABLED_Compose")});
    ChildRun run;
    // On a timeout both flags stay false, so the caller's ASSERT on killed or finished stops the
    // test.
    if (!child.waitForFinished(180000)) {
        child.kill();
        child.waitForFinished();
        ADD_FAILURE() << "the child did not finish";
        return run;
    }
    const QByteArray output = child.readAllStandardOutput();
    run.killed = child.exitStatus() == QProcess::CrashExit;
    run.finished = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    if (!run.killed && !run.finished)
        ADD_FAILURE() << "child failed:\n" << output.toStdString();
    QFile trace(tracePath);
    if (trace.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : trace.readAll().split('\n')) {
            const QString text = QString::fromUtf8(line);
            if (text.startsWith(QLatin1String("mark ")))
                run.marks.append(text.mid(5));
            else if (!text.isEmpty())
                run.steps.append(text.section(u' ', 1));
        }
    }
    return run;
}

struct Outcome {
    QStringList drafts;    // the texts of the copies in Drafts
    QStringList delivered; // the texts delivered
    int sent = 0;
};

// Trimmed so trailing line breaks added on the way through the servers do not keep a text from
// matching an entry of kTexts.
QString textOf(const QByteArray &raw)
{
    return mimeContent(MimeMessage::parse(raw)).text.value_or(QString()).trimmed();
}

// Collects what survived: the texts of all deliveries with the marker, the texts of the Drafts
// copies found by the marker, and how many copies with the marker are in Sent.
Outcome observe(const Scenario &s)
{
    Outcome o;
    for (const SmtpDelivery &delivery : deliveriesWith(s.marker))
        o.delivered.append(textOf(delivery.data));
    auto backend = imapBackend();
    syncWait(backend->connect(s.account.imap, Credentials{s.login.user, s.login.password}));
    for (const MessageHeader &header : headersWith(*backend, QStringLiteral("Drafts"), s.marker))
        o.drafts.append(syncWait(backend->fetchBody(QStringLiteral("Drafts"), header.uid)).text.value_or(QString()).trimmed());
    o.sent = int(headersWith(*backend, QStringLiteral("Sent"), s.marker).size());
    syncWait(backend->disconnect());
    return o;
}

class ComposeCrash : public ::testing::Test
{
protected:
    // Each child is a separate process and sets this default SSL configuration again itself.
    void SetUp() override
    {
        PELNOR_REQUIRE_TEST_SERVERS();
        QSslConfiguration::setDefaultConfiguration(TestServers::instance().sslConfiguration());
    }
};

} // namespace

// The process that dies ("compose" mode) and the one that drains after it ("drain" mode). Run by
// ComposeCrash only, with its settings in the environment.
TEST(ComposeCrashChild, DISABLED_Compose)
{
    PELNOR_REQUIRE_TEST_SERVERS();
    // Stops a hand-started run without the parent's environment before it opens a database at an
    // empty path.
    ASSERT_FALSE(qEnvironmentVariableIsEmpty(kDbVar));
    QSslConfiguration::setDefaultConfiguration(TestServers::instance().sslConfiguration());
    KillSwitch kill;
    const bool drainMode = qEnvironmentVariable(kModeVar) == QLatin1String("drain");
    const qint64 shift = drainMode ? kPastTheLease : 0;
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
    CrashSender sender(kill);
    PendingQueue queue(store, sender, authenticator);
    // The timeout argument is ignored; every backend the service creates is a CrashBackend, so
    // IMAP calls made inside ComposeService are kill points too.
    MailBackendFactory factory = [&kill](std::chrono::seconds) -> std::unique_ptr<MailBackend> {
        return std::make_unique<CrashBackend>(kill);
    };
    // The drain child only runs the queue once over its own connected backend, sending or saving
    // whatever the killed child left pending.
    if (drainMode) {
        // The dead process may have left the account on the closed port.
        account->imap.port = qEnvironmentVariableIntValue(kRealPortVar);
        syncWait(store.saveAccount(*account));
        CrashBackend backend(kill);
        syncWait(backend.connect(account->imap, Credentials{account->login, qEnvironmentVariable(kPasswordVar)}));
        syncWait(queue.run(*account, backend));
        syncWait(backend.disconnect());
        syncWait(store.close());
        return;
    }
    // The hook handed to the engine returns at once and does not run the queue.
    SyncEngine engine(store, factory, authenticator, [](Account, MailBackend &) -> QCoro::Task<void> { co_return; });
    std::unique_ptr<AppSettings> settings = syncWait(AppSettings::load(std::make_shared<FakeSettingsStore>()));
    ComposeService service(store, factory, authenticator, queue, engine, *settings);

    auto draft = std::make_shared<Draft>(account->id, kTexts[0]);
    draft->subject = qEnvironmentVariable(kMarkerVar);
    draft->to = {Address{QStringLiteral("Bob"), TestServers::instance().bob().address}};
    // The first save happens with the account on the closed port, so it cannot reach the server;
    // the real port is stored again before the later saves and the send.
    const quint16 realPort = quint16(account->imap.port);
    account->imap.port = qEnvironmentVariableIntValue(kClosedPortVar);
    syncWait(store.saveAccount(*account));
    syncWait(service.saveDraft(draft));
    // A mark is written only after the save returned; the parent takes the last "saved N" as the
    // newest text that must survive.
    kill.mark(QStringLiteral("saved 0"));
    account->imap.port = realPort;
    syncWait(store.saveAccount(*account));
    for (int i = 1; i < kTexts.size(); ++i) {
        draft->text = kTexts[i];
        syncWait(service.saveDraft(draft));
        kill.mark(QStringLiteral("saved %1").arg(i));
    }
    syncWait(service.send(draft));
    kill.mark(QStringLiteral("sent"));
    syncWait(store.close());
}

TEST_F(ComposeCrash, TheLastSavedTextSurvivesEveryKillPoint)
{
    QTemporaryDir referenceDir;
    const Scenario reference = prepare(referenceDir.path());
    // Kill point 0 never fires, so this run counts the steps of a whole compose; the check that
    // there are more than 10 guards against a run that skipped most of its work.
    const ChildRun whole = runChild(reference, referenceDir.path(), QStringLiteral("compose"), 0);
    ASSERT_TRUE(whole.finished);
    ASSERT_EQ(whole.marks.last(), QStringLiteral("sent"));
    const int steps = int(whole.steps.size());
    ASSERT_GT(steps, 10);
    // Without a crash nothing is left in Drafts, the last text is delivered exactly once and one
    // copy reaches Sent.
    const Outcome clean = observe(reference);
    EXPECT_TRUE(clean.drafts.isEmpty());
    EXPECT_EQ(clean.delivered, QStringList{kTexts.last()});
    EXPECT_EQ(clean.sent, 1);

    int extraDrafts = 0, repeatedDeliveries = 0;
    // Every kill point gets its own directory, account and database. The child must die at each
    // one, which holds only while the dying run takes at least as many steps as the reference run.
    for (int killAt = 1; killAt <= steps; ++killAt) {
        QTemporaryDir dir;
        const Scenario s = prepare(dir.path());
        const ChildRun dying = runChild(s, dir.path(), QStringLiteral("compose"), killAt);
        ASSERT_TRUE(dying.killed) << "kill point " << killAt;
        // value() gives an empty string when the trace has no steps, so the trace message and the
        // smtp.send comparison still work.
        const QString point = dying.steps.value(dying.steps.size() - 1);
        SCOPED_TRACE(QStringLiteral("kill point %1: after %2").arg(killAt).arg(point).toStdString());
        const ChildRun restart = runChild(s, dir.path(), QStringLiteral("drain"), 0);
        ASSERT_TRUE(restart.finished);
        const Outcome o = observe(s);

        // The newest text whose save had returned, or a newer one, is kept.
        int newestSaved = -1;
        for (const QString &mark : dying.marks) {
            if (mark.startsWith(QLatin1String("saved ")))
                newestSaved = mark.mid(6).toInt();
        }
        int newestKept = -1;
        // A text not in kTexts has index -1 and so never raises the kept index.
        for (const QString &text : o.drafts + o.delivered)
            newestKept = std::max(newestKept, int(kTexts.indexOf(text)));
        EXPECT_GE(newestKept, newestSaved) << "drafts " << o.drafts.join(u'|').toStdString() << ", delivered "
                                           << o.delivered.join(u'|').toStdString();
        EXPECT_LE(o.drafts.size(), 2);
        // Repeats only where the SMTP server had accepted and the record of it was lost.
        EXPECT_LE(o.delivered.size(), point == QLatin1String("smtp.send") ? 2 : 1);
        // Once a delivery happened no draft copy may remain.
        if (!o.delivered.isEmpty())
            EXPECT_TRUE(o.drafts.isEmpty());
        // Only the copies beyond the first are tallied for the printed summary; they do not fail
        // the test.
        extraDrafts += std::max<int>(0, int(o.drafts.size()) - 1);
        repeatedDeliveries += std::max<int>(0, int(o.delivered.size()) - 1);
    }
    std::printf("compose crash safety: kill points %d, extra draft copies %d, repeated deliveries %d\n", steps,
                extraDrafts, repeatedDeliveries);
}
