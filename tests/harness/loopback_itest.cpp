// Proves the loopback mail servers of the integration tests: every IMAP and SMTP port completes
// TLS against the test certificate authority with verification on, a client that does not trust
// that authority is refused, and the accounts, the SMTP refusals and the mailbox seeding work.

#include "support/sync_wait.h"
#include "support/test_servers.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QObject>
#include <QSslSocket>
#include <QUuid>

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelnor::test {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

// Relays a socket's progress and failures as one signal, so a coroutine can wait for "done or
// failed", whichever comes first. Several socket signals in one turn of the event loop make one
// relayed signal on the next turn: QCoro 0.8 queues a resumption for every emission, and a
// second one would reach an awaiter that is already gone.
class SocketEvents : public QObject
{
    Q_OBJECT
public:
    // Every socket signal that could end a wait leads to note.
    explicit SocketEvents(QSslSocket *socket)
    {
        connect(socket, &QSslSocket::connected, this, &SocketEvents::note);
        connect(socket, &QSslSocket::encrypted, this, &SocketEvents::note);
        connect(socket, &QSslSocket::readyRead, this, &SocketEvents::note);
        connect(socket, &QSslSocket::disconnected, this, &SocketEvents::note);
        connect(socket, &QSslSocket::errorOccurred, this, &SocketEvents::note);
    }

Q_SIGNALS:
    void changed();

private:
    // The first socket signal in a turn queues one relay; later ones find m_pending set and
    // return. The flag is cleared before emitting, so a signal raised while changed is handled
    // queues a fresh relay.
    void note()
    {
        if (m_pending)
            return;
        m_pending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_pending = false;
                Q_EMIT changed();
            },
            Qt::QueuedConnection);
    }

    // True from the first signal noted until its queued relay runs.
    bool m_pending = false;
};

// A line-oriented TLS client just big enough to talk IMAP and SMTP by hand.
class LineClient
{
public:
    // The TLS configuration is set before any connect, so implicit TLS and STARTTLS both use it.
    explicit LineClient(const QSslConfiguration &tls) { m_socket.setSslConfiguration(tls); }

    QSslSocket &socket() { return m_socket; }

    // Waits only for the TCP connection; no TLS is started.
    QCoro::Task<void> connectPlain(QString host, quint16 port, QString fromAddress = {})
    {
        bindTo(fromAddress);
        m_socket.connectToHost(host, port);
        co_await waitUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; },
                           "connect");
    }

    // Starts the handshake with the connection and waits until it has completed.
    QCoro::Task<void> connectTls(QString host, quint16 port, QString fromAddress = {})
    {
        bindTo(fromAddress);
        m_socket.connectToHostEncrypted(host, port);
        co_await waitUntil([this] { return m_socket.isEncrypted(); }, "TLS handshake");
    }

    // For STARTTLS, once the server has agreed to it on the plain connection.
    QCoro::Task<void> startTls()
    {
        m_socket.startClientEncryption();
        co_await waitUntil([this] { return m_socket.isEncrypted(); }, "TLS handshake");
    }

    // Waits until a whole line is buffered and returns it with the CRLF and surrounding blanks
    // trimmed.
    QCoro::Task<QByteArray> readLine()
    {
        co_await waitUntil([this] { return m_socket.canReadLine(); }, "a line");
        co_return m_socket.readLine().trimmed();
    }

    // Both protocols end every command line with CRLF.
    void writeLine(const QByteArray &line) { m_socket.write(line + "\r\n"); }

    // Sends one IMAP command and returns every line up to and including the tagged one.
    QCoro::Task<QByteArrayList> imap(QByteArray tag, QByteArray command)
    {
        // Untagged lines are gathered until one starts with the tag and a blank, so each tag must
        // differ from "*" and from the words that begin untagged lines.
        writeLine(tag + ' ' + command);
        QByteArrayList lines;
        while (true) {
            const QByteArray line = co_await readLine();
            lines.append(line);
            if (line.startsWith(tag + ' '))
                co_return lines;
        }
    }

    // Reads one SMTP reply, all of its lines.
    QCoro::Task<QByteArrayList> smtpReply()
    {
        QByteArrayList lines;
        while (true) {
            const QByteArray line = co_await readLine();
            lines.append(line);
            // A code followed by "-" means more lines follow: "250-STARTTLS" continues, "250 OK"
            // ends, and a line shorter than four bytes also ends the reply.
            if (line.size() < 4 || line.at(3) != '-')
                co_return lines;
        }
    }

    QCoro::Task<QByteArrayList> smtp(QByteArray command)
    {
        writeLine(command);
        co_return co_await smtpReply();
    }

