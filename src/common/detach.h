#pragma once
// Starts work that nobody awaits. A task runs at once up to its first wait and then keeps its own
// frame until it ends, so the caller need not hold it. Its failure ends here: detach only work
// that shows its own failures, or whose failure changes nothing anyone could act on.

#include <QCoroTask>

#include <type_traits>
#include <utility>

namespace pelnor {

namespace detach_detail {

template<typename T>
QCoro::Task<void> dropFailure(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

template<typename Work>
QCoro::Task<void> callDroppingFailure(Work work)
{
    try {
        auto task = work();
        co_await std::move(task);
    } catch (...) {
    }
}

} // namespace detach_detail

template<typename T>
void detach(QCoro::Task<T> task)
{
    // Dropping the outer task leaves its frame to end by itself.
    auto running = detach_detail::dropFailure(std::move(task));
    static_cast<void>(running);
}

// The same for a callable that makes the task: one that throws before it has a task is dropped
// alike.
template<typename Work>
    requires std::is_invocable_v<Work &>
void detach(Work work)
{
    auto running = detach_detail::callDroppingFailure(std::move(work));
    static_cast<void>(running);
}

} // namespace pelnor
