#pragma once
// Internet messages through GMime, behind a small RAII layer so that no GObject leaks out.

#include "mail/models.h"

#include <QByteArray>

#include <memory>

namespace pelnor {

// One parsed or built MIME message; cheap to move, owns its GMime object.
class MimeMessage
{
public:
    MimeMessage();
    ~MimeMessage();
    MimeMessage(MimeMessage &&) noexcept;
    MimeMessage &operator=(MimeMessage &&) noexcept;
    MimeMessage(const MimeMessage &) = delete;
    MimeMessage &operator=(const MimeMessage &) = delete;

    // Parses a whole message as fetched from a server. Throws MailException (server) when the
    // bytes cannot be read as a message at all.
    static MimeMessage parse(const QByteArray &raw);

    // The message as text with CR LF line ends, as appended to IMAP and sent over SMTP.
    QByteArray render() const;

    struct Impl;
    Impl *impl() const { return m_impl.get(); }

private:
    std::unique_ptr<Impl> m_impl;
};

// Builds the message to send or append. Reads the clock once for the Date header. Throws
// MailException (server) when an address cannot be written into a header.
MimeMessage buildMimeMessage(const OutgoingMessage &message);

// Plain text, HTML, attachments and inline pictures of a message fetched whole.
MessageContent mimeContent(const MimeMessage &message);

} // namespace pelnor
