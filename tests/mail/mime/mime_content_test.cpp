// Reading messages as servers deliver them: nested multiparts, attached messages, odd charsets,
// missing headers and broken structure.
#include "mail/mime/mime_charset.h"
#include "mail/mime/mime_message.h"
#include "mime_test_support.h"

#include <gtest/gtest.h>

using namespace pelnor;
using namespace pelnor::test;

namespace {

MessageContent contentOf(const QByteArray &raw)
{
    // Parses and extracts in one step, so a parse failure throws out of here.
    return mimeContent(MimeMessage::parse(raw));
}

// Builds an expected AttachmentMeta; contentId is the id without angle brackets, and nullopt means
// the part has none.
AttachmentMeta meta(const char *partId, const char *fileName, const char *mimeType, qint64 size,
                    std::optional<QString> contentId = std::nullopt)
{
    return AttachmentMeta{QString::fromUtf8(partId), QString::fromUtf8(fileName),
                          QString::fromUtf8(mimeType), size, std::move(contentId)};
}

// An HTML mail with an inline logo, a PDF without disposition and one without a file name.
const QByteArray kNewsletter = crlf(R"(From: a@example.org
To: b@example.org
Subject: fixture
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="outer"

--outer
Content-Type: multipart/related; boundary="rel"

--rel
Content-Type: text/html; charset=utf-8

<p>Hi <img src="cid:logo@x"></p>
--rel
Content-Type: image/png; name="logo.png"
Content-Disposition: inline; filename="logo.png"; size=4
Content-ID: <logo@x>
Content-Transfer-Encoding: base64

iVBORw==
--rel--
--outer
Content-Type: application/pdf; name="nodisp.pdf"
Content-Transfer-Encoding: base64

JVBERg==
--outer
Content-Type: application/pdf
Content-Disposition: attachment
Content-Transfer-Encoding: base64

JVBERg==
--outer--
)");

// A forward with the original attached, and a single-part message attached as well.
const QByteArray kForward = crlf(R"(From: a@example.org
Subject: Fwd
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary=A

--A
Content-Type: text/plain; charset=us-ascii

See attached.
--A
Content-Type: message/rfc822; name="fwd.eml"
Content-Disposition: attachment; filename="fwd.eml"

From: c@example.org
Subject: inner
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary=B

--B
Content-Type: text/plain

inner text
--B
Content-Type: text/csv; name=data.csv
Content-Disposition: attachment; filename=data.csv; size=10

a,b
--B
Content-Type: image/gif
Content-Disposition: inline
Content-ID: <g@inner>

GIF
--B--
--A
Content-Type: message/rfc822

Subject: single
Content-Type: application/octet-stream
Content-Disposition: attachment; filename="blob.bin"

xyz
--A--
)");

} // namespace

TEST(MimeContent, HtmlWithInlinePictureAndPdfs)
{
    const MessageContent content = contentOf(kNewsletter);
    // The related HTML has no text/plain sibling, so text stays nullopt rather than empty.
    EXPECT_EQ(content.text, std::nullopt);
    EXPECT_EQ(content.html, QStringLiteral("<p>Hi <img src=\"cid:logo@x\"></p>"));
    // Angle brackets come off the content id; the size is the parameter's where there is one.
    EXPECT_EQ(content.inlineParts, (QList<AttachmentMeta>{meta("1.2", "logo.png", "image/png", 4, QStringLiteral("logo@x"))}));
    // The PDF without Content-Disposition is in no list; the one without a file name is
    // "attachment", and without a size parameter its size is three quarters of its 8 base64
    // octets.
    EXPECT_EQ(content.attachments, (QList<AttachmentMeta>{meta("3", "attachment", "application/pdf", 6)}));
}

