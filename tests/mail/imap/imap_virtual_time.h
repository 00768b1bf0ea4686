#pragma once
// Time limits tested in virtual time: a task started and watched without being run to its end,
// the event loop run until what the test waits for has happened, and the clock moved by hand.

#include "support/manual_imap_clock.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>

namespace pelnor::test {

class WatchedTask
{
public:
    template<typename T>
    explicit WatchedTask(QCoro::Task<T> task)
        : m_state(std::make_shared<State>()), m_runner(run(std::move(task), m_state))
    {
    }

    bool done() const { return m_state->done; }
    std::exception_ptr error() const { return m_state->error; }

private:
    struct State {
        bool done = false;
        std::exception_ptr error;
    };

    template<typename T>
    static QCoro::Task<void> run(QCoro::Task<T> task, std::shared_ptr<State> state)
    {
        try {
            co_await std::move(task);
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
    }

    std::shared_ptr<State> m_state;
    QCoro::Task<void> m_runner;
};

// Runs the event loop until `condition` holds. The minute is a guard against a hang, not a
// time the test measures.
inline bool runUntil(const std::function<bool()> &condition)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer tick;
    QTimer guard;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    tick.start(2);
    guard.setSingleShot(true);
    guard.start(60000);
    loop.exec();
    return condition();
}

// Moves the clock; a connection whose limit rang has resumed when this returns.
inline void passTime(ManualImapClock &clock, std::chrono::milliseconds by)
{
    clock.advance(by);
    QCoreApplication::sendPostedEvents();
}

// The text of the error a finished task failed with, when it is an E.
template<typename E>
QString failureOf(const WatchedTask &task)
{
    if (!task.done() || !task.error())
        return QStringLiteral("<no failure>");
    try {
        std::rethrow_exception(task.error());
    } catch (const E &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QStringLiteral("<other error: %1>").arg(QString::fromUtf8(e.what()));
    }
}

} // namespace pelnor::test
