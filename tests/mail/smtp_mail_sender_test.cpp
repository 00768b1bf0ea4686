/*
 * Drives SmtpMailSender against a ScriptedSmtpServer that plays a script line by line. In these
 * scripts "S:" lines are replies the server sends and "C:" lines are the exact commands the client
 * must send, with "C: *" standing for any command. The tests also use TLS, DATA, SILENT, CLOSE and
 * HOLD at the points where a handshake, a message body, silence, a hang-up or a held answer
 * belong. The helpers build scripts from parts: greeting gives the banner and one EHLO exchange,
 * loggedIn adds STARTTLS, the second EHLO and AUTH PLAIN, and quit ends the session. The fixture's
 * sender reads time from a ManualSmtpClock, so time-outs fire only when a test advances it.
 * syncWait runs a task to its end, StartedTask lets a test move the clock while the task runs, and
 * failureOf turns a thrown MailException into a value the test can inspect.
 */
#include "mail/smtp_mail_sender.h"

#include "mail/smtp/smtp_client.h"
#include "support/event_loop.h"
#include "support/manual_smtp_clock.h"
#include "support/scripted_smtp_server.h"
#include "support/scripted_tls.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>

using namespace pelnor;
using namespace pelnor::test;
using namespace std::chrono_literals;

namespace {

// Default login for every script; plainResponse and credentials both fall back to these, so a
// script's AUTH line matches what the sender sends unless a test overrides both.
const QString kUser = QStringLiteral("alice@example.org");
const QString kPassword = QStringLiteral("s3cret-pw");

// Builds the AUTH PLAIN argument: an empty authorization identity, then NUL, user, NUL, password,
// all base64-encoded together. For user "a" and password "b" that is 4 bytes, which base64 turns
// into 8 characters.
QString plainResponse(const QString &user = kUser, const QString &password = kPassword)
{
    QByteArray response;
    // append('\0') with a char adds exactly one NUL byte; a "" string literal would add nothing,
    // and the separators would be lost.
    response.append('\0').append(user.toUtf8()).append('\0').append(password.toUtf8());
    // Base64 output is plain ASCII, so reading it as Latin-1 loses nothing.
    return QString::fromLatin1(response.toBase64());
}

QStringList greeting(QStringList extensions = {QStringLiteral("AUTH PLAIN LOGIN")},
                     const QString &domain = QStringLiteral("example.org"))
{
    // The first two entries are the banner; callers use mid(2) to reuse only the EHLO part after
    // STARTTLS, because the server sends no new banner there.
    QStringList script = {QStringLiteral("S: 220-scripted.test ESMTP"),
                          QStringLiteral("S: 220 ready"), QStringLiteral("C: EHLO ") + domain,
                          QStringLiteral("S: 250-scripted.test"),
                          QStringLiteral("S: 250-STARTTLS")};
    for (const QString &extension : extensions)
        script.append(QStringLiteral("S: 250-") + extension);
    // The reply ends with the only "250 " line that has no dash, so 8BITMIME must stay last or the
    // client would stop reading early.
    script.append(QStringLiteral("S: 250 8BITMIME"));
    return script;
}

// Greeting, STARTTLS, the second EHLO and AUTH PLAIN.
QStringList loggedIn(QStringList extensions = {QStringLiteral("AUTH PLAIN LOGIN")})
{
    // The first EHLO always offers AUTH PLAIN LOGIN; only the EHLO after TLS takes the caller's
    // extensions.
    QStringList script = greeting();
    script += {QStringLiteral("C: STARTTLS"), QStringLiteral("S: 220 go ahead"),
               QStringLiteral("TLS")};
    script += greeting(extensions).mid(2);
    // With the default extensions the client must pick PLAIN and send the credentials as an
    // initial response on the same line.
    script += {QStringLiteral("C: AUTH PLAIN ") + plainResponse(),
               QStringLiteral("S: 235 2.7.0 accepted")};
    return script;
}

// The closing exchange that every clean session ends with.
QStringList quit()
{
    return {QStringLiteral("C: QUIT"), QStringLiteral("S: 221 bye")};
}

// Password is fixed; only the user varies, to test the EHLO domain derived from the login.
Credentials credentials(const QString &user = kUser)
{
    return Credentials{user, kPassword};
}

// Envelope source for most tests: one To, one Cc with an empty display name and one Bcc.
// SendsTheExactTransaction shows the RCPT order follows To, then Cc, then Bcc.
OutgoingMessage message()
{
    OutgoingMessage m;
    m.from = Address{QStringLiteral("Alice"), QStringLiteral("alice@example.org")};
    m.to = {Address{QStringLiteral("Bob"), QStringLiteral("bob@example.org")}};
    m.cc = {Address{QString(), QStringLiteral("carol@example.org")}};
    m.bcc = {Address{QStringLiteral("Dave"), QStringLiteral("dave@example.org")}};
    m.subject = QStringLiteral("Hello");
    m.text = QStringLiteral("hi");
    return m;
}

// Hand-written MIME bytes with a Bcc field, a body line that starts with a dot and LF line ends.
const QByteArray kRendered = "From: Alice <alice@example.org>\n"
                             "To: Bob <bob@example.org>\n"
                             "Cc: carol@example.org\n"
                             "Bcc: Dave <dave@example.org>,\n"
                             " other@example.org\n"
                             "Subject: Hello\n"
                             "\n"
                             "hi\n"
                             ".signature\n";

// Runs the task to its end and returns its MailException, or nullopt if it succeeded; any other
// exception type still propagates and fails the test.
std::optional<MailException> failureOf(QCoro::Task<void> task)
{
    try {
        syncWait(std::move(task));
    } catch (const MailException &e) {
        return e;
    }
    return std::nullopt;
}

// Same as above for a task that has already finished: returns the MailException that take()
// rethrows, or nullopt when take() returns normally.
std::optional<MailException> failureOf(StartedTask<void> &task)
{
    try {
        task.take();
    } catch (const MailException &e) {
        return e;
    }
    return std::nullopt;
}

// Moves the clock on by step each time the event loop has caught up, until the task is done:
// whatever the task waits for next, its time-out comes.
bool finishInVirtualTime(ManualSmtpClock &clock, StartedTask<void> &task,
                         std::chrono::milliseconds step = 100ms)
{
    // settle comes before each advance, so replies already under way are handled at the current
    // virtual time. Otherwise a jump could fire a time-out that a waiting reply would have
    // prevented. done is checked again after each step, so the loop stops as soon as the task
    // ends.
    return waitUntil([&] {
        if (!task.done()) {
            settle();
            clock.advance(step);
        }
        return task.done();
    });
}

// Each test gets a fresh clock and sender; tests that need other time-outs build their own sender
// and clock locally.
class SmtpMailSenderTest : public ::testing::Test
{
protected:
    // A clean run means no deviations from the script were recorded and every scripted line was
    // used up. The joined problem list is printed only when the first check fails.
    void expectClean(const ScriptedSmtpServer &server)
    {
        EXPECT_TRUE(server.problems().isEmpty()) << server.problems().join(u'\n').toStdString();
        EXPECT_TRUE(server.scriptFinished());
    }

