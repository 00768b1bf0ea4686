/*
 * Converts taps to and from the JSON text carried as a notification's payload, under the short
 * keys "a" and "m"; fromPayload rejects malformed text instead of throwing.
 */
#include "notify/notification_tap.h"

#include "common/json.h"

namespace pelnor {

QString NotificationTap::toPayload() const
{
    Json payload = Json::object();
    payload["a"] = toStd(m_accountId);
    // Example: account acc with message 7 gives an object with "a" set to "acc" and "m" set to 7.
    if (m_messageId)
        payload["m"] = *m_messageId;
    return fromStd(payload.dump());
}

std::optional<NotificationTap> NotificationTap::fromPayload(const QString &payload)
{
    if (payload.isEmpty())
        return std::nullopt;
    // Parsed with exceptions off, so bad text yields a discarded value that the next check
    // rejects.
    const Json parsed = Json::parse(toStd(payload), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    const auto account = parsed.find("a");
    if (account == parsed.end() || !account->is_string())
        return std::nullopt;
    std::optional<qint64> messageId;
    const auto message = parsed.find("m");
    // A present but non-integer "m", such as 7.5 or "7", is ignored, and the tap names only the
    // account.
    if (message != parsed.end() && message->is_number_integer())
        messageId = message->get<qint64>();
    return NotificationTap(fromStd(account->get<std::string>()), messageId);
}

QString toString(const NotificationTap &tap)
{
    const QString message = tap.messageId() ? QString::number(*tap.messageId())
                                            : QStringLiteral("null");
    return QStringLiteral("NotificationTap(%1, %2)").arg(tap.accountId(), message);
}

QDebug operator<<(QDebug debug, const NotificationTap &tap)
{
    QDebugStateSaver saver(debug);
    debug.noquote().nospace() << toString(tap);
    return debug;
}

} // namespace pelnor
