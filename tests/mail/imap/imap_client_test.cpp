// The IMAP session against a scripted server: the greeting, login and capabilities, STARTTLS,
// TLS checks, literals, time limits and broken connections.
#include "mail/imap/imap_client.h"
#include "mail/mail_errors.h"

#include "support/scripted_imap_server.h"
#include "support/sync_wait.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace pelnor;
using namespace pelnor::test;
using namespace std::chrono_literals;

namespace {

ImapTimeouts fastTimeouts()
{
    ImapTimeouts t;
    t.connect = 2000ms;
    t.greeting = 300ms;
    t.write = 300ms;
    t.response = 300ms;
    t.logout = 300ms;
    t.stall = 600ms;
    return t;
}

class ImapClientTest : public testing::Test
{
protected:
    std::unique_ptr<ImapClient> makeClient(QList<QSslCertificate> roots = ScriptedImapServer::caCertificates())
    {
        return std::make_unique<ImapClient>(ImapClient::Options{fastTimeouts(), std::move(roots)});
    }

    void connect(ImapClient &client, Security security = Security::ssl, const char *host = "127.0.0.1")
    {
        syncWait(client.connectToServer(QString::fromLatin1(host), server.serverPort(), security));
    }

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
    EXPECT_EQ(error, QStringLiteral("[OVERQUOTA] Quota exceeded"));
    syncWait(client->run(ImapCommand("NOOP")));
    EXPECT_TRUE(server.finished()) << server.problem().toStdString();
}

TEST_F(ImapClientTest, StartTlsUpgradesBeforeLogin)
{
    server.script({
        "S: * OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] ready",
        "C: A1 STARTTLS",
        "S: A1 OK Begin TLS negotiation now",
    });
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
        {"preauth", {"S: * PREAUTH [CAPABILITY IMAP4rev1] logged in already"}, false},
    };
    for (const auto &c : cases) {
        ScriptedImapServer s;
        s.script(c.script);
        if (c.handshake)
            s.startTls();
        ImapClient client({fastTimeouts(), ScriptedImapServer::caCertificates()});
        EXPECT_THROW(syncWait(client.connectToServer(QStringLiteral("127.0.0.1"), s.serverPort(),
                                                     Security::starttls)),
                     ImapProtocolError)
            << c.name;
        EXPECT_FALSE(client.isEncrypted()) << c.name;
        // Nothing after the failure, least of all a LOGIN.
        EXPECT_LE(s.received().size(), 1) << c.name;
    }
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
        ImapClient client({fastTimeouts(), c.trustTestAuthority ? ScriptedImapServer::caCertificates()
                                                                : QList<QSslCertificate>()});
        EXPECT_THROW(syncWait(client.connectToServer(QString::fromLatin1(c.host), s.serverPort(),
                                                     Security::ssl)),
                     TlsCertificateError)
            << c.name;
    }
    // The same check after STARTTLS.
    ScriptedImapServer s;
    s.useCertificate(ScriptedImapServer::Certificate::untrusted)
        .script({"S: * OK ready", "C: A1 STARTTLS", "S: A1 OK go"})
        .startTls();
    ImapClient client({fastTimeouts(), ScriptedImapServer::caCertificates()});
    EXPECT_THROW(syncWait(client.connectToServer(QStringLiteral("127.0.0.1"), s.serverPort(),
                                                 Security::starttls)),
                 TlsCertificateError);
    // The host name counts: "localhost" is named in the trusted certificate too.
    ScriptedImapServer named;
    named.implicitTls().script({"S: * OK ready"});
    ImapClient good({fastTimeouts(), ScriptedImapServer::caCertificates()});
    syncWait(good.connectToServer(QStringLiteral("localhost"), named.serverPort(), Security::ssl));
    EXPECT_TRUE(good.isEncrypted());
}

