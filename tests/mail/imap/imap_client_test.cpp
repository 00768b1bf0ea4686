// The IMAP session against a scripted server: the greeting, login and capabilities, STARTTLS,
// TLS checks, literals, time limits and broken connections.
#include "mail/imap/imap_client.h"
#include "mail/mail_errors.h"

#include "imap_virtual_time.h"
#include "support/scripted_imap_server.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>

using namespace pelnor;
using namespace pelnor::test;
using namespace std::chrono_literals;

namespace {

// Limits that no test here reaches however loaded the machine: the limits themselves are
// tested in virtual time.
ImapTimeouts testTimeouts()
{
    // A base of one minute lies far above the few milliseconds each scripted exchange takes.
    return ImapTimeouts::fromBase(std::chrono::minutes(1));
}

class ImapClientTest : public testing::Test
{
protected:
    // Roots default to the scripted server's authority; an empty list leaves the client with the
    // system roots alone, which do not vouch for that server.
    std::unique_ptr<ImapClient> makeClient(QList<QSslCertificate> roots = ScriptedImapServer::caCertificates())
    {
        return std::make_unique<ImapClient>(ImapClient::Options{testTimeouts(), std::move(roots)});
    }

    void connect(ImapClient &client, Security security = Security::ssl, const char *host = "127.0.0.1")
    {
        syncWait(client.connectToServer(QString::fromLatin1(host), server.serverPort(), security));
    }

    // Calls run and returns the message of the expected error E; any other exception, or none at
    // all, records a test failure and returns an empty string.
    template<typename E, typename F>
    QString expectFailure(F &&run)
    {
        try {
            run();
        } catch (const E &e) {
            return e.message();
        } catch (const std::exception &e) {
            ADD_FAILURE() << "wrong error: " << e.what();
            return {};
        }
        ADD_FAILURE() << "no error";
        return {};
    }

    ScriptedImapServer server;
};

} // namespace

TEST_F(ImapClientTest, CapabilitiesFollowTheLatestList)
{
    // The password contains a quote and a backslash, and the script expects each one sent escaped
    // inside the quoted string.
    server.implicitTls().script({
        "S: * OK [CAPABILITY IMAP4rev1 AUTH=PLAIN IDLE] ready",
        "C: A1 LOGIN \"joe\" \"se\\\"cr\\\\et\"",
        "S: A1 OK [CAPABILITY IMAP4rev1 MOVE UIDPLUS CONDSTORE] Logged in",
        "C: A2 LOGOUT",
        "S: * BYE bye",
        "S: A2 OK done",
    });
    auto client = makeClient();
    connect(*client);
    EXPECT_TRUE(client->isEncrypted());
    // Before login the greeting's capability list is in force, and it names IDLE.
    EXPECT_TRUE(client->hasCapability("IDLE"));
    syncWait(client->login(QStringLiteral("joe"), QStringLiteral("se\"cr\\et")));
    // The list of the login answer replaces the greeting's.
    EXPECT_FALSE(client->hasCapability("IDLE"));
    EXPECT_TRUE(client->hasCapability("MOVE"));
    syncWait(client->logout());
    EXPECT_TRUE(server.finished()) << server.problem().toStdString();
}

TEST_F(ImapClientTest, LoginWithoutCapabilityCodeAsksOnceAndSendsLiterals)
{
    // A password with non-ASCII letters goes as a synchronising literal: nothing after the
    // announcement until the server's "+".
    const QByteArray password = QString::fromUtf8("пароль").toUtf8();
    server.implicitTls().script({
        "S: * OK ready",
        "C: A1 LOGIN \"joe\" {12}",
        "S: + go ahead",
    });
    // The raw password bytes come only after the server's +; the OK of LOGIN carries no capability
    // code, so the client sends one CAPABILITY as A2.
    server.expect(password).script({
        "S: A1 OK Logged in",
        "C: A2 CAPABILITY",
        "S: * CAPABILITY IMAP4rev1 IDLE",
        "S: A2 OK done",
    });
    auto client = makeClient();
    connect(*client);
    syncWait(client->login(QStringLiteral("joe"), QString::fromUtf8("пароль")));
    EXPECT_TRUE(client->hasCapability("IDLE")) << server.problem().toStdString();
    EXPECT_TRUE(server.finished()) << server.problem().toStdString();
}

