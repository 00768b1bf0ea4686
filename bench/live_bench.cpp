// Live session latency: the time from the delivery of a message (an APPEND from another
// connection has completed) to the mailbox service's change notification with the message in
// the store, through IDLE, over 20 deliveries against the loopback Dovecot. Beside it, in the
// same run and for the same deliveries, Dovecot's own floor: a plain socket in IDLE on the same
// inbox, timed to its "* N EXISTS" (Dovecot holds change notifications back for a while).
//
// Needs the loopback servers (scripts/bench live starts them; by hand: tests/servers/start DIR
// and PELNOR_TEST_SERVERS=DIR/servers.env).
//
// Usage: bench_live [--deliveries N]

#include "accounts/account_service.h"
#include "accounts/credential_store.h"
#include "mail/imap_mail_backend.h"
#include "mail/smtp_mail_sender.h"
#include "store/sqlite_mail_store.h"
#include "sync/mailbox_service.h"
#include "sync/sync_engine.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace pelnor;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Used for setup failures and timeouts; exits at once with status 1.
[[noreturn]] void die(const QString &message)
{
    std::fprintf(stderr, "bench_live: %s\n", qPrintable(message));
    std::exit(1);
}

// Runs a coroutine task to completion on a nested event loop, then returns its value or rethrows
// its exception; dies if it has not finished within guardMs.
template<typename T>
T await(QCoro::Task<T> task, int guardMs = 60000)
{
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    // std::optional<void> is not allowed, so a void task gets an unused bool.
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    auto runner = [&](QCoro::Task<T> t) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(t);
            else
                value.emplace(co_await std::move(t));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    // Holds the wrapper coroutine, which has to live until the loop returns.
    auto running = runner(std::move(task));
    QTimer::singleShot(guardMs, &loop, &QEventLoop::quit);
    // A task that finished without suspending has already called quit, which would not stop a
    // later exec, so the loop runs only while not done.
    if (!done)
        loop.exec();
    if (!done)
        die(QStringLiteral("an operation did not finish"));
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

// Runs the event loop and tests the condition every 1 ms until it holds or guardMs pass; returns
// the last test.
bool runUntil(const std::function<bool()> &condition, int guardMs)
{
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    tick.start(1);
    QTimer::singleShot(guardMs, &loop, &QEventLoop::quit);
    if (!condition())
        loop.exec();
    return condition();
}

// Reads KEY=VALUE lines from the file named by PELNOR_TEST_SERVERS; a line without '=' or starting
// with it is skipped, and a value keeps everything after the first '='.
QHash<QString, QString> readServers()
{
    const QString path = qEnvironmentVariable("PELNOR_TEST_SERVERS");
    if (path.isEmpty())
        die(QStringLiteral("PELNOR_TEST_SERVERS is not set (run it with scripts/bench live)"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        die(QStringLiteral("cannot read ") + path);
    QHash<QString, QString> values;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return values;
}

// A fresh account with an empty inbox: one passwd-file line, read by Dovecot at the next login.
std::pair<QString, QString> makeUser(const QHash<QString, QString> &servers)
{
    // The name comes from the process id; the password is a random 64-bit number written in base
    // 36.
    const QString user = QStringLiteral("bench-live-%1").arg(QCoreApplication::applicationPid());
    const QString password = QString::number(QRandomGenerator::system()->generate64(), 36);
    QFile file(QDir(servers.value(QStringLiteral("ACCOUNTS_DIR"))).filePath(user));
    // Truncate replaces a leftover file of the same name; permissions are owner read and write
    // plus group read.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate,
                   QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup))
        die(QStringLiteral("cannot create the account file: ") + file.errorString());
    file.write((user + QLatin1String(":{PLAIN}") + password + u'\n').toUtf8());
    return {user, password};
}

class FixedAuthenticator final : public Authenticator
{
public:
    explicit FixedAuthenticator(Credentials credentials) : m_credentials(std::move(credentials)) {}
    // Returns the same credentials for every account.
    QCoro::Task<Credentials> credentialsFor(Account) override
    {
        Credentials copy = m_credentials;
        co_return copy;
    }

private:
    Credentials m_credentials;
};

// Keeps nothing: read always yields nothing, save and remove do nothing.
class NoCredentialStore final : public CredentialStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
    QCoro::Task<void> save(QString, QString) override { co_return; }
    QCoro::Task<void> remove(QString) override { co_return; }
};

// A minimal message whose subject and Message-ID carry the delivery number n.
QByteArray message(int n)
{
    return "From: ann@example.org\r\nTo: bench@localhost\r\nSubject: delivery " + QByteArray::number(n)
           + "\r\nDate: Tue, 5 Mar 2024 09:00:00 +0000\r\nMessage-ID: <live-" + QByteArray::number(n)
           + "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
             "Hello.\r\n";
}

