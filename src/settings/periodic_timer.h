#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace pelnor {

// A periodic timer for periods of any length. QTimer takes a 32-bit count of milliseconds (about
// 35,791 minutes); a longer period is waited out in steps. Each tick is due a whole number of
// periods after start, so the rhythm holds whatever the handlers take.
class PeriodicTimer : public QObject
{
    Q_OBJECT
public:
    explicit PeriodicTimer(QObject *parent = nullptr);

    // Restarts the count: the first tick comes one full period from now. Throws
    // std::invalid_argument for a period below 1 millisecond.
    void start(std::chrono::milliseconds period);
    void stop();
    bool isActive() const { return m_step.isActive(); }
    std::chrono::milliseconds period() const { return m_period; }

    // The longest wait that a QTimer can take, and the step to wait for `remaining`.
    static constexpr std::chrono::milliseconds kLongestStep{2147483647};
    static std::chrono::milliseconds nextStep(std::chrono::milliseconds remaining);

Q_SIGNALS:
    void timeout();

private:
    void arm();
    void onStep();

    QTimer m_step;
    QElapsedTimer m_clock;
    std::chrono::milliseconds m_period{0};
    qint64 m_nextDueMs = 0;
};

} // namespace pelnor