TEST_F(ImapClientTest, RefusedLiteralIsNeverSent)
{
    // The server answers the announcement of the 5-byte literal with a tagged NO instead of +, so
    // the next thing the client may send is A2 NOOP, not the message data.
    server.implicitTls().script({
        "S: * OK ready",
        "C: A1 APPEND \"INBOX\" (\\Seen) {5}",
        "S: A1 NO [OVERQUOTA] Quota exceeded",
        "C: A2 NOOP",
        "S: A2 OK fine",
    });
    auto client = makeClient();
    connect(*client);
    QList<QByteArray> flags{"\\Seen"};
    const QString error = expectFailure<ImapProtocolError>(
        [&] { syncWait(client->append("INBOX", flags, "hello")); });
    // The error text keeps the response code in its brackets.
    EXPECT_EQ(error, QStringLiteral("[OVERQUOTA] Quota exceeded"));
    syncWait(client->run(ImapCommand("NOOP")));
    EXPECT_TRUE(server.finished()) << server.problem().toStdString();
}

TEST_F(ImapClientTest, StartTlsUpgradesBeforeLogin)
{
    // No implicit TLS: the greeting arrives in plain text, and its LOGINDISABLED forbids a login
    // before the upgrade.
    server.script({
        "S: * OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] ready",
        "C: A1 STARTTLS",
        "S: A1 OK Begin TLS negotiation now",
    });
    // After the handshake the client drops the capabilities learned in plain text and asks again
    // as A2, which is why STARTTLS no longer shows.
    server.startTls().script({
        "C: A2 CAPABILITY",
        "S: * CAPABILITY IMAP4rev1 AUTH=PLAIN",
        "S: A2 OK done",
        "C: A3 LOGIN \"joe\" \"pw\"",
        "S: A3 OK [CAPABILITY IMAP4rev1 IDLE MOVE] Logged in",
    });
    auto client = makeClient();
    connect(*client, Security::starttls);
    EXPECT_TRUE(client->isEncrypted());
    EXPECT_FALSE(client->hasCapability("STARTTLS"));
    syncWait(client->login(QStringLiteral("joe"), QStringLiteral("pw")));
    EXPECT_TRUE(client->hasCapability("MOVE"));
    EXPECT_TRUE(server.finished()) << server.problem().toStdString();
}

TEST_F(ImapClientTest, StartTlsFailuresNeverFallBackToPlainText)
{
    const struct {
        const char *name;
        QList<QByteArray> script;
        bool handshake;
    } cases[] = {
        {"refused", {"S: * OK ready", "C: A1 STARTTLS", "S: A1 NO not now"}, false},
        {"bad", {"S: * OK ready", "C: A1 STARTTLS", "S: A1 BAD unknown command"}, false},
        // A response slipped in after the OK, before the handshake: it must not be believed.
        {"injected",
         {"S: * OK ready", "C: A1 STARTTLS",
          "S: A1 OK Begin TLS\r\n* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] injected"},
         true},
    };
    for (const auto &c : cases) {
        ScriptedImapServer s;
        s.script(c.script);
        if (c.handshake)
            s.startTls();
        ImapClient client({testTimeouts(), ScriptedImapServer::caCertificates()});
        // Each case must end in ImapProtocolError with the session still unencrypted.
        EXPECT_THROW(syncWait(client.connectToServer(QStringLiteral("127.0.0.1"), s.serverPort(),
                                                     Security::starttls)),
                     ImapProtocolError)
            << c.name;
        EXPECT_FALSE(client.isEncrypted()) << c.name;
        // Nothing after the failure, least of all a LOGIN.
        EXPECT_LE(s.received().size(), 1) << c.name;
    }
    // PREAUTH leaves no moment for STARTTLS: the session could only go on unencrypted, so TLS
    // failed.
    ScriptedImapServer s;
    // The PREAUTH greeting logs the session in at once, and the script expects nothing from the
    // client.
    s.script({"S: * PREAUTH [CAPABILITY IMAP4rev1] logged in already"});
    ImapClient client({testTimeouts(), ScriptedImapServer::caCertificates()});
    EXPECT_THROW(syncWait(client.connectToServer(QStringLiteral("127.0.0.1"), s.serverPort(),
                                                 Security::starttls)),
                 TlsError);
    // The failed connection leaves the client unusable, and the empty received list shows that not
    // even STARTTLS was sent.
    EXPECT_FALSE(client.isUsable());
    EXPECT_TRUE(s.received().isEmpty());
}

