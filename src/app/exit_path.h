#pragma once
// The one way out of the running program: the tray's "Exit", a close that nobody keeps (close to
// tray off, or no tray) and the runner's quit request all end here, so settings writes finish,
// live connections stop and the store is closed on every exit.

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace pelnor {

class Ending;

class ExitPath
{
public:
    static constexpr std::chrono::milliseconds kStopLiveBound{std::chrono::seconds(10)};

    // Each step may be empty. A failing step stops no other.
    struct Steps {
        // The tray lets close requests through from now on.
        std::function<void()> markExiting;
        // Open compose screens saved and the compose service idle.
        std::function<QCoro::Task<void>()> saveDrafts;
        std::function<QCoro::Task<void>()> flushSettings;
        // Bounded: a live sync on a stalled server must not hold the exit for minutes.
        std::function<QCoro::Task<void>()> stopLive;
        std::function<QCoro::Task<void>()> closeStore;
        std::function<void()> disposeTray;
        std::function<void(int code)> endLoop;
    };

    explicit ExitPath(Steps steps, std::chrono::milliseconds stopLiveBound = kStopLiveBound);
    ~ExitPath();

    ExitPath(const ExitPath &) = delete;
    ExitPath &operator=(const ExitPath &) = delete;

    // The first call runs the steps; a later one waits for that run. Never fails.
    QCoro::Task<void> run();
    bool isRunning() const;
    bool isDone() const;

private:
    struct State;
    static QCoro::Task<void> runSteps(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};

// Awaits the task for at most `bound`; whether it ended (successfully or not) in that time. A task
// cut off runs on by itself.
QCoro::Task<bool> endsWithin(QCoro::Task<void> task, std::chrono::milliseconds bound);

} // namespace pelnor
