#pragma once
// A live message query: runs the query once when started and again after store changes.
// It never runs two queries at once; any number of changes during a run cause exactly one more.

#include "store/message_query.h"
#include "store/message_row.h"

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

namespace pelnor {

class MailStore;

class MessageWatch : public QObject
{
    Q_OBJECT

public:
    MessageWatch(MailStore *store, MessageQuery query, QObject *parent = nullptr);
    ~MessageWatch() override;

    const MessageQuery &query() const { return m_query; }

    // Subscribes to the store's changes and runs the first query. A second call does nothing.
    void start();
    // Unsubscribes; nothing is delivered afterwards.
    void cancel();

Q_SIGNALS:
    void rowsChanged(const QList<MessageRow> &rows);
    // The query failed; the next change runs it again.
    void failed(const QString &message);

private:
    void refresh();
    QCoro::Task<void> runQueries();

    QPointer<MailStore> m_store;
    MessageQuery m_query;
    QMetaObject::Connection m_subscription;
    bool m_started = false;
    bool m_cancelled = false;
    bool m_running = false;
    bool m_again = false;
};

} // namespace pelnor