TEST_F(ImapClientTest, CertificatesAreAlwaysChecked)
{
    const struct {
        const char *name;
        ScriptedImapServer::Certificate certificate;
        bool trustTestAuthority;
        const char *host;
    } cases[] = {
        {"unknown authority", ScriptedImapServer::Certificate::untrusted, true, "127.0.0.1"},
        {"other host name", ScriptedImapServer::Certificate::wrongHost, true, "127.0.0.1"},
        {"system roots only", ScriptedImapServer::Certificate::trusted, false, "127.0.0.1"},
    };
    for (const auto &c : cases) {
        ScriptedImapServer s;
        s.implicitTls(c.certificate).script({"S: * OK ready"});
        // Without the test authority the client has only the system roots, which refuse even the
        // trusted test certificate.
        ImapClient client({testTimeouts(), c.trustTestAuthority ? ScriptedImapServer::caCertificates()
                                                                : QList<QSslCertificate>()});
        EXPECT_THROW(syncWait(client.connectToServer(QString::fromLatin1(c.host), s.serverPort(),
                                                     Security::ssl)),
                     TlsCertificateError)
            << c.name;
    }
    // The same check after STARTTLS.
    ScriptedImapServer s;
    // The certificate is set to an untrusted one before the script, so the plain greeting and
    // STARTTLS go through and the check fails only on the upgraded link.
    s.useCertificate(ScriptedImapServer::Certificate::untrusted)
        .script({"S: * OK ready", "C: A1 STARTTLS", "S: A1 OK go"})
        .startTls();
    ImapClient client({testTimeouts(), ScriptedImapServer::caCertificates()});
    EXPECT_THROW(syncWait(client.connectToServer(QStringLiteral("127.0.0.1"), s.serverPort(),
                                                 Security::starttls)),
                 TlsCertificateError);
    // The host name counts: "localhost" is named in the trusted certificate too.
    ScriptedImapServer named;
    named.implicitTls().script({"S: * OK ready"});
    ImapClient good({testTimeouts(), ScriptedImapServer::caCertificates()});
    // The trusted certificate also names localhost, so connecting by that name passes the host
    // check.
    syncWait(good.connectToServer(QStringLiteral("localhost"), named.serverPort(), Security::ssl));
    EXPECT_TRUE(good.isEncrypted());
}

