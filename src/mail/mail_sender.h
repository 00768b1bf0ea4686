#pragma once
// Sends mail over SMTP.

#include "accounts/account.h"
#include "mail/models.h"

#include <QCoroTask>

namespace pelnor {

class MailSender
{
public:
    virtual ~MailSender() = default;

    // Completes when the server has accepted the message for every recipient.
    virtual QCoro::Task<void> send(ServerConfig smtp, Credentials credentials,
                                   OutgoingMessage message) = 0;
    // Completes when a login succeeds; sends nothing.
    virtual QCoro::Task<void> verify(ServerConfig smtp, Credentials credentials) = 0;
};

} // namespace pelnor
