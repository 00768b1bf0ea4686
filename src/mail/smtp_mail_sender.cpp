/*
 * Sends a message, or only tests a login, over one SMTP connection per call. send renders the MIME
 * message and passes the bytes to sendRendered. sendRendered takes the envelope addresses from the
 * message, checks them and calls session; verify calls session with no transfer. session runs the
 * command sequence with a fresh deadline for each step, a combined idle-and-total deadline for the
 * transfer, and a closing QUIT. Errors from rendering, the envelope check and the session all pass
 * through mailExceptionFrom together with the account password.
 */
#include "mail/smtp_mail_sender.h"

#include "common/finally.h"
#include "mail/mail_errors.h"
#include "mail/mime/mime_message.h"
#include "mail/smtp/smtp_client.h"
#include "mail/smtp/smtp_message_data.h"

#include <exception>

namespace pelnor {

using namespace std::chrono_literals;

SmtpTimeouts SmtpTimeouts::fromBase(std::chrono::milliseconds base)
{
    // With the default 30 seconds this gives 30 s per step, 120 s without progress during the
    // transfer, 15 minutes for the whole transfer and 5 s for QUIT.
    return SmtpTimeouts{base, 4 * base, std::chrono::minutes(15), 5s};
}

SmtpMailSender::SmtpMailSender(std::chrono::milliseconds timeout)
    : SmtpMailSender(SmtpTimeouts::fromBase(timeout))
{
}

SmtpMailSender::SmtpMailSender(SmtpTimeouts timeouts)
    : SmtpMailSender(timeouts, SmtpClock::steady())
{
}

SmtpMailSender::SmtpMailSender(SmtpTimeouts timeouts, SmtpClock &clock)
    : m_timeouts(timeouts), m_clock(&clock)
{
}

QCoro::Task<void> SmtpMailSender::send(ServerConfig smtp, Credentials credentials,
                                       OutgoingMessage message)
{
    QByteArray rendered;
    try {
        rendered = buildMimeMessage(message).render();
    } catch (...) {
        // A render failure is converted the same way as a session failure, before anything touches
        // the network.
        throw mailExceptionFrom(std::current_exception(), credentials.password);
    }
    co_await sendRendered(std::move(smtp), std::move(credentials), std::move(message),
                          std::move(rendered));
}

QCoro::Task<void> SmtpMailSender::sendRendered(ServerConfig smtp, Credentials credentials,
                                               OutgoingMessage message, QByteArray rendered)
{
    Transfer transfer;
    transfer.from = message.from.address;
    for (const Address &recipient : message.recipients())
        transfer.recipients.append(recipient.address);
    transfer.rendered = std::move(rendered);
    // A bad envelope is refused before any connection is made.
    try {
        checkSmtpEnvelope(transfer.from, transfer.recipients);
    } catch (...) {
        throw mailExceptionFrom(std::current_exception(), credentials.password);
    }
    co_await session(std::move(smtp), std::move(credentials), std::move(transfer));
}

QCoro::Task<void> SmtpMailSender::verify(ServerConfig smtp, Credentials credentials)
{
    co_await session(std::move(smtp), std::move(credentials), std::nullopt);
}

QCoro::Task<void> SmtpMailSender::session(ServerConfig smtp, Credentials credentials,
                                          std::optional<Transfer> transfer)
{
    // Copies these into the coroutine frame. The lambdas below capture them by reference, which
    // holds because both lambdas are awaited before session returns.
    const SmtpTimeouts timeouts = m_timeouts;
    SmtpClock &clock = *m_clock;
    SmtpClient client;
    auto work = [&client, &smtp, &credentials, &transfer, &timeouts, &clock]() -> QCoro::Task<void> {
        // Each step's deadline is created as that step starts, so a slow step does not use up the
        // time of the next one.
        co_await client.connectToServer(smtp.host, smtp.port, smtp.security,
                                        SmtpDeadline::after(timeouts.step, clock));
        co_await client.readGreeting(SmtpDeadline::after(timeouts.step, clock));
        // The EHLO domain is derived from the user name, and the same domain is sent again after
        // STARTTLS.
        const QString domain = smtpClientDomain(credentials.user);
        co_await client.ehlo(domain, SmtpDeadline::after(timeouts.step, clock));
        if (smtp.security == Security::starttls) {
            // One deadline covers both the TLS upgrade and the EHLO that must follow it on the
            // secured channel.
            const SmtpDeadline upgrade = SmtpDeadline::after(timeouts.step, clock);
            co_await client.startTls(upgrade);
            co_await client.ehlo(domain, upgrade);
        }
        co_await client.authenticate(credentials.user, credentials.password,
                                     SmtpDeadline::after(timeouts.step, clock));
        if (transfer) {
            // The rendered bytes are moved into sendMail, since each session runs its transfer
            // once at most.
            co_await client.sendMail(
                transfer->from, transfer->recipients, std::move(transfer->rendered),
                SmtpDeadline::withIdle(timeouts.transferIdle, timeouts.transferTotal, clock));
        }
    };
    auto quit = [&client, &timeouts, &clock]() -> QCoro::Task<void> {
        co_await client.quit(SmtpDeadline::after(timeouts.quit, clock));
        client.close();
    };
    try {
        // awaitFinally gets quit as the closing step for work; by the session's contract, QUIT and
        // close follow whether work succeeds or fails.
        co_await awaitFinally(work, quit);
    } catch (...) {
        throw mailExceptionFrom(std::current_exception(), credentials.password);
    }
}

} // namespace pelnor
