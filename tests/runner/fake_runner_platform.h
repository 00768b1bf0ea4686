/*
 * Implements RunnerPlatform for in-process runner tests: probe, instance, raw and arguments are
 * what the runner gets back, calls lists in order the steps it took as short strings, and the
 * activation and quit handlers are kept so a test can invoke them. entryArguments, rawCommandLine
 * and the two handler setters add nothing to calls.
 */
#pragma once
// A runner platform that records what the runner asks of it.

#include "runner/runner_platform.h"

#include <QStringList>

namespace pelnor {

class FakeRunnerPlatform final : public RunnerPlatform {
public:
    bool probe = false;
    InstanceState instance = InstanceState::Acquired;
    // Holds no --minimized, so by default the runner is not asked to start minimized.
    QByteArray raw = "pelnor_mail";
    QList<QByteArray> arguments;
    QStringList calls;
    std::function<void()> activation;
    std::function<void()> quit;

    bool envExists(const char *name) override
    {
        // Records the variable name, so a test can check which one was probed.
        calls << QStringLiteral("env %1").arg(QLatin1String(name));
        return probe;
    }
    InstanceState acquireInstance() override
    {
        calls << QStringLiteral("acquire");
        return instance;
    }
    void activateRunningInstance() override { calls << QStringLiteral("activate"); }
    void setActivationHandler(std::function<void()> handler) override { activation = std::move(handler); }
    void releaseInstance() override { calls << QStringLiteral("release"); }
    void setQuitHandler(std::function<void()> handler) override { quit = std::move(handler); }
    QList<QByteArray> entryArguments() override { return arguments; }
    QByteArray rawCommandLine() override { return raw; }
    void attachDebugConsole() override { calls << QStringLiteral("console"); }
    void beginCom() override { calls << QStringLiteral("com"); }
    void endCom() override { calls << QStringLiteral("com end"); }
    void applyTitleBarTheme(QWidget *) override { calls << QStringLiteral("title bar"); }
    void placeWindow(QWidget &) override { calls << QStringLiteral("place"); }
};

} // namespace pelnor