    // The time-outs of the program, on a clock that stands still unless a test moves it: no
    // time-out fires by itself, however slow the machine.
    ManualSmtpClock clock;
    // The sender takes the fixture's clock, so advancing that clock is the only thing that makes
    // its time-outs fire.
    SmtpMailSender sender{SmtpTimeouts::fromBase(30s), clock};
};

} // namespace

TEST(SmtpClientDomain, TextAfterTheLastAtSign)
{
    const struct {
        const char *user;
        const char *domain;
    } cases[] = {
        {"alice", "localhost"},
        {"alice@example.org", "example.org"},
        {"odd@name@mail.example.org", "mail.example.org"},
        {"alice@", "localhost"},
        {"alice@bad domain", "localhost"},
        {"alice@example.org\r\nMAIL FROM:<x>", "localhost"},
    };
    // Streaming c.user labels which case failed, since one loop covers them all.
    for (const auto &c : cases)
        EXPECT_EQ(smtpClientDomain(QString::fromUtf8(c.user)), QString::fromUtf8(c.domain)) << c.user;
}

// Pins the whole dialogue: MAIL FROM uses the sender address, one RCPT per address in To, Cc, Bcc
// order, then DATA. The stored bytes show the transform of kRendered. The Bcc field and its folded
// continuation line are dropped, LF becomes CRLF, and the body line starting with a dot gets a
// second dot.
TEST_F(SmtpMailSenderTest, SendsTheExactTransaction)
{
    ScriptedSmtpServer server(loggedIn() + QStringList{
        QStringLiteral("C: MAIL FROM:<alice@example.org>"), QStringLiteral("S: 250 ok"),
        QStringLiteral("C: RCPT TO:<bob@example.org>"), QStringLiteral("S: 250 ok"),
        QStringLiteral("C: RCPT TO:<carol@example.org>"), QStringLiteral("S: 250 ok"),
        QStringLiteral("C: RCPT TO:<dave@example.org>"), QStringLiteral("S: 250 ok"),
        QStringLiteral("C: DATA"), QStringLiteral("S: 354 go on"), QStringLiteral("DATA"),
        QStringLiteral("S: 250 queued")} + quit());

    // sendRendered takes its envelope from the message and its content from the rendered bytes,
    // which need not agree: here the Bcc header has an extra address that gets no RCPT.
    syncWait(sender.sendRendered(server.config(), credentials(), message(), kRendered));

    expectClean(server);
    ASSERT_EQ(server.messages().size(), 1);
    EXPECT_EQ(server.messages().first(), QByteArray("From: Alice <alice@example.org>\r\n"
                                                    "To: Bob <bob@example.org>\r\n"
                                                    "Cc: carol@example.org\r\n"
                                                    "Subject: Hello\r\n"
                                                    "\r\n"
                                                    "hi\r\n"
                                                    "..signature\r\n"));
    // After QUIT is answered the client must close the connection itself.
    EXPECT_TRUE(server.waitForClientGone());
}

