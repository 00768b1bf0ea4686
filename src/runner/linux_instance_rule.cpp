/*
 * Holds the single-instance rule on Linux with a QLockFile in the user's runtime folder, falling
 * back to the temp folder. A later start that finds the lock taken connects to the Unix socket
 * next to it and sends one "activate" line. Releasing is idempotent, and the destructor does it
 * too.
 */
#include "runner/linux_instance_rule.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QStandardPaths>

#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pelnor {

namespace {

constexpr char kInstanceName[] = "PelnorMail.SingleInstance";
constexpr char kActivateLine[] = "activate\n";

QString runtimeDir()
{
    // Usually XDG_RUNTIME_DIR; an empty answer falls back to the temp folder.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}

} // namespace

LinuxInstanceRule::LinuxInstanceRule() = default;

LinuxInstanceRule::~LinuxInstanceRule()
{
    releaseInstance();
}

bool LinuxInstanceRule::envExists(const char *name)
{
    return std::getenv(name) != nullptr;
}

QString LinuxInstanceRule::lockPath()
{
    return QDir(runtimeDir()).filePath(QLatin1String(kInstanceName));
}

QString LinuxInstanceRule::socketPath()
{
    return lockPath() + QLatin1String(".socket");
}

InstanceState LinuxInstanceRule::acquireInstance()
{
    m_lock = std::make_unique<QLockFile>(lockPath());
    // Age never makes a lock stale: the first instance may run for weeks. A lock whose process
    // has died is taken over.
    m_lock->setStaleLockTime(0);
    // A zero timeout: the lock is tried once, never waited for.
    if (m_lock->tryLock(0))
        return InstanceState::Acquired;
    // LockFailedError means another live process holds it. Permission or other errors give
    // Unavailable, so the program runs without the rule. In both cases m_lock is cleared, so
    // held() is false.
    const QLockFile::LockError error = m_lock->error();
    m_lock.reset();
    return error == QLockFile::LockFailedError ? InstanceState::AlreadyRunning
                                               : InstanceState::Unavailable;
}

void LinuxInstanceRule::activateRunningInstance()
{
    const QByteArray path = QFile::encodeName(socketPath());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must keep a terminating zero (the struct was zeroed), so a path that fills it is
    // given up.
    if (path.size() >= qsizetype(sizeof(address.sun_path)))
        return;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // MSG_NOSIGNAL keeps a peer that closed early from raising SIGPIPE; every failure here ends
    // silently.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0) {
        [[maybe_unused]] const ssize_t written =
            ::send(fd, kActivateLine, std::strlen(kActivateLine), MSG_NOSIGNAL);
    }
    ::close(fd);
}

void LinuxInstanceRule::releaseInstance()
{
    // Safe to call twice: the second call finds no lock.
    if (m_lock) {
        m_lock->unlock();
        m_lock.reset();
    }
}

} // namespace pelnor
