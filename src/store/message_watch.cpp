/*
 * Keeps a query's rows current: start connects the store's changes signal to refresh and runs the
 * query once. Each refresh either starts runQueries or, while one is running, sets m_again so the
 * running loop goes round once more. runQueries awaits the store's messages call and emits
 * rowsChanged or failed. It checks a QPointer after the await and after each emit, because a slot
 * may destroy the watch meanwhile.
 */
#include "store/message_watch.h"

#include "store/mail_store.h"

#include <exception>

namespace pelnor {

MessageWatch::MessageWatch(MailStore *store, MessageQuery query, QObject *parent)
    : QObject(parent), m_store(store), m_query(std::move(query))
{
}

MessageWatch::~MessageWatch()
{
    cancel();
}

void MessageWatch::start()
{
    if (m_started || !m_store)
        return;
    m_started = true;
    m_subscription = connect(m_store, &MailStore::changes, this, &MessageWatch::refresh);
    refresh();
}

void MessageWatch::cancel()
{
    m_cancelled = true;
    disconnect(m_subscription);
    m_subscription = {};
}

void MessageWatch::refresh()
{
    if (m_running) {
        m_again = true;
        return;
    }
    // Owns its own failures: runQueries catches everything it awaits.
    runQueries();
}

QCoro::Task<void> MessageWatch::runQueries()
{
    QPointer<MessageWatch> self(this);
    m_running = true;
    do {
        // Cleared before the query starts, so a change that arrives while the query is awaited
        // asks for one more pass.
        m_again = false;
        if (m_cancelled || !m_store || !m_store->isOpen())
            break;
        QList<MessageRow> rows;
        QString failure;
        bool ok = true;
        try {
            rows = co_await m_store->messages(m_query);
        } catch (const std::exception &error) {
            ok = false;
            failure = QString::fromUtf8(error.what());
        } catch (...) {
            ok = false;
            failure = QStringLiteral("unknown error");
        }
        if (!self)
            co_return;
        if (!ok) {
            m_running = false;
            if (!m_cancelled)
                Q_EMIT failed(failure);
            co_return;
        }
        if (m_cancelled)
            break;
        Q_EMIT rowsChanged(rows);
        if (!self)
            co_return;
    } while (m_again);
    m_running = false;
}

} // namespace pelnor
