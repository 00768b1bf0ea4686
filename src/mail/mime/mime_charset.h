#pragma once
// Text of a part from its bytes and its charset parameter.

#include <QByteArray>
#include <QString>

namespace pelnor {

// Decodes bytes written in the named charset. Never fails: an invalid sequence becomes U+FFFD; a
// missing, ASCII or unknown charset reads valid UTF-8 as UTF-8 and anything else as windows-1252,
// the common case of mail that declares no charset or a wrong one.
QString decodeCharset(const QByteArray &bytes, const QByteArray &charset);

} // namespace pelnor
