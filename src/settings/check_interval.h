#pragma once

#include <QDebug>
#include <QList>

#include <chrono>
#include <optional>

namespace pelnor {

// Minutes between automatic mail checks, or manual checking. Immutable.
class CheckInterval
{
public:
    // The default: 15 minutes.
    CheckInterval() = default;

    static CheckInterval manual();
    // Throws std::invalid_argument for fewer than 1 minute. There is no upper bound.
    static CheckInterval custom(int minutes);
    // 1, 5, 15, 30 and 60 minutes, then manual: the order the settings screen offers them.
    static QList<CheckInterval> presets();

    bool isManual() const { return !m_minutes.has_value(); }
    std::optional<int> minutes() const { return m_minutes; }
    // The period in 64-bit milliseconds (a long interval overflows a 32-bit timer); none when
    // manual.
    std::optional<std::chrono::milliseconds> period() const;

    friend bool operator==(const CheckInterval &, const CheckInterval &) = default;

private:
    explicit CheckInterval(std::optional<int> minutes) : m_minutes(minutes) {}

    std::optional<int> m_minutes = 15;
};

// "CheckInterval(15)" or "CheckInterval(manual)".
QDebug operator<<(QDebug debug, const CheckInterval &interval);

} // namespace pelnor
