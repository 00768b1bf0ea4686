/*
 * Runs crash tests across two processes that share only environment variables and a trace file.
 * The parent's CrashChild starts this same program on one test, passing settings as PELNOR_CRASH_
 * variables, then waits and parses the trace into steps and marks. In the child, the store,
 * backend and sender wrappers first await the real call, then report it to a KillSwitch. The
 * KillSwitch writes each counted step to the trace and raises SIGKILL on the chosen one. The
 * remaining helpers write the account database before the run and read its queue after.
 */
#include "support/crash_child.h"

#include "mail/mime/mime_message.h"
#include "support/sync_wait.h"
#include "support/test_servers.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

namespace pelnor::test {

namespace {

// Every child setting travels as kPrefix plus its name, so KILL_AT arrives as
// PELNOR_CRASH_KILL_AT.
const QString kPrefix = QStringLiteral("PELNOR_CRASH_");
const QString kKillAt = QStringLiteral("KILL_AT");
const QString kTrace = QStringLiteral("TRACE");
// 180000 ms is three minutes; after that the parent kills the child and fails the test.
constexpr int kChildTimeoutMs = 180000;

// The subject labels append steps; a message without a Subject header gives an empty label.
QString subjectOf(const QByteArray &message)
{
    return MimeMessage::parse(message).header("Subject").value_or(QString());
}

} // namespace

// An unset variable reads as an empty string, never a null that callers must check.
QString childSetting(const QString &name)
{
    return qEnvironmentVariable((kPrefix + name).toLatin1().constData());
}

// toInt gives 0 for a missing or non-numeric KILL_AT. Since m_count is raised before it is
// compared, 0 never matches and the child runs to the end.
KillSwitch::KillSwitch(QStringList counted)
    : m_counted(std::move(counted)), m_killAt(childSetting(kKillAt).toInt()), m_trace(childSetting(kTrace))
{
    // Append mode adds to whatever the file already holds; an empty or unwritable trace path
    // throws here, before any step.
    if (!m_trace.open(QIODevice::WriteOnly | QIODevice::Append))
        throw std::runtime_error("cannot open the trace file");
}

void KillSwitch::step(const QString &name)
{
    // Only the first word is matched: "store.claim 7 claimed" counts when "store.claim" is listed.
    // A step that does not count is neither numbered nor written.
    if (!m_counted.isEmpty() && !m_counted.contains(name.section(u' ', 0, 0)))
        return;
    // The count starts at 1 and the line is written before the comparison. With killAt 3, the
    // trace ends with the line "3 ...".
    ++m_count;
    write(QString::number(m_count) + u' ' + name);
    if (m_count == m_killAt)
        die();
}

// Marks are written without a number and never advance the count, so adding one moves no kill
// point.
void KillSwitch::mark(const QString &name)
{
    write(QStringLiteral("mark ") + name);
}

void KillSwitch::die()
{
    // SIGKILL cannot be caught, so no destructor or handler runs; only what write() already
    // flushed survives.
    std::raise(SIGKILL);
    std::abort(); // not reached
}

void KillSwitch::write(const QString &line)
{
    // Each line ends in '\n', which finish() splits on.
    m_trace.write(line.toUtf8() + '\n');
    m_trace.flush(); // in the kernel's hands: survives SIGKILL
}

CrashChild::CrashChild(const QString &test, const QString &tracePath, int killAt,
                       const QHash<QString, QString> &settings)
    : m_process(std::make_unique<QProcess>()), m_tracePath(tracePath)
{
    // The child inherits the parent's whole environment. KILL_AT and TRACE go in after the
    // settings, so they override any setting with the same name.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = settings.begin(); it != settings.end(); ++it)
        environment.insert(kPrefix + it.key(), it.value());
    environment.insert(kPrefix + kKillAt, QString::number(killAt));
    environment.insert(kPrefix + kTrace, tracePath);
    m_process->setProcessEnvironment(environment);
    // The child's stderr goes straight to the parent's, while stdout is kept and shown only when
    // the child fails.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Disabled tests run only with --gtest_also_run_disabled_tests; the filter then picks the
    // single test named.
    m_process->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + test});
}

