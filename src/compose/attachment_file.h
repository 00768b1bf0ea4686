#pragma once

#include <QByteArray>
#include <QString>

namespace pelnor {

// The largest file that is read to be attached or embedded: 25 MiB.
inline constexpr qint64 kMaxAttachmentBytes = 25 * 1024 * 1024;

// A file attached to a draft.
struct AttachmentFile {
    QString name;
    QString mimeType;
    QByteArray bytes;

    bool operator==(const AttachmentFile &) const = default;
};

} // namespace pelnor
