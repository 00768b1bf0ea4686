#pragma once
// The end of a piece of background work, for others to await: done() once it has ended, and
// ended() emitted at that moment.

#include <QCoroSignal>
#include <QObject>

#include <chrono>
#include <memory>

namespace pelnor {

class Ending : public QObject
{
    Q_OBJECT
public:
    bool done() const { return m_done; }
    void finish()
    {
        if (m_done)
            return;
        m_done = true;
        Q_EMIT ended();
    }

Q_SIGNALS:
    void ended();

private:
    bool m_done = false;
};

// Completes when the work has ended, or after `bound` (none: no bound).
inline QCoro::Task<void> waitFor(std::shared_ptr<Ending> ending,
                                 std::chrono::milliseconds bound = std::chrono::milliseconds{-1})
{
    if (ending->done())
        co_return;
    Ending *watched = ending.get();
    co_await qCoro(watched, &Ending::ended, bound);
}

} // namespace pelnor
