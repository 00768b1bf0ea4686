#include "notify/notifier.h"

namespace pelnor {

// Awaits the task and swallows any exception it ends with.
QCoro::Task<void> ignoreFailure(QCoro::Task<void> task)
{
    try {
        co_await task;
    } catch (...) {
    }
}

} // namespace pelnor
