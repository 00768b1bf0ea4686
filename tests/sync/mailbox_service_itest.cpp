// The mailbox service and its live sessions against the loopback Dovecot servers: mail delivered
// from another connection arrives through IDLE; a server that goes away is polled until it is
// back; a server without IDLE is polled. Waits have generous guards against hangs and never
// check how long anything took.
#include "support/event_loop.h"
#include "support/fake_authenticator.h"
#include "support/fake_credential_store.h"
#include "support/fake_mail_sender.h"
#include "support/sync_wait.h"
#include "support/temp_mail_store.h"
#include "support/test_servers.h"

#include "accounts/account_service.h"
#include "mail/imap_mail_backend.h"
#include "sync/mailbox_service.h"
#include "sync/sync_engine.h"

#include <QCoroTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

using namespace pelnor;
using namespace pelnor::test;
using namespace std::chrono_literals;

namespace {

QByteArray plainMessage(const QString &subject)
{
    return "From: ann@example.org\r\nTo: someone@localhost\r\nSubject: " + subject.toUtf8()
           + "\r\nDate: Tue, 5 Mar 2024 09:00:00 +0000\r\nMessage-ID: <" + subject.toUtf8()
           + "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
             "Hello.\r\n";
}

// The live sessions' backends, so that a test can see when one of them is idling.
class SessionBackends
{
public:
    class Backend : public ImapMailBackend
    {
    public:
        Backend(std::chrono::seconds timeout, QList<QSslCertificate> roots, SessionBackends *owner)
            : ImapMailBackend(timeout, ImapBackendOptions{std::move(roots), 25min}), m_owner(owner)
        {
            m_owner->m_alive.insert(this);
            ++m_owner->m_made;
        }
        ~Backend() override { m_owner->m_alive.erase(this); }

    private:
        SessionBackends *m_owner;
    };

    MailBackendFactory factory(QList<QSslCertificate> roots)
    {
        return [this, roots](std::chrono::seconds timeout) -> std::unique_ptr<MailBackend> {
            return std::make_unique<Backend>(timeout, roots, this);
        };
    }

    bool anyIdling() const
    {
        for (const Backend *backend : m_alive) {
            if (backend->client() && backend->client()->isIdling())
                return true;
        }
        return false;
    }
    int made() const { return m_made; }

private:
    std::set<const Backend *> m_alive;
    int m_made = 0;
};

// A TCP relay in front of a server: stopping it refuses new connections and cuts open ones, as
// a server that went away would.
class TcpRelay
{
public:
    TcpRelay(QString host, quint16 target) : m_host(std::move(host)), m_target(target)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
    }

    bool start()
    {
        return m_server.listen(QHostAddress(m_host), m_port) && (m_port = m_server.serverPort()) > 0;
    }

    void stop()
    {
        m_server.close();
        const auto sockets = m_sockets;
        for (const QPointer<QTcpSocket> &socket : sockets) {
            if (socket)
                socket->abort();
        }
        m_sockets.clear();
    }

    quint16 port() const { return m_port; }

private:
    void accept()
    {
        while (QTcpSocket *in = m_server.nextPendingConnection()) {
            auto *out = new QTcpSocket(in);
            // Written before the connection to the server stands are sent once it does.
            QObject::connect(in, &QTcpSocket::readyRead, out, [in, out] { out->write(in->readAll()); });
            QObject::connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
            QObject::connect(in, &QTcpSocket::disconnected, in, [in, out] {
                out->disconnectFromHost();
                in->deleteLater();
            });
            QObject::connect(out, &QTcpSocket::disconnected, in, [in] { in->disconnectFromHost(); });
            QObject::connect(out, &QTcpSocket::errorOccurred, in, [in] { in->abort(); });
            out->connectToHost(m_host, m_target);
            m_sockets << QPointer<QTcpSocket>(in) << QPointer<QTcpSocket>(out);
        }
    }

    QString m_host;
    quint16 m_target;
    quint16 m_port = 0;
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_sockets;
};

class MailboxDovecotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PELNOR_REQUIRE_TEST_SERVERS();
        servers = &TestServers::instance();
        user = servers->newAccount();
    }

    void TearDown() override
    {
        if (service)
            syncWait(service->stopLive());
    }

    // The account on the given IMAP port of the loopback host; the service polls every
    // pollInterval and tries IDLE again after reconnectDelay.
    void build(quint16 imapPort, LiveTiming timing = {})
    {
        const QList<QSslCertificate> roots = servers->caCertificates();
        MailBackendFactory syncBackends = [roots](std::chrono::seconds timeout) -> std::unique_ptr<MailBackend> {
            return std::make_unique<ImapMailBackend>(timeout, ImapBackendOptions{roots, 25min});
        };
        accounts = std::make_unique<AccountService>(temp.store(), credentials, sender,
                                                    AccountService::Parts{syncBackends, {}, {}, {}});
        engine = std::make_unique<SyncEngine>(
            temp.store(), syncBackends, authenticator,
            [this](Account, MailBackend &) -> QCoro::Task<void> {
                ++syncs;
                co_return;
            });
        service = std::make_unique<MailboxService>(*accounts, *engine, temp.store(),
                                                   sessions.factory(roots), authenticator,
                                                   MailboxService::NewMailHook{}, timing);
        QObject::connect(service.get(), &MailboxService::changed, service.get(),
                         [this] { ++notifications; });

        account.id = QStringLiteral("acc");
        account.email = user.address;
        account.displayName = QStringLiteral("Test");
        account.login = user.user;
        account.imap = ServerConfig{servers->host(), imapPort, Security::ssl};
        account.smtp = ServerConfig{servers->host(), servers->smtpTlsPort(), Security::ssl};
        authenticator.passwords.insert(account.id, user.password);
        syncWait(temp->saveAccount(account));
        syncWait(accounts->load());
    }

    // APPEND from a connection of its own, as another client would deliver.
    void deliver(const QString &subject, quint16 port = 0)
    {
        ImapMailBackend other(10s, ImapBackendOptions{servers->caCertificates(), 25min});
        const ServerConfig imap{servers->host(), port ? port : servers->imapTlsPort(), Security::ssl};
        const Credentials login{user.user, user.password};
        syncWait(other.connect(imap, login));
        syncWait(other.append(QStringLiteral("INBOX"), plainMessage(subject), {}));
        syncWait(other.disconnect());
    }

    QStringList storedSubjects()
    {
        QStringList subjects;
        for (const LocalFolder &folder : syncWait(temp->folders(account.id))) {
            if (folder.path != QLatin1String("INBOX"))
                continue;
            MessageQuery query;
            query.folderId = folder.id;
            for (const MessageRow &row : syncWait(temp->messages(query)))
                subjects << row.subject;
        }
        return subjects;
    }

    const TestServers *servers = nullptr;
    TestAccount user;
    Account account;
    TempMailStore temp;
    FakeAuthenticator authenticator;
    FakeCredentialStore credentials;
    FakeMailSender sender;
    SessionBackends sessions;
    std::unique_ptr<AccountService> accounts;
    std::unique_ptr<SyncEngine> engine;
    std::unique_ptr<MailboxService> service;
    int syncs = 0;
    int notifications = 0;
};

} // namespace

TEST_F(MailboxDovecotTest, MailDeliveredElsewhereArrivesThroughIdleAndABurstSyncsAtMostTwice)
{
    build(servers->imapTlsPort());
    syncWait(service->start());
    ASSERT_TRUE(eventually([&] { return sessions.anyIdling(); }));
    EXPECT_EQ(syncs, 1);

    const int before = notifications;
    deliver(QStringLiteral("first"));
    // The unread count follows the folder reload that ends the sync.
    ASSERT_TRUE(eventually([&] {
        return storedSubjects().contains(QStringLiteral("first")) && service->busy() == 0
               && service->allInboxesUnread() == 1;
    }));
    EXPECT_EQ(service->allInboxesUnread(), 1);
    EXPECT_TRUE(eventually([&] { return notifications > before; }));
    EXPECT_TRUE(service->errors().isEmpty());

    // Five deliveries in a row.
    const int afterFirst = syncs;
    ImapMailBackend other(10s, ImapBackendOptions{servers->caCertificates(), 25min});
    const Credentials login{user.user, user.password};
    syncWait(other.connect(account.imap, login));
    for (int i = 1; i <= 5; ++i)
        syncWait(other.append(QStringLiteral("INBOX"), plainMessage(QStringLiteral("burst%1").arg(i)), {}));
    syncWait(other.disconnect());
    ASSERT_TRUE(eventually([&] { return service->allInboxesUnread() == 6 && service->busy() == 0; }));
    // Dovecot holds its notifications back for about half a second: anything late is in by now.
    runFor(1500ms);
    EXPECT_GE(syncs - afterFirst, 1);
    EXPECT_LE(syncs - afterFirst, 2);
    EXPECT_EQ(sessions.made(), 1); // one IDLE connection all along
}

TEST_F(MailboxDovecotTest, AServerThatGoesAwayIsPolledAndIdleResumesWhenItIsBack)
{
    TcpRelay relay(servers->host(), servers->imapTlsPort());
    ASSERT_TRUE(relay.start());
    build(relay.port(), LiveTiming{200ms, 1500ms});
    syncWait(service->start());
    ASSERT_TRUE(eventually([&] { return sessions.anyIdling(); }));

    relay.stop();
    // The polls fail while the server is away.
    ASSERT_TRUE(eventually([&] { return service->offline(); }));
    EXPECT_EQ(service->errors().value(account.id), MailErrorKind::network);
    EXPECT_FALSE(sessions.anyIdling());

    ASSERT_TRUE(relay.start());
    ASSERT_TRUE(eventually([&] {
        return sessions.anyIdling() && !service->offline() && service->busy() == 0;
    }));
    const int made = sessions.made();
    EXPECT_GE(made, 2);

    // Idling again: new mail comes through IDLE (polling has stopped), and no further attempts.
    const int before = syncs;
    runFor(600ms);
    EXPECT_EQ(syncs, before);
    deliver(QStringLiteral("after the break"));
    EXPECT_TRUE(eventually([&] { return storedSubjects().contains(QStringLiteral("after the break")); }));
    EXPECT_EQ(sessions.made(), made);
}

TEST_F(MailboxDovecotTest, AServerWithoutIdleIsPolled)
{
    build(servers->imapBasicTlsPort(), LiveTiming{300ms, 300ms});
    syncWait(service->start());
    ASSERT_TRUE(eventually([&] { return syncs >= 3; }));
    deliver(QStringLiteral("polled"), servers->imapBasicTlsPort());
    EXPECT_TRUE(eventually([&] { return storedSubjects().contains(QStringLiteral("polled")); }));
    EXPECT_FALSE(sessions.anyIdling());
    EXPECT_EQ(sessions.made(), 1); // IDLE was tried once and never again
    EXPECT_TRUE(service->errors().isEmpty());
}
