// The exit path on its own: its steps in order, each one's failure contained, a live stop that
// never ends cut at the bound, and one run however often it is asked for.
#include "app/exit_path.h"

#include "support/event_loop.h"
#include "support/sync_wait.h"

#include <QCoroTimer>
#include <QStringList>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace pelnor;
using namespace pelnor::test;

namespace {

// The order expected after "exiting", ending with code 0 even when a step fails.
const QStringList kAll{"drafts", "flush", "stopLive", "close", "dispose", "end 0"};

// Builds ExitPath::Steps that log their names in order and throw when named in failing.
struct Recorder {
    QStringList log;
    QString failing;          // the step that throws
    bool stopHangs = false;   // stopLive never ends

    // Set when the test ends: a hanging stop then ends without touching the recorder.
    std::shared_ptr<bool> over = std::make_shared<bool>(false);
    // Sets the shared flag. The hang coroutine holds its own copy of the pointer, so it ends
    // safely after the recorder is gone.
    ~Recorder() { *over = true; }

    // Polls every 5 ms until the flag is set. That only happens when the recorder is destroyed, so
    // it outlasts any bound.
    static QCoro::Task<void> hang(std::shared_ptr<bool> over)
    {
        while (!*over)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    }

    // Logs before choosing. finish is a coroutine, so its throw surfaces only when the task is
    // awaited, as a failing asynchronous step would.
    QCoro::Task<void> step(QString name)
    {
        log.append(name);
        if (name == QLatin1String("stopLive") && stopHangs)
            return hang(over);
        return finish(name);
    }

    QCoro::Task<void> finish(QString name)
    {
        if (name == failing)
            throw std::runtime_error("step failed");
        co_return;
    }

    ExitPath::Steps steps()
    {
        ExitPath::Steps steps;
        // markExiting and disposeTray are plain calls, so their failures are thrown synchronously.
        steps.markExiting = [this] {
            log.append(QStringLiteral("exiting"));
            if (failing == QLatin1String("exiting"))
                throw std::runtime_error("no");
        };
        steps.saveDrafts = [this] { return step(QStringLiteral("drafts")); };
        steps.flushSettings = [this] { return step(QStringLiteral("flush")); };
        steps.stopLive = [this] { return step(QStringLiteral("stopLive")); };
        steps.closeStore = [this] { return step(QStringLiteral("close")); };
        steps.disposeTray = [this] {
            log.append(QStringLiteral("dispose"));
            if (failing == QLatin1String("dispose"))
                throw std::runtime_error("no");
        };
        steps.endLoop = [this](int code) { log.append(QStringLiteral("end %1").arg(code)); };
        return steps;
    }
};

} // namespace

TEST(ExitPathTest, RunsEveryStepInOrderWhicheverOneFails)
{
    // The empty name means no step fails; each other name makes that one step throw.
    for (const char *failing : {"", "exiting", "drafts", "flush", "stopLive", "close", "dispose"}) {
        SCOPED_TRACE(failing);
        Recorder recorder;
        recorder.failing = QString::fromLatin1(failing);
        ExitPath path(recorder.steps());
        syncWait(path.run());
        EXPECT_EQ(recorder.log, QStringList{"exiting"} + kAll);
        EXPECT_TRUE(path.isDone());
    }
}

TEST(ExitPathTest, ALiveStopThatNeverEndsIsCutAtTheBound)
{
    Recorder recorder;
    recorder.stopHangs = true;
    // A 50 ms bound for stopLive, which here would otherwise never end.
    ExitPath path(recorder.steps(), std::chrono::milliseconds(50));
    syncWait(path.run());
    // The steps after stopLive still run, in order.
    EXPECT_EQ(recorder.log, QStringList{"exiting"} + kAll);
}

TEST(ExitPathTest, RunsOnceAndLaterCallersWaitForThatRun)
{
    Recorder recorder;
    ExitPath::Steps steps = recorder.steps();
    bool release = false;
    // This flush blocks on release, so the first run is still in progress when the second call
    // arrives.
    steps.flushSettings = [&]() -> QCoro::Task<void> {
        recorder.log.append(QStringLiteral("flush"));
        while (!release)
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    };
    ExitPath path(std::move(steps));
    StartedTask<void> first(path.run());
    StartedTask<void> second(path.run());
    settle();
    EXPECT_TRUE(path.isRunning());
    // The second call has not finished while the first run is blocked: it waits for that run.
    EXPECT_FALSE(second.done());
    release = true;
    EXPECT_TRUE(first.wait(10000));
    EXPECT_TRUE(second.wait(10000));
    // Each step appears once, so the second call did not run the steps again.
    EXPECT_EQ(recorder.log, QStringList{"exiting"} + kAll);
}
