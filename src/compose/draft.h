#pragma once
// The message being composed. The compose screen that opened it owns it and edits it in place.

#include "compose/attachment_file.h"
#include "compose/compose_mode.h"
#include "compose/inline_image.h"
#include "mail/models.h"
#include "store/message_row.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelnor {

// The optional fields of a new draft, for designated initialisers: Draft(id, text, {.to = ...}).
// Every member has an initialiser so that g++ does not warn about the ones left out.
struct DraftFields {
    QList<Address> to = {};
    QList<Address> cc = {};
    QString subject = {};
    std::optional<QString> html = {};
    QList<InlineImage> images = {};
    QList<AttachmentFile> attachments = {};
    std::optional<MessageRow> replyTo = {};
    ComposeMode mode = ComposeMode::newMessage;
    std::optional<QString> inReplyTo = {};
    QStringList references = {};
    std::optional<qint64> savedUid = {};
    std::optional<QString> savedPath = {};
    std::optional<QString> signatureId = {};
    QString signature = {};
    QString quoteMarker = {};
};

struct Draft {
    Draft(QString accountId, QString text, DraftFields fields = {});

    QString accountId;
    QList<Address> to;
    QList<Address> cc;
    QList<Address> bcc; // always starts empty
    QString subject;
    QString text;
    std::optional<QString> html; // with the draft marker; none for a plain-text message
    QList<InlineImage> images;
    QList<AttachmentFile> attachments;
    std::optional<MessageRow> replyTo;
    ComposeMode mode = ComposeMode::newMessage;
    // The thread of a reply: the parent's Message-ID and its References followed by that id. A
    // reply reopened from Drafts has them from the copy's headers and no replyTo row.
    std::optional<QString> inReplyTo;
    QStringList references;
    std::optional<qint64> savedUid;
    std::optional<QString> savedPath;
    std::optional<qint64> pendingId; // the queued append that will save this draft
    // Message-IDs of copies in Drafts whose uid is not known: a queued copy that a drain may file
    // at any time, or one the server gave no uid for. Later saves find them by this header.
    QStringList copyMessageIds;
    std::optional<QString> signatureId; // "" when the user chose no signature
    QString signature; // the signature text the body carries now
    QString quoteMarker; // the line a newly chosen signature goes before

    // True when the draft holds nothing worth saving: no recipients, subject, files or pictures,
    // and a body that is empty or only the signature block of `signature`. The HTML is not read.
    bool isBlank(const QString &signature) const;

    bool operator==(const Draft &) const = default;
};

} // namespace pelnor
