#pragma once
// Byte arrays in and out of GMime streams, objects and content.

#include "mail/mime/gmime_ref.h"
#include "mail/mime/gmime_shim.h"

#include <QByteArray>

#include <optional>

namespace pelnor::gmime {

// A memory stream holding a copy of the bytes.
GRef<GMimeStream> memoryStream(const QByteArray &bytes);

// Content for a part: the bytes as they are, not yet transfer-encoded.
GRef<GMimeDataWrapper> contentOf(const QByteArray &bytes);

// The object as text with CR LF line ends.
QByteArray render(GMimeObject *object);

// The part's content with its transfer encoding removed; nullopt when the part has no content.
std::optional<QByteArray> decodedContent(GMimePart *part);

// Removes a transfer encoding named as in Content-Transfer-Encoding ("base64", "quoted-printable",
// "x-uuencode"); identity, unknown or empty names give the bytes unchanged.
QByteArray decodeTransferEncoding(const QByteArray &bytes, const QByteArray &encodingName);

} // namespace pelnor::gmime
