#pragma once
// A one-shot gate for chains of tasks: tasks that await it before it opens resume once it opens,
// each on a later turn of the event loop, so that long chains do not pile up on one stack.

#include <QTimer>

#include <coroutine>
#include <utility>
#include <vector>

namespace pelnor {

class Gate
{
public:
    void open()
    {
        m_open = true;
        for (std::coroutine_handle<> waiter : std::exchange(m_waiters, {}))
            QTimer::singleShot(0, [waiter] { waiter.resume(); });
    }

    bool isOpen() const { return m_open; }

    struct Awaiter {
        Gate *gate;
        bool await_ready() const noexcept { return gate->m_open; }
        void await_suspend(std::coroutine_handle<> waiter) { gate->m_waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };
    Awaiter operator co_await() { return Awaiter{this}; }

private:
    bool m_open = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

} // namespace pelnor
