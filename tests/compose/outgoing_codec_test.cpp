/*
 * Checks the codec that turns an outgoing message into JSON, reads that JSON back, and renders the
 * message as MIME bytes. One helper builds a message with every field set, and the encode,
 * round-trip and render tests all use it. That message includes empty names, non-ASCII text, a
 * zero-byte attachment and binary bytes holding a NUL. The decode tests use hand-written JSON
 * instead, to pin down defaults for missing or null keys and which of two exception types a bad
 * payload raises.
 */
#include "compose/outgoing_codec.h"
#include "mail/mime/mime_message.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace pelnor {
namespace {

OutgoingAttachment part(const char *name, const char *type, QByteArray bytes,
                        std::optional<QString> cid = std::nullopt)
{
    return OutgoingAttachment{QString::fromUtf8(name), QString::fromUtf8(type), std::move(bytes),
                              std::move(cid)};
}

// Each list holds two entries where it can, so order within lists is checked too. The second
// inline part has no content id and the second attachment has no bytes.
OutgoingMessage fullMessage()
{
    OutgoingMessage message;
    message.from = Address{QStringLiteral("Анна"), QStringLiteral("anna@example.org")};
    message.to = {Address{QString(), QStringLiteral("bob@example.org")},
                  Address{QStringLiteral("Carl"), QStringLiteral("carl@example.org")}};
    message.cc = {Address{QStringLiteral("Dora"), QStringLiteral("dora@example.org")}};
    message.bcc = {Address{QString(), QStringLiteral("eve@example.org")}};
    message.subject = QStringLiteral("Report 📎");
    message.text = QStringLiteral("Hello,\nsee attached.");
    message.html = QStringLiteral("<p>Hello, <img src=\"cid:logo@x\"></p>");
    message.inReplyTo = QStringLiteral("<a1@example.org>");
    message.references = {QStringLiteral("<a0@example.org>"), QStringLiteral("<a1@example.org>")};
    // The length argument is needed here: the bytes hold a NUL, and without it the array would
    // stop at the first zero byte.
    message.attachments = {part("report.pdf", "application/pdf", QByteArray("%PDF\0\xff\x01", 7)),
                           part("empty.txt", "text/plain", QByteArray())};
    message.inlineParts = {part("logo.png", "image/png", QByteArray("\x89PNG", 4),
                                QStringLiteral("logo@x")),
                           part("plain.gif", "image/gif", QByteArray("GIF8", 4))};
    return message;
}

// Comparing the whole dumped text checks key order as well as values: from, to, cc, bcc, subject,
// text, html, inReplyTo, references, attachments, inline. An empty name is written as "" rather
// than left out, and "cid" appears only on the part that has one. Padding follows the byte count:
// 7 bytes are two groups of three plus one, so 8 characters plus 4 ending in "==" make 12; each
// 4-byte part gives 8.
TEST(OutgoingCodec, EncodesEveryKeyInItsOrderWithBase64Parts)
{
    const Json json = encodeOutgoing(fullMessage());
    const std::string expected =
        R"({"from":{"n":"Анна","a":"anna@example.org"},)"
        R"("to":[{"n":"","a":"bob@example.org"},{"n":"Carl","a":"carl@example.org"}],)"
        R"("cc":[{"n":"Dora","a":"dora@example.org"}],"bcc":[{"n":"","a":"eve@example.org"}],)"
        R"("subject":"Report 📎","text":"Hello,\nsee attached.",)"
        R"("html":"<p>Hello, <img src=\"cid:logo@x\"></p>","inReplyTo":"<a1@example.org>",)"
        R"("references":["<a0@example.org>","<a1@example.org>"],)"
        R"("attachments":[{"name":"report.pdf","type":"application/pdf","data":"JVBERgD/AQ=="},)"
        R"({"name":"empty.txt","type":"text/plain","data":""}],)"
        R"("inline":[{"name":"logo.png","type":"image/png","data":"iVBORw==","cid":"logo@x"},)"
        R"({"name":"plain.gif","type":"image/gif","data":"R0lGOA=="}]})";
    EXPECT_EQ(json.dump(), expected);
}

TEST(OutgoingCodec, RoundTripGivesTheSameMessage)
{
    const OutgoingMessage message = fullMessage();
    // The second check goes through dumped text and a fresh parse, so the NUL and 0xff bytes and
    // the emoji must survive serialization, not just the in-memory tree.
    EXPECT_EQ(decodeOutgoing(encodeOutgoing(message)), message);
    // Through the stored text, as the queue keeps it.
    EXPECT_EQ(decodeOutgoing(Json::parse(encodeOutgoing(message).dump())), message);
}

// Absent values take three shapes: unset html and inReplyTo become null, empty to and attachments
// lists become [], and an empty inline list drops its key. Decoding must read each of them back to
// the same message.
TEST(OutgoingCodec, PlainMessageHasNullHtmlAndNoInlineKey)
{
    OutgoingMessage message;
    message.from = Address{QString(), QStringLiteral("a@example.org")};
    message.text = QStringLiteral("plain");
    const Json json = encodeOutgoing(message);
    EXPECT_TRUE(json.at("html").is_null());
    EXPECT_TRUE(json.at("inReplyTo").is_null());
    EXPECT_FALSE(json.contains("inline"));
    EXPECT_EQ(json.at("to"), Json::array());
    EXPECT_EQ(json.at("attachments"), Json::array());

    const OutgoingMessage decoded = decodeOutgoing(json);
    EXPECT_EQ(decoded.html, std::nullopt);
    EXPECT_TRUE(decoded.inlineParts.isEmpty());
    EXPECT_EQ(decoded, message);
}