TEST(MimeContent, AttachedMessagesAreNumberedFromTheirPart)
{
    // An attached message takes its part's number for its own root, so "2" appears twice: as
    // message/rfc822 and as the multipart inside it. Its children continue as 2.1 to 2.3, and the
    // root of the whole message has an empty id.
    const MimeMessage message = MimeMessage::parse(kForward);
    QStringList numbering;
    for (const MimePartDescription &part : message.parts())
        numbering.append(part.partId + u' ' + part.effectiveType);
    EXPECT_EQ(numbering, (QStringList{" multipart/mixed", "1 text/plain", "2 message/rfc822",
                                      "2 multipart/mixed", "2.1 text/plain", "2.2 text/csv",
                                      "2.3 image/gif", "3 message/rfc822", "3.1 application/octet-stream"}));

    const MessageContent content = mimeContent(message);
    // The text of the attached message is not the body.
    EXPECT_EQ(content.text, QStringLiteral("See attached."));
    EXPECT_EQ(content.html, std::nullopt);
    // Attachments are gathered from inside attached messages too. The single-part attached message
    // contributes its only part, 3.1, which keeps its own filename.
    EXPECT_EQ(content.attachments,
              (QList<AttachmentMeta>{meta("2", "fwd.eml", "message/rfc822", 343),
                                     meta("2.2", "data.csv", "text/csv", 10),
                                     meta("3.1", "blob.bin", "application/octet-stream", 3)}));
    // The inline GIF has no file name, so "attachment" stands in; its 3 bytes are the size because
    // no size parameter is given.
    EXPECT_EQ(content.inlineParts,
              (QList<AttachmentMeta>{meta("2.3", "attachment", "image/gif", 3, QStringLiteral("g@inner"))}));

    // partContent returns the decoded bytes of a leaf, and the embedded message itself for
    // message/rfc822. It returns nullopt for a multipart root or an unknown id.
    EXPECT_EQ(message.partContent(QStringLiteral("2.2")), QByteArray("a,b"));
    EXPECT_EQ(message.partContent(QStringLiteral("3.1")), QByteArray("xyz"));
    EXPECT_TRUE(message.partContent(QStringLiteral("2"))->startsWith("From: c@example.org\r\n"));
    EXPECT_EQ(message.partContent(QString()), std::nullopt); // the root is a multipart
    EXPECT_EQ(message.partContent(QStringLiteral("4")), std::nullopt);
    // The base64 body is decoded: the logo's 8 octets give the 4 bytes shown.
    EXPECT_EQ(MimeMessage::parse(kNewsletter).partContent(QStringLiteral("1.2")), QByteArray("\x89PNG"));
}

TEST(MimeContent, TextAndHtmlChoice)
{
    // Each case names the expected text and html bodies, with nullopt meaning none was chosen. A
    // part without Content-Type counts as text. Text attachments, message/rfc822 contents and
    // delivery-status parts are never the body.
    const struct {
        const char *name;
        const char *raw;
        std::optional<QString> text;
        std::optional<QString> html;
    } cases[] = {
        {"alternative gives both", R"(Content-Type: multipart/alternative; boundary=b

--b
Content-Type: text/plain; charset=utf-8

plain
--b
Content-Type: text/html; charset=utf-8

<b>html</b>
--b--
)", QStringLiteral("plain"), QStringLiteral("<b>html</b>")},
        {"html only", "Content-Type: text/html\n\n<i>x</i>", std::nullopt, QStringLiteral("<i>x</i>")},
        {"no MIME headers at all", "From: a@b\nSubject: old\n\nJust text", QStringLiteral("Just text"), std::nullopt},
        {"first part without Content-Type", R"(Content-Type: multipart/mixed; boundary=b

--b

untyped
--b
Content-Type: text/plain

second
--b--
)", QStringLiteral("untyped"), std::nullopt},
        {"text attachment is not the body", R"(Content-Type: multipart/mixed; boundary=b

--b
Content-Type: text/plain
Content-Disposition: attachment; filename=notes.txt

notes
--b
Content-Type: text/plain
Content-Disposition: inline

body
--b--
)", QStringLiteral("body"), std::nullopt},
        {"only text inside an attached message", R"(Content-Type: multipart/mixed; boundary=b

--b
Content-Type: message/rfc822

Content-Type: text/plain

inner
--b--
)", std::nullopt, std::nullopt},
        {"delivery report part is skipped", R"(Content-Type: multipart/report; boundary=b

--b
Content-Type: message/delivery-status

Status: 5.0.0
--b
Content-Type: text/plain

explained
--b--
)", QStringLiteral("explained"), std::nullopt},
        {"quoted-printable with soft breaks", "Content-Type: text/plain; charset=utf-8\n"
                                              "Content-Transfer-Encoding: quoted-printable\n\n"
                                              "caf=C3=A9 au =\nlait", QStringLiteral("café au lait"), std::nullopt},
    };
    for (const auto &c : cases) {
        const MessageContent content = contentOf(crlf(c.raw));
        EXPECT_EQ(content.text, c.text) << c.name;
        EXPECT_EQ(content.html, c.html) << c.name;
    }
}

