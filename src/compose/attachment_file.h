#pragma once

#include <QByteArray>
#include <QString>

namespace pelnor {

// A file attached to a draft.
struct AttachmentFile {
    QString name;
    QString mimeType;
    QByteArray bytes;

    bool operator==(const AttachmentFile &) const = default;
};

} // namespace pelnor
