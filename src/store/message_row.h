#pragma once
// One stored message header. Only the store makes these.

#include "mail/models.h"

#include <QList>
#include <QString>

#include <optional>

namespace pelnor {

struct MessageRow {
    qint64 id = 0;
    QString accountId;
    qint64 folderId = 0;
    qint64 uid = 0; // an IMAP uid or a placeholder (store/placeholder_uid.h)
    Address from;
    QList<Address> to;
    QList<Address> cc;
    QString subject;
    QString preview;
    qint64 date = 0; // milliseconds since the epoch, UTC
    MailFlags flags;
    bool hasAttachments = false;
    std::optional<QString> messageId;
    // Whether its body was stored when the row was read.
    bool bodyStored = false;

    bool isFlagged() const { return flags.contains(MailFlag::flagged); }
    // "MessageRow(id, uid N, subject)"
    QString toString() const;

    bool operator==(const MessageRow &) const = default;
};

} // namespace pelnor
