/*
 * Records every send, sendRendered and verify call and decides in record whether it fails. A call
 * is always appended first, then failure comes from the failNext queue in order and, once that is
 * empty, from failAlways. m_succeeded runs parallel to m_calls, one outcome per call, which
 * delivered uses.
 */
#include "support/fake_mail_sender.h"

namespace pelnor::test {

QCoro::Task<void> FakeMailSender::send(ServerConfig smtp, Credentials credentials,
                                       OutgoingMessage message)
{
    Call call{CallKind::send, std::move(smtp), std::move(credentials), std::move(message),
              std::nullopt};
    co_await record(std::move(call));
}

QCoro::Task<void> FakeMailSender::sendRendered(ServerConfig smtp, Credentials credentials,
                                               OutgoingMessage message, QByteArray rendered)
{
    Call call{CallKind::sendRendered, std::move(smtp), std::move(credentials), std::move(message),
              std::move(rendered)};
    co_await record(std::move(call));
}

QCoro::Task<void> FakeMailSender::verify(ServerConfig smtp, Credentials credentials)
{
    Call call{CallKind::verify, std::move(smtp), std::move(credentials), std::nullopt,
              std::nullopt};
    co_await record(std::move(call));
}

QList<FakeMailSender::Call> FakeMailSender::delivered() const
{
    QList<Call> result;
    // Indexes both lists together; they grow in step in record, one entry each per call.
    for (qsizetype i = 0; i < m_calls.size(); ++i) {
        if (m_succeeded.at(i) && m_calls.at(i).kind != CallKind::verify)
            result.append(m_calls.at(i));
    }
    return result;
}

QCoro::Task<void> FakeMailSender::record(Call call)
{
    // Stored before deciding failure, so failed calls still appear in calls().
    m_calls.append(std::move(call));
    std::optional<MailException> failure;
    if (!m_nextFailures.isEmpty())
        failure = m_nextFailures.takeFirst();
    else
        failure = m_failure;
    m_succeeded.append(!failure);
    if (failure)
        throw *failure;
    co_return;
}

} // namespace pelnor::test