private:
    // Binding first chooses the local address the connection leaves from; port 0 lets the system
    // pick the port. A failed bind throws.
    void bindTo(const QString &address)
    {
        if (!address.isEmpty() && !m_socket.bind(QHostAddress(address), 0))
            throw std::runtime_error("cannot bind to " + address.toStdString());
    }

    // Checks the condition, then whether the socket failed or closed, then sleeps until the next
    // relayed socket change or the deadline. A failed handshake thus ends the wait at once rather
    // than after 10 s.
    QCoro::Task<void> waitUntil(std::function<bool()> done, const char *what)
    {
        const QDeadlineTimer deadline(10s);
        while (!done()) {
            if (m_socket.error() != QAbstractSocket::UnknownSocketError ||
                m_socket.state() == QAbstractSocket::UnconnectedState) {
                throw std::runtime_error(std::string("waiting for ") + what + ": " +
                                         m_socket.errorString().toStdString());
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline.remainingTimeAsDuration());
            // The timeout is the time left, at least 1 ms, so even a spent deadline gives one last
            // positive wait; an empty result means it ran out.
            const auto woke = co_await qCoro(&m_events, &SocketEvents::changed, std::max(left, 1ms));
            if (!woke.has_value())
                throw std::runtime_error(std::string("no ") + what + " within 10 s");
        }
    }

    QSslSocket m_socket;
    // Declared after the socket, so it is built with a live socket and destroyed before it.
    SocketEvents m_events{&m_socket};
};

// Returns the first "* CAPABILITY" line without its leading "* ", or an empty array when the reply
// has none.
QByteArray capabilityLine(const QByteArrayList &lines)
{
    for (const QByteArray &line : lines) {
        if (line.startsWith("* CAPABILITY "))
            return line.mid(2);
    }
    return {};
}

// Lines and lists as standard strings, so that failures print readably.
std::vector<std::string> strings(const QByteArrayList &lines)
{
    std::vector<std::string> result;
    for (const QByteArray &line : lines)
        result.push_back(line.toStdString());
    return result;
}

std::vector<std::string> strings(const QStringList &texts)
{
    std::vector<std::string> result;
    for (const QString &text : texts)
        result.push_back(text.toStdString());
    return result;
}

// The blank-separated words of a line, response-code brackets removed.
std::vector<std::string> words(QByteArray line)
{
    line.replace('[', ' ').replace(']', ' ');
    return strings(line.simplified().split(' '));
}

// Nothing inside is escaped, so the text must hold no double quotes or backslashes.
QByteArray quoted(const QString &text)
{
    return '"' + text.toUtf8() + '"';
}

// --- IMAP ports --------------------------------------------------------------------------------

struct ImapPort {
    const char *name;
    // Member pointer naming which TestServers accessor gives this kind's port.
    quint16 (TestServers::*port)() const;
    // True when TLS starts with the connection, false when the port needs STARTTLS.
    bool implicitTls;
    bool extensions; // IDLE, MOVE, UIDPLUS, CONDSTORE and QRESYNC announced after login
};

// gtest prints a parameter through this, so failures name the port kind.
void PrintTo(const ImapPort &kind, std::ostream *out)
{
    *out << kind.name;
}

class LoopbackImapPort : public ::testing::TestWithParam<ImapPort>
{
};