TEST(MimeContent, Charsets)
{
    // Each case builds a one-part message from the Content-Type, the encoding and the body.
    // Charset labels match regardless of case and may be quoted. Without a charset, with an
    // unknown one, or with bytes the label cannot hold, decoding falls back to UTF-8 when the
    // bytes are valid and otherwise to a single-byte Western charset. Invalid or cut sequences
    // give U+FFFD.
    const struct {
        const char *name;
        const char *contentType;
        const char *encoding;
        QByteArray body;
        QString text;
    } cases[] = {
        {"koi8-r", "text/plain; charset=koi8-r", "quoted-printable", "=F0=D2=C9=D7=C5=D4", QStringLiteral("Привет")},
        {"windows-1251", "text/plain; charset=\"Windows-1251\"", "base64", "z/Do4uXy", QStringLiteral("Привет")},
        {"iso-2022-jp", "text/plain; charset=ISO-2022-JP", "7bit", "\x1b$BF|K\\\x1b(B", QStringLiteral("日本")},
        {"gb2312", "text/plain; charset=gb2312", "8bit", "\xd6\xd0\xce\xc4", QStringLiteral("中文")},
        {"ks_c_5601-1987", "text/plain; charset=ks_c_5601-1987", "8bit", "\xc7\xd1", QStringLiteral("한")},
        {"no charset, UTF-8 bytes", "text/plain", "8bit", "caf\xc3\xa9", QStringLiteral("café")},
        {"no charset, Latin bytes", "text/plain", "8bit", "caf\xe9", QStringLiteral("café")},
        {"us-ascii label on UTF-8", "text/plain; charset=us-ascii", "8bit", "\xe2\x82\xac 5", QStringLiteral("€ 5")},
        {"unknown charset, windows-1252 bytes", "text/plain; charset=x-no-such", "8bit", "\x93hi\x94", QStringLiteral("“hi”")},
        {"invalid UTF-8", "text/plain; charset=utf-8", "8bit", "a\xff" "b", QStringLiteral("a\uFFFDb")},
        {"cut sequence in a known charset", "text/plain; charset=shift_jis", "8bit", "ab\x81",
         QStringLiteral("ab\uFFFD")},
        {"latin1", "text/plain; charset=iso-8859-1", "quoted-printable", "na=EFve", QStringLiteral("naïve")},
    };
    for (const auto &c : cases) {
        const QByteArray raw = "Content-Type: " + QByteArray(c.contentType) + "\r\nContent-Transfer-Encoding: "
            + c.encoding + "\r\n\r\n" + c.body;
        EXPECT_EQ(contentOf(raw).text, c.text) << c.name;
    }
    // An empty body decodes to an empty string, and a 100000-byte ASCII body decodes in full.
    EXPECT_EQ(decodeCharset(QByteArray(), "koi8-r"), QString());
    EXPECT_EQ(decodeCharset(QByteArray(100000, 'a'), "windows-1251"), QString(100000, u'a'));
}

