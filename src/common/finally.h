#pragma once
// Cleanup that has to be awaited after a task, also when the task failed. co_await may not stand
// in a catch handler, so the failure is held across the cleanup and passed on after it.
//
// Both helpers take callables: work() returns a QCoro::Task; cleanup() returns a QCoro::Task or
// nothing. They are kept in the helper's own frame, so lambdas that capture the caller's locals by
// reference are safe as long as the caller awaits the helper. A failure of the cleanup itself
// replaces the work's failure.

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace pelnor {

namespace finally_detail {

template<typename T>
struct IsTask : std::false_type {
};
template<typename T>
struct IsTask<QCoro::Task<T>> : std::true_type {
};

template<typename Work>
using WorkResult = typename std::invoke_result_t<Work &>::value_type;

template<typename Cleanup>
QCoro::Task<void> runCleanup(Cleanup &cleanup)
{
    if constexpr (IsTask<std::invoke_result_t<Cleanup &>>::value) {
        co_await cleanup();
    } else {
        cleanup();
        co_return;
    }
}

template<typename Work, typename Cleanup>
QCoro::Task<WorkResult<Work>> guarded(Work work, Cleanup cleanup, bool always)
{
    using T = WorkResult<Work>;
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await work();
        } catch (...) {
            failure = std::current_exception();
        }
        if (always || failure)
            co_await runCleanup(cleanup);
        if (failure)
            std::rethrow_exception(failure);
    } else {
        std::optional<T> result;
        try {
            T value = co_await work();
            result.emplace(std::move(value));
        } catch (...) {
            failure = std::current_exception();
        }
        if (always || failure)
            co_await runCleanup(cleanup);
        if (failure)
            std::rethrow_exception(failure);
        co_return std::move(*result);
    }
}

} // namespace finally_detail

// Runs work, then cleanup in every case; gives work's result or passes on its failure.
template<typename Work, typename Cleanup>
QCoro::Task<finally_detail::WorkResult<Work>> awaitFinally(Work work, Cleanup cleanup)
{
    return finally_detail::guarded(std::move(work), std::move(cleanup), true);
}

// Runs work; only when it fails, cleanup, and then the failure is passed on.
template<typename Work, typename Cleanup>
QCoro::Task<finally_detail::WorkResult<Work>> awaitOnFailure(Work work, Cleanup cleanup)
{
    return finally_detail::guarded(std::move(work), std::move(cleanup), false);
}

} // namespace pelnor
