/*
 * Runs the Linux side of the runner over a LinuxInstanceRule, and the instance-rule calls pass
 * straight to that rule. The lock holder listens on a user-only local socket beside the lock file
 * and turns one exact "activate" line from a peer into the activation handler. SIGTERM and SIGINT
 * are written into a self-pipe by the signal handler, and a socket notifier on the event loop
 * reads them and calls the quit handler. The destructor closes the server before releasing the
 * lock, then drops the notifier.
 */
#include "runner/linux_runner_platform.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace pelnor {

namespace {

constexpr QByteArrayView kActivateLine = "activate\n";
// A peer that says nothing useful is not kept waiting for.
constexpr int kPeerTimeoutMs = 5000;

// Global because a signal handler gets no context. It is created once, never closed, and shared by
// every platform object.
int g_signalPipe[2] = {-1, -1};

// The handler only writes to the non-blocking pipe. When the pipe is full the write fails, and the
// bytes already there still wake the loop. errno is restored so the interrupted code sees its own
// value.
void onSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

LinuxRunnerPlatform::LinuxRunnerPlatform(int argc, char **argv, LinuxInstanceRule &rule)
    : m_argc(argc), m_argv(argv), m_rule(rule)
{
}

LinuxRunnerPlatform::~LinuxRunnerPlatform()
{
    releaseInstance();
    setQuitHandler({});
}

bool LinuxRunnerPlatform::envExists(const char *name)
{
    return m_rule.envExists(name);
}

InstanceState LinuxRunnerPlatform::acquireInstance()
{
    return m_rule.acquireInstance();
}

void LinuxRunnerPlatform::activateRunningInstance()
{
    m_rule.activateRunningInstance();
}

void LinuxRunnerPlatform::setActivationHandler(std::function<void()> handler)
{
    m_activate = std::move(handler);
    // An empty handler, an existing server or a process without the lock sets up nothing. An
    // existing server then drops activations, since m_activate is checked at each line.
    if (!m_activate || m_server || !m_rule.held())
        return;
    // Only the lock holder listens; any socket file left there is a dead instance's.
    const QString path = LinuxInstanceRule::socketPath();
    QLocalServer::removeServer(path);
    m_server = new QLocalServer;
    // Only the same user may connect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        delete m_server;
        m_server = nullptr;
        return;
    }
    QObject::connect(m_server, &QLocalServer::newConnection, m_server,
                     [this] { acceptConnection(); });
}

void LinuxRunnerPlatform::acceptConnection()
{
    // Takes every pending connection, as one signal can stand for several.
    while (QLocalSocket *peer = m_server->nextPendingConnection()) {
        QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        // The timer is a child of the peer, so it goes away with it; a silent peer is aborted
        // after five seconds.
        QTimer::singleShot(kPeerTimeoutMs, peer, [peer] { peer->abort(); });
        const auto readLine = [this, peer] {
            // Reads one byte past the nine of "activate\n". This way "activate\nX" is seen as
            // longer than the line and dropped, not accepted.
            const QByteArray seen = peer->peek(kActivateLine.size() + 1);
            const qsizetype end = seen.indexOf('\n');
            // With "act" it waits for more, while "xyz\n" has a newline and is dropped at once.
            if (end < 0 && seen.size() <= kActivateLine.size())
                return; // not a whole line yet
            // One line, "activate", and nothing after it; anything else is dropped.
            const bool activate = seen == kActivateLine;
            // The peer is aborted first, so a handler that runs long keeps no connection open.
            peer->abort();
            if (activate && m_activate)
                m_activate();
        };
        QObject::connect(peer, &QLocalSocket::readyRead, peer, readLine);
        // Data that arrived before the connect would raise no readyRead.
        if (peer->bytesAvailable() > 0)
            readLine();
    }
}

void LinuxRunnerPlatform::releaseInstance()
{
    if (m_server) {
        // The socket stops before the lock is freed, so no later lock holder finds it still
        // served.
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    m_rule.releaseInstance();
}

void LinuxRunnerPlatform::setQuitHandler(std::function<void()> handler)
{
    m_quit = std::move(handler);
    if (!m_quit) {
        // The handlers stay: a second SIGTERM or SIGINT that arrives while the program is already
        // ending only fills the pipe, where the default action would kill it mid-exit.
        delete m_signals;
        m_signals = nullptr;
        return;
    }
    if (m_signals)
        return;
    // The pipe is made on the first handler set and reused afterwards.
    if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_signals = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(m_signals, &QSocketNotifier::activated, m_signals, [this] {
        char bytes[16];
        // The pipe is drained, so several signals give one quit call and the notifier is not
        // raised again for old bytes.
        while (::read(g_signalPipe[0], bytes, sizeof(bytes)) > 0) {
        }
        if (m_quit)
            m_quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls that the signal interrupts are restarted, not failed with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// Starts at index 1, so the program path is left out. An argument that does not decode as UTF-8,
// such as one holding a lone 0xFF byte, becomes "", which keeps the positions of the others.
QList<QByteArray> utf8Arguments(int argc, char **argv)
{
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(argument);
        arguments.append(decoder.hasError() ? QByteArray("") : argument);
        Q_UNUSED(text);
    }
    return arguments;
}

QList<QByteArray> LinuxRunnerPlatform::entryArguments()
{
    return utf8Arguments(m_argc, m_argv);
}

QByteArray LinuxRunnerPlatform::rawCommandLine()
{
    QByteArrayList parts;
    // The program path is included and quoting is lost: {"prog", "a b"} gives "prog a b".
    for (int i = 0; i < m_argc; ++i)
        parts.append(QByteArray(m_argv[i]));
    return parts.join(' ');
}

} // namespace pelnor
