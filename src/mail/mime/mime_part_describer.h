#pragma once
// The content description of one part of a message, and the attachment description made from it.

#include "mail/models.h"

#include <QString>

#include <optional>

namespace pelnor {

// What the headers of one part say, as plain values (read from GMime by MimeMessage::parts).
struct MimePartDescription {
    // IMAP body section number ("1", "2.1"); empty for the root of a single-part message. The root
    // multipart of an attached message shares the number of the message part around it.
    QString partId;
    int depth = 0;          // 0 for the message's root part
    QString mediaType;      // "type/subtype" in lower case as declared; empty without Content-Type
    QString effectiveType;  // "type/subtype" the part is read as (defaults applied)
    QString disposition;    // lower case; empty without Content-Disposition
    std::optional<QString> fileName;     // "filename" of Content-Disposition, decoded
    std::optional<QString> name;         // "name" of Content-Type, decoded
    std::optional<QString> sizeText;     // "size" of Content-Disposition as written
    qint64 encodedSize = 0;              // octets of the body as carried, transfer encoding
                                         // included (IMAP's body size)
    std::optional<QString> contentId;    // the Content-ID header unfolded and trimmed
    std::optional<QString> charset;      // "charset" of Content-Type
    QString transferEncoding;            // lower case; empty without Content-Transfer-Encoding

    bool operator==(const MimePartDescription &) const = default;
};

// The attachment description of a part; the content id is given for inline pictures only.
AttachmentMeta describeMimePart(const MimePartDescription &part,
                                const std::optional<QString> &contentId = std::nullopt);

} // namespace pelnor
