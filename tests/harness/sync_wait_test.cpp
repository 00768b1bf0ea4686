// The waiting helpers of the tests themselves: a task given up on at its time-out may finish
// later without touching anything of the caller, and the helpers leave nothing running.
#include "support/event_loop.h"
#include "support/sync_wait.h"

#include <QCoroTimer>
#include <QMetaObject>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>

using namespace pelnor::test;
using namespace std::chrono_literals;

namespace {

QCoro::Task<int> valueLater(std::chrono::milliseconds delay, int value,
                            std::shared_ptr<bool> finished = nullptr)
{
    co_await QCoro::sleepFor(delay);
    if (finished)
        *finished = true;
    co_return value;
}

QCoro::Task<int> failing()
{
    co_await QCoro::sleepFor(1ms);
    throw std::invalid_argument("broken");
}

// Every wait of the test goes through this one frame, so that a wait given up on and the next
// one use the same stack: a runner that wrote into the first one's locals would hit the second.
[[gnu::noinline]] std::optional<int> waitFor(QCoro::Task<int> task, int timeoutMs)
{
    try {
        return syncWait(std::move(task), timeoutMs);
    } catch (const SyncWaitTimeout &) {
        return std::nullopt;
    }
}

} // namespace

TEST(SyncWait, ReturnsTheValueAndRethrowsTheException)
{
    EXPECT_EQ(syncWait(valueLater(1ms, 5)), 5);
    EXPECT_THROW(syncWait(failing()), std::invalid_argument);
}

TEST(SyncWait, ATaskGivenUpOnFinishesLaterWithoutTouchingTheCaller)
{
    const auto finished = std::make_shared<bool>(false);
    // The time-out fails the test that hit it, even when the caller catches the exception.
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(waitFor(valueLater(100ms, 1, finished), 5)),
                            "did not finish within 5 ms");
    ASSERT_FALSE(*finished);

    // The abandoned task finishes during this wait; it neither ends the wait early nor writes
    // its result into it.
    EXPECT_EQ(waitFor(valueLater(400ms, 2), 20000), std::optional<int>(2));
    EXPECT_TRUE(*finished);
}

TEST(Eventually, GivesUpAtTheGuardAndPollsNoMore)
{
    const auto calls = std::make_shared<int>(0);
    {
        int polledHere = 0;
        EXPECT_FALSE(eventually(
            [&polledHere, calls] {
                ++polledHere;
                ++*calls;
                return false;
            },
            20ms));
    }
    const int afterGuard = *calls;
    runFor(50ms);
    EXPECT_EQ(*calls, afterGuard);

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(1ms);
    EXPECT_TRUE(eventually([&] { return ticks >= 3; }));
}

TEST(Settle, DeliversChainsOfPostedEvents)
{
    QObject context;
    QStringList delivered;
    QMetaObject::invokeMethod(
        &context,
        [&] {
            delivered << "first";
            QMetaObject::invokeMethod(
                &context,
                [&] {
                    delivered << "second";
                    QMetaObject::invokeMethod(
                        &context, [&] { delivered << "third"; }, Qt::QueuedConnection);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);

    settle();

    EXPECT_EQ(delivered, (QStringList{"first", "second", "third"}));
}
