#pragma once
// Reading the header texts that ENVELOPE hands over undecoded: encoded words (RFC 2047) and
// RFC 5322 dates.

#include <QByteArray>
#include <QString>

namespace pelnor {

// Unfolds the text and decodes its encoded words; bytes outside encoded words are read as
// UTF-8. Unknown charsets and broken words are decoded as far as possible, never rejected.
QString decodeHeaderText(const QByteArray &raw);

// Milliseconds since the epoch of an RFC 5322 date (obsolete forms included); 0 when the text
// cannot be read as a date.
qint64 parseMessageDate(const QByteArray &raw);

} // namespace pelnor