TEST(MimeContent, PartDescriptions)
{
    // The parameters come in varied forms: an encoded-word name, an upper-case disposition, a
    // padded size, an RFC 2231 continuation with the charset in its first segment, an unreadable
    // size, a missing Content-Type and a padded Content-ID.
    const QByteArray raw = crlf(R"(Content-Type: multipart/mixed; boundary=b

--b
Content-Type: application/pdf; name="=?utf-8?B?0J7RgtGH0ZHRgi5wZGY=?="
Content-Disposition: ATTACHMENT; size=" 42 "

x
--b
Content-Type: application/zip; name="from-type.zip"
Content-Disposition: attachment; filename*0*=utf-8''%D0%B0%D1%80%D1%85; filename*1="ive.zip"; size=abc

x
--b
Content-Disposition: attachment; filename="untyped.bin"

x
--b
Content-Type: image/jpeg
Content-Disposition: Inline; filename=photo.jpg
Content-ID:   <photo@x>  

x
--b
Content-Type: image/jpeg
Content-Disposition: inline
Content-ID: bare-id

x
--b
Content-Type: image/jpeg
Content-Disposition: inline

no id
--b
Content-Type: text/plain
Content-Disposition: inline
Content-ID: <text@x>

not a picture
--b--
)");
    const MessageContent content = contentOf(raw);
    // " 42 " is trimmed and read as 42. "abc" is ignored, so the 1-byte body gives the size. The
    // part without Content-Type has an empty type.
    EXPECT_EQ(content.attachments,
              (QList<AttachmentMeta>{meta("1", "Отчёт.pdf", "application/pdf", 42),
                                     meta("2", "архive.zip", "application/zip", 1),
                                     meta("3", "untyped.bin", "", 1)}));
    // The inline list holds the two JPEGs with ids, and the bare id is taken as it stands. The
    // JPEG without an id is in neither list, and the inline text part with an id becomes the body.
    EXPECT_EQ(content.inlineParts,
              (QList<AttachmentMeta>{meta("4", "photo.jpg", "image/jpeg", 1, QStringLiteral("photo@x")),
                                     meta("5", "attachment", "image/jpeg", 1, QStringLiteral("bare-id"))}));
    EXPECT_EQ(content.text, QStringLiteral("not a picture"));
}

TEST(MimeContent, DescriberRules)
{
    MimePartDescription part;
    part.partId = QStringLiteral("1.2");
    // With no fields set, the defaults are the name "attachment", an empty type and size 0.
    EXPECT_EQ(describeMimePart(part), meta("1.2", "attachment", "", 0));

    part.mediaType = QStringLiteral("image/png");
    part.name = QStringLiteral("from-type.png");
    part.sizeText = QStringLiteral("-5");
    // The type's name parameter is used when there is no filename. "-5" is not a usable size, and
    // with no encoded size the fallback is 0.
    EXPECT_EQ(describeMimePart(part, QStringLiteral("cid")), meta("1.2", "from-type.png", "image/png", 0, QStringLiteral("cid")));

    part.fileName = QStringLiteral("from-disposition.png");
    part.sizeText = QStringLiteral("1024");
    part.encodedSize = 2000;
    // A filename from the disposition wins over the type's name, and a valid size parameter wins
    // over the encoded size.
    EXPECT_EQ(describeMimePart(part), meta("1.2", "from-disposition.png", "image/png", 1024));

    // Without a usable size parameter the body's size stands in: as carried, or for base64
    // three quarters of it.
    part.sizeText.reset();
    EXPECT_EQ(describeMimePart(part).size, 2000);
    part.sizeText = QStringLiteral("-5");
    part.transferEncoding = QStringLiteral("base64");
    // With base64, 2000 encoded octets give 2000 * 3 / 4 = 1500.
    EXPECT_EQ(describeMimePart(part).size, 1500);
}