TEST_F(SmtpMailSenderTest, BccAloneIsStillDelivered)
{
    OutgoingMessage onlyBcc = message();
    onlyBcc.to.clear();
    onlyBcc.cc.clear();
    // This input already uses CRLF line ends; only the Bcc line may go, which leaves From, the
    // blank line and the body.
    const QByteArray rendered = "From: alice@example.org\r\nBcc: dave@example.org\r\n\r\nhi\r\n";
    ScriptedSmtpServer server(loggedIn() + QStringList{
        QStringLiteral("C: MAIL FROM:<alice@example.org>"), QStringLiteral("S: 250 ok"),
        QStringLiteral("C: RCPT TO:<dave@example.org>"), QStringLiteral("S: 250 ok"),
        QStringLiteral("C: DATA"), QStringLiteral("S: 354 go on"), QStringLiteral("DATA"),
        QStringLiteral("S: 250 queued")} + quit());

    syncWait(sender.sendRendered(server.config(), credentials(), onlyBcc, rendered));

    expectClean(server);
    ASSERT_EQ(server.messages().size(), 1);
    EXPECT_EQ(server.messages().first(), QByteArray("From: alice@example.org\r\n\r\nhi\r\n"));
}

// With Security::ssl the connection is encrypted from the start, so no STARTTLS is sent even
// though the greeting offers it, and AUTH follows the first EHLO.
TEST_F(SmtpMailSenderTest, TlsFromTheFirstByte)
{
    QStringList script = greeting();
    script += {QStringLiteral("C: AUTH PLAIN ") + plainResponse(),
               QStringLiteral("S: 235 2.7.0 accepted")};
    ScriptedSmtpServer server(script + quit(), Security::ssl);

    // verify connects, logs in and quits; it sends no MAIL command.
    syncWait(sender.verify(server.config(), credentials()));

    expectClean(server);
}

// Per the cases, the client picks PLAIN whenever the AUTH line lists it in any position or letter
// case, and also when no AUTH line is offered at all. It picks LOGIN when the AUTH line lacks
// PLAIN, and also for the "AUTH=LOGIN" form.
TEST_F(SmtpMailSenderTest, ChoosesPlainOrLogin)
{
    // LOGIN sends the user and the password on separate lines, each base64-encoded on its own,
    // after the server's 334 prompts.
    const QString user64 = QString::fromLatin1(kUser.toUtf8().toBase64());
    const QString password64 = QString::fromLatin1(kPassword.toUtf8().toBase64());
    const QStringList plain = {QStringLiteral("C: AUTH PLAIN ") + plainResponse(),
                               QStringLiteral("S: 235 ok")};
    const QStringList login = {QStringLiteral("C: AUTH LOGIN"), QStringLiteral("S: 334 VXNlcm5hbWU6"),
                               QStringLiteral("C: ") + user64, QStringLiteral("S: 334 UGFzc3dvcmQ6"),
                               QStringLiteral("C: ") + password64, QStringLiteral("S: 235 ok")};
    const struct {
        QStringList extensions;
        QStringList auth;
    } cases[] = {
        {{QStringLiteral("AUTH LOGIN")}, login},
        {{QStringLiteral("AUTH PLAIN LOGIN")}, plain},
        {{QStringLiteral("AUTH LOGIN PLAIN")}, plain},
        {{}, plain},
        {{QStringLiteral("AUTH CRAM-MD5")}, login},
        {{QStringLiteral("AUTH=LOGIN")}, login},
        {{QStringLiteral("auth cram-md5 plain")}, plain},
    };
    for (const auto &c : cases) {
        QStringList script = greeting();
        script += {QStringLiteral("C: STARTTLS"), QStringLiteral("S: 220 go ahead"),
                   QStringLiteral("TLS")};
        // Only the post-TLS EHLO varies; the first one always offers PLAIN and LOGIN, so each
        // result depends on the second list alone.
        script += greeting(c.extensions).mid(2);
        ScriptedSmtpServer server(script + c.auth + quit());

        // verify logs in and quits: a MAIL command would be an unexpected line.
        syncWait(sender.verify(server.config(), credentials()));

        // The trace is set after the run but before expectClean, so it still labels any failure
        // reported there.
        SCOPED_TRACE(c.extensions.join(u' ').toStdString());
        expectClean(server);
    }
}

