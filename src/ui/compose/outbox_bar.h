#pragma once
// The messages waiting to be sent, above the message list: "Outbox: n", then for each of the
// first three its subject, whether it only waits for a connection or why it was not sent, and
// "Send again" and "Delete". No room at all while the outbox is empty. Queued sends raise no
// store change, so the bar reloads on every notification of the compose service and once at the
// end of every stretch of syncs (whose queue drains may have sent or failed messages).

#include "drafting/compose_service.h"

#include <QCoroTask>
#include <QFrame>
#include <QList>
#include <QPointer>

class QVBoxLayout;

namespace pelnor {

class MailboxService;
class UiServices;

// Where the bar reads and changes the outbox; over ComposeService in the program.
class OutboxSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QCoro::Task<QList<OutboxItem>> outbox() = 0;
    virtual QCoro::Task<void> resend(qint64 actionId) = 0;
    virtual QCoro::Task<void> discard(qint64 actionId) = 0;

Q_SIGNALS:
    void changed();
};

class ComposeOutboxSource final : public OutboxSource
{
    Q_OBJECT
public:
    explicit ComposeOutboxSource(ComposeService &compose, QObject *parent = nullptr);
    QCoro::Task<QList<OutboxItem>> outbox() override;
    QCoro::Task<void> resend(qint64 actionId) override;
    QCoro::Task<void> discard(qint64 actionId) override;

private:
    ComposeService &m_compose;
};

class OutboxBar : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kListed = 3;

    // Over the compose and mailbox services of the context, handed in as the list pane is built
    // before it is in a tree. Without a compose service the bar stays empty.
    explicit OutboxBar(UiServices &services, QWidget *parent = nullptr);
    // Over the given source; the mailbox's notifications come through onMailbox.
    explicit OutboxBar(OutboxSource *source, QWidget *parent = nullptr);

    QList<OutboxItem> items() const { return m_items; }
    bool warning() const;

    // What a notification of the mailbox does: a reload when it stops being busy.
    void onMailbox(int busy);
    void reload();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    QWidget *itemBlock(const OutboxItem &item);

    QPointer<OutboxSource> m_source;
    MailboxService *m_mailbox = nullptr;
    QList<OutboxItem> m_items;
    bool m_wasBusy = false;
    bool m_loaded = false;
    quint64 m_reloads = 0;
    QVBoxLayout *m_column;
};

} // namespace pelnor
