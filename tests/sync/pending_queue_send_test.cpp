// Sends: one rendering for SMTP and Sent, no second delivery after the server took the message,
// failed sends wait for the user, transient failures are tried again.
#include "queue_test_fixture.h"

#include "mail/mime/mime_message.h"

#include <QRandomGenerator>

using namespace pelnor;
using namespace pelnor::test;

namespace {

using Send = QueueTest;

// Returns the stored messages of a folder. The folder must exist on the fake server, because the
// lookup result is dereferenced without a check.
QList<FakeMessage> messagesIn(FakeMailServer &server, const QString &path)
{
    return server.folder(path)->messages.values();
}

} // namespace

// One send with a Sent path and a draft uid. It expects a single rendered SMTP delivery using the
// account's SMTP server and the authenticator's password. The Sent copy must be byte-identical to
// that delivery and flagged seen, the draft must be deleted permanently, and the queue must end
// empty.
TEST_F(Send, SentCopyIsTheDeliveredBytesAndTheDraftCopyGoes)
{
    const qint64 draftUid = server->addMessage(QStringLiteral("Drafts"), MessageHeader{});
    enqueue(PendingActionKind::send, sendPayload(outgoing(), true, draftUid));
    drain();

    const QList<FakeMailSender::Call> delivered = sender.delivered();
    ASSERT_EQ(delivered.size(), 1);
    EXPECT_EQ(delivered[0].kind, FakeMailSender::CallKind::sendRendered);
    EXPECT_EQ(delivered[0].smtp, account.smtp);
    EXPECT_EQ(delivered[0].credentials, (Credentials{QStringLiteral("ann"), QStringLiteral("pw")}));
    EXPECT_EQ(delivered[0].message, outgoing());
    const QByteArray rendered = delivered[0].rendered.value();
    // The bytes that were actually delivered are parsed, so the Message-ID being checked is the
    // one the recipients got.
    const MimeMessage parsed = MimeMessage::parse(rendered);
    EXPECT_TRUE(parsed.header("Message-ID").has_value());
    EXPECT_EQ(parsed.header("Subject"), QStringLiteral("Hello"));

    const QList<FakeMessage> sent = messagesIn(*server, QStringLiteral("Sent"));
    ASSERT_EQ(sent.size(), 1);
    // The Sent copy is compared with the delivered bytes rather than with a fresh rendering, so
    // both hold the same Message-ID.
    EXPECT_EQ(sent[0].raw, rendered);
    EXPECT_EQ(sent[0].header.flags, MailFlags{MailFlag::seen});
    EXPECT_TRUE(messagesIn(*server, QStringLiteral("Drafts")).isEmpty());
    EXPECT_EQ(server->log, (QStringList{"append Sent +seen",
                                        "deletePermanently Drafts " + QString::number(draftUid)}));
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(Send, WithoutSentPathOrDraftPathNothingIsFiledOrRemoved)
{
    server->addMessage(QStringLiteral("Drafts"), MessageHeader{});
    // sent=false omits sentPath. draftPath=false omits draftPath even though draft uid 1 is given.
    // The expectations are therefore no IMAP traffic and the draft left in place.
    enqueue(PendingActionKind::send, sendPayload(outgoing(), false, 1, false));
    drain();
    EXPECT_EQ(sender.delivered().size(), 1);
    EXPECT_TRUE(server->log.isEmpty());
    EXPECT_EQ(messagesIn(*server, QStringLiteral("Drafts")).size(), 1);
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(Send, AFailedSentCopyWaitsAtTheEndAndTheMessageIsNotSentAgain)
{
    // The same expectations must hold whether the append of the Sent copy fails with a server
    // error or a network error.
    for (MailErrorKind kind : {MailErrorKind::server, MailErrorKind::network}) {
        SCOPED_TRACE(mailErrorKindName(kind).toStdString());
        const qsizetype before = sender.delivered().size();
        enqueue(PendingActionKind::send, sendPayload(outgoing()));
        const qint64 later = enqueue(PendingActionKind::createFolder, R"({"path":"Later"})");
        // Only the next append fails, so the Sent copy fails while the createFolder that follows
        // it succeeds.
        server->failNext(QStringLiteral("append"), error(kind));
        // Clears the log so the comparison below covers only this iteration.
        server->log.clear();
        drain();

        ASSERT_EQ(sender.delivered().size(), before + 1);
        const QByteArray rendered = sender.delivered().last().rendered.value();
        EXPECT_EQ(server->log, (QStringList{"append Sent +seen", "createFolder Later"}));
        const QList<PendingAction> left = rows();
        ASSERT_EQ(left.size(), 1);
        // The failed Sent copy comes back as a new append row with an id above Later's, so it
        // waits at the end of the queue. It starts with zero attempts and no error.
        EXPECT_GT(*left[0].id, later);
        EXPECT_EQ(left[0].kind, PendingActionKind::append);
        EXPECT_EQ(left[0].attempts, 0);
        EXPECT_EQ(left[0].error, std::nullopt);
        Json expected = Json::object();
        expected["path"] = "Sent";
        expected["data"] = rendered.toBase64().toStdString();
        expected["flags"] = Json::array({"seen"});
        EXPECT_EQ(left[0].payload, expected);

        // The second drain files the stored bytes in Sent without a second SMTP delivery.
        drain();
        EXPECT_EQ(sender.delivered().size(), before + 1);
        EXPECT_EQ(messagesIn(*server, QStringLiteral("Sent")).last().raw, rendered);
        EXPECT_TRUE(rows().isEmpty());
    }
}

TEST_F(Send, ADraftCopyThatCannotBeRemovedDoesNotFailTheSend)
{
    enqueue(PendingActionKind::send, sendPayload(outgoing(), true, 99));
    // Draft uid 99 is absent, and the delete fails with notFound. The send still counts as done,
    // with one delivery, one Sent copy and no rows left for the second drain.
    server->failNext(QStringLiteral("deletePermanently"), error(MailErrorKind::notFound));
    drain();
    drain();
    EXPECT_EQ(sender.delivered().size(), 1);
    EXPECT_EQ(messagesIn(*server, QStringLiteral("Sent")).size(), 1);
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(Send, ASendWithANonTransientErrorIsFailedAndNotRetried)
{
    // The send starts at 4 attempts. A server error raises that to 5 and records "server", yet the
    // row is kept and the following createFolder still runs.
    const qint64 id = enqueue(PendingActionKind::send, sendPayload(outgoing()), 4);
    const qint64 after = enqueue(PendingActionKind::createFolder, R"({"path":"After"})");
    sender.failNext(error(MailErrorKind::server));
    drain();
    ASSERT_TRUE(row(id));
    EXPECT_EQ(row(id)->attempts, 5); // never dropped
    EXPECT_EQ(row(id)->error, QStringLiteral("server"));
    EXPECT_FALSE(row(after)); // the drain went on

    for (int run = 0; run < 3; ++run)
        drain();
    EXPECT_EQ(sender.calls().size(), 1);
    EXPECT_EQ(row(id)->attempts, 5);
    // Claiming the row here succeeds, so no drain took a claim on it. Together with the single
    // sender call, this shows a send failed this way is skipped from then on.
    EXPECT_EQ(syncWait(temp->claim(id)), ClaimResult::claimed); // never claimed by the drains
    EXPECT_TRUE(messagesIn(*server, QStringLiteral("Sent")).isEmpty());
}

TEST_F(Send, RecordedErrorsDecideWhetherASendIsTried)
{
    // Recorded error kinds that stop a send (server, notFound, unexpected) against ones that let a
    // drain try it again (network, timeout, authFailed, tls).
    const struct {
        const char *error;
        bool tried;
    } cases[] = {{"server", false}, {"notFound", false}, {"unexpected", false},
                 {"network", true}, {"timeout", true},   {"authFailed", true}, {"tls", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        const qsizetype before = sender.calls().size();
        const qint64 id = enqueue(PendingActionKind::send, sendPayload(outgoing()), 1,
                                  QString::fromLatin1(c.error));
        drain();
        EXPECT_EQ(sender.calls().size(), before + (c.tried ? 1 : 0));
        EXPECT_EQ(row(id).has_value(), !c.tried);
        // Marks the send and any Sent copy queued by a tried send as done, so the next case starts
        // from an empty queue.
        syncWait(temp->done(id, std::nullopt));
        for (const PendingAction &action : rows())
            syncWait(temp->done(*action.id, std::nullopt)); // Sent copies of tried sends
    }
}

TEST_F(Send, ASendWithTransientErrorsKeepsWaitingAndGoesOutLater)
{
    const qint64 id = enqueue(PendingActionKind::send, sendPayload(outgoing()));
    const qint64 after = enqueue(PendingActionKind::createFolder, R"({"path":"After"})");
    sender.failNext(error(MailErrorKind::network));
    drain();
    EXPECT_EQ(row(id)->attempts, 1);
    EXPECT_EQ(row(id)->error, QStringLiteral("network"));
    // Unlike a non-transient failure, a network failure ends the drain at the send. After stays
    // queued behind it.
    EXPECT_TRUE(row(after)); // the drain ended at the send

    // A missing password is recorded as authFailed and adds one more attempt.
    authenticator.failure = MailException::noPassword(); // counts as a failed login
    drain();
    EXPECT_EQ(row(id)->attempts, 2);
    EXPECT_EQ(row(id)->error, QStringLiteral("authFailed"));
    EXPECT_TRUE(row(after));

    authenticator.failure.reset();
    drain();
    EXPECT_EQ(sender.delivered().size(), 1);
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(Send, AMessageThatCannotBeReadIsUnexpectedAndThenWaits)
{
    // One send has no message at all. The other has an attachment whose data cannot be read. Both
    // are expected to be recorded as "unexpected".
    const qint64 noMessage = enqueue(PendingActionKind::send, R"({"sentPath":"Sent"})");
    const qint64 badData = enqueue(
        PendingActionKind::send,
        R"({"message":{"from":{"n":"","a":"a@x"},"attachments":[{"data":"%%%"}]}})");
    drain();
    EXPECT_EQ(row(noMessage)->error, QStringLiteral("unexpected"));
    EXPECT_EQ(row(badData)->error, QStringLiteral("unexpected"));
    // The second drain leaves the attempts at 1 and never calls the sender, matching the rule that
    // "unexpected" is not tried again.
    drain();
    EXPECT_EQ(row(noMessage)->attempts, 1);
    EXPECT_TRUE(sender.calls().isEmpty());
}

TEST_F(Send, ALargeMessageStoredInPiecesGoesOutWhole)
{
    // 600 KiB of random bytes with a fixed seed, so the large payload is the same on every run.
    QByteArray bytes(600 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char &byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    OutgoingMessage message = outgoing();
    message.attachments = {OutgoingAttachment{QStringLiteral("big.bin"),
                                              QStringLiteral("application/octet-stream"), bytes,
                                              std::nullopt}};
    const Json payload = sendPayload(message);
    // The serialized payload must exceed twice kPayloadPieceBytes, so it spans more than two
    // pieces.
    ASSERT_GT(payload.dump().size(), size_t(SqliteMailStore::kPayloadPieceBytes) * 2);
    enqueue(PendingActionKind::send, payload);
    drain();

    ASSERT_EQ(sender.delivered().size(), 1);
    EXPECT_EQ(sender.delivered()[0].message, message);
    const QByteArray rendered = sender.delivered()[0].rendered.value();
    EXPECT_EQ(messagesIn(*server, QStringLiteral("Sent")).value(0).raw, rendered);
    const MimeMessage parsed = MimeMessage::parse(rendered);
    const MessageContent content = mimeContent(parsed);
    ASSERT_EQ(content.attachments.size(), 1);
    // The attachment decoded from the delivered bytes must equal the original bytes exactly.
    EXPECT_EQ(parsed.partContent(content.attachments[0].partId), bytes);
}
