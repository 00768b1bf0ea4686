#pragma once
// What a click on a new-mail notification names, and the payload text each notification carries.

#include <QDebug>
#include <QString>

#include <optional>

namespace pelnor {

class NotificationTap
{
public:
    explicit NotificationTap(QString accountId, std::optional<qint64> messageId = std::nullopt)
        : m_accountId(std::move(accountId)), m_messageId(messageId)
    {
    }

    const QString &accountId() const { return m_accountId; }
    std::optional<qint64> messageId() const { return m_messageId; }

    // {"a": account id} plus "m": the message id when there is one.
    QString toPayload() const;
    // None for an empty text, anything but a JSON object, or a missing or non-text "a"; "m"
    // counts only as a JSON integer.
    static std::optional<NotificationTap> fromPayload(const QString &payload);

    friend bool operator==(const NotificationTap &, const NotificationTap &) = default;

private:
    QString m_accountId;
    std::optional<qint64> m_messageId;
};

// "NotificationTap(acc, 7)" or "NotificationTap(acc, null)".
QString toString(const NotificationTap &tap);
QDebug operator<<(QDebug debug, const NotificationTap &tap);

} // namespace pelnor
