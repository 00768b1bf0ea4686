#pragma once
// One stored folder as a node of its account's folder tree. Only the store makes these.

#include "mail/models.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelnor {

struct LocalFolder {
    qint64 id = 0;
    QString accountId;
    QString path;
    std::optional<QString> parentPath;
    QString name;
    QString delimiter;
    FolderRole role = FolderRole::none;
    QStringList attributes;
    int depth = 0;
    int unread = 0;
    std::optional<qint64> uidValidity;
    std::optional<qint64> lastUid;
    // The HIGHESTMODSEQ up to which every stored row is known to match the server; none until a
    // sync has once reconciled the whole folder.
    std::optional<qint64> reconciledModSeq;
    // The name as the server last listed it, byte for byte; empty for a folder made or renamed
    // here and not listed since. Commands name the folder with it (see mail/imap/README.md).
    QByteArray mailboxName;

    // "LocalFolder(id, path)"
    QString toString() const;

    bool operator==(const LocalFolder &) const = default;
};

} // namespace pelnor