// The two EHLO replies conflict on purpose: the script expects AUTH PLAIN, so reusing the pre-TLS
// list (LOGIN only) would make the first AUTH line mismatch.
TEST_F(SmtpMailSenderTest, OnlyTheSecondEhloCounts)
{
    // Before STARTTLS the server offers LOGIN only; afterwards PLAIN too.
    QStringList script = greeting({QStringLiteral("AUTH LOGIN")});
    script += {QStringLiteral("C: STARTTLS"), QStringLiteral("S: 220 go ahead"),
               QStringLiteral("TLS")};
    script += greeting({QStringLiteral("AUTH PLAIN")}).mid(2);
    script += {QStringLiteral("C: AUTH PLAIN ") + plainResponse(), QStringLiteral("S: 235 ok")};
    ScriptedSmtpServer server(script + quit());

    syncWait(sender.verify(server.config(), credentials()));

    expectClean(server);
}

TEST_F(SmtpMailSenderTest, GreetsWithTheLoginDomain)
{
    // A login with no at sign makes both EHLOs say localhost, matching the smtpClientDomain cases.
    QStringList script = greeting({}, QStringLiteral("localhost"));
    script += {QStringLiteral("C: STARTTLS"), QStringLiteral("S: 220 go ahead"),
               QStringLiteral("TLS")};
    script += greeting({}, QStringLiteral("localhost")).mid(2);
    script += {QStringLiteral("C: AUTH PLAIN ") + plainResponse(QStringLiteral("alice")),
               QStringLiteral("S: 235 ok")};
    ScriptedSmtpServer server(script + quit());

    syncWait(sender.verify(server.config(), credentials(QStringLiteral("alice"))));

    expectClean(server);
}

// The first refused RCPT decides the result: 5.1.1 maps to notFound, and the detail is that reply,
// not the later 5.7.1 one. The client still offers the remaining recipients, then sends RSET
// instead of DATA, then QUIT.
TEST_F(SmtpMailSenderTest, RefusedRecipientStopsTheWholeMessage)
{
    ScriptedSmtpServer server(loggedIn() + QStringList{
        QStringLiteral("C: MAIL FROM:<alice@example.org>"), QStringLiteral("S: 250 ok"),
        QStringLiteral("C: RCPT TO:<bob@example.org>"), QStringLiteral("S: 250 ok"),
        QStringLiteral("C: RCPT TO:<carol@example.org>"),
        QStringLiteral("S: 550 5.1.1 <carol@example.org>: mailbox not found"),
        QStringLiteral("C: RCPT TO:<dave@example.org>"), QStringLiteral("S: 550 5.7.1 relaying denied"),
        QStringLiteral("C: RSET"), QStringLiteral("S: 250 reset")} + quit());

    const auto failure = failureOf(sender.sendRendered(server.config(), credentials(), message(),
                                                       kRendered));

    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), MailErrorKind::notFound);
    EXPECT_EQ(failure->detail(), QStringLiteral("550 5.1.1 <carol@example.org>: mailbox not found"));
    expectClean(server);
    EXPECT_TRUE(server.messages().isEmpty());
}

TEST_F(SmtpMailSenderTest, RefusalsInTheTransaction)
{
    // A refused MAIL FROM gets no RSET in the script; the client goes straight to QUIT.
    const QStringList mailRefused = {QStringLiteral("C: MAIL FROM:<alice@example.org>"),
                                     QStringLiteral("S: 553 sender rejected")};
    QStringList recipients = {QStringLiteral("C: MAIL FROM:<alice@example.org>"),
                              QStringLiteral("S: 250 ok")};
    // The three RCPT exchanges follow the order of message(): To, then Cc, then Bcc.
    for (const char *r : {"bob", "carol", "dave"})
        recipients += {QStringLiteral("C: RCPT TO:<%1@example.org>").arg(QLatin1String(r)),
                       QStringLiteral("S: 250 ok")};
    // A refused DATA command is followed by RSET before QUIT.
    const QStringList dataRefused = recipients + QStringList{
        QStringLiteral("C: DATA"), QStringLiteral("S: 554 no valid recipients"),
        QStringLiteral("C: RSET"), QStringLiteral("S: 250 reset")};
    // Here the server already holds the full message when it refuses, so one message is counted
    // although the send fails, and no RSET follows.
    const QStringList finalRefused = recipients + QStringList{
        QStringLiteral("C: DATA"), QStringLiteral("S: 354 go on"), QStringLiteral("DATA"),
        QStringLiteral("S: 552 message too large")};
    const struct {
        QStringList steps;
        const char *detail;
        int messages;
    } cases[] = {
        {mailRefused, "553 sender rejected", 0},
        {dataRefused, "554 no valid recipients", 0},
        {finalRefused, "552 message too large", 1},
    };
    for (const auto &c : cases) {
        ScriptedSmtpServer server(loggedIn() + c.steps + quit());
        const auto failure = failureOf(
            sender.sendRendered(server.config(), credentials(), message(), kRendered));
        SCOPED_TRACE(c.detail);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), MailErrorKind::server);
        EXPECT_EQ(failure->detail(), QString::fromUtf8(c.detail));
        EXPECT_EQ(server.messages().size(), c.messages);
        expectClean(server);
    }
}

