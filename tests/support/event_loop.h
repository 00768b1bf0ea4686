#pragma once
// Waiting in tests for what the event loop brings about, by condition rather than by time.

#include <chrono>
#include <functional>

namespace pelnor::test {

// Runs the event loop until the condition holds; false when it still does not after the guard.
// The guard only ends a hang: nothing is meant to take that long.
bool eventually(const std::function<bool()> &condition,
                std::chrono::milliseconds guard = std::chrono::seconds(20));

// eventually(), and a failure of the current test when the guard passes.
bool waitUntil(const std::function<bool()> &condition,
               std::chrono::milliseconds guard = std::chrono::seconds(20));

// Delivers every event already posted to this thread, and whatever those deliveries post in
// turn, until the event loop has nothing left to do at once. Waits for no timer: after it, a
// check that nothing (more) happened sees every consequence that was already on its way.
void settle();

// Lets the event loop run for the time given, so that timers due within it fire. Only for
// checks of something timed that offers no condition to wait for.
void runFor(std::chrono::milliseconds time);

} // namespace pelnor::test
