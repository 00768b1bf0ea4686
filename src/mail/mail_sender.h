#pragma once
// Sends mail over SMTP.

#include "mail/account.h"
#include "mail/models.h"

#include <QByteArray>

#include <QCoroTask>

namespace pelnor {

class MailSender
{
public:
    virtual ~MailSender() = default;

    // Builds the message and sends it; completes when the server has accepted it for every
    // recipient.
    virtual QCoro::Task<void> send(ServerConfig smtp, Credentials credentials,
                                   OutgoingMessage message) = 0;
    // Sends a message already rendered (as filed in Sent, Bcc header included): the envelope
    // comes from the message's sender and recipients, and the Bcc field is left out of the data
    // on the wire.
    virtual QCoro::Task<void> sendRendered(ServerConfig smtp, Credentials credentials,
                                           OutgoingMessage message, QByteArray rendered) = 0;
    // Completes when a login succeeds; sends nothing.
    virtual QCoro::Task<void> verify(ServerConfig smtp, Credentials credentials) = 0;
};

} // namespace pelnor
