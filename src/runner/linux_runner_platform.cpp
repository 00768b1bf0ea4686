#include "runner/linux_runner_platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pelnor {

namespace {

constexpr char kInstanceName[] = "PelnorMail.SingleInstance";
constexpr QByteArrayView kActivateLine = "activate\n";
// A peer that says nothing useful is not kept waiting for.
constexpr int kPeerTimeoutMs = 5000;

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

QString runtimeDir()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}

} // namespace

LinuxRunnerPlatform::LinuxRunnerPlatform(int argc, char **argv) : m_argc(argc), m_argv(argv) {}

LinuxRunnerPlatform::~LinuxRunnerPlatform()
{
    releaseInstance();
    setQuitHandler({});
}

bool LinuxRunnerPlatform::envExists(const char *name)
{
    return std::getenv(name) != nullptr;
}

QString LinuxRunnerPlatform::lockPath()
{
    return QDir(runtimeDir()).filePath(QLatin1String(kInstanceName));
}

QString LinuxRunnerPlatform::socketPath()
{
    return lockPath() + QLatin1String(".socket");
}

InstanceState LinuxRunnerPlatform::acquireInstance()
{
    m_lock = std::make_unique<QLockFile>(lockPath());
    // Age never makes a lock stale: the first instance may run for weeks. A lock whose process
    // has died is taken over.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return InstanceState::Acquired;
    const QLockFile::LockError error = m_lock->error();
    m_lock.reset();
    return error == QLockFile::LockFailedError ? InstanceState::AlreadyRunning
                                               : InstanceState::Unavailable;
}

void LinuxRunnerPlatform::activateRunningInstance()
{
    // Plain sockets: this runs before (and instead of) the application object.
    const QByteArray path = QFile::encodeName(socketPath());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof(address.sun_path)))
        return;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0) {
        [[maybe_unused]] const ssize_t written =
            ::send(fd, kActivateLine.data(), size_t(kActivateLine.size()), MSG_NOSIGNAL);
    }
    ::close(fd);
}

void LinuxRunnerPlatform::setActivationHandler(std::function<void()> handler)
{
    m_activate = std::move(handler);
    if (!m_activate || m_server || !m_lock)
        return;
    // Only the lock holder listens; any socket file left there is a dead instance's.
    const QString path = socketPath();
    QLocalServer::removeServer(path);
    m_server = new QLocalServer;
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
    while (QLocalSocket *peer = m_server->nextPendingConnection()) {
        QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        QTimer::singleShot(kPeerTimeoutMs, peer, [peer] { peer->abort(); });
        const auto readLine = [this, peer] {
            const QByteArray seen = peer->peek(kActivateLine.size() + 1);
            const qsizetype end = seen.indexOf('\n');
            if (end < 0 && seen.size() <= kActivateLine.size())
                return; // not a whole line yet
            // One line, "activate", and nothing after it; anything else is dropped.
            const bool activate = seen == kActivateLine;
            peer->abort();
            if (activate && m_activate)
                m_activate();
        };
        QObject::connect(peer, &QLocalSocket::readyRead, peer, readLine);
        if (peer->bytesAvailable() > 0)
            readLine();
    }
}

void LinuxRunnerPlatform::releaseInstance()
{
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    if (m_lock) {
        m_lock->unlock();
        m_lock.reset();
    }
}

void LinuxRunnerPlatform::setQuitHandler(std::function<void()> handler)
{
    m_quit = std::move(handler);
    if (!m_quit) {
        if (m_signals) {
            ::signal(SIGTERM, SIG_DFL);
            ::signal(SIGINT, SIG_DFL);
            delete m_signals;
            m_signals = nullptr;
        }
        return;
    }
    if (m_signals)
        return;
    if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_signals = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(m_signals, &QSocketNotifier::activated, m_signals, [this] {
        char bytes[16];
        while (::read(g_signalPipe[0], bytes, sizeof(bytes)) > 0) {
        }
        if (m_quit)
            m_quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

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
    for (int i = 0; i < m_argc; ++i)
        parts.append(QByteArray(m_argv[i]));
    return parts.join(' ');
}

WindowGeometry LinuxRunnerPlatform::initialGeometry(int dpi)
{
    return {QPoint(10 * dpi / 96, 10 * dpi / 96), QSize(1200 * dpi / 96, 780 * dpi / 96)};
}

} // namespace pelnor
