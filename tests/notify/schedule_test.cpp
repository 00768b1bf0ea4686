// Automatic checks on a fake clock, the background check's language and its entry points.

#include "notify/background_check.h"
#include "notify/check_schedule.h"
#include "support/sync_wait.h"
#include "support/temp_mail_store.h"

#include "../settings/fake_settings_store.h"
#include "notify_fakes.h"

#include <gtest/gtest.h>

namespace pelnor {
namespace {

using namespace std::chrono_literals;
using test::FakeClock;
using test::syncWait;

// Loads settings from an empty FakeSettingsStore and blocks until done; the tests rely on its
// defaults, whose interval gives the 15-minute ticks seen below.
std::unique_ptr<AppSettings> freshSettings()
{
    return syncWait(AppSettings::load(std::make_shared<test::FakeSettingsStore>()));
}

class ScheduleTest : public ::testing::Test
{
protected:
    // Records the clock time of each check; with failRefresh it throws after recording, so a
    // failing check still shows in ticks.
    QCoro::Task<void> refresh()
    {
        ticks.append(clock.now);
        if (failRefresh)
            throw std::runtime_error("refresh failed");
        co_return;
    }

    FakeClock clock;
    QList<std::chrono::milliseconds> ticks;
    bool failRefresh = false;
    std::unique_ptr<AppSettings> settings = freshSettings();
    // Member order matters: clock and settings are built before scheduler and schedule, which hold
    // references to them, and are destroyed after them.
    InProcessScheduler scheduler{[this] { return refresh(); }, clock.timers()};
    CheckSchedule schedule{*settings, scheduler};
};

TEST_F(ScheduleTest, FirstTickOnePeriodAfterStartThenEveryPeriod)
{
    syncWait(schedule.start());
    clock.advance(14min);
    EXPECT_TRUE(ticks.isEmpty());
    // No tick in the first 14min, since the first falls due a full period after start; 31 more
    // minutes reach 45min with ticks at 15, 30 and 45.
    clock.advance(31min);
    EXPECT_EQ(ticks, (QList<std::chrono::milliseconds>{15min, 30min, 45min}));
}

TEST_F(ScheduleTest, AChangedIntervalCountsAFullNewPeriod)
{
    syncWait(schedule.start());
    clock.advance(12min);
    // At 12min the interval becomes 5 minutes and the new timer counts from the change, so ticks
    // come at 17 and 22, not at 15 or 20.
    settings->setInterval(CheckInterval::custom(5));
    clock.advance(10min);
    EXPECT_EQ(ticks, (QList<std::chrono::milliseconds>{17min, 22min}));
}

TEST_F(ScheduleTest, AnotherSettingRestartsNothingAndManualStops)
{
    syncWait(schedule.start());
    syncWait(schedule.start()); // listens once: one change, one timer
    clock.advance(10min);
    // A setting other than the interval must not restart the timer, so the tick at 15min keeps the
    // original rhythm.
    settings->setNotificationsOn(false);
    clock.advance(5min);
    EXPECT_EQ(ticks, QList<std::chrono::milliseconds>{15min});
    // A manual interval destroys the timer, leaving none running, and a whole day then adds no
    // tick.
    settings->setInterval(CheckInterval::manual());
    EXPECT_EQ(clock.running(), 0);
    clock.advance(24h);
    EXPECT_EQ(ticks.size(), 1);
}

TEST_F(ScheduleTest, AFailingRefreshKeepsTheRhythm)
{
    // Every refresh throws, yet three ticks arrive in 45 minutes, so a failure neither stops the
    // timer nor shifts it.
    failRefresh = true;
    syncWait(schedule.start());
    clock.advance(45min);
    EXPECT_EQ(ticks.size(), 3);
}

TEST(Schedule, AFailedApplyIsRetriedAtTheNextChange)
{
    FakeClock clock;
    int failures = 1;
    RepeatingTimerFactory timers = [&](std::chrono::milliseconds period,
                                       std::function<void()> onTick) {
        // Only the first timer creation throws; failures counts down from one and later requests
        // go to the clock.
        if (failures-- > 0)
            throw std::runtime_error("no timer");
        return clock.timers()(period, std::move(onTick));
    };
    int ticks = 0;
    InProcessScheduler scheduler([&]() -> QCoro::Task<void> {
        ++ticks;
        co_return;
    }, timers);
    auto settings = freshSettings();
    CheckSchedule schedule(*settings, scheduler);
    // start passes the timer failure on and leaves nothing applied.
    EXPECT_THROW(syncWait(schedule.start()), std::runtime_error);
    EXPECT_FALSE(schedule.applied());
    settings->setNotificationsOn(false); // same interval, but nothing was applied
    // Any settings change retries the apply, even one that leaves the interval as it was; applied
    // then equals a default-constructed CheckInterval.
    EXPECT_EQ(schedule.applied(), CheckInterval());
    // The retried timer ticks once after 15 minutes.
    clock.advance(15min);
    EXPECT_EQ(ticks, 1);
}

TEST(BackgroundLocale, ChosenLanguageElseTheSystemsResolved)
{
    auto settings = freshSettings();
    const QList<QLocale> system{QLocale(QLocale::French), QLocale(QLocale::German)};
    // With no chosen language the system list decides: here French is passed over for German, a
    // list of French alone gives English, and a chosen locale wins over the list.
    EXPECT_EQ(_locale(*settings, system).language(), QLocale::German);
    EXPECT_EQ(_locale(*settings, {QLocale(QLocale::French)}).language(), QLocale::English);
    settings->setLocale(QLocale(QLocale::Chinese));
    EXPECT_EQ(_locale(*settings, system).language(), QLocale::Chinese);
}

class CountingBackends
{
public:
    int made = 0;
    MailBackendFactory factory()
    {
        // Counts each request for a mail backend and then throws, so any connection attempt both
        // shows in made and fails the check.
        return [this](std::chrono::seconds) -> std::unique_ptr<MailBackend> {
            ++made;
            throw std::runtime_error("no connection expected");
        };
    }
};

TEST(BackgroundCheck, NoConnectionWhenNothingWantsNotifications)
{
    test::TempMailStore temp;
    Account quiet{.id = QStringLiteral("q"), .email = QStringLiteral("q@example.org"),
                  .notify = false};
    syncWait(temp->saveAccount(quiet));
    CountingBackends backends;
    int notifiers = 0;
    BackgroundCheckParts parts{
        .databasePath = [&]() -> QCoro::Task<QString> { co_return temp.path(); },
        .loadSettings = []() -> QCoro::Task<std::unique_ptr<AppSettings>> {
            co_return freshSettings();
        },
        .createNotifier = [&]() -> QCoro::Task<std::unique_ptr<Notifier>> {
            ++notifiers;
            co_return std::make_unique<SilentNotifier>();
        },
        .backends = backends.factory()};

    // With nullptr for settings and the only account not wanting notifications, the check returns
    // 0.
    EXPECT_EQ(syncWait(backgroundCheck(nullptr, parts)), 0);
    auto off = freshSettings();
    off->setNotificationsOn(false);
    Account loud = quiet;
    loud.id = QStringLiteral("l");
    loud.notify = true;
    syncWait(temp->saveAccount(loud));
    // Now an account wants notifications but the settings passed turn them off, and the result is
    // again 0.
    EXPECT_EQ(syncWait(backgroundCheck(off.get(), parts)), 0);
    // Neither run made a backend or a notifier.
    EXPECT_EQ(backends.made, 0);
    EXPECT_EQ(notifiers, 0);
}

class RecordingScheduler final : public BackgroundTaskScheduler
{
public:
    // Keeps the handler executeTask was given so the test can run it itself.
    Handler handler;
    void executeTask(Handler h) override { handler = std::move(h); }
};

class RecordingChannel final : public PlatformChannel
{
public:
    QStringList calls;
    bool fail = false;
    QCoro::Task<void> invokeMethod(QString channel, QString method) override
    {
        // Records before throwing, so a failing channel still shows in calls.
        calls.append(channel + QLatin1Char(' ') + method);
        if (fail)
            throw std::runtime_error("no such channel");
        co_return;
    }
};

TEST(MobileEntries, DispatcherReportsSuccessWhateverTheCheckDoes)
{
    RecordingScheduler scheduler;
    int checks = 0;
    callbackDispatcher(scheduler, [&]() -> QCoro::Task<int> {
        ++checks;
        throw std::runtime_error("check failed");
        co_return 0;
    });
    ASSERT_TRUE(scheduler.handler);
    // The check throws, yet the handler resolves to true; checks shows the check ran once.
    EXPECT_TRUE(syncWait(scheduler.handler()));
    EXPECT_EQ(checks, 1);
}

TEST(MobileEntries, ForegroundServiceStopsItselfAndIgnoresAFailedCall)
{
    RecordingChannel channel;
    channel.fail = true;
    int loads = 0;
    syncWait(foregroundCheckMain(channel, [&]() -> QCoro::Task<std::unique_ptr<AppSettings>> {
        ++loads;
        co_return freshSettings();
    }));
    EXPECT_EQ(loads, 1);
    // Settings load once and the service asks the channel to stop itself; that call fails, and
    // foregroundCheckMain still returns without throwing.
    EXPECT_EQ(channel.calls, QStringList{QStringLiteral("ru.pelnor.mail/check_service stopSelf")});
}

} // namespace
} // namespace pelnor
