/*
 * Keeps SMTP time virtual for tests: alarms are map entries keyed by an ever-growing id, and the
 * map is shared between the clock and the ManualAlarm handles. A handle holds the map only weakly,
 * and destroying it cancels the alarm by erasing its entry. advance rings due entries one at a
 * time, earliest first. Among equal due times the lowest id wins, because the strict comparison
 * keeps the first entry found in map order.
 */
#include "support/manual_smtp_clock.h"

namespace pelnor::test {

class ManualSmtpClock::ManualAlarm final : public SmtpClock::Alarm
{
public:
    ManualAlarm(std::weak_ptr<Alarms> alarms, unsigned long long id)
        : m_alarms(std::move(alarms)), m_id(id)
    {
    }
    ~ManualAlarm() override
    {
        // If the clock is already gone, the lock fails and there is nothing left to erase.
        if (auto alarms = m_alarms.lock())
            alarms->erase(m_id);
    }

private:
    std::weak_ptr<Alarms> m_alarms;
    unsigned long long m_id;
};

// Starting at one hour rather than zero keeps now() away from the epoch; elapsed measures from
// this start.
ManualSmtpClock::ManualSmtpClock()
    : m_alarms(std::make_shared<Alarms>()), m_start(std::chrono::hours(1)), m_now(m_start)
{
}

std::unique_ptr<SmtpClock::Alarm> ManualSmtpClock::alarm(std::chrono::milliseconds after,
                                                         std::function<void()> ring)
{
    // Ids are never reused, so a late-destroyed handle can only erase its own entry.
    const unsigned long long id = m_nextId++;
    m_alarms->emplace(id, Entry{m_now + after, std::move(ring)});
    return std::make_unique<ManualAlarm>(m_alarms, id);
}

void ManualSmtpClock::advance(std::chrono::milliseconds by)
{
    const TimePoint target = m_now + by;
    for (;;) {
        auto earliest = m_alarms->end();
        for (auto it = m_alarms->begin(); it != m_alarms->end(); ++it) {
            if (it->second.due <= target
                && (earliest == m_alarms->end() || it->second.due < earliest->second.due))
                earliest = it;
        }
        if (earliest == m_alarms->end())
            break;
        // Rung once: out of the list before the call, which may set new alarms.
        m_now = std::max(m_now, earliest->second.due);
        std::function<void()> ring = std::move(earliest->second.ring);
        m_alarms->erase(earliest);
        ring();
    }
    // Time always ends at the target, even when nothing rang; an alarm set during a ring for a
    // moment up to the target rings in this same call.
    m_now = target;
}

std::chrono::milliseconds ManualSmtpClock::elapsed() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_now - m_start);
}

} // namespace pelnor::test
