#pragma once
// Notifications through org.freedesktop.Notifications on the session bus. A click counts only
// when the signal comes from the service's owner and names a notification this process showed;
// a freedesktop click never starts a program, so there is no launch payload.

#include "notify/notification_backend.h"

#include <QDBusConnection>
#include <QMap>
#include <QObject>
#include <QStringList>

namespace pelnor {

class FreedesktopBackend final : public QObject, public NotificationBackend
{
    Q_OBJECT
public:
    explicit FreedesktopBackend(QDBusConnection bus = QDBusConnection::sessionBus(),
                                QObject *parent = nullptr);
    ~FreedesktopBackend() override;

    QCoro::Task<void> initialize(NotificationIdentity identity, ClickHandler onClick) override;
    QCoro::Task<void> show(quint32 slot, QString title, QString body,
                           std::optional<QString> payload) override;
    QCoro::Task<std::optional<QString>> launchPayload() override { co_return std::nullopt; }

    const QStringList &capabilities() const { return m_capabilities; }

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &action);
    void onClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    QString m_appName;
    ClickHandler m_onClick;
    QStringList m_capabilities;
    bool m_markup = false;
    // Slot -> the server's id of the notification last shown there.
    QMap<quint32, uint> m_idBySlot;
    // Server id -> payload, for every notification of ours that is still open.
    QMap<uint, QString> m_payloadById;
};

} // namespace pelnor