TEST(OutgoingCodec, MissingAndNullKeysReadAsEmpty)
{
    for (const char *text : {R"({"from":{}})",
                             R"({"from":{"n":null,"a":null},"to":null,"cc":null,"bcc":null,)"
                             R"("subject":null,"text":null,"html":null,"inReplyTo":null,)"
                             R"("references":null,"attachments":null,"inline":null})"}) {
        SCOPED_TRACE(text);
        const OutgoingMessage message = decodeOutgoing(Json::parse(text));
        EXPECT_EQ(message, OutgoingMessage{});
    }
}

// A missing name gives an empty string and a missing type gives application/octet-stream. Missing
// data gives no bytes, a null cid gives no content id, and an address may lack either half. "AAEC"
// is expected to decode to the three bytes 0, 1, 2.
TEST(OutgoingCodec, PartDefaultsAndMissingContentId)
{
    const OutgoingMessage message = decodeOutgoing(Json::parse(
        R"({"from":{"a":"a@x"},"attachments":[{"data":"AAEC"},{}],)"
        R"("inline":[{"name":"p.png","type":"image/png","data":"","cid":null}],)"
        R"("to":[{"a":"b@x"},{"n":"Bea"}]})"));
    ASSERT_EQ(message.attachments.size(), 2);
    EXPECT_EQ(message.attachments[0],
              part("", "application/octet-stream", QByteArray("\x00\x01\x02", 3)));
    EXPECT_EQ(message.attachments[1], part("", "application/octet-stream", QByteArray()));
    ASSERT_EQ(message.inlineParts.size(), 1);
    EXPECT_EQ(message.inlineParts[0].contentId, std::nullopt);
    EXPECT_EQ(message.to, (QList<Address>{Address{QString(), QStringLiteral("b@x")},
                                          Address{QStringLiteral("Bea"), QString()}}));
}

TEST(OutgoingCodec, PayloadOfTheWrongShapeIsATypeError)
{
    // Covers a missing or non-object "from", scalars of the wrong type, an object where a list
    // belongs, a bad element inside a list, and an array at the root. Every one must raise
    // OutgoingTypeError, not some other exception.
    const char *cases[] = {
        R"({})",
        R"({"from":"a@x"})",
        R"({"from":null})",
        R"({"from":{"a":7}})",
        R"({"from":{},"to":{"a":"b@x"}})",
        R"({"from":{},"cc":["b@x"]})",
        R"({"from":{},"bcc":[{"a":["b@x"]}]})",
        R"({"from":{},"subject":3})",
        R"({"from":{},"text":false})",
        R"({"from":{},"html":{}})",
        R"({"from":{},"inReplyTo":1})",
        R"({"from":{},"references":"<a@x>"})",
        R"({"from":{},"references":["<a@x>",2]})",
        R"({"from":{},"attachments":[1]})",
        R"({"from":{},"attachments":[{"data":12}]})",
        R"({"from":{},"inline":[{"data":"","cid":5}]})",
        R"({"from":{},"inline":{"data":""}})",
        R"([])",
    };
    for (const char *text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(decodeOutgoing(Json::parse(text)), OutgoingTypeError);
    }
}

TEST(OutgoingCodec, DataThatIsNotBase64IsAFormatError)
{
    // Bad characters, padding in the middle, a trailing newline and a non-ASCII letter. The value
    // is still a JSON string, so only its content can fail, and the error must be
    // OutgoingFormatError rather than a type error.
    for (const char *data : {"@@@@", "AA=A", "AAEC\n", "Zm9vé"}) {
        SCOPED_TRACE(data);
        Json json = Json::parse(R"({"from":{},"attachments":[{}]})");
        json["attachments"][0]["data"] = data;
        EXPECT_THROW(decodeOutgoing(json), OutgoingFormatError);
    }
}

TEST(OutgoingCodec, RenderGivesTheWholeMessage)
{
    const OutgoingMessage message = fullMessage();
    const QByteArray bytes = renderOutgoing(message);
    // Render output is parsed back with the program's own MIME parser. Message-ID and Date are
    // checked only for presence, since the message supplies neither.
    const MimeMessage parsed = MimeMessage::parse(bytes);
    EXPECT_EQ(parsed.header("Subject"), message.subject);
    EXPECT_TRUE(parsed.header("Message-ID").has_value());
    EXPECT_TRUE(parsed.header("Date").has_value());
    // The built message keeps Bcc; only the SMTP transfer leaves it out.
    EXPECT_TRUE(parsed.header("Bcc").has_value());
    const MessageContent content = mimeContent(parsed);
    ASSERT_TRUE(content.text.has_value());
    // The body comes back with CRLF line ends, so they are folded to LF before comparing with the
    // stored text.
    EXPECT_EQ(QString(*content.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), message.text);
    ASSERT_EQ(content.attachments.size(), 2);
    EXPECT_EQ(content.attachments[0].fileName, QStringLiteral("report.pdf"));
}

} // namespace
} // namespace pelnor
