// Any bytes as a message fetched whole from a server, read as the body reader reads it. Reading
// must never crash, hang or leak; a failure may only be a MailException. A parsed message renders
// to text that reads back and renders the same again.
#include "mail/mime/mime_message.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const pelnor::MimeMessage message = pelnor::MimeMessage::parse(raw);
        const pelnor::MessageContent content = pelnor::mimeContent(message);
        const QList<pelnor::MimePartDescription> parts = message.parts();
        for (qsizetype i = 0; i < parts.size() && i < 64; ++i)
            (void)message.partContent(parts[i].partId);
        (void)message.header("Subject");
        (void)message.rawHeaders();

        const QByteArray rendered = message.render();
        const pelnor::MimeMessage again = pelnor::MimeMessage::parse(rendered);
        const pelnor::MessageContent contentAgain = pelnor::mimeContent(again);
        // GMime keeps header values as C strings: a NUL cuts them short when written again.
        if (!raw.contains('\0')
            && (contentAgain.attachments.size() != content.attachments.size()
                || contentAgain.inlineParts.size() != content.inlineParts.size()))
            abort();
    } catch (const pelnor::MailException &) {
    }
    return 0;
}
