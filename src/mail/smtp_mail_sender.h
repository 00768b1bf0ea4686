#pragma once
// MailSender over the project's SMTP client. Each call opens its own connection and always
// closes it; the sender keeps no state between calls, so one instance serves the process.

#include "mail/mail_sender.h"

#include <chrono>
#include <optional>

namespace pelnor {

class SmtpClock;

struct SmtpTimeouts {
    // Connecting, the greeting, EHLO, STARTTLS with the second EHLO, and the login: each step.
    std::chrono::milliseconds step;
    // The message transfer (MAIL FROM to the final answer) fails when nothing moves on the
    // connection for this long...
    std::chrono::milliseconds transferIdle;
    // ...or when it takes this long in all. Kept well below the pending queue's claim lease, so
    // a send still on the wire is never claimed by another runner.
    std::chrono::milliseconds transferTotal;
    std::chrono::milliseconds quit;

    // Steps of the base time, four times it without progress for the transfer, a transfer of at
    // most 15 minutes in all and 5 seconds for QUIT.
    static SmtpTimeouts fromBase(std::chrono::milliseconds base);
};

class SmtpMailSender final : public MailSender
{
public:
    explicit SmtpMailSender(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    explicit SmtpMailSender(SmtpTimeouts timeouts);
    // Time-outs measured on the clock given, which must outlive the sender.
    SmtpMailSender(SmtpTimeouts timeouts, SmtpClock &clock);

    QCoro::Task<void> send(ServerConfig smtp, Credentials credentials,
                           OutgoingMessage message) override;
    QCoro::Task<void> sendRendered(ServerConfig smtp, Credentials credentials,
                                   OutgoingMessage message, QByteArray rendered) override;
    QCoro::Task<void> verify(ServerConfig smtp, Credentials credentials) override;

private:
    struct Transfer {
        QString from;
        QStringList recipients;
        QByteArray rendered;
    };

    // Connect, greet, secure, log in, run the transfer if any, then always QUIT and close.
    // Failures come out as MailException with the password masked.
    QCoro::Task<void> session(ServerConfig smtp, Credentials credentials,
                              std::optional<Transfer> transfer);

    SmtpTimeouts m_timeouts;
    SmtpClock *m_clock;
};

} // namespace pelnor
