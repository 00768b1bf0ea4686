#pragma once
// What the runner needs from the operating system. One form per system (Linux here, Win32 in
// windows_runner_platform) and a fake in the tests; the runner's order of steps lives in runner.cpp.

#include <QByteArray>
#include <QList>

#include <functional>

class QWidget;

namespace pelnor {

enum class InstanceState {
    Acquired,       // this process is the one instance
    AlreadyRunning, // another instance holds the rule
    Unavailable,    // the rule could not be set up: run without it
};

// The single-instance rule: all of it runs before the application object exists.
class InstanceRule {
public:
    virtual ~InstanceRule() = default;

    // True when the variable exists, also with an empty value.
    virtual bool envExists(const char *name) = 0;
    virtual InstanceState acquireInstance() = 0;
    // Asks the holder to show its window; silently does nothing when it cannot be reached.
    virtual void activateRunningInstance() = 0;
    virtual void releaseInstance() = 0;
};

class RunnerPlatform : public InstanceRule {
public:
    // Once the application object exists: another start asks this instance to show its window.
    virtual void setActivationHandler(std::function<void()> handler) = 0;

    // Once the application object exists: a request from outside to end the program (a signal,
    // the registered quit message). The handler runs on the event loop.
    virtual void setQuitHandler(std::function<void()> handler) = 0;

    // The arguments after the program path, each UTF-8 ("" where one is not valid text).
    virtual QList<QByteArray> entryArguments() = 0;
    // The whole command line as one UTF-8 text.
    virtual QByteArray rawCommandLine() = 0;

    virtual void attachDebugConsole() = 0;
    virtual void beginCom() = 0;
    virtual void endCom() = 0;

    virtual void applyTitleBarTheme(QWidget *window) = 0;
    // After Qt's placement in logical pixels: where the system counts in device pixels, places
    // the native window again at its first place and outer size for the nearest monitor's DPI.
    virtual void placeWindow(QWidget &window) = 0;
};

} // namespace pelnor
