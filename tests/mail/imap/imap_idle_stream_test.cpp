// The IDLE stream of ImapMailBackend against the scripted server.
#include "imap_backend_fixture.h"

using namespace pelnor;
using namespace pelnor::test;

namespace {

// Collects everything an IdleStream signals so a test can assert on it after the event loop has
// run. The stream is the context object of each connection, so the connections last as long as the
// stream does.
struct Recorder {
    QList<IdleEvent> events;
    QList<MailException> errors;
    // Counts emissions of ended, so a test can require exactly one end (== 1) or none (== 0).
    int ended = 0;

    explicit Recorder(IdleStream &stream)
    {
        QObject::connect(&stream, &IdleStream::eventReceived, &stream,
                         [this](const IdleEvent &e) { events.append(e); });
        QObject::connect(&stream, &IdleStream::errorOccurred, &stream,
                         [this](const MailException &e) { errors.append(e); });
        QObject::connect(&stream, &IdleStream::ended, &stream, [this] { ++ended; });
    }
};

// Expected event for new mail, carrying the message count the server reported.
IdleEvent newMessages(qint64 count)
{
    return {IdleEventKind::newMessages, count};
}

// Expected event of a kind that carries no count.
IdleEvent kind(IdleEventKind k)
{
    return {k, std::nullopt};
}

} // namespace

// The login capabilities lack IDLE, so listen() ends the stream without sending SELECT or IDLE.
TEST_F(ImapBackendTest, IdleWithoutServerSupportEndsAtOnce)
{
    expectLogin("IMAP4rev1");
    // The logout carries tag A2, right after the A1 login, so the script allows no command in
    // between.
    expectLogout(2);
    connect();
    auto stream = backend.idle(QStringLiteral("INBOX"));
    Recorder recorder(*stream);
    stream->listen();
    EXPECT_TRUE(waitUntil([&] { return recorder.ended == 1; }));
    finish();

    // Without a connection as well.
    ImapMailBackend unconnected(500ms, options());
    // A backend that never connected also ends the stream at once instead of failing.
    auto none = unconnected.idle(QStringLiteral("INBOX"));
    Recorder nothing(*none);
    none->listen();
    EXPECT_TRUE(waitUntil([&] { return nothing.ended == 1; }));
}

TEST_F(ImapBackendTest, IdleReportsEventsInOrderAndCancelsWithDone)
{
    expectLogin();
    // The SELECT reports 11 messages; later EXISTS counts are compared against it.
    expectSelect(2, "INBOX", 11);
    server.script({"C: A3 IDLE", "S: + idling"})
        .pause(50)
        .script({
            "S: * 12 EXISTS",
            "S: * 12 EXISTS", // the same number again: nothing new
            "S: * 5 FETCH (FLAGS (\\Seen))",
            "S: * 3 EXPUNGE",
            "S: * 12 EXISTS", // back to 12 after the expunge: new mail again
            "S: * VANISHED 20:21",
            "S: * 11 EXISTS",
            "S: * 1 RECENT",
        })
        .script({"C: DONE", "S: A3 OK Idle completed."});
    expectLogout(4);
    connect();
    auto stream = backend.idle(QStringLiteral("INBOX"));
    Recorder recorder(*stream);
    stream->listen();
    // Trace: 12 after 11 is new mail; the repeated 12 is not; the FETCH is a flag change; the
    // EXPUNGE lowers the count to 11, so 12 is new again; VANISHED 20:21 removes two and brings it
    // to 10, so 11 is new; RECENT adds nothing. That gives six events.
    const QList<IdleEvent> expected = {newMessages(12), kind(IdleEventKind::flagsChanged),
                                       kind(IdleEventKind::expunged), newMessages(12),
                                       kind(IdleEventKind::expunged), newMessages(11)};
    EXPECT_TRUE(waitUntil([&] { return recorder.events.size() >= expected.size(); }));
    // After the six have arrived, the loop runs a little longer so that any surplus event, such as
    // one for RECENT, would show up before the exact comparison.
    spin(50);
    EXPECT_EQ(recorder.events, expected);
    // Cancelling sends DONE and waits for the tagged OK. The assertions after it show that cancel
    // raises no error and does not emit ended.
    syncWait(stream->cancel());
    EXPECT_TRUE(recorder.errors.isEmpty());
    EXPECT_EQ(recorder.ended, 0);
    finish();
}

