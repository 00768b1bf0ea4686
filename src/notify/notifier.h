#pragma once
// The system's notifications as the program uses them: one new-mail notification per account,
// and the clicks on them as taps.

#include "mail/account.h"
#include "notify/notification_tap.h"
#include "store/message_row.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

namespace pelnor {

class Notifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~Notifier() override = default;

    virtual QCoro::Task<void> showNewMail(Account account, QList<MessageRow> rows) = 0;
    virtual QCoro::Task<bool> requestPermission() = 0;

Q_SIGNALS:
    // One per click on one of this process's notifications.
    void tapped(const NotificationTap &tap);
};

// Used when the system's notifications cannot start: shows nothing and never taps.
class SilentNotifier final : public Notifier
{
    Q_OBJECT
public:
    using Notifier::Notifier;
    QCoro::Task<void> showNewMail(Account, QList<MessageRow>) override { co_return; }
    QCoro::Task<bool> requestPermission() override { co_return false; }
};

} // namespace pelnor
