#pragma once
// The runner on Linux: a lock file and a user-only local socket beside it keep one instance;
// SIGTERM and SIGINT become the outside quit request.

#include "runner/runner_platform.h"

#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;
class QSocketNotifier;

namespace pelnor {

class LinuxRunnerPlatform final : public RunnerPlatform {
public:
    // argv as main got it; kept, not copied.
    LinuxRunnerPlatform(int argc, char **argv);
    ~LinuxRunnerPlatform() override;

    bool envExists(const char *name) override;
    InstanceState acquireInstance() override;
    void activateRunningInstance() override;
    void setActivationHandler(std::function<void()> handler) override;
    void releaseInstance() override;
    void setQuitHandler(std::function<void()> handler) override;
    QList<QByteArray> entryArguments() override;
    QByteArray rawCommandLine() override;
    void attachDebugConsole() override {}
    void beginCom() override {}
    void endCom() override {}
    void applyTitleBarTheme(QWidget *) override {}
    WindowGeometry initialGeometry(int dpi) override;

    // The lock file and the socket, in the runtime folder.
    static QString lockPath();
    static QString socketPath();

private:
    void acceptConnection();

    int m_argc;
    char **m_argv;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    std::function<void()> m_activate;
    std::function<void()> m_quit;
    QSocketNotifier *m_signals = nullptr;
};

// Each argument after the program path as it stands when it is valid UTF-8, else "".
QList<QByteArray> utf8Arguments(int argc, char **argv);

} // namespace pelnor
