#include "settings/periodic_timer.h"

#include <algorithm>
#include <stdexcept>

namespace pelnor {

PeriodicTimer::PeriodicTimer(QObject *parent) : QObject(parent)
{
    m_step.setSingleShot(true);
    connect(&m_step, &QTimer::timeout, this, &PeriodicTimer::onStep);
}

void PeriodicTimer::start(std::chrono::milliseconds period)
{
    if (period.count() < 1)
        throw std::invalid_argument("period: must be at least 1 millisecond");
    m_period = period;
    m_clock.start();
    m_nextDueMs = period.count();
    arm();
}

void PeriodicTimer::stop()
{
    m_step.stop();
}

std::chrono::milliseconds PeriodicTimer::nextStep(std::chrono::milliseconds remaining)
{
    return std::clamp(remaining, std::chrono::milliseconds(0), kLongestStep);
}

void PeriodicTimer::arm()
{
    const std::chrono::milliseconds remaining(m_nextDueMs - m_clock.elapsed());
    m_step.start(static_cast<int>(nextStep(remaining).count()));
}

void PeriodicTimer::onStep()
{
    const qint64 now = m_clock.elapsed();
    if (now < m_nextDueMs) {
        arm(); // a step of a long period, or a coarse timer that came early
        return;
    }
    // Ticks missed while the process could not run are not made up.
    while (m_nextDueMs <= now)
        m_nextDueMs += m_period.count();
    arm();
    Q_EMIT timeout();
}

} // namespace pelnor