// After a refused STARTTLS the script allows only QUIT, so any AUTH or second EHLO would show up
// as a problem in expectClean.
TEST_F(SmtpMailSenderTest, RefusedStartTlsNeverGoesOnInPlainText)
{
    ScriptedSmtpServer server(greeting() + QStringList{QStringLiteral("C: STARTTLS"),
                                                       QStringLiteral("S: 454 4.7.0 TLS not available")}
                              + quit());

    const auto failure = failureOf(sender.verify(server.config(), credentials()));

    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), MailErrorKind::server);
    EXPECT_EQ(failure->detail(), QStringLiteral("454 4.7.0 TLS not available"));
    expectClean(server); // no AUTH line
}

// The extra 250 line arrives right after "220 go ahead", in the same plain-text stream. The client
// must fail with a tls error and simply drop the connection: its only lines are EHLO and STARTTLS,
// with no QUIT.
TEST_F(SmtpMailSenderTest, BytesBeforeTheHandshakeAreRefused)
{
    // A reply injected behind the answer to STARTTLS would otherwise pass as protected.
    ScriptedSmtpServer server(greeting() + QStringList{QStringLiteral("C: STARTTLS"),
                                                       QStringLiteral("S: 220 go ahead"),
                                                       QStringLiteral("S: 250 injected"),
                                                       QStringLiteral("SILENT")});

    const auto failure = failureOf(sender.verify(server.config(), credentials()));

    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), MailErrorKind::tls);
    EXPECT_EQ(failure->detail(), QStringLiteral("the server sent data before the TLS handshake"));
    EXPECT_TRUE(server.waitForClientGone());
    EXPECT_EQ(server.clientLines(), (QStringList{QStringLiteral("EHLO example.org"),
                                                 QStringLiteral("STARTTLS")}));
}

// Each bad identity is tried over direct TLS and over STARTTLS. Both must fail as a tls error with
// the same detail, and the client must not send QUIT over the rejected channel.
TEST_F(SmtpMailSenderTest, CertificatesAreChecked)
{
    const struct {
        const char *name;
        TlsIdentity identity;
    } cases[] = {
        {"self-signed", ScriptedTls::instance().selfSigned},
        {"other host name", ScriptedTls::instance().otherHost},
    };
    for (const auto &c : cases) {
        for (const Security security : {Security::ssl, Security::starttls}) {
            // For ssl the script starts at SILENT, because the handshake begins with the first
            // byte.
            QStringList script;
            if (security == Security::starttls)
                script = greeting() + QStringList{QStringLiteral("C: STARTTLS"),
                                                  QStringLiteral("S: 220 go ahead"),
                                                  QStringLiteral("TLS")};
            // Nothing may follow the handshake point; the client has to stop at the certificate
            // check.
            script.append(QStringLiteral("SILENT"));
            ScriptedSmtpServer server(script, security);
            server.setIdentity(c.identity);

            const auto failure = failureOf(sender.verify(server.config(), credentials()));

            SCOPED_TRACE(std::string(c.name) + (security == Security::ssl ? " ssl" : " starttls"));
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->kind(), MailErrorKind::tls);
            EXPECT_EQ(failure->detail(), QStringLiteral("TlsCertificateError"));
            EXPECT_FALSE(server.clientLines().contains(QStringLiteral("QUIT")));
        }
    }
}

// Even after EHLO is refused the client sends QUIT and closes, and expectClean checks that the
// QUIT line was sent.
TEST_F(SmtpMailSenderTest, FailedEhloStillQuitsAndCloses)
{
    ScriptedSmtpServer server(QStringList{QStringLiteral("S: 220 ready"),
                                          QStringLiteral("C: EHLO example.org"),
                                          QStringLiteral("S: 554 5.7.1 go away")}
                              + quit());

    const auto failure = failureOf(sender.verify(server.config(), credentials()));

    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), MailErrorKind::server);
    expectClean(server);
    EXPECT_TRUE(server.waitForClientGone());
}

// The client waits at most five seconds for a reply to QUIT. At 4999 ms the task is still open,
// and one more millisecond ends it without an error.
TEST_F(SmtpMailSenderTest, UnansweredQuitCostsFiveSeconds)
{
    ScriptedSmtpServer server(loggedIn() + QStringList{QStringLiteral("C: QUIT"),
                                                       QStringLiteral("SILENT")});

    StartedTask<void> verify(sender.verify(server.config(), credentials()));
    ASSERT_TRUE(waitUntil([&] { return server.clientLines().contains(QStringLiteral("QUIT")); }));
    clock.advance(4999ms);
    // settle lets any time-out due at 4999 ms run before done() is checked, so the negative check
    // cannot pass by mere timing.
    settle();
    ASSERT_FALSE(verify.done()) << "client lines: " << server.clientLines().join(u'|').toStdString();
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return verify.done(); }));

    EXPECT_FALSE(failureOf(verify)); // the silence after QUIT is no failure
    expectClean(server);
    EXPECT_TRUE(server.waitForClientGone());
}

