#include "common/detach.h"

#include "support/event_loop.h"

#include <QCoroSignal>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace pelnor;
using namespace pelnor::test;

namespace {

// Waits for the timer's next shot, then notes that it went on, or fails.
QCoro::Task<int> afterShot(QTimer *timer, std::shared_ptr<int> steps, bool fail)
{
    co_await qCoro(timer, &QTimer::timeout);
    ++*steps;
    if (fail)
        throw std::runtime_error("failed after the wait");
    co_return *steps;
}

} // namespace

// The caller keeps nothing, yet the work goes on past its wait; failing after it, before it has a
// task, or at once ends in the helper, not in the event loop.
TEST(Detach, WorkGoesOnWithoutItsCallerAndItsFailureEndsThere)
{
    QTimer timer;
    timer.setSingleShot(true);
    auto steps = std::make_shared<int>(0);

    detach(afterShot(&timer, steps, false));
    detach(afterShot(&timer, steps, true));
    detach([&timer, steps] { return afterShot(&timer, steps, true); });
    detach([]() -> QCoro::Task<void> { throw std::runtime_error("no task made"); });
    EXPECT_EQ(*steps, 0);

    timer.start(0);
    EXPECT_TRUE(waitUntil([&] { return *steps == 3; }));
    settle();
    EXPECT_EQ(*steps, 3);
}