// Connects the way the port needs, checks the greeting and a clean verified handshake, logs in and
// returns the words of the capabilities announced after login.
QCoro::Task<std::vector<std::string>> imapGreetAndLogin(ImapPort kind, TestAccount account)
{
    const TestServers &servers = TestServers::instance();
    LineClient client(servers.sslConfiguration());
    const quint16 port = (servers.*kind.port)();
    if (kind.implicitTls) {
        co_await client.connectTls(servers.host(), port);
        const QByteArray greeting = co_await client.readLine();
        EXPECT_TRUE(greeting.startsWith("* OK [CAPABILITY ")) << greeting.constData();
    } else {
        co_await client.connectPlain(servers.host(), port);
        const QByteArray greeting = co_await client.readLine();
        EXPECT_TRUE(greeting.startsWith("* OK [CAPABILITY ")) << greeting.constData();
        // The plain port must offer STARTTLS in its greeting before it is asked for it.
        EXPECT_THAT(words(greeting), Contains("STARTTLS")) << greeting.constData();
        const QByteArrayList reply = co_await client.imap("s", "STARTTLS");
        EXPECT_TRUE(reply.last().startsWith("s OK")) << reply.last().constData();
        co_await client.startTls();
    }
    EXPECT_TRUE(client.socket().isEncrypted());
    // No handshake errors means the peer was verified against the test authority, not let through.
    EXPECT_THAT(client.socket().sslHandshakeErrors(), IsEmpty());

    const QByteArrayList login = co_await client.imap(
        "l", "LOGIN " + quoted(account.user) + ' ' + quoted(account.password));
    EXPECT_TRUE(login.last().startsWith("l OK")) << "login refused";
    const QByteArrayList capability = co_await client.imap("c", "CAPABILITY");
    co_await client.imap("z", "LOGOUT");
    // Asked after login because the extensions are only announced then.
    co_return words(capabilityLine(capability));
}

TEST_P(LoopbackImapPort, CompletesTlsAgainstTheTestAuthorityAndLogsIn)
{
    PELNOR_REQUIRE_TEST_SERVERS();
    const ImapPort kind = GetParam();
    const std::vector<std::string> capabilities =
        syncWait(imapGreetAndLogin(kind, TestServers::instance().alice()));
    ASSERT_THAT(capabilities, Contains("IMAP4rev1"));
    // Full ports must announce all five extensions and basic ports none of them.
    for (const char *extension : {"IDLE", "MOVE", "UIDPLUS", "CONDSTORE", "QRESYNC"}) {
        if (kind.extensions)
            EXPECT_THAT(capabilities, Contains(extension));
        else
            EXPECT_THAT(capabilities, Not(Contains(extension)));
    }
}

// Four ports, each either implicit TLS or STARTTLS and either full or basic; the name also becomes
// the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Ports, LoopbackImapPort,
    ::testing::Values(ImapPort{"StartTls", &TestServers::imapStartTlsPort, false, true},
                      ImapPort{"Tls", &TestServers::imapTlsPort, true, true},
                      ImapPort{"BasicStartTls", &TestServers::imapBasicStartTlsPort, false, false},
                      ImapPort{"BasicTls", &TestServers::imapBasicTlsPort, true, false}),
    [](const ::testing::TestParamInfo<ImapPort> &info) { return std::string(info.param.name); });

TEST(LoopbackImap, StartTlsPortRefusesLoginBeforeTls)
{
    PELNOR_REQUIRE_TEST_SERVERS();
    // Dovecot counts a connection whose two ends have the same address as secure and would
    // allow the login; through 127.0.0.2 the ends differ (the client still sends from 127.0.0.1).
    const auto run = []() -> QCoro::Task<void> {
        const TestServers &servers = TestServers::instance();
        LineClient client(servers.sslConfiguration());
        co_await client.connectPlain(servers.altHost(), servers.imapStartTlsPort());
        const QByteArray greeting = co_await client.readLine();
        // Before TLS the greeting must announce that login is disabled.
        EXPECT_THAT(words(greeting), Contains("LOGINDISABLED")) << greeting.constData();
        // Not the account's password: it would cross the wire in clear.
        const QByteArrayList reply =
            co_await client.imap("l", "LOGIN " + quoted(servers.alice().user) + " \"cleartext\"");
        // The cleartext login must be refused.
        EXPECT_TRUE(reply.last().startsWith("l NO")) << reply.last().constData();
    };
    syncWait(run());
}

TEST(LoopbackImap, WrongPasswordIsRefusedFromTheSecondAddress)
{
    PELNOR_REQUIRE_TEST_SERVERS();
    const auto run = []() -> QCoro::Task<void> {
        const TestServers &servers = TestServers::instance();
        LineClient client(servers.sslConfiguration());
        // The client binds to the second address and connects to it over implicit TLS.
        co_await client.connectTls(servers.altHost(), servers.imapTlsPort(), servers.altHost());
        co_await client.readLine();
        const QByteArrayList reply = co_await client.imap(
            "l", "LOGIN " + quoted(servers.alice().user) + " \"not-the-password\"");
        // A wrong password must get NO with the AUTHENTICATIONFAILED code.
        EXPECT_TRUE(reply.last().startsWith("l NO [AUTHENTICATIONFAILED]"))
            << reply.last().constData();
    };
    syncWait(run());
}