TEST_F(ImapClientTest, TimeLimitsInVirtualTime)
{
    // Each limit has a different value, so each alarm below can be matched to the one limit that
    // armed it.
    ImapTimeouts limits;
    limits.connect = 2000ms;
    limits.greeting = 300ms;
    limits.write = 400ms;
    limits.response = 600ms;
    limits.logout = 500ms;
    limits.stall = 1200ms;
    // Every client here gets its own ManualImapClock through its options, so its limits run on
    // that clock, which the tests advance with passTime.
    const auto clientOn = [&](const std::shared_ptr<ManualImapClock> &clock) {
        return std::make_unique<ImapClient>(
            ImapClient::Options{limits, ScriptedImapServer::caCertificates(), {}, clock});
    };
    // No greeting: the limit to the millisecond.
    {
        // The server's script is empty, so after the connection no greeting comes.
        ScriptedImapServer s;
        auto clock = std::make_shared<ManualImapClock>();
        auto client = clientOn(clock);
        WatchedTask connecting(client->connectToServer(QStringLiteral("127.0.0.1"), s.serverPort(),
                                                       Security::starttls));
        // Wait until the greeting alarm is armed, then pass 299 ms, then the last millisecond of
        // the 300 ms.
        ASSERT_TRUE(runUntil([&] { return clock->untilNextAlarm() == limits.greeting; }));
        passTime(*clock, limits.greeting - 1ms);
        EXPECT_FALSE(connecting.done());
        passTime(*clock, 1ms);
        EXPECT_EQ(failureOf<TimeoutError>(connecting), QStringLiteral("no server greeting"));
    }
    // An ordinary command waits at most its response limit, even while data comes.
    {
        ScriptedImapServer s;
        // The server sends the first LIST line, holds, sends the second on release, holds again,
        // and the tagged OK would follow only on a further release that never comes.
        s.implicitTls()
            .script({"S: * OK ready", "C: A1 LIST \"\" \"*\"", "S: * LIST () \"/\" a"})
            .hold()
            .send("* LIST () \"/\" b")
            .hold()
            .send("A1 OK done");
        auto clock = std::make_shared<ManualImapClock>();
        auto client = clientOn(clock);
        syncWait(client->connectToServer(QStringLiteral("127.0.0.1"), s.serverPort(), Security::ssl));
        // One line with its CRLF, used to tell from the received byte count when each LIST line
        // has arrived.
        const qint64 line = QByteArray("* LIST () \"/\" a\r\n").size();
        const qint64 before = client->bytesReceived();
        WatchedTask listing(client->list("", "*"));
        ASSERT_TRUE(runUntil([&] {
            return client->bytesReceived() == before + line
                   && clock->untilNextAlarm() == limits.response;
        }));
        // Half of the 600 ms limit passes before the second line is let through.
        passTime(*clock, limits.response / 2);
        s.release();
        ASSERT_TRUE(runUntil([&] { return client->bytesReceived() == before + 2 * line; }));
        // The second line arrived, yet the alarm is still 300 ms away: incoming data does not
        // restart the response limit.
        EXPECT_EQ(clock->untilNextAlarm(), limits.response / 2);
        // 300 + 299 ms leaves the list waiting; one more millisecond reaches the 600 ms limit.
        passTime(*clock, limits.response / 2 - 1ms);
        EXPECT_FALSE(listing.done());
        passTime(*clock, 1ms);
        EXPECT_EQ(failureOf<TimeoutError>(listing), QStringLiteral("timeout"));
        // The connection is given up after a time-out.
        EXPECT_FALSE(client->isUsable());
    }
    // FETCH has no response limit: it may take long while data moves...
    {
        ScriptedImapServer s;
        s.implicitTls().script({"S: * OK ready", "C: A1 UID FETCH 1:3 (UID FLAGS)"});
        QList<QByteArray> lines;
        for (int uid = 1; uid <= 3; ++uid)
            lines.append("* " + QByteArray::number(uid) + " FETCH (UID " + QByteArray::number(uid) + " FLAGS ())");
        lines.append("A1 OK done");
        // The four answer lines, three FETCH and the tagged OK, are each held back until released,
        // one per turn of the loop below.
        for (const QByteArray &line : lines)
            s.hold().send(line);
        auto clock = std::make_shared<ManualImapClock>();
        auto client = clientOn(clock);
        syncWait(client->connectToServer(QStringLiteral("127.0.0.1"), s.serverPort(), Security::ssl));
        qint64 expected = client->bytesReceived();
        WatchedTask fetching(client->fetch("1:3", "(UID FLAGS)", true));
        // FETCH arms the 1200 ms stall alarm rather than the 600 ms response limit.
        ASSERT_TRUE(runUntil([&] { return s.isHolding() && clock->untilNextAlarm() == limits.stall; }));
        // Each line is released after 1199 ms of silence, so the four lines take 4796 ms, far past
        // 600 ms, yet the stall limit restarts with each line and the fetch succeeds.
        for (const QByteArray &line : lines) {
            ASSERT_TRUE(runUntil([&] { return s.isHolding() && client->bytesReceived() == expected; }));
            passTime(*clock, limits.stall - 1ms);
            ASSERT_FALSE(fetching.done());
            s.release();
            // send ends each line with CRLF, hence the 2 extra bytes.
            expected += line.size() + 2;
        }
        ASSERT_TRUE(runUntil([&] { return fetching.done(); }));
        EXPECT_FALSE(fetching.error());
        EXPECT_TRUE(client->isUsable());
    }
    // ...but not for ever when nothing moves at all.
    {
        ScriptedImapServer s;
        // No answer follows the UID SEARCH.
        s.implicitTls().script({"S: * OK ready", "C: A1 UID SEARCH ALL"});
        auto clock = std::make_shared<ManualImapClock>();
        auto client = clientOn(clock);
        syncWait(client->connectToServer(QStringLiteral("127.0.0.1"), s.serverPort(), Security::ssl));
        ImapCommand search("UID SEARCH");
        search.raw("ALL");
        WatchedTask searching(client->search(std::move(search)));
        // s.finished() means the server has received the command; the armed alarm is the 1200 ms
        // stall limit, not the 600 ms response limit.
        ASSERT_TRUE(runUntil([&] { return s.finished() && clock->untilNextAlarm() == limits.stall; }));
        passTime(*clock, limits.stall - 1ms);
        EXPECT_FALSE(searching.done());
        passTime(*clock, 1ms);
        EXPECT_EQ(failureOf<TimeoutError>(searching), QStringLiteral("timeout"));
    }
    // IDLE is never bounded.
    {
        ScriptedImapServer s;
        s.implicitTls().script({"S: * OK ready", "C: A1 IDLE", "S: + idling", "C: DONE", "S: A1 OK done"});
        auto clock = std::make_shared<ManualImapClock>();
        auto client = clientOn(clock);
        syncWait(client->connectToServer(QStringLiteral("127.0.0.1"), s.serverPort(), Security::ssl));
        syncWait(client->idle());
        // While idling no alarm is armed at all, so ten hours of virtual time leave the session
        // usable.
        EXPECT_FALSE(clock->hasArmedAlarm());
        passTime(*clock, 10h);
        EXPECT_TRUE(client->isUsable());
        syncWait(client->done());
        EXPECT_TRUE(s.finished()) << s.problem().toStdString();
    }
}

