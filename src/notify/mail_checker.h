#pragma once
// Decides which newly stored messages are announced: unseen inbox messages of an account that
// wants notifications, each at most once per process.

#include "notify/notifier.h"
#include "settings/app_settings.h"
#include "store/mail_store.h"

#include <QSet>

namespace pelnor {

class MailChecker
{
public:
    // Everything given must outlive the checker.
    MailChecker(MailStore &store, Notifier &notifier, AppSettings &settings)
        : m_store(store), m_notifier(notifier), m_settings(settings)
    {
    }

    bool wants(const Account &account) const;
    // The number of messages announced. Ids are recorded before the notifier runs, so a failed
    // notification does not announce them again.
    QCoro::Task<int> notifyNew(Account account, QList<MessageRow> rows);
    const QSet<qint64> &notifiedIds() const { return m_notifiedIds; }

private:
    MailStore &m_store;
    Notifier &m_notifier;
    AppSettings &m_settings;
    QSet<qint64> m_notifiedIds;
};

} // namespace pelnor
