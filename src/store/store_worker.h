#pragma once
// The store's worker thread. It owns the SQLite connection; every store operation is one job run
// there, in the order the jobs were started, and awaited from the thread that made the worker.
// A job's result (or exception) comes back on a later turn of that thread's event loop.

#include "store/store_connection.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace pelnor {

class StoreWorker
{
public:
    // Results are delivered through replyContext's thread; a job whose replyContext is gone by then
    // never resumes its awaiter.
    explicit StoreWorker(QObject *replyContext);
    // Runs the jobs already started, closes the connection and ends the thread.
    ~StoreWorker();

    StoreWorker(const StoreWorker &) = delete;
    StoreWorker &operator=(const StoreWorker &) = delete;

    // The connection slot; touched only by jobs, on the worker thread.
    using Connection = std::unique_ptr<StoreConnection>;

    template<typename T>
    class Job;

    // co_await worker.run<T>(fn): runs fn(connection) on the worker thread.
    template<typename T>
    Job<T> run(std::function<T(Connection &)> fn)
    {
        return Job<T>(this, std::move(fn));
    }

private:
    void post(std::function<void()> fn);

    QThread m_thread;
    QObject *m_threadContext; // lives on m_thread
    QObject *m_replyContext;
    Connection m_connection;
};

template<typename T>
class StoreWorker::Job
{
    struct State {
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
        std::exception_ptr error;
        std::coroutine_handle<> awaiter;
    };

public:
    Job(StoreWorker *worker, std::function<T(Connection &)> fn)
        : m_worker(worker), m_fn(std::move(fn)), m_state(std::make_shared<State>())
    {
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> awaiter)
    {
        m_state->awaiter = awaiter;
        StoreWorker *worker = m_worker;
        m_worker->post([worker, state = m_state, fn = std::move(m_fn)]() {
            try {
                if constexpr (std::is_void_v<T>) {
                    fn(worker->m_connection);
                } else {
                    state->value.emplace(fn(worker->m_connection));
                }
            } catch (...) {
                state->error = std::current_exception();
            }
            QMetaObject::invokeMethod(
                worker->m_replyContext, [state]() { state->awaiter.resume(); },
                Qt::QueuedConnection);
        });
    }

    T await_resume()
    {
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*m_state->value);
    }

private:
    StoreWorker *m_worker;
    std::function<T(Connection &)> m_fn;
    std::shared_ptr<State> m_state;
};

} // namespace pelnor
