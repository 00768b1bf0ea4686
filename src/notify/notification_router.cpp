/*
 * Connects the notifier's taps to the mailbox and the page stack. start() subscribes, and each tap
 * runs open(), which raises the window, returns to the root page, then selects the inbox or opens
 * the named message. MailboxServiceView adapts MailboxService to RouterMailbox by forwarding each
 * call.
 */
#include "notify/notification_router.h"

#include "common/detach.h"
#include "sync/mailbox_service.h"

namespace pelnor {

namespace {

class MailboxServiceView final : public RouterMailbox
{
public:
    explicit MailboxServiceView(MailboxService &mailbox) : m_mailbox(mailbox) {}
    QList<LocalFolder> foldersOf(const QString &accountId) const override
    {
        return m_mailbox.foldersOf(accountId);
    }
    QCoro::Task<void> reloadFolders() override { return m_mailbox.reloadFolders(); }
    QCoro::Task<void> select(LocalFolder folder) override { return m_mailbox.select(folder); }
    QCoro::Task<void> open(MessageRow row) override { return m_mailbox.open(row); }

private:
    MailboxService &m_mailbox;
};

} // namespace

std::unique_ptr<RouterMailbox> routerMailboxOver(MailboxService &mailbox)
{
    return std::make_unique<MailboxServiceView>(mailbox);
}

NotificationRouter::NotificationRouter(Notifier &notifier, RouterMailbox &mailbox,
                                       MailStore &store, NavigatorKey &navigator)
    : m_notifier(notifier), m_mailbox(mailbox), m_store(store), m_navigator(navigator)
{
}

NotificationRouter::~NotificationRouter()
{
    // Disconnecting keeps a tap emitted after destruction from reaching the lambda that holds
    // this.
    if (m_subscription)
        QObject::disconnect(*m_subscription);
}

void NotificationRouter::start(std::optional<NotificationTap> launchTap)
{
    // A second start() adds no second connection, so each tap is still opened once.
    if (!m_subscription) {
        m_subscription = QObject::connect(&m_notifier, &Notifier::tapped, &m_notifier,
                                          [this](const NotificationTap &tap) {
                                              detach(open(tap));
                                          });
    }
    if (launchTap)
        detach(open(*launchTap));
}

QCoro::Task<void> NotificationRouter::open(NotificationTap tap)
{
    if (m_showWindow)
        m_showWindow();
    if (PageStack *stack = m_navigator.current())
        stack->popToRoot();
    // An account whose folders are not loaded yet triggers one reload, and the folders are then
    // looked up again.
    if (m_mailbox.foldersOf(tap.accountId()).isEmpty())
        co_await m_mailbox.reloadFolders();
    const QList<LocalFolder> folders = m_mailbox.foldersOf(tap.accountId());
    std::optional<MessageRow> row;
    if (tap.messageId()) {
        QList<qint64> ids;
        ids.append(*tap.messageId());
        const QList<MessageRow> rows = co_await m_store.messagesByIds(ids);
        // A row of another account is not the one announced: row ids can be reused.
        if (!rows.isEmpty() && rows.first().accountId == tap.accountId())
            row = rows.first();
    }
    // Without a matching row, including a tap without a message id, only the inbox is selected; an
    // account with no inbox folder gets nothing selected.
    if (!row) {
        for (const LocalFolder &folder : folders) {
            if (folder.role == FolderRole::inbox) {
                co_await m_mailbox.select(folder);
                break;
            }
        }
        co_return;
    }
    for (const LocalFolder &folder : folders) {
        if (folder.id == row->folderId) {
            // The folder selection is not awaited; only the opening of the row is.
            detach(m_mailbox.select(folder));
            break;
        }
    }
    co_await m_mailbox.open(*row);
}

} // namespace pelnor
