#pragma once

#include <QCoroTask>
#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace pelnor {

// Settled once, when what it waits for (queued writes, a migration run) has finished.
class SettingsWaiter : public QObject
{
    Q_OBJECT
public:
    bool isSettled() const { return m_settled; }
    bool succeeded() const { return m_succeeded; }
    void settle(bool succeeded);

Q_SIGNALS:
    void settled();

private:
    bool m_settled = false;
    bool m_succeeded = false;
};

// Runs queued settings writes strictly one after another, in the order they were queued. A write
// starts when the previous one has finished, whether it succeeded or not; failures are dropped.
class SettingsWriteChain : public QObject
{
    Q_OBJECT
public:
    using Write = std::function<QCoro::Task<void>()>;

    explicit SettingsWriteChain(QObject *parent = nullptr);
    ~SettingsWriteChain() override;

    // Queues a write. `outcome`, when given, is settled with whether this write succeeded.
    void enqueue(Write write, std::shared_ptr<SettingsWaiter> outcome = {});

    bool isIdle() const { return m_finished == m_queued; }

    // Completes when every write queued before the call has finished. Never fails.
    QCoro::Task<void> flush();

private:
    struct Pending {
        Write write;
        std::shared_ptr<SettingsWaiter> outcome;
    };
    struct Flush {
        quint64 target;
        std::shared_ptr<SettingsWaiter> waiter;
    };

    QCoro::Task<void> drain();

    std::deque<Pending> m_pending;
    std::vector<Flush> m_flushes;
    quint64 m_queued = 0;
    quint64 m_finished = 0;
    bool m_draining = false;
};

} // namespace pelnor