// --- trust -----------------------------------------------------------------------------------

struct UntrustedCase {
    const char *name;
    quint16 (TestServers::*port)() const;
    bool implicitTls;
};

void PrintTo(const UntrustedCase &kind, std::ostream *out)
{
    *out << kind.name;
}

class LoopbackUntrusted : public ::testing::TestWithParam<UntrustedCase>
{
};

TEST_P(LoopbackUntrusted, ClientWithoutTheTestAuthorityFailsTheHandshake)
{
    PELNOR_REQUIRE_TEST_SERVERS();
    const UntrustedCase kind = GetParam();
    const auto run = [](UntrustedCase kind) -> QCoro::Task<void> {
        const TestServers &servers = TestServers::instance();
        // A copy of the default configuration with peer verification required; the test expects it
        // not to trust the test authority.
        QSslConfiguration systemOnly = QSslConfiguration::defaultConfiguration();
        systemOnly.setPeerVerifyMode(QSslSocket::VerifyPeer);
        LineClient client(systemOnly);
        bool failed = false;
        try {
            if (kind.implicitTls) {
                co_await client.connectTls(servers.host(), (servers.*kind.port)());
            } else {
                co_await client.connectPlain(servers.host(), (servers.*kind.port)());
                // Both servers speak first, so the greeting is read before STARTTLS; SMTP and IMAP
                // ask for it in their own way.
                co_await client.readLine();
                if (kind.port == &TestServers::smtpStartTlsPort)
                    co_await client.smtp("STARTTLS");
                else
                    co_await client.imap("s", "STARTTLS");
                co_await client.startTls();
            }
        } catch (const std::runtime_error &) {
            failed = true;
        }
        EXPECT_TRUE(failed);
        EXPECT_FALSE(client.socket().isEncrypted());
        // The failure must be the handshake itself, not a refused connection or a timeout.
        EXPECT_EQ(client.socket().error(), QAbstractSocket::SslHandshakeFailedError);
        EXPECT_THAT(client.socket().sslHandshakeErrors(), Not(IsEmpty()));
    };
    syncWait(run(kind));
}

INSTANTIATE_TEST_SUITE_P(
    Ports, LoopbackUntrusted,
    ::testing::Values(UntrustedCase{"ImapTls", &TestServers::imapTlsPort, true},
                      UntrustedCase{"ImapStartTls", &TestServers::imapStartTlsPort, false},
                      UntrustedCase{"SmtpTls", &TestServers::smtpTlsPort, true},
                      UntrustedCase{"SmtpStartTls", &TestServers::smtpStartTlsPort, false}),
    [](const ::testing::TestParamInfo<UntrustedCase> &info) {
        return std::string(info.param.name);
    });

// --- SMTP ------------------------------------------------------------------------------------

std::vector<std::string> ehloKeywords(const QByteArrayList &reply)
{
    std::vector<std::string> result;
    for (const QByteArray &line : reply.mid(1))
        result.push_back(line.mid(4).toStdString());
    return result;
}

TEST(LoopbackSmtp, ImplicitTlsPortGreetsAndOffersAuth)
{
    PELNOR_REQUIRE_TEST_SERVERS();
    const auto run = []() -> QCoro::Task<void> {
        const TestServers &servers = TestServers::instance();
        LineClient client(servers.sslConfiguration());
        co_await client.connectTls(servers.host(), servers.smtpTlsPort());
        const QByteArrayList greeting = co_await client.smtpReply();
        EXPECT_TRUE(greeting.first().startsWith("220 ")) << greeting.first().constData();
        const QByteArrayList ehlo = co_await client.smtp("EHLO localhost");
        EXPECT_TRUE(ehlo.first().startsWith("250")) << ehlo.first().constData();
        // On the implicit TLS port AUTH is offered at once and STARTTLS not at all.
        EXPECT_THAT(ehloKeywords(ehlo), Contains("AUTH LOGIN PLAIN"));
        EXPECT_THAT(ehloKeywords(ehlo), Not(Contains("STARTTLS")));
    };
    syncWait(run());
}

