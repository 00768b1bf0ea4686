#pragma once
// Internet messages through GMime, behind a small RAII layer so that no GObject leaks out.

#include "mail/mime/mime_part_describer.h"
#include "mail/models.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace pelnor {

// Where a build takes the moment of its Date header and its random ids from; an empty function
// stands for the system's: the local time now and mimeheader::randomMimeId.
struct MimeBuildSources {
    std::function<QDateTime()> now;
    std::function<QString()> randomId;
};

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

    // The headers of the message and then of its root part, in the order they are written: each
    // name with its value as written, folding removed.
    QList<std::pair<QByteArray, QByteArray>> rawHeaders() const;
    // The decoded value of the first header of that name (any case); nullopt when it is missing.
    std::optional<QString> header(const QByteArray &name) const;
    // The addresses of the first address header of that name, groups flattened; an empty group
    // gives its name as one address's text (how a draft keeps what is no address).
    QList<Address> addresses(const QByteArray &name) const;

    // Every part, depth-first, numbered as mimeContent numbers them.
    QList<MimePartDescription> parts() const;
    // The content of the part with that number with its transfer encoding removed; for an
    // attached message, the message's text. nullopt when there is no such part or it is a
    // multipart.
    std::optional<QByteArray> partContent(const QString &partId) const;

    struct Impl;
    Impl *impl() const { return m_impl.get(); }

private:
    friend MimeMessage buildMessage(const OutgoingMessage &, const MimeBuildSources &,
                                    const QList<std::pair<QByteArray, QString>> *);
    explicit MimeMessage(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> m_impl;
};

// Builds the message to send or append. Reads the clock once for the Date header. Throws
// MailException (server) when an address cannot be written into a header.
MimeMessage buildMimeMessage(const OutgoingMessage &message);
MimeMessage buildMimeMessage(const OutgoingMessage &message, const MimeBuildSources &sources);
// A draft's copy: as buildMimeMessage, but a recipient that no header can hold as an address is
// kept as its text (an empty group of that name), and the extra headers are added as
// unstructured values. Never fails on a recipient.
MimeMessage buildDraftMimeMessage(const OutgoingMessage &message,
                                  const QList<std::pair<QByteArray, QString>> &extraHeaders = {},
                                  const MimeBuildSources &sources = {});

// Plain text, HTML, attachments and inline pictures of a message fetched whole.
MessageContent mimeContent(const MimeMessage &message);

// What a message's header says of its sender, recipients, subject, date and Message-ID: for a
// server that answers a header fetch without ENVELOPE but with the header itself. Addresses of
// groups are listed member by member; a missing or unreadable field stays empty.
struct MimeHeaderSummary {
    QList<Address> from;
    QList<Address> to;
    QList<Address> cc;
    std::optional<QString> subject;
    std::optional<qint64> date; // ms since the epoch
    std::optional<QString> messageId;
};
MimeHeaderSummary mimeHeaderSummary(const QByteArray &header);

// Removes a transfer encoding named as in Content-Transfer-Encoding ("base64",
// "quoted-printable", "x-uuencode"); other names give the bytes unchanged.
QByteArray decodeTransferEncoding(const QByteArray &bytes, const QByteArray &encodingName);

} // namespace pelnor
