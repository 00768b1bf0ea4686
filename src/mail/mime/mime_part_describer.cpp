#include "mail/mime/mime_part_describer.h"

namespace pelnor {

AttachmentMeta describeMimePart(const MimePartDescription &part,
                                const std::optional<QString> &contentId)
{
    AttachmentMeta meta;
    meta.partId = part.partId;
    meta.fileName = part.fileName.value_or(part.name.value_or(QStringLiteral("attachment")));
    meta.mimeType = part.mediaType;
    if (part.sizeText) {
        bool ok = false;
        const qint64 size = part.sizeText->trimmed().toLongLong(&ok);
        meta.size = ok && size > 0 ? size : 0;
    }
    meta.contentId = contentId;
    return meta;
}

} // namespace pelnor
