#pragma once
// New-mail notifications through the platform's notification service: one slot per account, the
// title and body in the current catalogue's language, the account and (for one message) the
// message in the payload.

#include "notify/notification_backend.h"
#include "notify/notifier.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace pelnor {

class LocalNotifier final : public Notifier
{
    Q_OBJECT
public:
    // Fails when the service cannot be initialised.
    static QCoro::Task<std::unique_ptr<LocalNotifier>> create(
        std::unique_ptr<NotificationBackend> backend);
    // Over the platform's own service.
    static QCoro::Task<std::unique_ptr<LocalNotifier>> create();

    QCoro::Task<void> showNewMail(Account account, QList<MessageRow> rows) override;
    QCoro::Task<bool> requestPermission() override { co_return true; }
    // A plain notification in slot 1, without a payload.
    QCoro::Task<void> showInfo(QString title, QString body);

    static constexpr quint32 kInfoSlot = 1;
    // FNV-1a over the id's UTF-16 units, kept below 2^31.
    static quint32 idFor(const QString &accountId);

    const std::optional<NotificationTap> &launchTap() const { return m_launchTap; }

    // The texts of a new-mail notification (rows not empty).
    struct Texts {
        QString title;
        QString body;
    };
    static Texts newMailTexts(const Account &account, const QList<MessageRow> &rows);

private:
    explicit LocalNotifier(std::unique_ptr<NotificationBackend> backend);

    std::unique_ptr<NotificationBackend> m_backend;
    std::optional<NotificationTap> m_launchTap;
};

} // namespace pelnor