TEST_F(ImapClientTest, TimeLimits)
{
    // No greeting.
    {
        ScriptedImapServer s;
        ImapClient client({fastTimeouts(), ScriptedImapServer::caCertificates()});
        const QString text = expectFailure<TimeoutError>([&] {
            syncWait(client.connectToServer(QStringLiteral("127.0.0.1"), s.serverPort(),
                                            Security::starttls));
        });
        EXPECT_EQ(text, QStringLiteral("no server greeting"));
    }
    // An ordinary command waits at most its response limit, even while bytes trickle in.
    {
        ScriptedImapServer s;
        s.implicitTls().script({"S: * OK ready", "C: A1 LIST \"\" \"*\"", "S: * LIST () \"/\" a"})
            .pause(200)
            .send("* LIST () \"/\" b")
            .pause(200)
            .send("A1 OK done");
        ImapClient client({fastTimeouts(), ScriptedImapServer::caCertificates()});
        syncWait(client.connectToServer(QStringLiteral("127.0.0.1"), s.serverPort(),
                                        Security::ssl));
        EXPECT_THROW(syncWait(client.list("", "*")), TimeoutError);
        // The connection is given up after a time-out.
        EXPECT_FALSE(client.isUsable());
    }
    // FETCH has no response limit: it may take long while data moves...
    {
        ScriptedImapServer s;
        s.implicitTls().script({"S: * OK ready", "C: A1 UID FETCH 1:3 (UID FLAGS)"});
        for (int uid = 1; uid <= 3; ++uid) {
            s.pause(250).send("* " + QByteArray::number(uid) + " FETCH (UID "
                              + QByteArray::number(uid) + " FLAGS ())");
        }
        s.pause(250).send("A1 OK done");
        ImapClient client({fastTimeouts(), ScriptedImapServer::caCertificates()});
        syncWait(client.connectToServer(QStringLiteral("127.0.0.1"), s.serverPort(),
                                        Security::ssl));
        EXPECT_EQ(syncWait(client.fetch("1:3", "(UID FLAGS)", true)).size(), 3);
    }
    // ...but not for ever when nothing moves at all.
    {
        ScriptedImapServer s;
        s.implicitTls().script({"S: * OK ready", "C: A1 UID SEARCH ALL"});
        ImapClient client({fastTimeouts(), ScriptedImapServer::caCertificates()});
        syncWait(client.connectToServer(QStringLiteral("127.0.0.1"), s.serverPort(),
                                        Security::ssl));
        QElapsedTimer clock;
        clock.start();
        ImapCommand search("UID SEARCH");
        search.raw("ALL");
        EXPECT_THROW(syncWait(client.search(std::move(search))), TimeoutError);
        EXPECT_GE(clock.elapsed(), 550);
    }
    // IDLE is never bounded: silence beyond the stall bound is fine.
    {
        ScriptedImapServer s;
        s.implicitTls().script({"S: * OK ready", "C: A1 IDLE", "S: + idling", "C: DONE", "S: A1 OK done"});
        ImapClient client({fastTimeouts(), ScriptedImapServer::caCertificates()});
        syncWait(client.connectToServer(QStringLiteral("127.0.0.1"), s.serverPort(),
                                        Security::ssl));
        syncWait(client.idle());
        QEventLoop loop;
        QTimer::singleShot(900, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_TRUE(client.isUsable());
        syncWait(client.done());
        EXPECT_TRUE(s.finished()) << s.problem().toStdString();
    }
}

TEST_F(ImapClientTest, BrokenConnections)
{
    // BYE in the middle of a command.
    {
        ScriptedImapServer s;
        s.implicitTls().script({"S: * OK ready", "C: A1 SELECT \"INBOX\"", "S: * 3 EXISTS",
                  "S: * BYE Server shutting down"})
            .closeConnection();
        ImapClient client({fastTimeouts(), ScriptedImapServer::caCertificates()});
        syncWait(client.connectToServer(QStringLiteral("127.0.0.1"), s.serverPort(),
                                        Security::ssl));
        const QString text =
            expectFailure<ImapProtocolError>([&] { syncWait(client.select("INBOX", false)); });
        EXPECT_EQ(text, QStringLiteral("connection closed by the server: Server shutting down"));
    }
    // The server hangs up.
    {
        ScriptedImapServer s;
        s.implicitTls().script({"S: * OK ready", "C: A1 NOOP"}).closeConnection();
        ImapClient client({fastTimeouts(), ScriptedImapServer::caCertificates()});
        syncWait(client.connectToServer(QStringLiteral("127.0.0.1"), s.serverPort(),
                                        Security::ssl));
        EXPECT_THROW(syncWait(client.run(ImapCommand("NOOP"))), SocketError);
    }
    // Unreadable data ends the connection with a clear error, no hang.
    {
        ScriptedImapServer s;
        s.implicitTls().script({"S: * OK ready", "C: A1 NOOP", "S: * 1 FETCH (UID x)"});
        ImapClient client({fastTimeouts(), ScriptedImapServer::caCertificates()});
        syncWait(client.connectToServer(QStringLiteral("127.0.0.1"), s.serverPort(),
                                        Security::ssl));
        const QString text =
            expectFailure<ImapParseError>([&] { syncWait(client.run(ImapCommand("NOOP"))); });
        EXPECT_TRUE(text.startsWith(QStringLiteral("unreadable server response"))) << text.toStdString();
        EXPECT_THROW(syncWait(client.run(ImapCommand("NOOP"))), ImapParseError);
    }
    // A greeting that is not IMAP, and a refused connection (at once, not after a time-out).
    {
        ScriptedImapServer s;
        s.script({"S: 220 smtp.example.com ESMTP"});
        ImapClient client({fastTimeouts(), {}});
        EXPECT_THROW(syncWait(client.connectToServer(QStringLiteral("127.0.0.1"), s.serverPort(),
                                                     Security::starttls)),
                     ImapProtocolError);
    }
    {
        quint16 port = 0;
        {
            ScriptedImapServer s;
            port = s.serverPort();
        }
        ImapClient client({fastTimeouts(), {}});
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
    EXPECT_EQ(fetched[0].section("")->data, QByteArray("hello\r\nworld!"));
    // Both responses of message 1 are merged.
    EXPECT_EQ(fetched[0].flags, QList<QByteArray>{"\\Seen"});
}
