#pragma once
// IMAP mailbox names in modified UTF-7 (RFC 3501 section 5.1.3).

#include <QByteArray>
#include <QString>

namespace pelnor {

QByteArray encodeModifiedUtf7(const QString &name);

// Decodes a name as a server lists it. A name that is not valid modified UTF-7 (some servers
// send raw UTF-8) is read as UTF-8 instead, so no folder is ever hidden by its name.
QString decodeModifiedUtf7(const QByteArray &name);

} // namespace pelnor
