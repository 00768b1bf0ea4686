/*
 * Shows notifications through the freedesktop notification service on D-Bus and turns clicks on
 * them back into payloads. initialize must run first: it checks the bus, learns whether the server
 * renders markup, and subscribes to ActionInvoked and NotificationClosed. show sends Notify with
 * the server id last used for the slot, so a new notification replaces the old one. It keeps two
 * maps in step, slot to server id and server id to payload. The click and close handlers read and
 * trim those maps.
 */
#include "notify/freedesktop_backend.h"

#include <QCoroSignal>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

#include <memory>
#include <stdexcept>

namespace pelnor {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QCoro::Task<QDBusMessage> callAsync(QDBusConnection bus, QDBusMessage message)
{
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(message));
    // If the call has already finished, the finished signal is not awaited, because it would not
    // fire again.
    if (!watcher->isFinished())
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    QDBusMessage reply = watcher->reply();
    // Any error reply becomes an exception carrying the D-Bus error name and message.
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw std::runtime_error(("notification service: " + reply.errorName() + ": "
                                  + reply.errorMessage())
                                     .toStdString());
    co_return reply;
}

} // namespace

FreedesktopBackend::FreedesktopBackend(QDBusConnection bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus))
{
}

FreedesktopBackend::~FreedesktopBackend() = default;

QCoro::Task<void> FreedesktopBackend::initialize(NotificationIdentity identity,
                                                 ClickHandler onClick)
{
    if (!m_bus.isConnected())
        throw std::runtime_error("no session bus");
    m_appName = identity.appName;
    m_onClick = std::move(onClick);
    QDBusMessage info = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       QStringLiteral("GetServerInformation"));
    // The answer is discarded. The call only proves the service responds, and an error reply
    // throws out of initialize.
    co_await callAsync(m_bus, info);
    QDBusMessage capabilities = QDBusMessage::createMethodCall(
        kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    QDBusMessage answer = co_await callAsync(m_bus, capabilities);
    if (!answer.arguments().isEmpty())
        m_capabilities = answer.arguments().first().toStringList();
    m_markup = m_capabilities.contains(QStringLiteral("body-markup"));
    // Naming the service makes QtDBus take signals from its current owner only.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onClosed(uint, uint)));
}

QCoro::Task<void> FreedesktopBackend::show(quint32 slot, QString title, QString body,
                                           std::optional<QString> payload)
{
    // A body from mail must not become markup (a picture from a remote server, say).
    const QString shownBody = m_markup ? body.toHtmlEscaped() : body;
    QStringList actions;
    // The "default" action, with an empty label, is offered only when there is a payload, so a
    // notification without one has no click action.
    if (payload)
        actions << QStringLiteral("default") << QString();
    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                         QStringLiteral("Notify"));
    // Per the notification spec, the arguments are: the replaces id of the slot's last
    // notification (0 for a new one), no icon, no hints, and -1 for the server's own expiry time.
    notify << m_appName << m_idBySlot.value(slot, 0u) << QString() << title << shownBody
           << actions << QVariantMap() << -1;
    QPointer<FreedesktopBackend> self(this);
    QDBusMessage reply = co_await callAsync(m_bus, notify);
    // The backend may be gone after the await, and without a returned id nothing can be recorded.
    if (!self || reply.arguments().isEmpty())
        co_return;
    const uint id = reply.arguments().first().toUInt();
    const uint previous = m_idBySlot.value(slot, 0u);
    // Example: slot 5 held id 12 and the server answers 13. The payload of 12 is dropped and slot
    // 5 now maps to 13; if the server answers 12 again, the entry is simply overwritten.
    if (previous != 0 && previous != id)
        m_payloadById.remove(previous);
    m_idBySlot.insert(slot, id);
    // A show without a payload clears any payload left under this id, so a later click on it does
    // nothing.
    if (payload)
        m_payloadById.insert(id, *payload);
    else
        m_payloadById.remove(id);
}

void FreedesktopBackend::onActionInvoked(uint id, const QString &action)
{
    // Only the default action set up by show counts. Ids not in the map, such as other programs'
    // notifications, are ignored.
    if (action != QLatin1String("default"))
        return;
    const auto it = m_payloadById.constFind(id);
    if (it == m_payloadById.constEnd() || !m_onClick)
        return;
    m_onClick(*it);
}

void FreedesktopBackend::onClosed(uint id, uint)
{
    // Both maps are cleared, so the next show in that slot starts a new notification with replaces
    // id 0.
    m_payloadById.remove(id);
    for (auto it = m_idBySlot.begin(); it != m_idBySlot.end(); ++it) {
        if (it.value() == id) {
            m_idBySlot.erase(it);
            // The loop stops right after the erase, because the erased iterator must not be
            // advanced.
            break;
        }
    }
}

} // namespace pelnor
