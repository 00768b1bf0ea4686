#pragma once
// The SMTP protocol over one SmtpConnection: greeting, EHLO, STARTTLS, AUTH PLAIN or LOGIN, one
// mail transaction, QUIT. Every failure is thrown as one of the transport errors of
// mail/mail_errors.h; refusals carry the server's reply.

#include "mail/account.h"
#include "mail/smtp/smtp_connection.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>

namespace pelnor {

class SmtpClient
{
public:
    SmtpClient() = default;
    SmtpClient(const SmtpClient &) = delete;
    SmtpClient &operator=(const SmtpClient &) = delete;

    // Connects, with TLS from the first byte for ssl.
    QCoro::Task<void> connectToServer(QString host, int port, Security security,
                                      SmtpDeadline deadline);
    // Reads the greeting, which may span several lines; anything but 220 fails.
    QCoro::Task<void> readGreeting(SmtpDeadline deadline);
    // Sends EHLO and keeps the AUTH mechanisms that the answer lists.
    QCoro::Task<void> ehlo(QString domain, SmtpDeadline deadline);
    // STARTTLS and the handshake. A refusal fails; the connection never goes on in plain text.
    // The caller greets again with EHLO afterwards.
    QCoro::Task<void> startTls(SmtpDeadline deadline);
    // AUTH PLAIN with an initial response, or AUTH LOGIN when the server lists AUTH mechanisms
    // and PLAIN is not among them.
    QCoro::Task<void> authenticate(QString user, QString password, SmtpDeadline deadline);
    // One mail transaction: MAIL FROM, one RCPT TO per recipient in order (all of them even
    // after a refusal; then RSET and the first refusal is thrown), DATA and the message. The
    // envelope is tested before anything is sent.
    QCoro::Task<void> sendMail(QString from, QStringList recipients, QByteArray rendered,
                               SmtpDeadline deadline);
    // Sends QUIT and waits for the answer until the deadline; never fails.
    QCoro::Task<void> quit(SmtpDeadline deadline);
    // Never fails.
    void close() noexcept;

    // The mechanisms of the last EHLO answer, in upper case; empty when it listed none.
    const QStringList &authMechanisms() const { return m_authMechanisms; }

private:
    QCoro::Task<SmtpReply> command(QByteArray line, SmtpDeadline deadline);
    QCoro::Task<void> expect(QByteArray line, int code, SmtpDeadline deadline);
    QCoro::Task<void> reset(SmtpDeadline deadline);

    SmtpConnection m_connection;
    QStringList m_authMechanisms;
};

// The domain a client greets with: the text after the last at sign of the login user, or
// "localhost" when there is none or it could not stand in an EHLO command.
QString smtpClientDomain(const QString &user);

} // namespace pelnor