// Each envelope is checked before a socket is opened, so connectionCount stays 0 even though the
// server has a login script ready. Only the empty-recipient case has a fixed detail text.
TEST_F(SmtpMailSenderTest, EnvelopeIsTestedBeforeConnecting)
{
    OutgoingMessage noRecipients = message();
    noRecipients.to.clear();
    noRecipients.cc.clear();
    noRecipients.bcc.clear();
    OutgoingMessage injected = message();
    injected.cc = {Address{QString(), QStringLiteral("x@example.org>\r\nRCPT TO:<evil@example.org")}};
    OutgoingMessage badSender = message();
    badSender.from.address = QStringLiteral("alice example.org");
    const struct {
        const char *name;
        OutgoingMessage message;
        std::optional<QString> detail;
    } cases[] = {
        {"no recipients", noRecipients, QStringLiteral("500 no recipients")},
        {"line break in a recipient", injected, std::nullopt},
        {"blank in the sender", badSender, std::nullopt},
    };
    for (const auto &c : cases) {
        ScriptedSmtpServer server(loggedIn());
        const auto failure =
            failureOf(sender.sendRendered(server.config(), credentials(), c.message, kRendered));
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), MailErrorKind::server);
        if (c.detail) {
            EXPECT_EQ(failure->detail(), *c.detail);
        }
        EXPECT_EQ(server.connectionCount(), 0);
    }
}

TEST_F(SmtpMailSenderTest, PasswordIsMaskedInTheDetail)
{
    QStringList script = greeting();
    script += {QStringLiteral("C: STARTTLS"), QStringLiteral("S: 220 go ahead"),
               QStringLiteral("TLS")};
    script += greeting().mid(2);
    // "C: *" accepts whatever AUTH line the client sends. The 535 reply repeats the password, and
    // the reported detail must show it as *** while the rest of the text stays unchanged.
    script += {QStringLiteral("C: *"),
               QStringLiteral("S: 535 5.7.8 credentials alice/") + kPassword + QStringLiteral(" invalid")};
    ScriptedSmtpServer server(script + quit());

    const auto failure = failureOf(sender.verify(server.config(), credentials()));

    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), MailErrorKind::authFailed);
    EXPECT_EQ(failure->detail(), QStringLiteral("535 5.7.8 credentials alice/*** invalid"));
    expectClean(server);
}

// Maps early failures to error kinds: silence gives timeout, a closed connection gives network,
// and a refusing greeting or one with no reply code gives server.
TEST_F(SmtpMailSenderTest, BrokenServers)
{
    const struct {
        const char *name;
        QStringList script;
        MailErrorKind kind;
    } cases[] = {
        {"no greeting", {QStringLiteral("SILENT")}, MailErrorKind::timeout},
        {"closes at once", {QStringLiteral("CLOSE")}, MailErrorKind::network},
        {"refusing greeting", {QStringLiteral("S: 554 no service")}, MailErrorKind::server},
        {"unreadable reply", {QStringLiteral("S: hello there")}, MailErrorKind::server},
        {"no answer to EHLO",
         {QStringLiteral("S: 220 ready"), QStringLiteral("C: EHLO example.org"),
          QStringLiteral("SILENT")},
         MailErrorKind::timeout},
        {"closes after EHLO",
         {QStringLiteral("S: 220 ready"), QStringLiteral("C: EHLO example.org"),
          QStringLiteral("CLOSE")},
         MailErrorKind::network},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSmtpServer server(c.script);
        StartedTask<void> verify(sender.verify(server.config(), credentials()));
        // The clock moves only once the outcome is settled: for the silent servers when the
        // script is through, for the others once the client quits (the QUIT may go unanswered).
        if (c.kind == MailErrorKind::timeout) {
            // For the silent cases the clock may move only once the one connection has used up its
            // script. A time jump before that would be charged to connecting instead of to waiting
            // for the reply.
            ASSERT_TRUE(waitUntil([&] { return server.connectionCount() == 1 && server.scriptFinished(); }));
        } else {
            // For the other cases the failure is already settled once the task is done or QUIT has
            // been sent; the clock then only has to cover an unanswered QUIT.
            ASSERT_TRUE(waitUntil([&] {
                return verify.done() || server.clientLines().contains(QStringLiteral("QUIT"));
            }));
        }
        // Five-second steps reach every time-out in a few rounds.
        ASSERT_TRUE(finishInVirtualTime(clock, verify, 5s));
        const auto failure = failureOf(verify);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), c.kind);
    }
}