TEST_F(ImapClientTest, InputLimits)
{
    // Small limits that the cases below reach byte for byte.
    ImapInputLimits limits;
    limits.line = 1024;
    limits.literal = 4096;
    limits.response = 16384;
    const QByteArray noop = "C: A1 NOOP";
    // "* OK " is 5 bytes and the CRLF added on sending 2 more, so okLine(1024) makes a line of 5 +
    // 1017 + 2 = 1024 bytes.
    const auto okLine = [](qsizetype size) { return "* OK " + QByteArray(size - 7, 'x'); };
    // A FETCH of literals of 4000 bytes and a shorter last one, exactly `size` bytes long.
    const auto fetchOfSize = [](qsizetype size) {
        QByteArray head = "* 1 FETCH (UID 1";
        int part = 1;
        // Whole 4000-byte literals are added while more than 4200 bytes remain, then the last
        // literal grows a byte at a time until the response reaches the size.
        while (size - head.size() > 4200)
            head += " BODY[" + QByteArray::number(part++) + "] {4000}\r\n" + QByteArray(4000, 'z');
        for (qsizetype last = 0;; ++last) {
            const QByteArray r = head + " BODY[" + QByteArray::number(part) + "] {"
                                 + QByteArray::number(last) + "}\r\n" + QByteArray(last, 'z') + ")\r\n";
            if (r.size() >= size)
                return r;
        }
    };
    // The search lands on 16384 exactly, so the two response cases sit at the limit and one byte
    // over it.
    ASSERT_EQ(fetchOfSize(16384).size(), 16384);
    // 20000 lines of 17 bytes, each one short, yet 340000 bytes in all.
    const QByteArray endlessLines = QByteArray("* OK still here\r\n").repeated(20000);
    // 100 literals of 4000 bytes, each under the literal limit, together far over the response
    // limit.
    const QByteArray endlessLiterals =
        "* 1 FETCH (UID 1" + QByteArray(" BODY[1] {4000}\r\n" + QByteArray(4000, 'z')).repeated(100);

    const struct {
        const char *name;
        QList<QByteArray> answer; // to NOOP, after the greeting
        QByteArray raw;           // sent after it
        bool fails;
    } cases[] = {
        {"line at the limit", {noop, "S: " + okLine(1024), "S: A1 OK done"}, {}, false},
        {"line one byte over", {noop, "S: " + okLine(1025), "S: A1 OK done"}, {}, true},
        {"endless line", {noop}, "* OK " + QByteArray(1 << 20, 'x'), true},
        {"literal at the limit",
         {noop, "S: * 1 FETCH (UID 1 BODY[] {4096}\r\n" + QByteArray(4096, 'z') + ")", "S: A1 OK done"},
         {}, false},
        // Refused on its announcement: none of its data is sent, so none can have been read.
        {"literal one byte over", {noop, "S: * 1 FETCH (UID 1 BODY[] {4097}"}, {}, true},
        {"response at the limit", {noop}, fetchOfSize(16384) + "A1 OK done\r\n", false},
        {"response one byte over", {noop}, fetchOfSize(16385) + "A1 OK done\r\n", true},
        {"endless response", {noop}, endlessLiterals, true},
        // Many small responses to one command count together.
        {"answer at the limit", {noop}, QByteArray("* OK " + QByteArray(57, 'x') + "\r\n").repeated(256) + "A1 OK done\r\n", false},
        {"answer one line over", {noop}, QByteArray("* OK " + QByteArray(57, 'x') + "\r\n").repeated(257) + "A1 OK done\r\n", true},
        {"endless answer", {noop}, endlessLines, true},
    };
    // In the answer cases each line is 5 + 57 + 2 = 64 bytes, so 256 lines fill 16384 bytes
    // exactly and 257 make 16448.
    for (const auto &c : cases) {
        ScriptedImapServer s;
        s.implicitTls().script({"S: * OK ready"}).script(c.answer);
        if (!c.raw.isEmpty())
            s.sendRaw(c.raw);
        s.hold();
        ImapClient client({testTimeouts(), ScriptedImapServer::caCertificates(), limits});
        syncWait(client.connectToServer(QStringLiteral("127.0.0.1"), s.serverPort(), Security::ssl));
        if (c.fails) {
            const QString text = expectFailure<ImapProtocolError>(
                [&] { syncWait(client.run(ImapCommand("NOOP"))); });
            // Every oversized case ends with the same message, whichever limit was crossed.
            EXPECT_EQ(text, QStringLiteral("the server sent too much data")) << c.name;
            // Given up, and never more in hand than the limits allow.
            EXPECT_FALSE(client.isUsable()) << c.name;
        } else {
            EXPECT_NO_THROW(syncWait(client.run(ImapCommand("NOOP")))) << c.name;
            EXPECT_TRUE(client.isUsable()) << c.name;
        }
        // In every case the largest buffer the client held stays within the 16384-byte response
        // limit.
        EXPECT_LE(client.largestBuffer(), limits.response) << c.name;
        // The line cases, the answer cases and the refused literal must hold no more than one
        // 1024-byte line: the refused literal's data was never sent, and a long answer of short
        // lines is counted, not buffered whole.
        if (QByteArray(c.name).contains("line") || QByteArray(c.name).startsWith("answer")
            || QByteArray(c.name).contains("literal one"))
            EXPECT_LE(client.largestBuffer(), limits.line) << c.name;
    }
}

