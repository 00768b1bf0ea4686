#pragma once
// An SMTP clock for tests that moves only when told: time-outs come due exactly when the test
// moves the time past them, however busy the machine is.

#include "mail/smtp/smtp_connection.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace pelnor::test {

class ManualSmtpClock final : public SmtpClock
{
public:
    ManualSmtpClock();

    TimePoint now() const override { return m_now; }
    std::unique_ptr<Alarm> alarm(std::chrono::milliseconds after, std::function<void()> ring) override;

    // Moves the time on and rings every alarm due by then, the earliest first.
    void advance(std::chrono::milliseconds by);
    // The time moved on since the clock was made.
    std::chrono::milliseconds elapsed() const;
    // Alarms set that have neither rung nor been cancelled.
    int pendingAlarms() const { return static_cast<int>(m_alarms->size()); }

private:
    struct Entry {
        TimePoint due;
        std::function<void()> ring;
    };
    using Alarms = std::map<unsigned long long, Entry>;
    class ManualAlarm;

    // Shared with the alarms, which may outlive the clock in a task given up on.
    std::shared_ptr<Alarms> m_alarms;
    TimePoint m_start;
    TimePoint m_now;
    unsigned long long m_nextId = 0;
};

} // namespace pelnor::test