ChildRun CrashChild::finish()
{
    QProcess &process = *m_process;
    ChildRun run;
    // A child that never started returns a run with both flags false and no steps.
    if (failedToStart()) {
        ADD_FAILURE() << "the child did not start: " << process.errorString().toStdString();
        return run;
    }
    // The event loops of other checks may have seen it end already.
    const bool ended = process.state() == QProcess::NotRunning || process.waitForFinished(kChildTimeoutMs);
    // After a timeout the child is killed and awaited, so no process outlives the test.
    if (!ended) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "the child did not finish";
        return run;
    }
    const QByteArray output = process.readAllStandardOutput();
    // Any crash exit counts as killed, not only the KillSwitch's own signal.
    run.killed = process.exitStatus() == QProcess::CrashExit;
    // A normal exit with a nonzero code is neither finished nor killed, and fails the test with
    // the child's stdout.
    run.finished = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!run.killed && !run.finished)
        ADD_FAILURE() << "child failed:\n" << output.toStdString();
    // A missing trace file leaves steps and marks empty without a failure.
    QFile trace(m_tracePath);
    if (trace.open(QIODevice::ReadOnly)) {
        // The line "3 store.claim 7 claimed" becomes the step "store.claim 7 claimed" once the
        // count is dropped; the empty piece after the final newline is skipped.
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

ChildRun runCrashChild(const QString &test, const QString &tracePath, int killAt,
                       const QHash<QString, QString> &settings)
{
    CrashChild child(test, tracePath, killAt, settings);
    return child.finish();
}

// --- the store ---------------------------------------------------------------------------------

QCoro::Task<qint64> CrashStore::enqueue(PendingAction action)
{
    // The step comes only after the base call returned, so a call that throws is never a kill
    // point. A kill at this step leaves the action already written.
    const qint64 id = co_await SqliteMailStore::enqueue(action);
    m_kill.step(QStringLiteral("store.enqueue ") + pendingActionKindName(action.kind));
    co_return id;
}

QCoro::Task<QList<PendingAction>> CrashStore::pending(QString accountId)
{
    QList<PendingAction> result = co_await SqliteMailStore::pending(accountId);
    m_kill.step(QStringLiteral("store.pending"));
    co_return result;
}

QCoro::Task<QList<LocalFolder>> CrashStore::folders(QString accountId)
{
    QList<LocalFolder> result = co_await SqliteMailStore::folders(accountId);
    m_kill.step(QStringLiteral("store.folders"));
    co_return result;
}

QCoro::Task<ClaimResult> CrashStore::claim(qint64 actionId)
{
    const ClaimResult result = co_await SqliteMailStore::claim(actionId);
    // The step holds the action id and the claim result, so a test can tell a granted claim from a
    // refused one.
    m_kill.step(QStringLiteral("store.claim %1 %2").arg(actionId).arg(toString(result)));
    co_return result;
}

QCoro::Task<void> CrashStore::release(qint64 actionId)
{
    co_await SqliteMailStore::release(actionId);
    m_kill.step(QStringLiteral("store.release %1").arg(actionId));
}

QCoro::Task<void> CrashStore::done(qint64 actionId, std::optional<QString> error)
{
    co_await SqliteMailStore::done(actionId, error);
    // A successful completion is written as "-" in place of the error.
    m_kill.step(QStringLiteral("store.done %1 %2").arg(actionId).arg(error.value_or(QStringLiteral("-"))));
}

QCoro::Task<QList<qint64>> CrashStore::replaceAction(qint64 actionId, QList<PendingAction> replacements)
{
    QList<qint64> ids = co_await SqliteMailStore::replaceAction(actionId, replacements);
    m_kill.step(QStringLiteral("store.replaceAction %1").arg(actionId));
    co_return ids;
}

QCoro::Task<void> CrashStore::upsertHeaders(qint64 folderId, QList<MessageHeader> headers)
{
    co_await SqliteMailStore::upsertHeaders(folderId, headers);
    m_kill.step(QStringLiteral("store.upsertHeaders"));
}

// --- the backend -------------------------------------------------------------------------------

CrashBackend::CrashBackend(KillSwitch &kill)
    : ImapMailBackend(std::chrono::seconds(10),
                      ImapBackendOptions{TestServers::instance().caCertificates(), std::chrono::minutes(25)}),
      m_kill(kill)
{
}

QCoro::Task<FolderStatus> CrashBackend::selectFolder(QString path)
{
    // Backend steps carry the folder path, so a test can count calls on one folder only.
    const FolderStatus status = co_await ImapMailBackend::selectFolder(path);
    m_kill.step(QStringLiteral("imap.selectFolder ") + path);
    co_return status;
}

QCoro::Task<QList<MessageHeader>> CrashBackend::fetchHeaders(QString path, qint64 fromUid,
                                                             std::optional<qint64> toUid)
{
    QList<MessageHeader> headers = co_await ImapMailBackend::fetchHeaders(path, fromUid, toUid);
    m_kill.step(QStringLiteral("imap.fetchHeaders ") + path);
    co_return headers;
}

QCoro::Task<void> CrashBackend::setFlags(QString path, QList<qint64> uids, MailFlags add, MailFlags remove)
{
    co_await ImapMailBackend::setFlags(path, uids, add, remove);
    m_kill.step(QStringLiteral("imap.setFlags ") + path);
}

QCoro::Task<void> CrashBackend::move(QString path, QList<qint64> uids, QString targetPath)
{
    co_await ImapMailBackend::move(path, uids, targetPath);
    m_kill.step(QStringLiteral("imap.move ") + path);
}

QCoro::Task<void> CrashBackend::deletePermanently(QString path, QList<qint64> uids)
{
    co_await ImapMailBackend::deletePermanently(path, uids);
    m_kill.step(QStringLiteral("imap.deletePermanently ") + path);
}

QCoro::Task<std::optional<qint64>> CrashBackend::append(QString path, QByteArray message, MailFlags flags)
{
    const std::optional<qint64> uid = co_await ImapMailBackend::append(path, message, flags);
    // The subject is read back from the rendered bytes by parsing, because only the message bytes
    // reach append.
    m_kill.step(QStringLiteral("imap.append %1 %2").arg(path, subjectOf(message)));
    co_return uid;
}

QCoro::Task<QList<qint64>> CrashBackend::search(QString path, SearchQuery query)
{
    QList<qint64> uids = co_await ImapMailBackend::search(path, query);
    m_kill.step(QStringLiteral("imap.search ") + path);
    co_return uids;
}

QCoro::Task<void> CrashBackend::createFolder(QString path)
{
    co_await ImapMailBackend::createFolder(path);
    m_kill.step(QStringLiteral("imap.createFolder ") + path);
}

// --- the sender --------------------------------------------------------------------------------

QCoro::Task<void> CrashSender::send(ServerConfig smtp, Credentials credentials, OutgoingMessage message)
{
    const QString subject = message.subject;
    co_await m_sender.send(smtp, credentials, message);
    // send and sendRendered write the same step, so a test cannot tell which one was used.
    m_kill.step(QStringLiteral("smtp.send ") + subject);
}

QCoro::Task<void> CrashSender::sendRendered(ServerConfig smtp, Credentials credentials, OutgoingMessage message,
                                            QByteArray rendered)
{
    const QString subject = message.subject;
    co_await m_sender.sendRendered(smtp, credentials, message, rendered);
    m_kill.step(QStringLiteral("smtp.send ") + subject);
}

QCoro::Task<void> CrashSender::verify(ServerConfig smtp, Credentials credentials)
{
    // verify reports no step and is never a kill point.
    co_await m_sender.verify(smtp, credentials);
}

void seedComposeAccount(const TestAccount &login, const Account &account, const QString &dbPath)
{
    const TestServers &servers = TestServers::instance();
    // Both mailboxes are created on the test server before the database names them as folders.
    for (const char *mailbox : {"Sent", "Drafts"})
        servers.createMailbox(login.user, QString::fromLatin1(mailbox));
    SqliteMailStore store;
    // Each store call is awaited with syncWait in turn; the store is closed at the end.
    syncWait(store.open(dbPath));
    syncWait(store.saveAccount(account));
    syncWait(store.upsertFolders(account.id, {RemoteFolder{"INBOX", "/", FolderRole::inbox, {}},
                                              RemoteFolder{"Sent", "/", FolderRole::sent, {}},
                                              RemoteFolder{"Drafts", "/", FolderRole::drafts, {}}}));
    syncWait(store.close());
}

QList<PendingAction> queuedIn(const QString &dbPath, const QString &accountId)
{
    // A separate store is opened on the same file, so it sees only what the child committed before
    // it died.
    SqliteMailStore store;
    syncWait(store.open(dbPath));
    QList<PendingAction> queued = syncWait(store.pending(accountId));
    syncWait(store.close());
    return queued;
}

} // namespace pelnor::test