// IMAP quoted string: a backslash goes before each double quote and backslash, so a"b becomes
// "a\"b".
QByteArray quoted(const QString &text)
{
    QByteArray out = "\"";
    for (const char c : text.toUtf8()) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// A bare IMAP connection in IDLE on INBOX, on a thread of its own so that the service's work on
// the main loop cannot delay it; notes when each "* N EXISTS" arrives.
class FloorWatcher
{
public:
    // The thread starts in the member initializer; m_thread is declared last, so the flags, mutex
    // and vector are built before run begins.
    FloorWatcher(QString host, quint16 port, QList<QSslCertificate> roots, QString user,
                 QString password)
        : m_thread([=, this] { run(host, port, roots, user, password); })
    {
    }
    // The thread notices m_stop within one 50 ms read wait, ends IDLE and disconnects, then join
    // returns.
    ~FloorWatcher()
    {
        m_stop = true;
        m_thread.join();
    }

    // True once the server has accepted IDLE; false on a failed setup or when guardMs pass first.
    bool waitIdling(int guardMs)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(guardMs);
        while (!m_idling && !m_failed && Clock::now() < end)
            std::this_thread::sleep_for(1ms);
        return m_idling;
    }
    // When the server reported the count of messages, if it did.
    std::optional<Clock::time_point> existsAt(qint64 count)
    {
        std::lock_guard lock(m_mutex);
        // Entries are in arrival order, so this returns the earliest report of at least count
        // messages: existsAt(3) matches "* 3 EXISTS", or a higher count if that arrived first.
        for (const auto &[n, at] : m_exists) {
            if (n >= count)
                return at;
        }
        return std::nullopt;
    }

private:
    // Uses only blocking socket calls on this thread, so no event loop is needed.
    void run(QString host, quint16 port, QList<QSslCertificate> roots, QString user, QString password)
    {
        QSslSocket socket;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setCaCertificates(roots);
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        socket.setSslConfiguration(config);
        socket.connectToHostEncrypted(host, port);
        if (!socket.waitForEncrypted(10000)) {
            m_failed = true;
            return;
        }
        QByteArray buffer;
        // Returns the next line without its CRLF; waiting in 50 ms steps lets a stop be noticed;
        // yields nothing once stopped or disconnected.
        const auto readLine = [&]() -> std::optional<QByteArray> {
            while (!m_stop) {
                const qsizetype end = buffer.indexOf("\r\n");
                if (end >= 0) {
                    QByteArray line = buffer.left(end);
                    buffer.remove(0, end + 2);
                    return line;
                }
                if (socket.waitForReadyRead(50))
                    buffer += socket.readAll();
                else if (socket.state() != QAbstractSocket::ConnectedState)
                    return std::nullopt;
            }
            return std::nullopt;
        };
        // Sends one tagged command and skips untagged lines until its tagged reply; true only for
        // OK. The EXISTS line SELECT returns is consumed here, so it is never recorded.
        const auto command = [&](const QByteArray &tag, const QByteArray &text) {
            socket.write(tag + ' ' + text + "\r\n");
            socket.flush();
            while (const auto line = readLine()) {
                if (line->startsWith(tag + ' '))
                    return line->startsWith(tag + " OK");
            }
            return false;
        };
        // The first readLine consumes the server greeting.
        if (!readLine() || !command("a", "LOGIN " + quoted(user) + ' ' + quoted(password))
            || !command("b", "SELECT INBOX")) {
            m_failed = true;
            return;
        }
        socket.write("c IDLE\r\n");
        socket.flush();
        static const QRegularExpression exists(QStringLiteral("^\\* (\\d+) EXISTS"));
        while (const auto line = readLine()) {
            // The continuation line means the server accepted IDLE.
            if (line->startsWith('+')) {
                m_idling = true;
                continue;
            }
            const auto match = exists.match(QString::fromLatin1(*line));
            if (match.hasMatch()) {
                std::lock_guard lock(m_mutex);
                // The time is taken on this thread as the line is parsed, so the main loop's work
                // cannot delay it.
                m_exists.push_back({match.captured(1).toLongLong(), Clock::now()});
            }
        }
        socket.write("DONE\r\n");
        socket.flush();
        socket.disconnectFromHost();
    }

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_idling{false};
    std::atomic<bool> m_failed{false};
    std::mutex m_mutex;
    std::vector<std::pair<qint64, Clock::time_point>> m_exists;
    std::thread m_thread;
};

