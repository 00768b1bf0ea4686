#include "mail/mime/mime_part_describer.h"

namespace pelnor {

AttachmentMeta describeMimePart(const MimePartDescription &part,
                                const std::optional<QString> &contentId)
{
    AttachmentMeta meta;
    meta.partId = part.partId;
    meta.fileName = part.fileName.value_or(part.name.value_or(QStringLiteral("attachment")));
    meta.mimeType = part.mediaType;
    bool declared = false;
    if (part.sizeText) {
        const qint64 size = part.sizeText->trimmed().toLongLong(&declared);
        declared = declared && size > 0;
        meta.size = declared ? size : 0;
    }
    // Almost no sender writes the parameter: the body's own size stands in, in base64 about
    // four encoded octets for three.
    if (!declared)
        meta.size = part.transferEncoding == u"base64" ? part.encodedSize / 4 * 3
                                                       : part.encodedSize;
    meta.contentId = contentId;
    return meta;
}

} // namespace pelnor
