/*
 * Tests CheckInterval values and PeriodicTimer, which turns a period into repeated timeout
 * signals. The CheckInterval tests cover the preset list, the 15-minute default, validation of
 * custom minutes, the debug text and the period in milliseconds. The two types meet where a long
 * interval's period is handed to the timer: it is waited out in steps capped at kLongestStep, so
 * it neither overflows nor fires early.
 */
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "settings/check_interval.h"
#include "settings/periodic_timer.h"

using namespace std::chrono_literals;

namespace pelnor {
namespace {

// QDebug writes into the string and adds a trailing space, which trimmed() drops.
QString debugText(const CheckInterval &interval)
{
    QString text;
    QDebug(&text) << interval;
    return text.trimmed();
}

TEST(CheckInterval, PresetsDefaultAndCustomValues)
{
    QList<std::optional<int>> minutes;
    for (const CheckInterval &preset : CheckInterval::presets())
        minutes.append(preset.minutes());
    // Manual is the last preset and is the one with no minutes.
    EXPECT_EQ(minutes, (QList<std::optional<int>>{1, 5, 15, 30, 60, std::nullopt}));
    EXPECT_EQ(CheckInterval(), CheckInterval::custom(15));
    EXPECT_EQ(CheckInterval::custom(5000).minutes(), 5000);
    EXPECT_NE(CheckInterval::manual(), CheckInterval::custom(1));
    EXPECT_EQ(debugText(CheckInterval::custom(15)), QStringLiteral("CheckInterval(15)"));
    EXPECT_EQ(debugText(CheckInterval::manual()), QStringLiteral("CheckInterval(manual)"));

    // Zero and negative minutes are refused, so manual is the only interval without a period.
    for (int bad : {0, -1}) {
        try {
            CheckInterval::custom(bad);
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument &error) {
            EXPECT_STREQ(error.what(), "minutes: must be at least 1");
        }
    }
}

TEST(CheckInterval, PeriodDoesNotOverflowForLongIntervals)
{
    EXPECT_FALSE(CheckInterval::manual().period().has_value());
    EXPECT_EQ(CheckInterval::custom(15).period(), 900000ms);
    // 40,000 minutes is 2,400,000,000 ms, above the 32-bit maximum of 2,147,483,647, so the period
    // must be computed in 64 bits.
    EXPECT_EQ(CheckInterval::custom(40000).period()->count(), 2400000000LL);
    EXPECT_EQ(CheckInterval::custom(std::numeric_limits<int>::max()).period()->count(),
              std::numeric_limits<int>::max() * 60000LL);
}

TEST(PeriodicTimer, LongPeriodsAreWaitedOutInSteps)
{
    // A period within the limit is waited in one step, a longer one is cut to kLongestStep, and a
    // negative remainder becomes 0.
    EXPECT_EQ(PeriodicTimer::nextStep(900000ms), 900000ms);
    EXPECT_EQ(PeriodicTimer::nextStep(2400000000ms), PeriodicTimer::kLongestStep);
    EXPECT_EQ(PeriodicTimer::nextStep(-5ms), 0ms);

    // 40,000 minutes would wrap a 32-bit timer to a negative interval and fire at once.
    PeriodicTimer timer;
    QSignalSpy ticks(&timer, &PeriodicTimer::timeout);
    // The period is 2,400,000,000 ms; stepping keeps the timer from firing within the 100 ms wait.
    timer.start(*CheckInterval::custom(40000).period());
    EXPECT_FALSE(ticks.wait(100));
    EXPECT_TRUE(timer.isActive());
    // A zero period throws std::invalid_argument, just as custom(0) does.
    EXPECT_THROW(timer.start(0ms), std::invalid_argument);
}

TEST(PeriodicTimer, TicksRepeatUntilStopped)
{
    PeriodicTimer timer;
    QSignalSpy ticks(&timer, &PeriodicTimer::timeout);
    timer.start(10ms);
    // Each wait allows up to 5 seconds per tick, so a slow machine does not fail the test.
    while (ticks.count() < 3)
        ASSERT_TRUE(ticks.wait(5000));
    timer.stop();
    EXPECT_FALSE(timer.isActive());
    const qsizetype seen = ticks.count();
    // No tick may arrive in the 50 ms after stop, five periods of 10 ms.
    EXPECT_FALSE(ticks.wait(50));
    EXPECT_EQ(ticks.count(), seen);
}

} // namespace
} // namespace pelnor
