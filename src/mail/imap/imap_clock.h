#pragma once
// The time an IMAP connection measures its limits in: the system's steady clock, or a clock
// that a test moves by hand, so that a time limit is checked without waiting for it.

#include <chrono>
#include <functional>
#include <memory>

namespace pelnor {

class ImapClock
{
public:
    // Rings once when its delay has passed on its clock (not before); a new start() replaces
    // the delay. It rings on the event loop of the thread that made it.
    class Alarm
    {
    public:
        virtual ~Alarm() = default;
        virtual void start(std::chrono::milliseconds delay) = 0;
        virtual void stop() = 0;
    };

    virtual ~ImapClock() = default;
    // Moves forward only.
    virtual std::chrono::milliseconds now() const = 0;
    virtual std::unique_ptr<Alarm> alarm(std::function<void()> ring) = 0;

    // The system's steady clock, for every connection that is given none.
    static std::shared_ptr<ImapClock> system();
};

} // namespace pelnor