TEST_F(ImapBackendTest, IdleIsRenewedOnTheSameConnection)
{
    // With these options the first IDLE is ended with DONE and a second IDLE follows as A4, with
    // no SELECT between them, so the renewal keeps the existing selection.
    ImapMailBackend renewing(500ms, options(250ms));
    expectLogin();
    expectSelect(2, "INBOX", 1);
    server.script({"C: A3 IDLE", "S: + idling", "C: DONE", "S: A3 OK done", "C: A4 IDLE",
                   "S: + idling", "S: * 2 EXISTS", "C: DONE", "S: A4 OK done"});
    expectLogout(5);
    syncWait(renewing.connect({QStringLiteral("127.0.0.1"), server.serverPort(), Security::ssl},
                              {QStringLiteral("joe"), QStringLiteral("secret")}));
    auto stream = renewing.idle(QStringLiteral("INBOX"));
    Recorder recorder(*stream);
    stream->listen();
    // The EXISTS arrives only during the renewed IDLE, so a single event proves the second IDLE is
    // being read.
    EXPECT_TRUE(waitUntil([&] { return !recorder.events.isEmpty(); }));
    EXPECT_EQ(recorder.events, QList<IdleEvent>{newMessages(2)});
    syncWait(stream->cancel());
    syncWait(renewing.disconnect());
    EXPECT_TRUE(server.finished()) << server.problem().toStdString();
}

TEST_F(ImapBackendTest, IdleFailuresAreEventsAndTheStreamStaysOpen)
{
    // A refused SELECT becomes an error event; a lost connection an event of its own.
    expectLogin();
    // NONEXISTENT in the refused SELECT is what maps to MailErrorKind::notFound below.
    server.script({"C: A2 SELECT \"Gone\" (CONDSTORE)", "S: A2 NO [NONEXISTENT] Mailbox doesn't exist: Gone"});
    connect();
    auto failing = backend.idle(QStringLiteral("Gone"));
    Recorder refused(*failing);
    failing->listen();
    EXPECT_TRUE(waitUntil([&] { return !refused.errors.isEmpty(); }));
    EXPECT_EQ(refused.errors.first().kind(), MailErrorKind::notFound);
    // The stream is still open after the error and has to be cancelled explicitly.
    syncWait(failing->cancel());
    EXPECT_TRUE(server.finished()) << server.problem().toStdString();

    ScriptedImapServer dropping;
    dropping.implicitTls().script({"S: * OK ready", "C: A1 LOGIN \"joe\" \"secret\"",
                                   "S: A1 OK [CAPABILITY IMAP4rev1 IDLE] in", "C: A2 SELECT \"INBOX\"",
                                   "S: * 4 EXISTS", "S: A2 OK done", "C: A3 IDLE", "S: + idling"})
        .pause(50)
        .closeConnection();
    ImapMailBackend b(500ms, options());
    syncWait(b.connect({QStringLiteral("127.0.0.1"), dropping.serverPort(), Security::ssl},
                       {QStringLiteral("joe"), QStringLiteral("secret")}));
    auto stream = b.idle(QStringLiteral("INBOX"));
    Recorder lost(*stream);
    stream->listen();
    EXPECT_TRUE(waitUntil([&] { return !lost.events.isEmpty(); }));
    // A dropped connection arrives as a connectionLost event, not as an error, and the stream does
    // not end.
    EXPECT_EQ(lost.events, QList<IdleEvent>{kind(IdleEventKind::connectionLost)});
    EXPECT_EQ(lost.ended, 0);
    syncWait(stream->cancel());
    syncWait(b.disconnect());
}

TEST_F(ImapBackendTest, IdleStreamOutlivingItsBackendIsHarmless)
{
    expectLogin();
    expectSelect(2, "INBOX", 1);
    server.script({"C: A3 IDLE", "S: + idling"});
    auto owned = std::make_unique<ImapMailBackend>(500ms, options());
    syncWait(owned->connect({QStringLiteral("127.0.0.1"), server.serverPort(), Security::ssl},
                            {QStringLiteral("joe"), QStringLiteral("secret")}));
    auto stream = owned->idle(QStringLiteral("INBOX"));
    stream->listen();
    // Waiting for the server to finish guarantees the IDLE continuation has been read before the
    // backend is destroyed.
    EXPECT_TRUE(waitUntil([&] { return server.finished(); }));
    owned.reset();
    spin(50);
    // Cancelling a stream whose backend is already gone must still complete.
    syncWait(stream->cancel());
}
