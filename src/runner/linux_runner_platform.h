#pragma once
// The runner on Linux: over the instance rule's lock file, a user-only local socket that takes
// activations; SIGTERM and SIGINT become the outside quit request.

#include "runner/linux_instance_rule.h"
#include "runner/runner_platform.h"

class QLocalServer;
class QSocketNotifier;

namespace pelnor {

class LinuxRunnerPlatform final : public RunnerPlatform {
public:
    // argv as main got it; kept, not copied. The rule may already hold the lock.
    LinuxRunnerPlatform(int argc, char **argv, LinuxInstanceRule &rule);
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
    // Qt's logical placement stands; the window manager may still move the window.
    void placeWindow(QWidget &) override {}

private:
    void acceptConnection();

    int m_argc;
    char **m_argv;
    LinuxInstanceRule &m_rule;
    QLocalServer *m_server = nullptr;
    std::function<void()> m_activate;
    std::function<void()> m_quit;
    QSocketNotifier *m_signals = nullptr;
};

// Each argument after the program path as it stands when it is valid UTF-8, else "".
QList<QByteArray> utf8Arguments(int argc, char **argv);

} // namespace pelnor