double millis(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int deliveries = 20;
    const QStringList args = app.arguments();
    const qsizetype option = args.indexOf(QStringLiteral("--deliveries"));
    // At least one delivery, so every median and maximum below has a value.
    if (option > 0 && option + 1 < args.size())
        deliveries = std::max(1, args[option + 1].toInt());

    const QHash<QString, QString> servers = readServers();
    const QString host = servers.value(QStringLiteral("HOST"));
    const quint16 port = servers.value(QStringLiteral("IMAP_TLS_PORT")).toUShort();
    const QList<QSslCertificate> roots =
        QSslCertificate::fromPath(servers.value(QStringLiteral("CA_FILE")), QSsl::Pem);
    if (host.isEmpty() || !port || roots.isEmpty())
        die(QStringLiteral("servers.env lacks HOST, IMAP_TLS_PORT or CA_FILE"));
    const std::pair<QString, QString> login = makeUser(servers);
    const QString user = login.first;
    const QString password = login.second;

    // The test authority is trusted the way the system's roots are, through the default
    // configuration: as in the program, no connection reads a certificate store of its own.
    QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
    trusted.addCaCertificates(roots);
    QSslConfiguration::setDefaultConfiguration(trusted);

    QTemporaryDir dir;
    SqliteMailStore store;
    await(store.open(dir.filePath(QStringLiteral("mail.db"))));
    NoCredentialStore credentials;
    SmtpMailSender sender;
    // Backends get only the timeout; they trust the server through the default configuration set
    // above.
    const MailBackendFactory backends = [roots](std::chrono::seconds timeout) -> std::unique_ptr<MailBackend> {
        return std::make_unique<ImapMailBackend>(timeout);
    };
    FixedAuthenticator authenticator(Credentials{user, password});
    AccountService accounts(store, credentials, sender, AccountService::Parts{backends, {}, {}, {}});
    // No pending-queue callback.
    SyncEngine engine(store, backends, authenticator, {});
    MailboxService mailbox(accounts, engine, store, backends, authenticator);

    Account account;
    account.id = QStringLiteral("bench");
    account.email = user + QLatin1String("@localhost");
    account.login = user;
    account.imap = ServerConfig{host, port, Security::ssl};
    account.smtp = ServerConfig{host, servers.value(QStringLiteral("SMTP_TLS_PORT")).toUShort(),
                                Security::ssl};
    await(store.saveAccount(account));
    await(accounts.load());
    await(mailbox.start());

    // A second connection on the same account, opened after the service has started.
    FloorWatcher floor(host, port, roots, user, password);
    if (!floor.waitIdling(10000))
        die(QStringLiteral("the plain IDLE connection did not start"));
    // The session's IDLE starts in the background; an APPEND before it would go unseen.
    QCoro::Task<void> wait = QCoro::sleepFor(1500ms);
    await(std::move(wait));

    std::optional<Clock::time_point> notified;
    int expectedUnread = 0;
    // Runs on every change and keeps the first moment the unread count of all inboxes reaches i
    // for delivery i; the inbox starts empty, so this means the new message is in the store.
    QObject::connect(&mailbox, &MailboxService::changed, &mailbox, [&] {
        if (!notified && mailbox.allInboxesUnread() >= expectedUnread)
            notified = Clock::now();
    });

    // A separate connection that makes the deliveries.
    ImapMailBackend other(30s);
    await(other.connect(account.imap, Credentials{user, password}));
    std::vector<double> ours;
    std::vector<double> floors;
    std::printf("delivery  ours (ms)  Dovecot floor (ms)\n");
    for (int i = 1; i <= deliveries; ++i) {
        expectedUnread = i;
        notified.reset();
        await(other.append(QStringLiteral("INBOX"), message(i), {}));
        // Both latencies are measured from this instant, taken after the APPEND has completed.
        const Clock::time_point delivered = Clock::now();
        // Waits until both the service and the plain connection have seen delivery i.
        if (!runUntil([&] { return notified && floor.existsAt(i); }, 20000))
            die(QStringLiteral("delivery %1 was not seen").arg(i));
        ours.push_back(millis(*notified - delivered));
        floors.push_back(millis(*floor.existsAt(i) - delivered));
        std::printf("%8d  %9.1f  %18.1f\n", i, ours.back(), floors.back());
        std::fflush(stdout);
        // Dovecot starts its hold-back on any change of the mailbox's index, our sync's reads
        // included; a delivery inside that window would be announced early, to each connection
        // at a different moment. So the next one waits until it has passed.
        runUntil([&] { return mailbox.busy() == 0; }, 20000);
        QCoro::Task<void> pause = QCoro::sleepFor(1000ms);
        await(std::move(pause));
    }
    await(other.disconnect());
    await(mailbox.stopLive());
    await(store.close());
    // Removes the account's passwd-file line.
    QFile::remove(QDir(servers.value(QStringLiteral("ACCOUNTS_DIR"))).filePath(user));

    const double oursMedian = median(ours);
    const double floorMedian = median(floors);
    // deliveries is at least 1, so each vector has a maximum.
    std::printf("\n%d deliveries: ours median %.1f ms, max %.1f ms; Dovecot floor median %.1f ms, "
                "max %.1f ms; ours over the floor %.1f ms (target: at most 60)\n",
                deliveries, oursMedian, *std::max_element(ours.begin(), ours.end()), floorMedian,
                *std::max_element(floors.begin(), floors.end()), oursMedian - floorMedian);
    // The last line, in key: value form.
    std::printf("live_median_ms: %.1f live_max_ms: %.1f floor_median_ms: %.1f floor_max_ms: %.1f "
                "over_floor_ms: %.1f\n",
                oursMedian, *std::max_element(ours.begin(), ours.end()), floorMedian,
                *std::max_element(floors.begin(), floors.end()), oursMedian - floorMedian);
    return 0;
}