TEST(LoopbackSmtp, StartTlsPortOffersAuthOnlyAfterTls)
{
    PELNOR_REQUIRE_TEST_SERVERS();
    const auto run = []() -> QCoro::Task<void> {
        const TestServers &servers = TestServers::instance();
        LineClient client(servers.sslConfiguration());
        co_await client.connectPlain(servers.host(), servers.smtpStartTlsPort());
        const QByteArrayList greeting = co_await client.smtpReply();
        EXPECT_TRUE(greeting.first().startsWith("220 ")) << greeting.first().constData();
        // Before TLS the server offers STARTTLS without AUTH, and a transaction started in clear
        // is refused with 530.
        const QByteArrayList before = co_await client.smtp("EHLO localhost");
        EXPECT_THAT(ehloKeywords(before), Contains("STARTTLS"));
        EXPECT_THAT(ehloKeywords(before), Not(Contains("AUTH LOGIN PLAIN")));
        const QByteArrayList early = co_await client.smtp("MAIL FROM:<a@localhost>");
        EXPECT_TRUE(early.first().startsWith("530")) << early.first().constData();

        const QByteArrayList go = co_await client.smtp("STARTTLS");
        EXPECT_TRUE(go.first().startsWith("220")) << go.first().constData();
        co_await client.startTls();
        // After TLS AUTH is offered and STARTTLS no longer is.
        const QByteArrayList after = co_await client.smtp("EHLO localhost");
        EXPECT_THAT(ehloKeywords(after), Contains("AUTH LOGIN PLAIN"));
        EXPECT_THAT(ehloKeywords(after), Not(Contains("STARTTLS")));
    };
    syncWait(run());
}

TEST(LoopbackSmtp, RefusesWrongPasswordAndChosenRecipientAndRecordsWhatItAccepts)
{
    PELNOR_REQUIRE_TEST_SERVERS();
    const TestServers &servers = TestServers::instance();
    const TestAccount sender = servers.newAccount();
    // A fresh UUID in the subject picks this test's message out of the recorded deliveries.
    const QByteArray marker = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    const auto run = [](TestAccount sender, QByteArray marker) -> QCoro::Task<void> {
        const TestServers &servers = TestServers::instance();
        LineClient client(servers.sslConfiguration());
        co_await client.connectTls(servers.host(), servers.smtpTlsPort());
        co_await client.smtpReply();
        co_await client.smtp("EHLO localhost");

        // AUTH PLAIN sends NUL, the user, NUL and the password in base64, with an empty
        // authorization identity.
        const QByteArray wrong = QByteArray(1, '\0') + sender.user.toUtf8() + '\0' + "not-the-password";
        const QByteArrayList refused = co_await client.smtp("AUTH PLAIN " + wrong.toBase64());
        EXPECT_TRUE(refused.first().startsWith("535 ")) << refused.first().constData();

        // The right password through LOGIN, the other mechanism.
        const QByteArrayList login = co_await client.smtp("AUTH LOGIN");
        EXPECT_TRUE(login.first().startsWith("334 ")) << login.first().constData();
        // LOGIN takes the user and then the password, each in base64 and each answered by the
        // server.
        co_await client.smtp(sender.user.toUtf8().toBase64());
        const QByteArrayList accepted = co_await client.smtp(sender.password.toUtf8().toBase64());
        EXPECT_TRUE(accepted.first().startsWith("235 ")) << "login refused";

        const QByteArrayList from = co_await client.smtp("MAIL FROM:<" + sender.address.toUtf8() + '>');
        EXPECT_TRUE(from.first().startsWith("250")) << from.first().constData();
        // A recipient starting with the servers' reject prefix must be refused with 550 while the
        // transaction goes on.
        const QByteArray rejected = servers.smtpRejectPrefix().toUtf8() + "-one@localhost";
        const QByteArrayList no = co_await client.smtp("RCPT TO:<" + rejected + '>');
        EXPECT_TRUE(no.first().startsWith("550 ")) << no.first().constData();
        const QByteArrayList yes = co_await client.smtp("RCPT TO:<" + servers.bob().address.toUtf8() + '>');
        EXPECT_TRUE(yes.first().startsWith("250")) << yes.first().constData();
        const QByteArrayList data = co_await client.smtp("DATA");
        EXPECT_TRUE(data.first().startsWith("354")) << data.first().constData();
        client.writeLine("Subject: " + marker);
        client.writeLine("");
        // The leading dot is doubled, as SMTP requires for a data line starting with one; the line
        // "." alone ends the data.
        client.writeLine("..a line that starts with a dot");
        const QByteArrayList done = co_await client.smtp(".");
        EXPECT_TRUE(done.first().startsWith("250")) << done.first().constData();
        co_await client.smtp("QUIT");
    };
    syncWait(run(sender, marker));

    // Only deliveries whose data contains this test's marker are kept.
    QList<SmtpDelivery> mine;
    for (const SmtpDelivery &delivery : servers.smtpDeliveries()) {
        if (delivery.data.contains(marker))
            mine.append(delivery);
    }
    ASSERT_EQ(mine.size(), 1);
    EXPECT_EQ(mine.first().mailFrom.toStdString(), sender.address.toStdString());
    // Only Bob is recorded; the refused recipient is not.
    EXPECT_THAT(strings(mine.first().recipients), ElementsAre(servers.bob().address.toStdString()));
    EXPECT_EQ(mine.first().authUser.toStdString(), sender.user.toStdString());
    // The data is kept exactly as sent, with the doubled dot undone and the final "." line gone.
    EXPECT_EQ(mine.first().data.toStdString(),
              ("Subject: " + marker + "\r\n\r\n.a line that starts with a dot\r\n").toStdString());
}

