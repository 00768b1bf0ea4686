/*
 * Drives an SMTP session over one SmtpConnection by writing a command line, reading one reply and
 * checking its code, throwing SmtpProtocolError with the server's text on any unexpected answer.
 * The caller sets the order: connectToServer, readGreeting, ehlo, optionally startTls and a second
 * ehlo, authenticate, sendMail, then quit and close. ehlo fills m_authMechanisms, startTls empties
 * it, and authenticate reads it to choose PLAIN or LOGIN.
 */
#include "mail/smtp/smtp_client.h"

#include "mail/mail_errors.h"
#include "mail/smtp/smtp_message_data.h"

#include <optional>

namespace pelnor {

namespace {

// Mechanism names come back upper-cased, without duplicates, in first-seen order: extension lines
// "AUTH PLAIN LOGIN" and "AUTH=plain" give PLAIN, LOGIN.
QStringList authMechanismsOf(const SmtpReply &reply)
{
    QStringList mechanisms;
    const QStringList texts = reply.texts();
    // The first line is the server's greeting; the extensions follow. Old servers write
    // "AUTH=PLAIN LOGIN".
    for (qsizetype i = 1; i < texts.size(); ++i) {
        const QString line = texts.at(i).trimmed().toUpper();
        // The fifth character must be a space or an equals sign, so a keyword such as "AUTHX" is
        // skipped, and a bare "AUTH" (size 4) adds nothing.
        if (!line.startsWith(QLatin1String("AUTH")) || line.size() < 5
            || (line.at(4) != u' ' && line.at(4) != u'='))
            continue;
        const QStringList words = line.mid(5).split(u' ', Qt::SkipEmptyParts);
        for (const QString &word : words) {
            if (!mechanisms.contains(word))
                mechanisms.append(word);
        }
    }
    return mechanisms;
}

} // namespace

QString smtpClientDomain(const QString &user)
{
    // The last at sign decides, so for "a@b@c" the domain is "c".
    const qsizetype at = user.lastIndexOf(u'@');
    if (at < 0)
        return QStringLiteral("localhost");
    const QString domain = user.mid(at + 1);
    if (domain.isEmpty())
        return QStringLiteral("localhost");
    // Space, control characters and anything outside printable ASCII reject the domain, so the
    // EHLO argument stays one ASCII word that toLatin1 keeps unchanged.
    for (const QChar c : domain) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return QStringLiteral("localhost");
    }
    return domain;
}

QCoro::Task<void> SmtpClient::connectToServer(QString host, int port, Security security,
                                              SmtpDeadline deadline)
{
    // Checked before the cast to quint16, which would otherwise wrap 65536 to 0.
    if (port < 1 || port > 65535)
        throw SocketError(QStringLiteral("invalid port %1").arg(port));
    co_await m_connection.open(host, static_cast<quint16>(port), security == Security::ssl,
                               deadline);
}

QCoro::Task<void> SmtpClient::readGreeting(SmtpDeadline deadline)
{
    const SmtpReply reply = co_await m_connection.readReply(deadline);
    if (reply.code != 220)
        throw SmtpProtocolError(reply.toString());
}

QCoro::Task<void> SmtpClient::ehlo(QString domain, SmtpDeadline deadline)
{
    const SmtpReply reply = co_await command("EHLO " + domain.toLatin1(), deadline);
    if (reply.code != 250)
        throw SmtpProtocolError(reply.toString());
    // Replaces the earlier list, so after STARTTLS only the second EHLO answer counts.
    m_authMechanisms = authMechanismsOf(reply);
}

QCoro::Task<void> SmtpClient::startTls(SmtpDeadline deadline)
{
    co_await expect("STARTTLS", 220, deadline);
    co_await m_connection.startTls(deadline);
    // What the server said before the upgrade no longer counts.
    m_authMechanisms.clear();
}

QCoro::Task<void> SmtpClient::authenticate(QString user, QString password, SmtpDeadline deadline)
{
    // A server that listed no AUTH mechanisms is still tried with PLAIN.
    const bool plain = m_authMechanisms.isEmpty() || m_authMechanisms.contains(QLatin1String("PLAIN"));
    if (plain) {
        QByteArray response;
        // The PLAIN response is NUL, user, NUL, password (an empty authorization identity), sent
        // base64-encoded as the command's argument.
        response.append('\0').append(user.toUtf8()).append('\0').append(password.toUtf8());
        co_await expect("AUTH PLAIN " + response.toBase64(), 235, deadline);
        co_return;
    }
    // LOGIN takes two 334 prompts, answered with the user and then the password, each
    // base64-encoded on its own line.
    co_await expect("AUTH LOGIN", 334, deadline);
    co_await expect(user.toUtf8().toBase64(), 334, deadline);
    co_await expect(password.toUtf8().toBase64(), 235, deadline);
}

QCoro::Task<void> SmtpClient::sendMail(QString from, QStringList recipients, QByteArray rendered,
                                       SmtpDeadline deadline)
{
    // Both the envelope check and the data block are done before any command, so a refused
    // envelope leaves the session untouched.
    checkSmtpEnvelope(from, recipients);
    const QByteArray data = smtpDataBlock(rendered);

    const SmtpReply mailReply = co_await command("MAIL FROM:<" + from.toLatin1() + '>', deadline);
    if (!mailReply.isPositive())
        throw SmtpProtocolError(mailReply.toString());

    std::optional<SmtpReply> refusal;
    for (const QString &recipient : recipients) {
        const SmtpReply reply = co_await command("RCPT TO:<" + recipient.toLatin1() + '>', deadline);
        if (!reply.isPositive() && !refusal)
            refusal = reply;
    }
    if (refusal) {
        // RSET ends the half-built transaction so the session can be used again; reset swallows
        // its own failure so the refusal is what gets thrown.
        co_await reset(deadline);
        throw SmtpProtocolError(refusal->toString());
    }

    const SmtpReply dataReply = co_await command("DATA", deadline);
    if (dataReply.code != 354) {
        co_await reset(deadline);
        throw SmtpProtocolError(dataReply.toString());
    }
    co_await m_connection.writeData(data, deadline);
    // The reply after the data block is the server's verdict on the message; any 2xx code accepts
    // it.
    const SmtpReply finalReply = co_await m_connection.readReply(deadline);
    if (!finalReply.isPositive())
        throw SmtpProtocolError(finalReply.toString());
}

QCoro::Task<void> SmtpClient::quit(SmtpDeadline deadline)
{
    if (!m_connection.isUsable())
        co_return;
    try {
        // writeLine throws on a failed or closed connection, which the catch covers too.
        m_connection.writeLine("QUIT");
        co_await m_connection.readReply(deadline);
    } catch (...) {
        // The session is over either way.
    }
}

void SmtpClient::close() noexcept
{
    m_connection.close();
}

QCoro::Task<SmtpReply> SmtpClient::command(QByteArray line, SmtpDeadline deadline)
{
    m_connection.writeLine(line);
    // One line, then exactly one reply: commands are never pipelined, so each reply belongs to the
    // line just sent.
    co_return co_await m_connection.readReply(deadline);
}

QCoro::Task<void> SmtpClient::expect(QByteArray line, int code, SmtpDeadline deadline)
{
    const SmtpReply reply = co_await command(line, deadline);
    if (reply.code != code)
        throw SmtpProtocolError(reply.toString());
}

QCoro::Task<void> SmtpClient::reset(SmtpDeadline deadline)
{
    // The failure that made the reset is what the caller reports.
    try {
        co_await command("RSET", deadline);
    } catch (...) {
    }
}

} // namespace pelnor
