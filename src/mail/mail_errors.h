#pragma once
// The failures that the IMAP and SMTP clients raise, and their classification into MailException.

#include "mail/models.h"

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>

namespace pelnor {

// Base of the transport and protocol failures below; carries the text as QString.
class MailTransportError : public std::runtime_error
{
public:
    explicit MailTransportError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// A tagged NO or BAD answer, an unexpected BYE or an unreadable server response. The message is
// the server's text (with its response code, such as "[AUTHENTICATIONFAILED] ...").
class ImapProtocolError : public MailTransportError
{
public:
    using MailTransportError::MailTransportError;
};

// An SMTP reply that the client did not expect; the message holds the server's reply line(s),
// starting with the reply code ("535 5.7.8 ...").
class SmtpProtocolError : public MailTransportError
{
public:
    using MailTransportError::MailTransportError;
};

// A deadline of an awaited operation passed.
class TimeoutError : public MailTransportError
{
public:
    explicit TimeoutError(const QString &message = QStringLiteral("timed out"))
        : MailTransportError(message)
    {
    }
};

// Refused, reset or unreachable connection, failed host lookup, closed connection.
class SocketError : public MailTransportError
{
public:
    explicit SocketError(const QString &message, std::optional<int> osErrorCode = std::nullopt)
        : MailTransportError(message), m_osErrorCode(osErrorCode)
    {
    }
    // Qt reports no operating-system error number; other socket layers may.
    const std::optional<int> &osErrorCode() const { return m_osErrorCode; }

private:
    std::optional<int> m_osErrorCode;
};

// A failure of the TLS layer; the two subclasses are a failed handshake and a rejected certificate.
class TlsError : public MailTransportError
{
public:
    using MailTransportError::MailTransportError;
    virtual QString typeName() const { return QStringLiteral("TlsError"); }
};

class TlsHandshakeError : public TlsError
{
public:
    using TlsError::TlsError;
    QString typeName() const override { return QStringLiteral("TlsHandshakeError"); }
};

class TlsCertificateError : public TlsError
{
public:
    using TlsError::TlsError;
    QString typeName() const override { return QStringLiteral("TlsCertificateError"); }
};

// The client itself refused to go on because the connection would not be the protected one
// it needs (a PREAUTH greeting where STARTTLS must come first, data injected before the TLS
// handshake). Its message is the client's own sentence and says why; it is kept as the detail.
class TlsRefusalError : public TlsError
{
public:
    using TlsError::TlsError;
    QString typeName() const override { return QStringLiteral("TlsRefusalError"); }
};

inline constexpr int kMailErrorDetailLimit = 160;

// Turns any error raised by the protocol clients, the socket layer or a time-out into a
// MailException, masking the password in the detail. Never throws.
MailException mailExceptionFrom(std::exception_ptr error,
                                const std::optional<QString> &password = std::nullopt);

// The same for an error given as a text alone (rule 5 of the classification).
MailException mailExceptionFromText(const QString &rawText,
                                    const std::optional<QString> &password = std::nullopt);

} // namespace pelnor
