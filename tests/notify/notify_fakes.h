/*
 * Provides test doubles for the notification code. RecordingBackend keeps everything in a State
 * shared through a shared_ptr, so the test can still read what was shown after handing the backend
 * away, and flags in State make initialize or launchPayload throw. RecordingNotifier records each
 * showNewMail call and can then throw. FakeClock hands out a RepeatingTimerFactory whose timers
 * register with the clock and fire only inside advance, earliest due first.
 */
#pragma once
// Fakes for the notification tests: a recording notification backend, a recording notifier and
// periodic timers on a fake clock.

#include "notify/check_schedule.h"
#include "notify/notification_backend.h"
#include "notify/notifier.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace pelnor::test {

// One show call as the backend received it, with the payload kept exactly as passed, empty
// included.
struct ShownNotification {
    quint32 slot = 0;
    QString title;
    QString body;
    std::optional<QString> payload;
};

class RecordingBackend final : public NotificationBackend
{
public:
    // Shared between the test and the backend: the test sets the fail flags and launch beforehand,
    // then reads shown, identity and onClick afterwards.
    struct State {
        QList<ShownNotification> shown;
        std::optional<NotificationIdentity> identity;
        ClickHandler onClick;
        bool failInitialize = false;
        bool failLaunchQuery = false;
        std::optional<QString> launch;
    };

    explicit RecordingBackend(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    QCoro::Task<void> initialize(NotificationIdentity identity, ClickHandler onClick) override
    {
        // Throws before storing anything, so after a failed initialize identity and onClick keep
        // their earlier values.
        if (m_state->failInitialize)
            throw std::runtime_error("no notification service");
        m_state->identity = identity;
        m_state->onClick = std::move(onClick);
        co_return;
    }
    QCoro::Task<void> show(quint32 slot, QString title, QString body,
                           std::optional<QString> payload) override
    {
        // Appends in call order, duplicates included, so shown holds every call.
        m_state->shown.append({slot, title, body, payload});
        co_return;
    }
    QCoro::Task<std::optional<QString>> launchPayload() override
    {
        if (m_state->failLaunchQuery)
            throw std::runtime_error("launch query failed");
        // Returns whatever the test put in launch, which is empty unless set.
        co_return m_state->launch;
    }

private:
    std::shared_ptr<State> m_state;
};

class RecordingNotifier final : public Notifier
{
    Q_OBJECT
public:
    QList<std::pair<Account, QList<MessageRow>>> calls;
    bool fail = false;

    QCoro::Task<void> showNewMail(Account account, QList<MessageRow> rows) override
    {
        // The call is recorded before the failure is thrown, so a failing toast still appears in
        // calls.
        calls.append({account, rows});
        if (fail)
            throw std::runtime_error("toast failed");
        co_return;
    }
    QCoro::Task<bool> requestPermission() override { co_return true; }
};

// Periodic timers that fire only when the test moves the clock on.
class FakeClock
{
public:
    std::chrono::milliseconds now{0};

    RepeatingTimerFactory timers()
    {
        // Each timer lives as long as its unique_ptr: construction registers it with this clock
        // and destruction removes it, so running counts live timers. The lambda captures this, so
        // the clock must outlive every timer it made.
        return [this](std::chrono::milliseconds period, std::function<void()> onTick) {
            auto timer = std::make_unique<Timer>(*this, period, std::move(onTick));
            return std::unique_ptr<RepeatingTimer>(std::move(timer));
        };
    }

    // Moves time on, firing each due tick at its own moment.
    void advance(std::chrono::milliseconds by)
    {
        const auto end = now + by;
        // Each pass picks the earliest timer due at or before end, and on a tie the first
        // registered wins, since only a strictly earlier due replaces it. Example: period 15min
        // made at 0, advance(31min) fires at 15 and 30, then due 45 is past end and the loop
        // stops.
        for (;;) {
            Timer *next = nullptr;
            for (Timer *timer : m_timers) {
                if (timer->due <= end && (!next || timer->due < next->due))
                    next = timer;
            }
            if (!next)
                break;
            // now and due are updated before onTick runs, so the callback sees its own moment, and
            // a timer made inside it counts its first period from there.
            now = next->due;
            next->due += next->period;
            next->onTick();
        }
        // Time ends at end even when the last tick came earlier.
        now = end;
    }
    int running() const { return static_cast<int>(m_timers.size()); }

private:
    struct Timer final : RepeatingTimer {
        // The first tick is due one full period after creation, not at once.
        Timer(FakeClock &clock, std::chrono::milliseconds period, std::function<void()> onTick)
            : clock(clock), period(period), due(clock.now + period), onTick(std::move(onTick))
        {
            clock.m_timers.append(this);
        }
        ~Timer() override { clock.m_timers.removeOne(this); }
        FakeClock &clock;
        std::chrono::milliseconds period;
        std::chrono::milliseconds due;
        std::function<void()> onTick;
    };
    QList<Timer *> m_timers;
};

} // namespace pelnor::test
