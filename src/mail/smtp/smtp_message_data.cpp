/*
 * Prepares an outgoing message for SMTP. It checks that envelope addresses can sit inside MAIL
 * FROM and RCPT TO, and turns a rendered message into the exact DATA payload. smtpDataBlock walks
 * the input line by line. It tracks whether it is still in the header and whether a Bcc field is
 * being skipped, so that field's continuation lines are dropped with it. Every other line is
 * copied with CR LF endings and dot-stuffing.
 */
#include "mail/smtp/smtp_message_data.h"

#include "mail/mail_errors.h"

#include <QByteArrayView>

namespace pelnor {

namespace {

// Compares the name before the first colon, ignoring case. A line with no colon is never taken for
// Bcc, and in smtpDataBlock such a line also ends any dropping in progress.
bool isBccField(QByteArrayView line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon < 0)
        return false;
    // The obsolete form allows blanks between the field name and its colon.
    return line.first(colon).trimmed().compare("bcc", Qt::CaseInsensitive) == 0;
}

} // namespace

bool isSmtpEnvelopeAddress(const QString &address)
{
    if (address.isEmpty())
        return false;
    for (const QChar c : address) {
        const char16_t u = c.unicode();
        // Rejects everything up to and including space, DEL and above, and the angle brackets. So
        // "a b@x" and "ü@x" fail while "a.b+c@x" passes.
        if (u <= 0x20 || u >= 0x7f || u == u'<' || u == u'>')
            return false;
    }
    return true;
}

void checkSmtpEnvelope(const QString &from, const QStringList &recipients)
{
    // The empty-list check comes first, so a message with no recipients reports 500 even when the
    // sender is also bad.
    if (recipients.isEmpty())
        throw SmtpProtocolError(QStringLiteral("500 no recipients"));
    if (!isSmtpEnvelopeAddress(from))
        throw SmtpProtocolError(QStringLiteral("501 sender address not allowed in the SMTP envelope"));
    for (const QString &recipient : recipients) {
        if (!isSmtpEnvelopeAddress(recipient))
            throw SmtpProtocolError(
                QStringLiteral("501 recipient address not allowed in the SMTP envelope"));
    }
}

QByteArray smtpDataBlock(const QByteArray &rendered)
{
    QByteArray out;
    out.reserve(rendered.size() + rendered.size() / 64 + 8);
    bool inHeader = true;
    bool droppingField = false;
    qsizetype pos = 0;
    const qsizetype size = rendered.size();
    while (pos < size) {
        // A line ends at CR LF, at a bare LF or at a bare CR.
        qsizetype end = pos;
        while (end < size && rendered.at(end) != '\n' && rendered.at(end) != '\r')
            ++end;
        const QByteArrayView line = QByteArrayView(rendered).sliced(pos, end - pos);
        pos = end;
        // "\r\n" consumes two bytes and a lone "\r" or "\n" one, so "a\rb\nc" gives three lines.
        // Input that already ends in a line end produces no extra empty line.
        if (pos < size)
            pos += (rendered.at(pos) == '\r' && pos + 1 < size && rendered.at(pos + 1) == '\n') ? 2 : 1;

        // Example: "Bcc: x\n y\nTo: z\n\n.hi" becomes "To: z\r\n\r\n..hi\r\n.\r\n". The Bcc line
        // and its indented continuation go, the blank line ends the header, and the body dot is
        // doubled.
        if (inHeader) {
            if (line.isEmpty()) {
                inHeader = false;
            } else if (droppingField && (line.startsWith(' ') || line.startsWith('\t'))) {
                continue;
            } else {
                droppingField = isBccField(line);
                if (droppingField)
                    continue;
            }
        }
        if (line.startsWith('.'))
            out.append('.');
        out.append(line);
        out.append("\r\n");
    }
    // An empty input gives just ".\r\n".
    out.append(".\r\n");
    return out;
}

} // namespace pelnor
