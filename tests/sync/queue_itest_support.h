/*
 * Builds accounts, IMAP backends, raw messages and lookups for queue tests run against the shared
 * TestServers instance. serverAccount points both IMAP and SMTP at that host's TLS ports, and
 * imapBackend trusts the servers' CA certificates so those TLS connections can be made.
 * plainMessage produces a fixed text message. headersWith and deliveriesWith then find what a test
 * produced by a subject or data marker. bareMessageId and deliveredMessageId strip angle brackets
 * so Message-IDs can be compared.
 */
#pragma once
// Helpers of the queue's tests against the loopback Dovecot and SMTP servers.

#include "mail/account.h"
#include "mail/imap_mail_backend.h"
#include "mail/mime/mime_message.h"
#include "support/sync_wait.h"
#include "support/test_servers.h"

#include <QList>
#include <QString>

#include <chrono>
#include <memory>

namespace pelnor::test {

inline Account serverAccount(const TestAccount &login)
{
    const TestServers &servers = TestServers::instance();
    Account account;
    // The id is derived from the login, so each test login gets its own account id.
    account.id = QStringLiteral("acc-") + login.user;
    account.email = login.address;
    account.displayName = QStringLiteral("Queue Test");
    account.providerId = QStringLiteral("custom");
    account.imap = ServerConfig{servers.host(), servers.imapTlsPort(), Security::ssl};
    account.smtp = ServerConfig{servers.host(), servers.smtpTlsPort(), Security::ssl};
    account.login = login.user;
    return account;
}

inline std::unique_ptr<ImapMailBackend> imapBackend()
{
    using namespace std::chrono_literals;
    return std::make_unique<ImapMailBackend>(
        10s, ImapBackendOptions{.extraRootCertificates = TestServers::instance().caCertificates(), .idleRenewal = 25min});
}

inline QByteArray plainMessage(const QString &subject, const QString &messageId)
{
    // Uses CRLF line endings and a fixed date. The empty line separates the headers from the
    // one-line body.
    return "From: Bob <bob@localhost>\r\nTo: ann@localhost\r\nSubject: " + subject.toUtf8()
           + "\r\nDate: Tue, 5 Mar 2024 09:00:00 +0000\r\nMessage-ID: " + messageId.toUtf8()
           + "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello.\r\n";
}

// The headers of a folder whose subject contains the marker.
inline QList<MessageHeader> headersWith(MailBackend &backend, const QString &path, const QString &marker)
{
    QList<MessageHeader> found;
    for (const MessageHeader &header : syncWait(backend.fetchHeaders(path, 1, std::nullopt))) {
        if (header.subject.contains(marker))
            found.append(header);
    }
    return found;
}

// What the SMTP server accepted whose data contains the marker, oldest first.
inline QList<SmtpDelivery> deliveriesWith(const QString &marker)
{
    QList<SmtpDelivery> found;
    for (const SmtpDelivery &delivery : TestServers::instance().smtpDeliveries()) {
        if (delivery.data.contains(marker.toUtf8()))
            found.append(delivery);
    }
    return found;
}

// A Message-ID without its angle brackets.
inline QString bareMessageId(QString id)
{
    id = id.trimmed();
    // Brackets are removed only when both are present. " <a@x> " becomes "a@x", while "a@x>" stays
    // as it is apart from trimming.
    if (id.startsWith(u'<') && id.endsWith(u'>'))
        id = id.mid(1, id.size() - 2);
    return id;
}

inline QString deliveredMessageId(const SmtpDelivery &delivery)
{
    // A delivery without a Message-ID header yields an empty string.
    return bareMessageId(MimeMessage::parse(delivery.data).header("Message-ID").value_or(QString()));
}

} // namespace pelnor::test