TEST_F(ImapClientTest, BrokenConnections)
{
    // BYE in the middle of a command.
    {
        ScriptedImapServer s;
        // The BYE text is carried into the error message of the interrupted SELECT.
        s.implicitTls().script({"S: * OK ready", "C: A1 SELECT \"INBOX\"", "S: * 3 EXISTS",
                  "S: * BYE Server shutting down"})
            .closeConnection();
        ImapClient client({testTimeouts(), ScriptedImapServer::caCertificates()});
        syncWait(client.connectToServer(QStringLiteral("127.0.0.1"), s.serverPort(),
                                        Security::ssl));
        const QString text =
            expectFailure<ImapProtocolError>([&] { syncWait(client.select("INBOX", false)); });
        EXPECT_EQ(text, QStringLiteral("connection closed by the server: Server shutting down"));
    }
    // The server hangs up.
    {
        ScriptedImapServer s;
        // The server closes after reading NOOP without any answer, which surfaces as a
        // SocketError.
        s.implicitTls().script({"S: * OK ready", "C: A1 NOOP"}).closeConnection();
        ImapClient client({testTimeouts(), ScriptedImapServer::caCertificates()});
        syncWait(client.connectToServer(QStringLiteral("127.0.0.1"), s.serverPort(),
                                        Security::ssl));
        EXPECT_THROW(syncWait(client.run(ImapCommand("NOOP"))), SocketError);
    }
    // Unreadable data ends the connection with a clear error, no hang.
    {
        ScriptedImapServer s;
        // EXISTS followed by extra text cannot be parsed.
        s.implicitTls().script({"S: * OK ready", "C: A1 NOOP", "S: * 1 EXISTS x"});
        ImapClient client({testTimeouts(), ScriptedImapServer::caCertificates()});
        syncWait(client.connectToServer(QStringLiteral("127.0.0.1"), s.serverPort(),
                                        Security::ssl));
        const QString text =
            expectFailure<ImapParseError>([&] { syncWait(client.run(ImapCommand("NOOP"))); });
        EXPECT_TRUE(text.startsWith(QStringLiteral("unreadable server response"))) << text.toStdString();
        // Outside a FETCH a parse error ends the session, so the next command fails with it too.
        EXPECT_THROW(syncWait(client.run(ImapCommand("NOOP"))), ImapParseError);
    }
    // An unreadable FETCH response is skipped: the command ends, and the connection serves on.
    {
        ScriptedImapServer s;
        // The bad item is the MODSEQ value inside the FETCH.
        s.implicitTls().script({"S: * OK ready", "C: A1 UID FETCH 5 (UID FLAGS)",
                                "S: * 1 FETCH (UID 5 FLAGS (\\Seen) MODSEQ x)",
                                "S: A1 OK done", "C: A2 NOOP", "S: A2 OK fine"});
        ImapClient client({testTimeouts(), ScriptedImapServer::caCertificates()});
        syncWait(client.connectToServer(QStringLiteral("127.0.0.1"), s.serverPort(),
                                        Security::ssl));
        // The fetch still throws, but its command ran to the tagged OK, so the session stays in
        // step and serves the next NOOP.
        EXPECT_THROW(syncWait(client.fetch("5", "(UID FLAGS)", true)), ImapParseError);
        EXPECT_TRUE(client.isUsable());
        syncWait(client.run(ImapCommand("NOOP")));
        EXPECT_TRUE(s.finished()) << s.problem().toStdString();
    }
    // A greeting that is not IMAP, and a refused connection (at once, not after a time-out).
    {
        ScriptedImapServer s;
        // An SMTP-style greeting, not an IMAP one.
        s.script({"S: 220 smtp.example.com ESMTP"});
        // No roots are needed: the connection fails before any TLS.
        ImapClient client({testTimeouts(), {}});
        EXPECT_THROW(syncWait(client.connectToServer(QStringLiteral("127.0.0.1"), s.serverPort(),
                                                     Security::starttls)),
                     ImapProtocolError);
    }
    {
        // The server is destroyed at the end of the inner block, leaving a port on which nothing
        // listens.
        quint16 port = 0;
        {
            ScriptedImapServer s;
            port = s.serverPort();
        }
        ImapClient client({testTimeouts(), {}});
        EXPECT_THROW(syncWait(client.connectToServer(QStringLiteral("127.0.0.1"), port,
                                                     Security::ssl)),
                     SocketError);
    }
}

TEST_F(ImapClientTest, ResponsesSplitAcrossReads)
{
    // A FETCH whose literal and line arrive in pieces, and two responses in one write.
    server.implicitTls().script({"S: * OK ready", "C: A1 UID FETCH 7 BODY.PEEK[]"})
        .sendRaw("* 1 FETCH (UID 7 BODY[] {13}\r\nhel")
        .pause(50)
        .sendRaw("lo\r\nworld")
        .pause(50)
        .sendRaw("!)\r\n* 1 FETCH (FLAGS (\\Seen))\r\nA1 OK done\r\n");
    auto client = makeClient();
    connect(*client);
    const auto fetched = syncWait(client->fetch("7", "BODY.PEEK[]", true));
    ASSERT_EQ(fetched.size(), 1);
    // BODY[] is kept under the empty section name.
    EXPECT_EQ(fetched[0].section("")->data, QByteArray("hello\r\nworld!"));
    // Both responses of message 1 are merged.
    EXPECT_EQ(fetched[0].flags, QList<QByteArray>{"\\Seen"});
}
