#pragma once
// The loopback mail servers of the integration tests (started by tests/servers/start): their
// addresses, accounts and test certificate authority, read from the file that the environment
// variable PELNOR_TEST_SERVERS names, and helpers that reset and seed mailboxes with doveadm.
//
// A test that needs the servers begins with PELNOR_REQUIRE_TEST_SERVERS(); and then uses
// TestServers::instance(). Without the variable the test is skipped, or fails when CI is set.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

namespace pelnor::test {

struct TestAccount {
    QString user;
    QString password;
    QString address;
};

// One message that the SMTP server accepted.
struct SmtpDelivery {
    QString mailFrom;
    QStringList recipients;
    QString authUser;
    QByteArray data; // as received, dot-unstuffed
    QString emlPath;
};

class TestServers
{
public:
    enum class Availability { available, skip, fail };
    struct Check {
        Availability availability;
        std::string reason;
    };

    // Whether the servers can be used here, and if not whether the test is to be skipped (no
    // PELNOR_TEST_SERVERS outside CI) or to fail (in CI, or when the file is unusable).
    static Check check();
    // The servers of this run; throws std::runtime_error when check() does not say available.
    static const TestServers &instance();

    QString host() const { return value("HOST"); }       // 127.0.0.1
    QString altHost() const { return value("ALT_HOST"); } // 127.0.0.2: see tests/servers/start

    // Dovecot with IDLE, MOVE, UIDPLUS, CONDSTORE and QRESYNC.
    quint16 imapStartTlsPort() const { return port("IMAP_STARTTLS_PORT"); }
    quint16 imapTlsPort() const { return port("IMAP_TLS_PORT"); }
    // The same accounts and mail through a Dovecot that announces none of those extensions.
    quint16 imapBasicStartTlsPort() const { return port("IMAP_BASIC_STARTTLS_PORT"); }
    quint16 imapBasicTlsPort() const { return port("IMAP_BASIC_TLS_PORT"); }
    // A third Dovecot with the same accounts and mail of its own, in the classic form of Cyrus
    // and Courier: every folder of the user below the personal namespace "INBOX." with "." as
    // the separator, special-use flags in lower case. Zero when servers.env predates it.
    quint16 imapNsStartTlsPort() const { return port("IMAP_NS_STARTTLS_PORT"); }
    quint16 imapNsTlsPort() const { return port("IMAP_NS_TLS_PORT"); }
    // The same servers, with the doveadm helpers below working on the namespace Dovecot's mail
    // (mailbox names such as "INBOX.Sent"). Throws std::runtime_error when it is not there.
    TestServers namespaceServer() const;
    quint16 smtpStartTlsPort() const { return port("SMTP_STARTTLS_PORT"); }
    quint16 smtpTlsPort() const { return port("SMTP_TLS_PORT"); }

    // Accounts known to both IMAP servers and to SMTP. alice and bob are shared by every test of
    // the run; a test that changes mail takes a fresh account (empty INBOX, usable at once) of
    // its own from newAccount(), since ctest runs tests in parallel.
    TestAccount alice() const;
    TestAccount bob() const;
    TestAccount newAccount() const;

    // The test certificate authority, and a configuration that trusts it and nothing else, with
    // peer verification on.
    QList<QSslCertificate> caCertificates() const { return m_caCertificates; }
    QSslConfiguration sslConfiguration() const;

    // Recipients whose local part starts with this prefix are refused by the SMTP server (550).
    QString smtpRejectPrefix() const { return value("SMTP_REJECT_PREFIX"); }
    QString smtpOutDir() const { return value("SMTP_OUT_DIR"); }
    // Every message the SMTP server accepted so far, oldest first.
    QList<SmtpDelivery> smtpDeliveries() const;

    // Mail on the server, through doveadm (the main and the basic Dovecot share the mail). Mailbox
    // names are the decoded names with "/" as the separator ("." on the namespace server). Failures throw std::runtime_error.
    // resetMailbox: deletes every mailbox but INBOX and every message; INBOX keeps its
    // UIDVALIDITY and its next UID.
    void resetMailbox(const QString &user) const;
    void createMailbox(const QString &user, const QString &mailbox) const;
    // Saves one message (RFC 5322 bytes) and returns its UID; flags such as "\\Seen".
    quint32 addMessage(const QString &user, const QString &mailbox, const QByteArray &message,
                       const QStringList &flags = {}) const;
    QStringList mailboxes(const QString &user) const;
    QList<quint32> uids(const QString &user, const QString &mailbox) const;
    QStringList flags(const QString &user, const QString &mailbox, quint32 uid) const;
    // Runs doveadm with the main server's configuration; returns its standard output.
    QByteArray doveadm(const QStringList &arguments, const QByteArray &input = {}) const;

    // Any key of servers.env; empty when absent.
    QString value(const QString &key) const { return m_values.value(key); }

private:
    struct Loaded;
    static const Loaded &loaded();
    explicit TestServers(QHash<QString, QString> values, QList<QSslCertificate> ca);
    quint16 port(const QString &key) const { return value(key).toUShort(); }
    TestAccount account(const QString &prefix) const;

    QHash<QString, QString> m_values;
    QList<QSslCertificate> m_caCertificates;
};

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort();

} // namespace pelnor::test

// Skips the current test, or fails it in CI, when the loopback servers are not there.
#define PELNOR_REQUIRE_TEST_SERVERS()                                                          \
    do {                                                                                       \
        const auto pelnorServersCheck = ::pelnor::test::TestServers::check();                  \
        if (pelnorServersCheck.availability == ::pelnor::test::TestServers::Availability::fail) \
            GTEST_FAIL() << pelnorServersCheck.reason;                                         \
        if (pelnorServersCheck.availability == ::pelnor::test::TestServers::Availability::skip) \
            GTEST_SKIP() << pelnorServersCheck.reason;                                         \
    } while (false)
