#pragma once
// MailSender that records every call and fails when told to.

#include "mail/mail_sender.h"

#include <QList>

#include <optional>

namespace pelnor::test {

class FakeMailSender final : public MailSender
{
public:
    enum class CallKind { send, sendRendered, verify };

    struct Call {
        CallKind kind;
        ServerConfig smtp;
        Credentials credentials;
        std::optional<OutgoingMessage> message; // absent for verify
        std::optional<QByteArray> rendered;     // present for sendRendered
    };

    QCoro::Task<void> send(ServerConfig smtp, Credentials credentials,
                           OutgoingMessage message) override;
    QCoro::Task<void> sendRendered(ServerConfig smtp, Credentials credentials,
                                   OutgoingMessage message, QByteArray rendered) override;
    QCoro::Task<void> verify(ServerConfig smtp, Credentials credentials) override;

    // Every call in order, failed ones included.
    const QList<Call> &calls() const { return m_calls; }
    // The send and sendRendered calls that succeeded.
    QList<Call> delivered() const;

    // The next calls fail with these, one each, before failAlways applies.
    void failNext(const MailException &error) { m_nextFailures.append(error); }
    // Every later call fails with this; nullopt to succeed again.
    void failAlways(std::optional<MailException> error) { m_failure = std::move(error); }

private:
    QCoro::Task<void> record(Call call);

    QList<Call> m_calls;
    QList<bool> m_succeeded;
    QList<MailException> m_nextFailures;
    std::optional<MailException> m_failure;
};

} // namespace pelnor::test
