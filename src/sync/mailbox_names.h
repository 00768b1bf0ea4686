#pragma once
// The mailbox names that the folder rows keep as the server listed them, handed to a backend
// that has not listed the folders on its own connection (a queue drain, a folder sync, opening
// a message), so that each folder is named with the server's own bytes.

#include "mail/models.h"
#include "store/local_folder.h"

#include <QList>

namespace pelnor {

inline QList<RemoteFolder> listedMailboxNames(const QList<LocalFolder> &folders)
{
    QList<RemoteFolder> names;
    for (const LocalFolder &folder : folders) {
        if (folder.mailboxName.isEmpty())
            continue;
        RemoteFolder named;
        named.path = folder.path;
        named.delimiter = folder.delimiter;
        named.mailboxName = folder.mailboxName;
        names.append(std::move(named));
    }
    return names;
}

} // namespace pelnor
