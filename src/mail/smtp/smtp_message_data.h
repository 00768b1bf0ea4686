#pragma once
// What a mail transaction puts on the wire besides commands: the envelope test and the DATA block.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace pelnor {

// Whether the bare address can stand in MAIL FROM:<...> or RCPT TO:<...>: printable ASCII without
// blanks or angle brackets. Anything else could end the command early or change its meaning.
bool isSmtpEnvelopeAddress(const QString &address);

// Throws SmtpProtocolError: "500 no recipients" when the list is empty, or a refusal of an
// address that an envelope cannot hold.
void checkSmtpEnvelope(const QString &from, const QStringList &recipients);

// The rendered message as sent after DATA's 354: line ends made CR LF, the Bcc field and its
// continuation lines dropped from the header block, a dot doubled at the start of every line that
// starts with one, and the closing line of a single dot.
QByteArray smtpDataBlock(const QByteArray &rendered);

} // namespace pelnor
