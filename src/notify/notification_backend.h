#pragma once
// The platform's notification service under LocalNotifier: it shows a notification in a slot and
// hands back the payload of a clicked one. Texts are composed above it.

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace pelnor {

struct NotificationIdentity {
    QString appName;
    QString appUserModelId;
    // The toast activator's class id, in braces.
    QString activatorGuid;
};

// The identity the program registers with the system's notifications.
NotificationIdentity pelnorNotificationIdentity();

class NotificationBackend
{
public:
    using ClickHandler = std::function<void(const QString &payload)>;

    virtual ~NotificationBackend() = default;
    // Fails when the service cannot be reached.
    virtual QCoro::Task<void> initialize(NotificationIdentity identity, ClickHandler onClick) = 0;
    // A notification in the slot replaces the one shown there before. Without a payload it
    // offers no click.
    virtual QCoro::Task<void> show(quint32 slot, QString title, QString body,
                                   std::optional<QString> payload) = 0;
    // The payload of the notification whose click started the process, if one did.
    virtual QCoro::Task<std::optional<QString>> launchPayload() = 0;
};

} // namespace pelnor
