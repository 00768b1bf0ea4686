#pragma once
// One stored folder as a node of its account's folder tree. Only the store makes these.

#include "mail/models.h"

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

    // "LocalFolder(id, path)"
    QString toString() const;

    bool operator==(const LocalFolder &) const = default;
};

} // namespace pelnor