TEST_F(SmtpMailSenderTest, RefusedConnectionIsANetworkFailure)
{
    // Listening on port 0 lets the system pick a free port; the probe is destroyed at the end of
    // the block, so nothing listens there when the sender tries to connect.
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    const auto failure = failureOf(
        sender.verify(ServerConfig{QStringLiteral("127.0.0.1"), port, Security::ssl}, credentials()));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), MailErrorKind::network);
}

// The transfer may take longer than its idle bound in all as long as it keeps moving; it fails
// once nothing moves for that long, and at the total cap. The server holds each answer while the
// test moves the clock on.
TEST_F(SmtpMailSenderTest, TransferBoundIsOnProgress)
{
    // Every server answer in the transaction is held until the test releases it, giving six held
    // answers: MAIL, three RCPT, the DATA command and the final reply.
    QStringList slowSteps;
    for (const char *command : {"MAIL FROM:<alice@example.org>", "RCPT TO:<bob@example.org>",
                                "RCPT TO:<carol@example.org>", "RCPT TO:<dave@example.org>"})
        slowSteps += {QStringLiteral("C: ") + QLatin1String(command), QStringLiteral("HOLD"),
                      QStringLiteral("S: 250 ok")};
    slowSteps += {QStringLiteral("C: DATA"), QStringLiteral("HOLD"), QStringLiteral("S: 354 go on"),
                  QStringLiteral("DATA"), QStringLiteral("HOLD"), QStringLiteral("S: 250 queued")};
    // Each held answer comes 400 ms later: under the idle bound of 500 ms, six of them above it.
    const auto answerSlowly = [](ScriptedSmtpServer &server, ManualSmtpClock &time,
                                 StartedTask<void> &send) {
        // Each round waits until the server holds an answer or the send has ended, advances 400 ms
        // and releases the answer. Six rounds give the 2400 ms checked below.
        while (waitUntil([&] { return server.holding() || send.done(); }) && !send.done()) {
            time.advance(400ms);
            server.release();
        }
    };
    {
        ManualSmtpClock time;
        // 500 ms is the idle bound that no single 400 ms wait exceeds; the 60 s cap sits far above
        // the 2400 ms total.
        SmtpMailSender patient{SmtpTimeouts{2s, 500ms, 60s, 1s}, time};
        ScriptedSmtpServer server(loggedIn() + slowSteps + quit());
        StartedTask<void> send(patient.sendRendered(server.config(), credentials(), message(), kRendered));
        answerSlowly(server, time, send);
        EXPECT_FALSE(failureOf(send));
        EXPECT_EQ(time.elapsed(), 2400ms);
        expectClean(server);
    }
    {
        ManualSmtpClock time;
        // With a 900 ms cap, the answers come at 400, 800 and 1200 ms, and the third is past the
        // cap, so the send fails before DATA and no message is stored.
        SmtpMailSender capped{SmtpTimeouts{2s, 500ms, 900ms, 1s}, time};
        ScriptedSmtpServer server(loggedIn() + slowSteps + quit());
        StartedTask<void> send(capped.sendRendered(server.config(), credentials(), message(), kRendered));
        answerSlowly(server, time, send);
        const auto failure = failureOf(send);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), MailErrorKind::timeout);
        EXPECT_EQ(time.elapsed(), 1200ms); // the third answer came after the cap
        EXPECT_TRUE(server.messages().isEmpty());
    }
    {
        ManualSmtpClock time;
        SmtpMailSender stalled{SmtpTimeouts{2s, 500ms, 60s, 1s}, time};
        // Each "C: *" accepts one RCPT line; after the message body the server never sends its
        // final reply.
        ScriptedSmtpServer server(loggedIn() + QStringList{
            QStringLiteral("C: MAIL FROM:<alice@example.org>"), QStringLiteral("S: 250 ok"),
            QStringLiteral("C: *"), QStringLiteral("S: 250 ok"), QStringLiteral("C: *"),
            QStringLiteral("S: 250 ok"), QStringLiteral("C: *"), QStringLiteral("S: 250 ok"),
            QStringLiteral("C: DATA"), QStringLiteral("S: 354 go on"), QStringLiteral("DATA"),
            QStringLiteral("SILENT")});
        StartedTask<void> send(stalled.sendRendered(server.config(), credentials(), message(), kRendered));
        // The clock moves only after the body has fully arrived, so the stall is charged to
        // waiting for the final reply, not to the transfer.
        ASSERT_TRUE(waitUntil([&] { return server.messages().size() == 1; }));
        ASSERT_TRUE(finishInVirtualTime(time, send));
        const auto failure = failureOf(send);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), MailErrorKind::timeout);
        // The idle bound and the QUIT wait, far from the total.
        EXPECT_GE(time.elapsed(), 1500ms);
        EXPECT_LT(time.elapsed(), 10s);
    }
}

