/*
 * Runs queued settings writes one at a time from a single drain coroutine and lets callers wait,
 * either on one write or on everything queued so far. m_queued counts enqueued writes and
 * m_finished counts completed ones; a flush records the queued count as its target and is settled
 * once the finished count reaches it.
 */
#include "settings/settings_write_chain.h"

#include <QCoroSignal>
#include <QPointer>

namespace pelnor {

void SettingsWaiter::settle(bool succeeded)
{
    if (m_settled)
        return;
    m_settled = true;
    m_succeeded = succeeded;
    Q_EMIT settled();
}

SettingsWriteChain::SettingsWriteChain(QObject *parent) : QObject(parent) {}

SettingsWriteChain::~SettingsWriteChain()
{
    // Whoever still waits must not wait for ever; what was not written is lost with the chain.
    for (Pending &pending : m_pending) {
        if (pending.outcome)
            pending.outcome->settle(false);
    }
    for (Flush &flush : m_flushes)
        flush.waiter->settle(false);
}

void SettingsWriteChain::enqueue(Write write, std::shared_ptr<SettingsWaiter> outcome)
{
    m_pending.push_back({std::move(write), std::move(outcome)});
    ++m_queued;
    // Only one drain runs at a time; a write queued while it runs is picked up by its loop.
    if (!m_draining)
        drain(); // owned by the chain: it catches every failure and stops when the chain is gone
}

QCoro::Task<void> SettingsWriteChain::flush()
{
    if (m_finished >= m_queued)
        co_return;
    auto waiter = std::make_shared<SettingsWaiter>();
    m_flushes.push_back({m_queued, waiter});
    co_await qCoro(waiter.get(), &SettingsWaiter::settled);
}

QCoro::Task<void> SettingsWriteChain::drain()
{
    QPointer<SettingsWriteChain> self(this);
    m_draining = true;
    while (!m_pending.empty()) {
        Pending pending = std::move(m_pending.front());
        m_pending.pop_front();
        bool succeeded = true;
        try {
            co_await pending.write();
        } catch (...) {
            succeeded = false;
        }
        if (pending.outcome)
            pending.outcome->settle(succeeded);
        // A write may delete the chain while it is awaited; the QPointer detects this, and no
        // member is touched afterwards.
        if (!self)
            co_return;
        ++m_finished;
        for (auto it = m_flushes.begin(); it != m_flushes.end();) {
            if (it->target <= m_finished) {
                it->waiter->settle(true);
                it = m_flushes.erase(it);
            } else {
                ++it;
            }
        }
    }
    m_draining = false;
}

} // namespace pelnor