TEST(MimeContent, UnusualStructureNeverFails)
{
    const char *messages[] = {
        // No closing boundary.
        "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\ncut off",
        // A multipart without a boundary.
        "Content-Type: multipart/mixed\n\n--x\nContent-Type: text/plain\n\nhello\n--x--\n",
        // Broken base64 and quoted-printable.
        "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Transfer-Encoding: base64\n\n!!!*\n"
        "--b\nContent-Type: text/html\nContent-Transfer-Encoding: quoted-printable\n\n=ZZ=4\n--b--\n",
        // A Content-Type without a subtype and a header line without a colon.
        "Content-Type: text\nSubject: x\nnonsense line\n\nbody",
        // An attached message with no content at all.
        "Content-Type: message/rfc822\nContent-Disposition: attachment\n\n",
        // A digest whose parts default to message/rfc822.
        "Content-Type: multipart/digest; boundary=d\n\n--d\n\nSubject: one\n\nfirst\n--d--\n",
    };
    // Each malformed message must parse, extract and render without throwing.
    for (const char *raw : messages) {
        EXPECT_NO_THROW({
            const MimeMessage message = MimeMessage::parse(crlf(raw));
            mimeContent(message);
            message.render();
        }) << raw;
    }
    // In a digest, an untyped part has no mediaType, but its effective type is message/rfc822, so
    // its text is not taken as the body.
    const MimeMessage digest = MimeMessage::parse(crlf(messages[5]));
    EXPECT_EQ(digest.parts()[1].mediaType, QString());
    EXPECT_EQ(digest.parts()[1].effectiveType, QStringLiteral("message/rfc822"));
    EXPECT_EQ(mimeContent(digest).text, std::nullopt);
    // An attached message that is the root gets an empty part id, the default name and size 0 for
    // its empty body.
    EXPECT_EQ(mimeContent(MimeMessage::parse(crlf(messages[4]))).attachments,
              (QList<AttachmentMeta>{meta("", "attachment", "message/rfc822", 0)}));
}

TEST(MimeContent, UnreadableBytesFailWithServer)
{
    // Empty input, binary garbage and a first line that is not a header each throw MailException
    // of kind server.
    for (const QByteArray &raw : {QByteArray(), QByteArray("\x01\x02\xff garbage without headers"),
                                  QByteArray("not a header line\r\nSubject: x\r\n\r\nbody")}) {
        try {
            MimeMessage::parse(raw);
            ADD_FAILURE() << "parsed " << raw.toHex().constData();
        } catch (const MailException &error) {
            EXPECT_EQ(error.kind(), MailErrorKind::server);
        }
    }
    // A default-constructed MimeMessage yields default content and renders to no bytes.
    EXPECT_EQ(mimeContent(MimeMessage()), MessageContent());
    EXPECT_EQ(MimeMessage().render(), QByteArray());
}

TEST(MimeContent, TransferDecoding)
{
    // Encoding names are trimmed and matched regardless of case. Line breaks inside base64 are
    // skipped, and a quoted-printable soft break joins its lines. 7bit and an empty name return
    // the bytes unchanged, "=41" included.
    EXPECT_EQ(decodeTransferEncoding("aGVsbG8=", "base64"), QByteArray("hello"));
    EXPECT_EQ(decodeTransferEncoding("aGVs\r\nbG8=", " BASE64 "), QByteArray("hello"));
    EXPECT_EQ(decodeTransferEncoding("caf=C3=A9 =\r\nau", "quoted-printable"), QByteArray("caf\xc3\xa9 au"));
    EXPECT_EQ(decodeTransferEncoding("as is=41", "7bit"), QByteArray("as is=41"));
    EXPECT_EQ(decodeTransferEncoding("as is", QByteArray()), QByteArray("as is"));
}