TEST_F(SmtpMailSenderTest, LargeMessageArrivesWhole)
{
    QByteArray rendered = "From: alice@example.org\r\nTo: bob@example.org\r\n\r\n";
    QByteArray expected = rendered;
    // Every seventh line starts with a dot, and the expected copy doubles that dot. For i = 7 the
    // line ".77777777" goes over the wire as "..77777777".
    for (int i = 0; i < 60000; ++i) {
        // repeated(8) repeats the decimal text, so i = 12 gives "1212121212121212", 16 characters
        // with no leading dot.
        const QByteArray line = (i % 7 == 0 ? "." : "") + QByteArray::number(i).repeated(8);
        rendered += line + "\r\n";
        expected += (line.startsWith('.') ? "." : "") + line + "\r\n";
    }
    OutgoingMessage m = message();
    m.cc.clear();
    m.bcc.clear();
    ScriptedSmtpServer server(loggedIn() + QStringList{
        QStringLiteral("C: MAIL FROM:<alice@example.org>"), QStringLiteral("S: 250 ok"),
        QStringLiteral("C: RCPT TO:<bob@example.org>"), QStringLiteral("S: 250 ok"),
        QStringLiteral("C: DATA"), QStringLiteral("S: 354 go on"), QStringLiteral("DATA"),
        QStringLiteral("S: 250 queued")} + quit());

    syncWait(sender.sendRendered(server.config(), credentials(), m, rendered));

    expectClean(server);
    ASSERT_EQ(server.messages().size(), 1);
    // Comparing sizes first gives a short failure message. The full comparison uses == inside
    // EXPECT_TRUE, so a mismatch does not print megabytes of body text.
    EXPECT_EQ(server.messages().first().size(), expected.size());
    EXPECT_TRUE(server.messages().first() == expected);
}

TEST_F(SmtpMailSenderTest, ServerGivingUpDuringTheDataIsReported)
{
    QByteArray rendered = "From: alice@example.org\r\nTo: bob@example.org\r\n\r\n";
    // 78 x's plus CRLF is 80 bytes per line; 100000 lines make an 8,000,000-byte body.
    rendered += QByteArray(78, 'x').append("\r\n").repeated(100000);
    OutgoingMessage m = message();
    m.cc.clear();
    m.bcc.clear();
    // The server answers 552 right after 354 and closes, without reading the body. The client must
    // report that reply, not a write error from the broken connection.
    ScriptedSmtpServer server(loggedIn() + QStringList{
        QStringLiteral("C: MAIL FROM:<alice@example.org>"), QStringLiteral("S: 250 ok"),
        QStringLiteral("C: RCPT TO:<bob@example.org>"), QStringLiteral("S: 250 ok"),
        QStringLiteral("C: DATA"), QStringLiteral("S: 354 go on"),
        QStringLiteral("S: 552 5.3.4 message too big"), QStringLiteral("CLOSE")});

    const auto failure = failureOf(sender.sendRendered(server.config(), credentials(), m, rendered));

    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), MailErrorKind::server);
    EXPECT_EQ(failure->detail(), QStringLiteral("552 5.3.4 message too big"));
}

TEST_F(SmtpMailSenderTest, SendBuildsTheMessageAndLeavesBccOut)
{
    ScriptedSmtpServer server(loggedIn() + QStringList{
        QStringLiteral("C: MAIL FROM:<alice@example.org>"), QStringLiteral("S: 250 ok"),
        QStringLiteral("C: RCPT TO:<bob@example.org>"), QStringLiteral("S: 250 ok"),
        QStringLiteral("C: RCPT TO:<carol@example.org>"), QStringLiteral("S: 250 ok"),
        QStringLiteral("C: RCPT TO:<dave@example.org>"), QStringLiteral("S: 250 ok"),
        QStringLiteral("C: DATA"), QStringLiteral("S: 354 go on"), QStringLiteral("DATA"),
        QStringLiteral("S: 250 queued")} + quit());

    // send renders the message itself, so only properties of the output are checked, not exact
    // bytes.
    syncWait(sender.send(server.config(), credentials(), message()));

    expectClean(server);
    ASSERT_EQ(server.messages().size(), 1);
    const QByteArray &wire = server.messages().first();
    // indexOf finds the blank line that ends the header; adding 2 keeps the CRLF of the last
    // header field.
    const QByteArray header = wire.left(wire.indexOf("\r\n\r\n") + 2);
    EXPECT_TRUE(header.contains("Subject: Hello\r\n")) << header.toStdString();
    EXPECT_TRUE(header.contains("bob@example.org")) << header.toStdString();
    // The Bcc address is searched for in the whole message, body included, not just in the header.
    EXPECT_FALSE(wire.contains("dave@example.org")) << header.toStdString();
    // Lowercasing and searching for "\nbcc:" catches the field name in any letter case, at the
    // start of any header line after the first.
    EXPECT_FALSE(header.toLower().contains("\nbcc:")) << header.toStdString();
}
