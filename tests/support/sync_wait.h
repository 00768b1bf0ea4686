#pragma once
// Runs a task to completion on a local event loop. Unlike QCoro::waitFor it returns when the task
// throws, and rethrows the exception here.
//
// A task that is not done within the time-out fails the current test and throws SyncWaitTimeout.
// The task is then left to run on: it can neither be stopped nor safely destroyed while
// suspended. Its result slot and the stop flag are owned by its runner, so a task that finishes
// after the caller has gone writes only into memory that is still its own.

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace pelnor::test {

class SyncWaitTimeout : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A task started at once and kept running on the event loop; its outcome waits here.
template<typename T>
class StartedTask
{
public:
    explicit StartedTask(QCoro::Task<T> task) : m_state(std::make_shared<State>())
    {
        m_runner = run(m_state, std::move(task));
    }

    StartedTask(const StartedTask &) = delete;
    StartedTask &operator=(const StartedTask &) = delete;

    ~StartedTask()
    {
        // Finishing later must not wake a loop that is gone.
        m_state->loop = nullptr;
    }

    bool done() const { return m_state->done; }

    // Runs the event loop until the task is done, at most timeoutMs; whether it is done.
    bool wait(int timeoutMs)
    {
        if (m_state->done)
            return true;
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(timeoutMs);
        m_state->loop = &loop;
        loop.exec();
        m_state->loop = nullptr;
        return m_state->done;
    }

    // The task's result, or its exception rethrown. Only once done.
    T take()
    {
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*m_state->value);
    }

private:
    struct State {
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
        std::exception_ptr error;
        bool done = false;
        QEventLoop *loop = nullptr;
    };

    // The state comes in by value: the coroutine frame keeps it alive for as long as it runs.
    static QCoro::Task<void> run(std::shared_ptr<State> state, QCoro::Task<T> task)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
            } else {
                state->value.emplace(co_await std::move(task));
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        if (state->loop)
            state->loop->quit();
    }

    std::shared_ptr<State> m_state;
    QCoro::Task<void> m_runner;
};

template<typename T>
T syncWait(QCoro::Task<T> task, int timeoutMs = 60000)
{
    StartedTask<T> started(std::move(task));
    if (!started.wait(timeoutMs)) {
        const std::string text = "syncWait: the task did not finish within "
                                 + std::to_string(timeoutMs) + " ms";
        // Recorded here too, so that a caller that catches the exception still fails.
        ADD_FAILURE() << text;
        throw SyncWaitTimeout(text);
    }
    return started.take();
}

} // namespace pelnor::test
