/*
 * Runs the exit steps in a fixed order, each guarded so that a thrown failure ends only that step.
 * ExitPath keeps its steps and one Ending in a shared State; the first run() starts runSteps
 * through runTo without awaiting it, and every call, first or later, awaits that same Ending.
 * endsWithin pairs a task with an Ending in the same way but adds a time bound, which is how
 * stopLive gets cut off.
 */
#include "app/exit_path.h"

#include "app/ending.h"

namespace pelnor {

namespace {

QCoro::Task<void> runTo(std::shared_ptr<Ending> ending, QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
    ending->finish();
}

QCoro::Task<void> step(const std::function<QCoro::Task<void>()> &work)
{
    if (!work)
        co_return;
    try {
        co_await work();
    } catch (...) {
    }
}

void step(const std::function<void()> &work)
{
    if (!work)
        return;
    try {
        work();
    } catch (...) {
    }
}

} // namespace

QCoro::Task<bool> endsWithin(QCoro::Task<void> task, std::chrono::milliseconds bound)
{
    auto ending = std::make_shared<Ending>();
    // Not awaited here: runTo runs on by itself, so when the bound passes waitFor returns and
    // done() tells whether the task had ended in time.
    runTo(ending, std::move(task));
    co_await waitFor(ending, bound);
    co_return ending->done();
}

struct ExitPath::State {
    Steps steps;
    std::chrono::milliseconds stopLiveBound;
    std::shared_ptr<Ending> ending;
};

ExitPath::ExitPath(Steps steps, std::chrono::milliseconds stopLiveBound)
    : m_state(std::make_shared<State>(State{std::move(steps), stopLiveBound, nullptr}))
{
}

ExitPath::~ExitPath() = default;

bool ExitPath::isRunning() const
{
    return m_state->ending && !m_state->ending->done();
}

bool ExitPath::isDone() const
{
    return m_state->ending && m_state->ending->done();
}

QCoro::Task<void> ExitPath::run()
{
    if (!m_state->ending) {
        m_state->ending = std::make_shared<Ending>();
        // runSteps holds the State by shared_ptr, so the steps and the Ending stay alive even if
        // the ExitPath is destroyed while the run is still under way.
        runTo(m_state->ending, runSteps(m_state));
    }
    co_await waitFor(m_state->ending);
}

QCoro::Task<void> ExitPath::runSteps(std::shared_ptr<State> state)
{
    const Steps &steps = state->steps;
    step(steps.markExiting);
    co_await step(steps.saveDrafts);
    co_await step(steps.flushSettings);
    if (steps.stopLive) {
        try {
            QCoro::Task<void> stopping = steps.stopLive();
            co_await endsWithin(std::move(stopping), state->stopLiveBound);
        } catch (...) {
        }
    }
    co_await step(steps.closeStore);
    step(steps.disposeTray);
    if (steps.endLoop) {
        try {
            steps.endLoop(0);
        } catch (...) {
        }
    }
}

} // namespace pelnor
