/*
 * Provides ImapClock::system(), a time source built on the steady clock whose alarms are
 * single-shot QTimers, so time-outs ignore wall-clock changes and ring on the Qt event loop. One
 * instance is shared by every caller.
 */
#include "mail/imap/imap_clock.h"

#include <QTimer>

#include <algorithm>
#include <climits>

namespace pelnor {

namespace {

class SystemAlarm : public ImapClock::Alarm
{
public:
    explicit SystemAlarm(std::function<void()> ring)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [ring = std::move(ring)] { ring(); });
    }
    void start(std::chrono::milliseconds delay) override
    {
        // QTimer takes an int of milliseconds, so a negative delay starts at zero and one longer
        // than INT_MAX is cut down to INT_MAX.
        m_timer.start(int(std::clamp<qint64>(delay.count(), 0, INT_MAX)));
    }
    void stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

class SystemClock : public ImapClock
{
public:
    std::chrono::milliseconds now() const override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
    std::unique_ptr<Alarm> alarm(std::function<void()> ring) override
    {
        return std::make_unique<SystemAlarm>(std::move(ring));
    }
};

} // namespace

std::shared_ptr<ImapClock> ImapClock::system()
{
    // A function-local static is built once, on the first call, and the language makes that
    // initialisation thread-safe; every connection without its own clock gets this one.
    static const std::shared_ptr<ImapClock> clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace pelnor
