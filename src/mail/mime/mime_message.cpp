#include "mail/mime/mime_message.h"

#include <stdexcept>

// Placeholder until the GMime layer lands.
namespace pelnor {

struct MimeMessage::Impl {
};

MimeMessage::MimeMessage() = default;
MimeMessage::~MimeMessage() = default;
MimeMessage::MimeMessage(MimeMessage &&) noexcept = default;
MimeMessage &MimeMessage::operator=(MimeMessage &&) noexcept = default;

MimeMessage MimeMessage::parse(const QByteArray &)
{
    throw std::logic_error("MIME parsing is not built yet");
}

QByteArray MimeMessage::render() const
{
    throw std::logic_error("MIME rendering is not built yet");
}

MimeMessage buildMimeMessage(const OutgoingMessage &)
{
    throw std::logic_error("MIME building is not built yet");
}

MessageContent mimeContent(const MimeMessage &)
{
    throw std::logic_error("MIME reading is not built yet");
}

} // namespace pelnor
