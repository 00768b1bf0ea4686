#pragma once
// An account's stored folders by their row ids, as the queue and the mail actions look them up.

#include "store/local_folder.h"
#include "store/mail_store.h"

#include <QCoroTask>
#include <QMap>
#include <QString>

namespace pelnor {

using FoldersById = QMap<qint64, LocalFolder>;

inline QCoro::Task<FoldersById> foldersById(MailStore &store, QString accountId)
{
    const QList<LocalFolder> list = co_await store.folders(accountId);
    FoldersById folders;
    for (const LocalFolder &folder : list)
        folders.insert(folder.id, folder);
    co_return folders;
}

} // namespace pelnor