// --- seeding -----------------------------------------------------------------------------------

QCoro::Task<QByteArrayList> selectAndList(TestAccount account, QByteArray mailbox)
{
    const TestServers &servers = TestServers::instance();
    LineClient client(servers.sslConfiguration());
    co_await client.connectTls(servers.host(), servers.imapTlsPort());
    co_await client.readLine();
    const QByteArrayList login = co_await client.imap(
        "l", "LOGIN " + quoted(account.user) + ' ' + quoted(account.password));
    EXPECT_TRUE(login.last().startsWith("l OK")) << "login refused";
    QByteArrayList lines = co_await client.imap("s", "SELECT " + quoted(QString::fromUtf8(mailbox)));
    lines += co_await client.imap("t", "LIST \"\" \"*\"");
    co_await client.imap("z", "LOGOUT");
    co_return lines;
}

TEST(TestServersSeeding, AddsMessagesAndResetsTheAccount)
{
    PELNOR_REQUIRE_TEST_SERVERS();
    const TestServers &servers = TestServers::instance();
    const TestAccount account = servers.newAccount();

    // Making the nested mailbox also makes its parent, as the mailbox list below shows.
    servers.createMailbox(account.user, QStringLiteral("Archive/2024"));
    const QByteArray message = "Subject: seeded\r\nMessage-ID: <seed@localhost>\r\n\r\nbody\r\n";
    const quint32 first = servers.addMessage(account.user, QStringLiteral("INBOX"), message,
                                             {QStringLiteral("\\Seen"), QStringLiteral("\\Flagged")});
    const quint32 second = servers.addMessage(account.user, QStringLiteral("INBOX"), message);
    // Uids come back in the order the messages were added; only the first carries flags.
    EXPECT_THAT(servers.uids(account.user, QStringLiteral("INBOX")), ElementsAre(first, second));
    EXPECT_THAT(strings(servers.flags(account.user, QStringLiteral("INBOX"), first)),
                UnorderedElementsAre("\\Seen", "\\Flagged"));
    EXPECT_THAT(strings(servers.flags(account.user, QStringLiteral("INBOX"), second)), IsEmpty());
    EXPECT_THAT(strings(servers.mailboxes(account.user)),
                UnorderedElementsAre("INBOX", "Archive", "Archive/2024"));

    const std::vector<std::string> seeded = strings(syncWait(selectAndList(account, "INBOX")));
    // The server's own IMAP view agrees: two messages and the nested mailbox.
    EXPECT_THAT(seeded, Contains("* 2 EXISTS"));
    EXPECT_THAT(seeded, Contains(HasSubstr("Archive/2024")));

    // The reset leaves only an empty INBOX, both in the servers' view and as IMAP reports it.
    servers.resetMailbox(account.user);
    EXPECT_THAT(strings(servers.mailboxes(account.user)), ElementsAre("INBOX"));
    EXPECT_THAT(servers.uids(account.user, QStringLiteral("INBOX")), IsEmpty());
    const std::vector<std::string> reset = strings(syncWait(selectAndList(account, "INBOX")));
    EXPECT_THAT(reset, Contains("* 0 EXISTS"));
    EXPECT_THAT(reset, Not(Contains(HasSubstr("Archive"))));
}

} // namespace
} // namespace pelnor::test

#include "loopback_itest.moc"
