#pragma once
// Automatic mail checks in the running process: the schedule follows the settings' check
// interval and keeps one periodic timer whose ticks refresh every mailbox.

#include "settings/app_settings.h"
#include "settings/check_interval.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pelnor {

// A running periodic timer; stopping is destroying it.
class RepeatingTimer
{
public:
    virtual ~RepeatingTimer() = default;
};

// Starts a timer that calls onTick once every period, the first one period from now.
using RepeatingTimerFactory = std::function<std::unique_ptr<RepeatingTimer>(
    std::chrono::milliseconds period, std::function<void()> onTick)>;

// Over PeriodicTimer.
RepeatingTimerFactory periodicTimers();

class InProcessScheduler
{
public:
    using Tick = std::function<QCoro::Task<void>()>;

    explicit InProcessScheduler(Tick tick, RepeatingTimerFactory timers = periodicTimers());
    ~InProcessScheduler();

    // Replaces the timer; manual leaves none.
    QCoro::Task<void> apply(CheckInterval interval);
    bool isRunning() const { return m_timer != nullptr; }

private:
    void onTick();

    Tick m_tick;
    RepeatingTimerFactory m_timers;
    std::unique_ptr<RepeatingTimer> m_timer;
    // Outlives nothing it points to: ticks check it before touching the scheduler.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class CheckSchedule : public QObject
{
    Q_OBJECT
public:
    // Both must outlive the schedule.
    CheckSchedule(AppSettings &settings, InProcessScheduler &scheduler,
                  QObject *parent = nullptr);

    QCoro::Task<void> start();
    const std::optional<CheckInterval> &applied() const { return m_applied; }

private:
    void onSettings();
    QCoro::Task<void> apply();

    AppSettings &m_settings;
    InProcessScheduler &m_scheduler;
    std::optional<CheckInterval> m_applied;
    bool m_started = false;
};

} // namespace pelnor
