/*
 * Keeps automatic mail checks in line with the settings. CheckSchedule watches AppSettings and,
 * when the interval's minutes change, passes the new interval to InProcessScheduler. The scheduler
 * drops its old timer and, if the interval has a period, starts a RepeatingTimer from its factory
 * that fires the tick. The default factory wraps PeriodicTimer.
 */
#include "notify/check_schedule.h"

#include "common/detach.h"
#include "notify/notifier.h"
#include "settings/periodic_timer.h"

#include <QPointer>

namespace pelnor {

namespace {

class PeriodicRepeatingTimer final : public RepeatingTimer
{
public:
    PeriodicRepeatingTimer(std::chrono::milliseconds period, std::function<void()> onTick)
    {
        // The timer is the connection's context, so the connection ends with the timer and
        // destroying the wrapper stops the ticks.
        QObject::connect(&m_timer, &PeriodicTimer::timeout, &m_timer, std::move(onTick));
        m_timer.start(period);
    }

private:
    PeriodicTimer m_timer;
};

} // namespace

RepeatingTimerFactory periodicTimers()
{
    return [](std::chrono::milliseconds period, std::function<void()> onTick) {
        return std::unique_ptr<RepeatingTimer>(
            new PeriodicRepeatingTimer(period, std::move(onTick)));
    };
}

InProcessScheduler::InProcessScheduler(Tick tick, RepeatingTimerFactory timers)
    : m_tick(std::move(tick)), m_timers(std::move(timers))
{
}

InProcessScheduler::~InProcessScheduler()
{
    *m_alive = false;
}

QCoro::Task<void> InProcessScheduler::apply(CheckInterval interval)
{
    // The old timer is destroyed first, so the old rhythm stops even when the new interval is
    // manual.
    m_timer.reset();
    const std::optional<std::chrono::milliseconds> period = interval.period();
    if (!period)
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    // The tick runs only while the flag's owner exists. Once the scheduler is destroyed the lock
    // fails and the tick does nothing.
    m_timer = m_timers(*period, [this, alive] {
        if (alive.lock())
            onTick();
    });
}

void InProcessScheduler::onTick()
{
    // Not awaited: the rhythm holds whatever a refresh takes, and a failure stays here.
    detach(m_tick);
}

CheckSchedule::CheckSchedule(AppSettings &settings, InProcessScheduler &scheduler,
                             QObject *parent)
    : QObject(parent), m_settings(settings), m_scheduler(scheduler)
{
}

QCoro::Task<void> CheckSchedule::start()
{
    if (m_started)
        co_return;
    m_started = true;
    // Connected before the first apply, and only once because of m_started, so repeated start
    // calls add no second connection.
    connect(&m_settings, &AppSettings::changed, this, &CheckSchedule::onSettings);
    co_await apply();
}

void CheckSchedule::onSettings()
{
    detach(apply());
}

QCoro::Task<void> CheckSchedule::apply()
{
    const CheckInterval interval = m_settings.interval();
    // Example: with 15 minutes applied, a settings change that keeps 15 does nothing, while a
    // change to 30 replaces the timer.
    if (m_applied && m_applied->minutes() == interval.minutes())
        co_return;
    // Recorded before the await, so a settings change with the same minutes arriving meanwhile is
    // not applied twice.
    m_applied = interval;
    QPointer<CheckSchedule> self(this);
    try {
        co_await m_scheduler.apply(interval);
    } catch (...) {
        // On failure the record is cleared if the schedule still exists, so the next settings
        // change tries again.
        if (self)
            m_applied.reset();
        throw;
    }
}

} // namespace pelnor
