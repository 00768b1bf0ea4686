#pragma once
// An IMAP clock that stands still until the test moves it, so time limits are tested in virtual
// time: what is due rings in order while advance() passes it, and nothing else ever does.

#include "mail/imap/imap_clock.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace pelnor::test {

class ManualImapClock : public ImapClock
{
public:
    std::chrono::milliseconds now() const override { return m_state->now; }

    std::unique_ptr<Alarm> alarm(std::function<void()> ring) override
    {
        return std::make_unique<ManualAlarm>(m_state, std::move(ring));
    }

    // Moves the time on by `by`, ringing each alarm that falls due on the way at its moment.
    // A ringing connection resumes on a later turn of the event loop.
    void advance(std::chrono::milliseconds by)
    {
        const std::chrono::milliseconds target = m_state->now + by;
        while (true) {
            ManualAlarm *next = nullptr;
            for (ManualAlarm *alarm : m_state->alarms) {
                if (alarm->armed && alarm->due <= target && (!next || alarm->due < next->due))
                    next = alarm;
            }
            if (!next)
                break;
            m_state->now = std::max(m_state->now, next->due);
            next->armed = false;
            next->ring();
        }
        m_state->now = target;
    }

    // Whether some alarm waits (a connection is counting a limit down).
    bool hasArmedAlarm() const { return untilNextAlarm().has_value(); }
    // The time until the next alarm rings; nothing when none waits.
    std::optional<std::chrono::milliseconds> untilNextAlarm() const
    {
        std::optional<std::chrono::milliseconds> next;
        for (const ManualAlarm *alarm : m_state->alarms) {
            if (alarm->armed && (!next || alarm->due - m_state->now < *next))
                next = alarm->due - m_state->now;
        }
        return next;
    }

private:
    struct ManualAlarm;
    struct State {
        std::chrono::milliseconds now{1000000};
        std::vector<ManualAlarm *> alarms;
    };

    struct ManualAlarm : Alarm {
        ManualAlarm(std::shared_ptr<State> state, std::function<void()> ring)
            : state(std::move(state)), ring(std::move(ring))
        {
            this->state->alarms.push_back(this);
        }
        ~ManualAlarm() override { std::erase(state->alarms, this); }
        void start(std::chrono::milliseconds delay) override
        {
            due = state->now + delay;
            armed = true;
        }
        void stop() override { armed = false; }

        std::shared_ptr<State> state;
        std::function<void()> ring;
        std::chrono::milliseconds due{0};
        bool armed = false;
    };

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace pelnor::test
