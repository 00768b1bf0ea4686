/*
 * Filters freshly stored rows down to the ones worth announcing and passes them to the notifier.
 * The inbox folder ids come from the store, and m_notifiedIds keeps every announced id for the
 * checker's lifetime, so a row handed in twice is announced once.
 */
#include "notify/mail_checker.h"

namespace pelnor {

bool MailChecker::wants(const Account &account) const
{
    // Both the global switch and the account's own flag must be on.
    return m_settings.notificationsOn() && account.notify;
}

QCoro::Task<int> MailChecker::notifyNew(Account account, QList<MessageRow> rows)
{
    if (!wants(account) || rows.isEmpty())
        co_return 0;
    const QList<LocalFolder> folders = co_await m_store.folders(account.id);
    QSet<qint64> inboxIds;
    for (const LocalFolder &folder : folders) {
        if (folder.role == FolderRole::inbox)
            inboxIds.insert(folder.id);
    }
    // Filtered after the await: a concurrent call may have taken some rows meanwhile.
    QList<MessageRow> fresh;
    for (const MessageRow &row : rows) {
        if (row.accountId == account.id && inboxIds.contains(row.folderId)
            && !row.flags.contains(MailFlag::seen) && !m_notifiedIds.contains(row.id))
            fresh.append(row);
    }
    if (fresh.isEmpty())
        co_return 0;
    for (const MessageRow &row : fresh)
        m_notifiedIds.insert(row.id);
    const int count = static_cast<int>(fresh.size());
    co_await m_notifier.showNewMail(account, fresh);
    co_return count;
}

} // namespace pelnor
