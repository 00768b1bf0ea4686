// What is built and appended comes back the same through the reader.
#include "mail/mime/mime_message.h"
#include "mime_test_support.h"

#include <gtest/gtest.h>

using namespace pelnor;
using namespace pelnor::test;

// The message has non-ASCII names, a display name with quotes, a recipient with no name, HTML that
// references two cid images, one binary and one text attachment, and reply ids. It is rendered,
// parsed and read back.
TEST(MimeRoundTrip, BuildRenderParseRead)
{
    // i * 7 truncated to char runs through all 256 byte values, because 7 and 256 share no factor.
    // This tests binary transfer of every byte.
    QByteArray binary;
    for (int i = 0; i < 3000; ++i)
        binary.append(char(i * 7));

    OutgoingMessage message = basicMessage();
    message.from = Address{QStringLiteral("Мария Иванова"), QStringLiteral("maria@example.ru")};
    message.to = {Address{QStringLiteral("Bob \"the builder\""), QStringLiteral("bob@example.net")},
                  Address{QString(), QStringLiteral("carl@example.net")}};
    message.cc = {Address{QStringLiteral("Zoë"), QStringLiteral("zoe@example.net")}};
    message.subject = QStringLiteral("Отчёт за март — итоги");
    message.text = QStringLiteral("Добрый день!\n\nСм. вложения.\n-- \nМария");
    message.html = QStringLiteral("<p>Добрый день!</p>\n<img src=\"cid:chart@m\"><img src=\"cid:logo@m\">");
    message.inlineParts = {file("chart.png", "image/png", binary, QStringLiteral("chart@m")),
                           file("logo.gif", "image/gif", "GIF89a", QStringLiteral("logo@m"))};
    message.attachments = {file("Отчёт март.xlsx",
                                "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                                binary.left(1234)),
                           file("notes.txt", "text/plain", "line one\nline two\n")};
    message.inReplyTo = QStringLiteral("<prev@example.ru>");
    message.references = {QStringLiteral("<first@example.ru>"), QStringLiteral("<prev@example.ru>")};

    const QByteArray rendered = buildMimeMessage(message).render();
    const MimeMessage parsed = MimeMessage::parse(rendered);
    const MessageContent content = mimeContent(parsed);

    // The only change to the text is that LF comes back as CR LF.
    EXPECT_EQ(content.text, QStringLiteral("Добрый день!\r\n\r\nСм. вложения.\r\n-- \r\nМария"));
    EXPECT_EQ(content.html, QStringLiteral("<p>Добрый день!</p>\r\n<img src=\"cid:chart@m\"><img src=\"cid:logo@m\">"));
    // The expected ids put the two images after the first child of part 1.2, with sizes as decoded
    // byte counts: 3000, and 6 for "GIF89a".
    EXPECT_EQ(content.inlineParts,
              (QList<AttachmentMeta>{
                  {QStringLiteral("1.2.2"), QStringLiteral("chart.png"), QStringLiteral("image/png"), 3000, QStringLiteral("chart@m")},
                  {QStringLiteral("1.2.3"), QStringLiteral("logo.gif"), QStringLiteral("image/gif"), 6, QStringLiteral("logo@m")}}));
    // Attachments sit at top-level parts 2 and 3 and carry no content id.
    EXPECT_EQ(content.attachments,
              (QList<AttachmentMeta>{
                  {QStringLiteral("2"), QStringLiteral("Отчёт март.xlsx"),
                   QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"), 1234, std::nullopt},
                  {QStringLiteral("3"), QStringLiteral("notes.txt"), QStringLiteral("text/plain"), 18, std::nullopt}}));
    EXPECT_EQ(parsed.partContent(QStringLiteral("1.2.2")), binary);
    EXPECT_EQ(parsed.partContent(QStringLiteral("2")), binary.left(1234));
    // Attachment bytes come back unchanged, keeping bare LF, unlike the body text.
    EXPECT_EQ(parsed.partContent(QStringLiteral("3")), QByteArray("line one\nline two\n"));

    EXPECT_EQ(parsed.header("Subject"), message.subject);
    // The reader decodes the encoded name back into its display form.
    EXPECT_EQ(parsed.header("From"), QStringLiteral("Мария Иванова <maria@example.ru>"));
    EXPECT_EQ(parsed.header("Cc"), QStringLiteral("Zoë <zoe@example.net>"));
    EXPECT_EQ(parsed.header("In-Reply-To"), QStringLiteral("<prev@example.ru>"));

    // A parsed message renders as it came, so an appended copy is what was sent.
    EXPECT_EQ(parsed.render(), rendered);
}

// Even a message with only text is expected to render as multipart/mixed with one text/plain
// child.
TEST(MimeRoundTrip, TextOnlyMessage)
{
    OutgoingMessage message = basicMessage();
    message.text = QStringLiteral("Plain ASCII only.\nSecond line.");
    const MimeMessage parsed = MimeMessage::parse(buildMimeMessage(message).render());
    EXPECT_EQ(structureOf(parsed), QStringLiteral("multipart/mixed(text/plain)"));
    // parts()[0] is the root, so index 1 is the text part, numbered "1". Pure ASCII text gets
    // 7bit.
    EXPECT_EQ(parsed.parts()[1].partId, QStringLiteral("1"));
    EXPECT_EQ(parsed.parts()[1].transferEncoding, QStringLiteral("7bit"));
    const MessageContent content = mimeContent(parsed);
    EXPECT_EQ(content.text, QStringLiteral("Plain ASCII only.\r\nSecond line."));
    // With no HTML given, the reader reports none, not an empty string.
    EXPECT_EQ(content.html, std::nullopt);
    EXPECT_TRUE(content.attachments.isEmpty());
    EXPECT_TRUE(content.inlineParts.isEmpty());
}
