/*
 * Builds CheckInterval values, manual as no minute count and custom as a count checked to be at
 * least 1, and turns a count into a millisecond period for the timer.
 */
#include "settings/check_interval.h"

#include <stdexcept>

namespace pelnor {

CheckInterval CheckInterval::manual()
{
    return CheckInterval(std::nullopt);
}

CheckInterval CheckInterval::custom(int minutes)
{
    if (minutes < 1)
        throw std::invalid_argument("minutes: must be at least 1");
    return CheckInterval(minutes);
}

QList<CheckInterval> CheckInterval::presets()
{
    return {custom(1), custom(5), custom(15), custom(30), custom(60), manual()};
}

std::optional<std::chrono::milliseconds> CheckInterval::period() const
{
    if (!m_minutes)
        return std::nullopt;
    // std::chrono::minutes converts to milliseconds without loss: 60 minutes gives 3,600,000 ms.
    return std::chrono::minutes(*m_minutes);
}

QDebug operator<<(QDebug debug, const CheckInterval &interval)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "CheckInterval(";
    if (interval.minutes())
        debug << *interval.minutes();
    else
        debug << "manual";
    debug << ")";
    return debug;
}

} // namespace pelnor
