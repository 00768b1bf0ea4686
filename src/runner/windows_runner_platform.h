#pragma once
// The runner on Windows, over the Win32 layer: the named mutex and helper window, the registered
// quit message (to the helper and, through a native event filter, to the thread and the main
// window), COM, the debug console, the title bar theme and the window's first place per DPI.

#include "runner/runner_platform.h"

#include <memory>

namespace pelnor {

class WindowsRunnerPlatform final : public RunnerPlatform {
public:
    WindowsRunnerPlatform();
    ~WindowsRunnerPlatform() override;

    bool envExists(const char *name) override;
    InstanceState acquireInstance() override;
    void activateRunningInstance() override;
    void setActivationHandler(std::function<void()> handler) override;
    void releaseInstance() override;
    void setQuitHandler(std::function<void()> handler) override;
    QList<QByteArray> entryArguments() override;
    QByteArray rawCommandLine() override;
    void attachDebugConsole() override;
    void beginCom() override;
    void endCom() override;
    void applyTitleBarTheme(QWidget *window) override;
    void placeWindow(QWidget &window) override;

private:
    struct Native;
    std::unique_ptr<Native> m_native;
};

} // namespace pelnor
