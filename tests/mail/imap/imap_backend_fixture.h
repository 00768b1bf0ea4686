#pragma once
// A backend connected to a scripted server: greeting, login and logout lines are added here,
// the test writes the rest of the scenario.

#include "mail/imap_mail_backend.h"

#include "support/manual_imap_clock.h"
#include "support/scripted_imap_server.h"
#include "support/sync_wait.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace pelnor::test {

using namespace std::chrono_literals;

inline constexpr const char *kAllCapabilities = "IMAP4rev1 IDLE MOVE UIDPLUS CONDSTORE UNSELECT";

class ImapBackendTest : public testing::Test
{
protected:
    ImapBackendTest() { server.implicitTls(); }

    // The connection's time stands still: no limit can run out under load. Tests of the limits
    // move a clock of their own.
    static ImapBackendOptions options(std::chrono::milliseconds renewal = 25min)
    {
        return ImapBackendOptions{ScriptedImapServer::caCertificates(), renewal, {},
                                  std::make_shared<ManualImapClock>()};
    }

    // Tag A1 is the login.
    void expectLogin(const QByteArray &capabilities = kAllCapabilities)
    {
        server.script({"S: * OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] Dovecot ready.",
                       "C: A1 LOGIN \"joe\" \"secret\"",
                       "S: A1 OK [CAPABILITY " + capabilities + "] Logged in"});
    }

    void expectSelect(int tag, const QByteArray &mailbox, qint64 exists, bool condstore = true)
    {
        const QByteArray t = "A" + QByteArray::number(tag);
        server.script({"C: " + t + " SELECT \"" + mailbox + "\"" + (condstore ? " (CONDSTORE)" : ""),
                       "S: * FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)",
                       "S: * " + QByteArray::number(exists) + " EXISTS",
                       "S: * OK [UIDVALIDITY 1700000000] UIDs valid",
                       "S: * OK [UIDNEXT 1001] Predicted next UID",
                       "S: " + t + " OK [READ-WRITE] Select completed."});
    }

    void expectLogout(int tag)
    {
        const QByteArray t = "A" + QByteArray::number(tag);
        server.script({"C: " + t + " LOGOUT", "S: * BYE Logging out", "S: " + t + " OK done"});
    }

    void connect()
    {
        syncWait(backend.connect(ServerConfig{QStringLiteral("127.0.0.1"), server.serverPort(),
                                              Security::ssl},
                                 Credentials{QStringLiteral("joe"), QStringLiteral("secret")}));
    }

    // Disconnects and checks that the client sent exactly the scenario.
    void finish()
    {
        syncWait(backend.disconnect());
        EXPECT_TRUE(server.finished()) << server.problem().toStdString();
    }

    template<typename T>
    MailException failure(QCoro::Task<T> task)
    {
        try {
            syncWait(std::move(task));
        } catch (const MailException &e) {
            return e;
        } catch (const std::exception &e) {
            ADD_FAILURE() << "not a MailException: " << e.what();
            return MailException(MailErrorKind::server);
        }
        ADD_FAILURE() << "no failure";
        return MailException(MailErrorKind::server);
    }

    // Runs the event loop until `done` holds or the time is up.
    static bool waitUntil(const std::function<bool()> &done, int ms = 3000)
    {
        QEventLoop loop;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            if (done())
                loop.quit();
        });
        tick.start(5);
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        if (!done())
            loop.exec();
        return done();
    }

    static void spin(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    ScriptedImapServer server;
    ImapMailBackend backend{500ms, options()};
};

} // namespace pelnor::test
