#pragma once
// Crash tests run a child process: this same test program, running one disabled test that reads
// its settings from the environment. The child writes every step it passes to a trace file,
// flushed at once so the file survives SIGKILL, and kills itself right after the Nth step (or
// whenever it chooses). The parent starts it, waits for it and reads the trace.
//
// Steps come from the store, backend and sender below, which wrap the real ones and report each
// call that returned; a test picks which of them count as kill points.

#include "mail/imap_mail_backend.h"
#include "mail/mail_sender.h"
#include "mail/smtp_mail_sender.h"
#include "store/sqlite_mail_store.h"
#include "support/test_servers.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace pelnor::test {

// The child's side: counts the steps, writes them to the trace and dies after the chosen one.
class KillSwitch
{
public:
    // Steps whose first word (such as "store.claim") is listed count; every step when empty.
    explicit KillSwitch(QStringList counted = {});

    void step(const QString &name);
    // A milestone of the child, not a kill point.
    void mark(const QString &name);
    [[noreturn]] void die();

private:
    void write(const QString &line);

    QStringList m_counted;
    int m_killAt;
    int m_count = 0;
    QFile m_trace;
};

// A setting the parent gave the child ("" when missing).
QString childSetting(const QString &name);

struct ChildRun {
    bool killed = false;   // ended by a signal
    bool finished = false; // exited with 0
    QStringList steps;     // the counted steps, in order
    QStringList marks;
};

class CrashChild
{
public:
    // Starts this program running only the test named (a disabled one), with the settings, the
    // kill point (0: none) and its trace at tracePath.
    CrashChild(const QString &test, const QString &tracePath, int killAt, const QHash<QString, QString> &settings);

    bool failedToStart() const { return m_process->error() == QProcess::FailedToStart; }
    // Waits for the child; a child that neither finished nor was killed fails the current test.
    ChildRun finish();

private:
    std::unique_ptr<QProcess> m_process;
    QString m_tracePath;
};

// Starts the child and waits for it.
ChildRun runCrashChild(const QString &test, const QString &tracePath, int killAt,
                       const QHash<QString, QString> &settings);

// The store with a step after each queue call that returned.
class CrashStore : public SqliteMailStore
{
public:
    CrashStore(Clock clock, KillSwitch &kill) : SqliteMailStore(std::move(clock)), m_kill(kill) {}

    QCoro::Task<qint64> enqueue(PendingAction action) override;
    QCoro::Task<QList<PendingAction>> pending(QString accountId) override;
    QCoro::Task<QList<LocalFolder>> folders(QString accountId) override;
    QCoro::Task<ClaimResult> claim(qint64 actionId) override;
    QCoro::Task<void> release(qint64 actionId) override;
    QCoro::Task<void> done(qint64 actionId, std::optional<QString> error) override;
    QCoro::Task<QList<qint64>> replaceAction(qint64 actionId, QList<PendingAction> replacements) override;
    QCoro::Task<void> upsertHeaders(qint64 folderId, QList<MessageHeader> headers) override;

private:
    KillSwitch &m_kill;
};

// The IMAP backend on the loopback Dovecot, with a step after each call that returned.
class CrashBackend : public ImapMailBackend
{
public:
    explicit CrashBackend(KillSwitch &kill);

    QCoro::Task<FolderStatus> selectFolder(QString path) override;
    QCoro::Task<QList<MessageHeader>> fetchHeaders(QString path, qint64 fromUid, std::optional<qint64> toUid) override;
    QCoro::Task<void> setFlags(QString path, QList<qint64> uids, MailFlags add, MailFlags remove) override;
    QCoro::Task<void> move(QString path, QList<qint64> uids, QString targetPath) override;
    QCoro::Task<void> deletePermanently(QString path, QList<qint64> uids) override;
    QCoro::Task<std::optional<qint64>> append(QString path, QByteArray message, MailFlags flags) override;
    QCoro::Task<QList<qint64>> search(QString path, SearchQuery query) override;
    QCoro::Task<void> createFolder(QString path) override;

private:
    KillSwitch &m_kill;
};

// The SMTP sender with a step ("smtp.send SUBJECT") after each message the server accepted.
class CrashSender final : public MailSender
{
public:
    explicit CrashSender(KillSwitch &kill) : m_kill(kill) {}

    QCoro::Task<void> send(ServerConfig smtp, Credentials credentials, OutgoingMessage message) override;
    QCoro::Task<void> sendRendered(ServerConfig smtp, Credentials credentials, OutgoingMessage message,
                                   QByteArray rendered) override;
    QCoro::Task<void> verify(ServerConfig smtp, Credentials credentials) override;

private:
    KillSwitch &m_kill;
    SmtpMailSender m_sender;
};

// Gives the server login a Sent and a Drafts mailbox and writes a fresh database at dbPath that
// holds the account with its inbox, Sent and Drafts.
void seedComposeAccount(const TestAccount &login, const Account &account, const QString &dbPath);

// What the database at dbPath still has queued for the account, read after the child is gone.
QList<PendingAction> queuedIn(const QString &dbPath, const QString &accountId);

} // namespace pelnor::test
