#pragma once
// Turns clicks on new-mail notifications into navigation: the window comes up, pages above the
// main one close, and the account's inbox (or the one message) opens.

#include "notify/notifier.h"
#include "store/local_folder.h"
#include "store/mail_store.h"
#include "ui/common/navigator_key.h"

#include <QMetaObject>

#include <functional>
#include <memory>
#include <optional>

namespace pelnor {

class MailboxService;

// What the router asks of the mailbox state; MailboxService in the program.
class RouterMailbox
{
public:
    virtual ~RouterMailbox() = default;
    virtual QList<LocalFolder> foldersOf(const QString &accountId) const = 0;
    virtual QCoro::Task<void> reloadFolders() = 0;
    virtual QCoro::Task<void> select(LocalFolder folder) = 0;
    virtual QCoro::Task<void> open(MessageRow row) = 0;
};

// The router's view of a MailboxService, which must outlive it.
std::unique_ptr<RouterMailbox> routerMailboxOver(MailboxService &mailbox);

class NotificationRouter
{
public:
    // Everything given must outlive the router.
    NotificationRouter(Notifier &notifier, RouterMailbox &mailbox, MailStore &store,
                       NavigatorKey &navigator);
    ~NotificationRouter();

    // Brings up the main window; set by the tray.
    void setShowWindow(std::function<void()> showWindow) { m_showWindow = std::move(showWindow); }

    // Subscribes to the taps once; then opens the launch tap, if any, without waiting.
    void start(std::optional<NotificationTap> launchTap = std::nullopt);
    QCoro::Task<void> open(NotificationTap tap);

private:
    Notifier &m_notifier;
    RouterMailbox &m_mailbox;
    MailStore &m_store;
    NavigatorKey &m_navigator;
    std::function<void()> m_showWindow;
    std::optional<QMetaObject::Connection> m_subscription;
};

} // namespace pelnor
