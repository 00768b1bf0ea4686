// Texts from received mail (subjects, names, file names, ids) end up in the headers of replies
// and forwards: a line break in them must never start a header line of its own.
#include "mail/mime/mime_message.h"
#include "mime_test_support.h"

#include <gtest/gtest.h>

#include <functional>

using namespace pelnor;
using namespace pelnor::test;

namespace {

// The payload tries all three break styles (CR LF, lone LF, lone CR), each followed by text that
// looks like a header field.
const QString kPayload = QStringLiteral("x\r\nBcc: evil@example.com\r\nX-Injected: 1\nX-Lf: 2\rX-Cr: 3");

// Ids also lose a NUL, which could cut the header short in C string code further on.
const QString kIdPayload = kPayload + QChar(u'\0') + QStringLiteral("end");
// The value expected back is kIdPayload with CR, LF and NUL removed and every other character
// kept.
const QString kIdWithoutBreaks = QStringLiteral("xBcc: evil@example.comX-Injected: 1X-Lf: 2X-Cr: 3end");

// Checks at two levels. The raw lines split at CR LF must not start with an injected field or hold
// a stray CR or LF. Then the reparsed message must lack the injected headers, and no part's
// transfer encoding may carry the injected text.
void expectNoInjectedLine(const QByteArray &rendered, const char *field)
{
    for (const QByteArray &line : renderedLines(rendered)) {
        for (const char *start : {"Bcc: evil", "X-Injected", "X-Lf", "X-Cr"})
            EXPECT_FALSE(line.startsWith(start)) << field << ": " << line.constData();
        EXPECT_FALSE(line.contains('\r') || line.contains('\n')) << field;
    }
    const MimeMessage reparsed = MimeMessage::parse(rendered);
    for (const char *name : {"X-Injected", "X-Lf", "X-Cr", "Bcc"})
        EXPECT_EQ(reparsed.header(name), std::nullopt) << field << " " << name;
    for (const MimePartDescription &part : reparsed.parts()) {
        // A type that leaked its injected tail could show up here as a transfer encoding.
        EXPECT_FALSE(part.transferEncoding.contains(u"Injected")) << field;
    }
}

} // namespace

// Each case sets one field of a basic message to the payload, renders it and runs the shared
// check. The optional check shows what survives: subjects and file names come back whole, a media
// type loses everything from the break onward, and ids lose only the break characters and NUL.
TEST(MimeHeaderInjection, LineBreaksNeverStartAHeaderLine)
{
    const struct {
        const char *field;
        std::function<void(OutgoingMessage &)> set;
        // What the reader gets back; empty: not checked here.
        std::function<void(const MimeMessage &)> check;
    } cases[] = {
        {"subject", [](OutgoingMessage &m) { m.subject = kPayload; },
         [](const MimeMessage &r) { EXPECT_EQ(r.header("Subject"), kPayload); }},
        {"sender name", [](OutgoingMessage &m) { m.from.name = kPayload; }, {}},
        {"recipient name", [](OutgoingMessage &m) { m.to.first().name = kPayload; }, {}},
        {"cc name", [](OutgoingMessage &m) { m.cc = {Address{kPayload, QStringLiteral("c@example.org")}}; }, {}},
        {"attachment file name",
         [](OutgoingMessage &m) { m.attachments = {OutgoingAttachment{kPayload, QStringLiteral("text/plain"), "t", {}}}; },
         [](const MimeMessage &r) {
             EXPECT_EQ(r.parts().last().fileName, kPayload);
             EXPECT_EQ(r.parts().last().name, kPayload);
         }},
        {"attachment type",
         [](OutgoingMessage &m) {
             // Only the type itself is expected back; the text after the CR LF is dropped.
             m.attachments = {OutgoingAttachment{QStringLiteral("a.png"), QStringLiteral("image/png\r\nX-Injected: 1"), "t", {}}};
         },
         [](const MimeMessage &r) { EXPECT_EQ(r.parts().last().mediaType, QStringLiteral("image/png")); }},
        {"inline picture name and id",
         [](OutgoingMessage &m) {
             m.html = QStringLiteral("<img src=\"cid:a\">");
             m.inlineParts = {OutgoingAttachment{kPayload, QStringLiteral("image/png"), "p", kIdPayload}};
         },
         [](const MimeMessage &r) {
             // The cleaned id comes back wrapped in angle brackets as a Content-Id.
             EXPECT_EQ(r.parts().last().contentId, u'<' + kIdWithoutBreaks + u'>');
             EXPECT_EQ(r.parts().last().fileName, kPayload);
         }},
        {"in-reply-to", [](OutgoingMessage &m) { m.inReplyTo = kIdPayload; },
         [](const MimeMessage &r) { EXPECT_EQ(r.header("In-Reply-To"), kIdWithoutBreaks); }},
        {"references",
         [](OutgoingMessage &m) { m.references = {QStringLiteral("<a@x>"), kIdPayload}; },
         [](const MimeMessage &r) {
             // The reference ids are joined by a single space after cleaning.
             EXPECT_EQ(r.header("References"), QStringLiteral("<a@x> ") + kIdWithoutBreaks);
         }},
    };
    for (const auto &c : cases) {
        OutgoingMessage message = basicMessage();
        c.set(message);
        const QByteArray rendered = buildMimeMessage(message).render();
        expectNoInjectedLine(rendered, c.field);
        // An empty std::function means the case has no reader-side check.
        if (c.check)
            c.check(MimeMessage::parse(rendered));
    }
}

TEST(MimeHeaderInjection, NamesWithLineBreaksAreEncodedWords)
{
    OutgoingMessage message = basicMessage();
    message.to = {Address{QStringLiteral("Eve\r\nBcc: x@y"), QStringLiteral("eve@example.org")}};
    const QByteArray rendered = buildMimeMessage(message).render();
    // The CR LF becomes =0D=0A, the colon =3A, the at-sign =40 and the space an underscore. The
    // whole name stays inside one encoded word on the To line.
    EXPECT_TRUE(rendered.contains("To: =?utf-8?Q?Eve=0D=0ABcc=3A_x=40y?= <eve@example.org>\r\n"));
}
