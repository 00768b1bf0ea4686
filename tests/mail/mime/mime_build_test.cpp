/*
 * Tests the path from an outgoing draft to MIME. Each test fills an OutgoingMessage from
 * basicMessage() and runs it through buildMimeMessage, with fixedSources() when the date and ids
 * must be repeatable. It then inspects the built tree, its render() bytes, or a MimeMessage::parse
 * of those bytes, so most cases also prove a round trip. The local helpers read raw headers by
 * name, ignoring case, and pick parts by effective type. The cases cover part nesting, transfer
 * encodings, CR LF line ends, attachment and inline headers, address quoting and rejection, header
 * folding, RFC 2231 file names and the system date and id sources.
 */
#include "mail/mime/mime_message.h"
#include "mime_test_support.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace pelnor;
using namespace pelnor::test;

namespace {

// Returns the value of the first header whose name matches ignoring case, so a duplicated header
// shows only its first occurrence. It returns nullopt when no header matches, which lets tests
// assert that a header is absent.
std::optional<QByteArray> rawHeader(const MimeMessage &message, const QByteArray &name)
{
    for (const auto &[headerName, value] : message.rawHeaders()) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

// Counts headers by case-insensitive name, for checks where rawHeader alone would hide a
// duplicate, such as a Bcc or MIME-Version written twice.
int headerCount(const MimeMessage &message, const QByteArray &name)
{
    int count = 0;
    for (const auto &header : message.rawHeaders())
        count += header.first.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    return count;
}

// Matches the effective type exactly and case-sensitively, and returns the first match. When
// nothing matches it records a non-fatal failure and returns a default description, so the test
// goes on and its later field checks fail visibly.
MimePartDescription partOfType(const MimeMessage &message, const QString &type)
{
    for (const MimePartDescription &part : message.parts()) {
        if (part.effectiveType == type)
            return part;
    }
    ADD_FAILURE() << "no part of type " << type.toStdString();
    return {};
}

} // namespace

TEST(MimeBuild, StructureOfEachCase)
{
    const OutgoingAttachment pdf = file("a.pdf", "application/pdf", "%PDF");
    const OutgoingAttachment jpeg = file("b.jpg", "image/jpeg", "JPEG");
    const OutgoingAttachment png = file("p.png", "image/png", "PNG", QStringLiteral("p1"));
    const OutgoingAttachment gif = file("g.gif", "image/gif", "GIF", QStringLiteral("g1"));
    // Each case gives the expected nesting as structureOf spells it, with a multipart's children
    // in parentheses, in order. The last two cases show that inline parts are dropped unless there
    // is non-empty HTML to relate them to.
    const struct {
        const char *name;
        std::optional<QString> html;
        QList<OutgoingAttachment> inlineParts;
        QList<OutgoingAttachment> attachments;
        const char *structure;
    } cases[] = {
        {"text only", std::nullopt, {}, {}, "multipart/mixed(text/plain)"},
        {"attachments, no html", std::nullopt, {}, {pdf, jpeg},
         "multipart/mixed(text/plain,application/pdf,image/jpeg)"},
        {"html, no inline", QStringLiteral("<p>x</p>"), {}, {pdf},
         "multipart/mixed(multipart/alternative(text/plain,text/html),application/pdf)"},
        {"html and inline", QStringLiteral("<p>x</p>"), {png, gif}, {pdf},
         "multipart/mixed(multipart/alternative(text/plain,multipart/related(text/html,image/png,"
         "image/gif)),application/pdf)"},
        {"empty html drops inline", QString(), {png, gif}, {}, "multipart/mixed(text/plain)"},
        {"no html drops inline", std::nullopt, {png}, {jpeg}, "multipart/mixed(text/plain,image/jpeg)"},
    };
    for (const auto &c : cases) {
        OutgoingMessage message = basicMessage();
        message.html = c.html;
        message.inlineParts = c.inlineParts;
        message.attachments = c.attachments;
        // fixedSources keeps the date and ids stable. The structure is checked on the built tree
        // and again after render and parse, so the rendered boundaries must split the body into
        // the same parts.
        const MimeMessage built = buildMimeMessage(message, fixedSources());
        EXPECT_EQ(structureOf(built), QString::fromUtf8(c.structure)) << c.name;
        const MimeMessage reparsed = MimeMessage::parse(built.render());
        EXPECT_EQ(structureOf(reparsed), QString::fromUtf8(c.structure)) << c.name;
        for (const MimePartDescription &part : reparsed.parts()) {
            if (part.effectiveType.startsWith(u"multipart/")) {
                // A multipart container must carry no Content-Transfer-Encoding of its own, so its
                // parsed encoding is empty.
                EXPECT_EQ(part.transferEncoding, QString()) << c.name << " " << part.partId.toStdString();
            }
            // When inline parts survive (they were given and the HTML is non-empty), the related
            // pictures are inline on purpose and the disposition check is skipped. Otherwise no
            // part may be inline; in "no html drops inline", for example, the png must not appear
            // as an inline part.
            if (c.inlineParts.size() > 0 && !c.html.value_or(QString()).isEmpty())
                continue;
            EXPECT_NE(part.disposition, QStringLiteral("inline")) << c.name;
        }
    }
}

TEST(MimeBuild, TransferEncodingOfTheTextPart)
{
    // alone is the expected encoding of the text part when it is the only body. Non-ASCII text and
    // the DEL character force quoted-printable. The last case shows the length check is made after
    // CR LF normalising: 999 b's followed by CR LF still form one over-long line.
    const struct {
        const char *name;
        QString text;
        const char *alone;
    } cases[] = {
        {"plain ASCII", QStringLiteral("Hello ~ world"), "7bit"},
        {"empty", QString(), "7bit"},
        {"Cyrillic", QStringLiteral("Привет"), "quoted-printable"},
        {"delete character", QStringLiteral("a\x7f" "b"), "quoted-printable"},
        {"line of 998", QString(998, u'a') + QStringLiteral("\r\nshort"), "7bit"},
        // RFC 5322 allows 998 octets a line: a longer line cannot go out as 7bit.
        {"line of 999", QStringLiteral("short\n") + QString(999, u'a'), "quoted-printable"},
        {"long line after CR LF normalising", QString(999, u'b') + QStringLiteral("\r\n"),
         "quoted-printable"},
    };
    for (const auto &c : cases) {
        OutgoingMessage message = basicMessage();
        message.text = c.text;
        // No fixedSources here, so the system date and ids are used; only part headers and text
        // are checked, so their values do not matter.
        const MimeMessage alone = MimeMessage::parse(buildMimeMessage(message).render());
        EXPECT_EQ(partOfType(alone, QStringLiteral("text/plain")).transferEncoding,
                  QString::fromUtf8(c.alone))
            << c.name;
        EXPECT_EQ(partOfType(alone, QStringLiteral("text/plain")).charset, QStringLiteral("utf-8"));
        QString expected = c.text;
        // The builder turns each bare LF into CR LF, so the expected text does the same. The
        // lookbehind leaves existing pairs alone; "a\nb\r\nc", for example, becomes "a\r\nb\r\nc".
        expected.replace(QRegularExpression(QStringLiteral("(?<!\r)\n")), QStringLiteral("\r\n"));
        EXPECT_EQ(mimeContent(alone).text, expected) << c.name;

        // With an HTML alternative, both text parts go out quoted-printable whatever the text,
        // even plain ASCII that was 7bit when alone.
        message.html = QStringLiteral("<p>") + c.text + QStringLiteral("</p>");
        const MimeMessage withHtml = MimeMessage::parse(buildMimeMessage(message).render());
        EXPECT_EQ(partOfType(withHtml, QStringLiteral("text/plain")).transferEncoding,
                  QStringLiteral("quoted-printable"))
            << c.name;
        EXPECT_EQ(partOfType(withHtml, QStringLiteral("text/html")).transferEncoding,
                  QStringLiteral("quoted-printable"))
            << c.name;
        // Quoted-printable must keep every rendered line within 998 octets, the 999-character
        // cases included.
        for (const QByteArray &line : renderedLines(withHtml.render()))
            EXPECT_LE(line.size(), 998) << c.name;
    }
}

TEST(MimeBuild, LineEndsAreCrLfEverywhere)
{
    OutgoingMessage message = basicMessage();
    message.text = QStringLiteral("one\ntwo\r\nthree\n\nfour");
    // The 500 bare LFs are attachment bytes; base64 keeps them out of the rendered text, so the
    // check below for bare LFs can still pass.
    message.attachments = {file("a.bin", "application/octet-stream", QByteArray(500, '\n'))};
    const QByteArray rendered = buildMimeMessage(message).render();
    // Latin-1 maps each byte to one character, so the regex sees the raw bytes; any LF not
    // preceded by CR fails the test.
    EXPECT_FALSE(QRegularExpression(QStringLiteral("(?<!\r)\n")).match(QString::fromLatin1(rendered)).hasMatch());
    const MimeMessage reparsed = MimeMessage::parse(rendered);
    // Each single LF in the text, including both between "three" and "four", comes back as CR LF,
    // while the existing CR LF stays one pair.
    EXPECT_EQ(mimeContent(reparsed).text, QStringLiteral("one\r\ntwo\r\nthree\r\n\r\nfour"));
    // Attachment bytes are base64, so their own line feeds stay as they are.
    EXPECT_EQ(reparsed.partContent(QStringLiteral("2")), QByteArray(500, '\n'));
}

TEST(MimeBuild, AttachmentAndInlinePictureHeaders)
{
    OutgoingMessage message = basicMessage();
    message.html = QStringLiteral("<img src=\"cid:one@x\"><img src=\"cid:two@x\">");
    message.inlineParts = {file("one.png", "image/png", "PNG1", QStringLiteral("one@x")),
                           file("two.gif", "IMAGE/GIF", "GIF89a", QStringLiteral("two@x"))};
    message.attachments = {file("report.pdf", "application/pdf", "%PDF-"),
                           file("notes", "", "plain")};
    const QByteArray rendered = buildMimeMessage(message).render();

    // size= is the byte length of the content before base64: 5 for "%PDF-" and 4 for "PNG1".
    for (const char *line : {"Content-Type: application/pdf; name=\"report.pdf\"\r\n",
                             "Content-Disposition: attachment; filename=\"report.pdf\"; size=5\r\n",
                             "Content-Type: image/png; name=\"one.png\"\r\n",
                             "Content-Disposition: inline; filename=\"one.png\"; size=4\r\n",
                             "Content-ID: <one@x>\r\n", "Content-Type: image/gif; name=\"two.gif\"\r\n",
                             "Content-ID: <two@x>\r\n",
                             "Content-Type: application/octet-stream; name=\"notes\"\r\n"}) {
        EXPECT_TRUE(rendered.contains(line)) << line;
    }

    const MimeMessage reparsed = MimeMessage::parse(rendered);
    QStringList related;
    for (const MimePartDescription &part : reparsed.parts()) {
        // Under the alternative at 1, part 1.1 is the text and 1.2 the related part; its children
        // are collected to check their order and ids.
        if (part.partId.startsWith(u"1.2."))
            related.append(part.partId + u' ' + part.effectiveType + u' ' + part.contentId.value_or(QString()));
        // Every part that is neither text nor multipart goes out as base64, whatever its declared
        // type.
        if (!part.effectiveType.startsWith(u"multipart/") && !part.effectiveType.startsWith(u"text/")) {
            EXPECT_EQ(part.transferEncoding, QStringLiteral("base64")) << part.partId.toStdString();
        }
    }
    // The HTML comes first inside the related part, and the parsed Content-ID keeps its angle
    // brackets.
    EXPECT_EQ(related, (QStringList{QStringLiteral("1.2.1 text/html "),
                                    QStringLiteral("1.2.2 image/png <one@x>"),
                                    QStringLiteral("1.2.3 image/gif <two@x>")}));
    // Part 2 is the first attachment at top level, following the alternative at 1.
    EXPECT_EQ(reparsed.partContent(QStringLiteral("1.2.3")), QByteArray("GIF89a"));
    EXPECT_EQ(reparsed.partContent(QStringLiteral("2")), QByteArray("%PDF-"));
}

TEST(MimeBuild, MessageHeaders)
{
    OutgoingMessage message = basicMessage();
    // An address with two @ signs and no display name is written bare rather than rejected.
    message.from = Address{QString(), QStringLiteral("odd@name@example.org")};
    message.to = {Address{QStringLiteral("Bob"), QStringLiteral("bob@example.net")},
                  Address{QString(), QStringLiteral("carl@example.net")}};
    message.bcc = {Address{QString(), QStringLiteral("d1@example.net")},
                   Address{QString(), QStringLiteral("d2@example.net")}};
    message.inReplyTo = QStringLiteral("<parent@example.org>");
    message.references = {QStringLiteral("<root@example.org>"), QStringLiteral("<parent@example.org>")};
    const MimeMessage built = buildMimeMessage(message, fixedSources());

    EXPECT_EQ(rawHeader(built, "From"), QByteArray("odd@name@example.org"));
    // A display name is quoted and the address put in angle brackets; a recipient with an empty
    // name stays bare; entries are joined by ", ".
    EXPECT_EQ(rawHeader(built, "To"), QByteArray("\"Bob\" <bob@example.net>, carl@example.net"));
    EXPECT_EQ(rawHeader(built, "Cc"), std::nullopt);
    // Bcc stays in the built message as one header holding every blind recipient.
    EXPECT_EQ(headerCount(built, "Bcc"), 1);
    EXPECT_EQ(rawHeader(built, "Bcc"), QByteArray("d1@example.net, d2@example.net"));
    // The date comes from fixedSources, so this text is stable.
    EXPECT_EQ(rawHeader(built, "Date"), QByteArray("Tue, 05 Mar 2024 09:07:03 +0300"));
    // The first id goes to the Message-Id, the next ones to the boundaries.
    EXPECT_EQ(rawHeader(built, "Message-Id"), QByteArray("<id0000000000000001@example.org>"));
    EXPECT_EQ(rawHeader(built, "Subject"), QByteArray("Hello"));
    EXPECT_EQ(rawHeader(built, "In-Reply-To"), QByteArray("<parent@example.org>"));
    EXPECT_EQ(rawHeader(built, "References"), QByteArray("<root@example.org> <parent@example.org>"));

    const MimeMessage reparsed = MimeMessage::parse(built.render());
    // Every built header must survive render and parse byte for byte.
    for (const auto &[name, value] : built.rawHeaders())
        EXPECT_EQ(rawHeader(reparsed, name), value) << name.constData();
    // MIME-Version appears exactly once after the round trip.
    EXPECT_EQ(reparsed.header("MIME-Version"), QStringLiteral("1.0"));
    EXPECT_EQ(headerCount(reparsed, "MIME-Version"), 1);
    EXPECT_EQ(rawHeader(reparsed, "Bcc"), QByteArray("d1@example.net, d2@example.net"));
    // The top-level multipart carries no Content-Transfer-Encoding.
    EXPECT_EQ(rawHeader(reparsed, "Content-Transfer-Encoding"), std::nullopt);
    EXPECT_TRUE(rawHeader(reparsed, "Content-Type")->contains("boundary=id0000000000000002"));

    // The message is rebuilt without the threading and Bcc fields, to check each is omitted rather
    // than written empty.
    message.inReplyTo.reset();
    message.references.clear();
    message.bcc.clear();
    message.subject = QStringLiteral("Grüße");
    const MimeMessage plain = buildMimeMessage(message, fixedSources());
    EXPECT_EQ(rawHeader(plain, "In-Reply-To"), std::nullopt);
    EXPECT_EQ(rawHeader(plain, "References"), std::nullopt);
    EXPECT_EQ(rawHeader(plain, "Bcc"), std::nullopt);
    // A non-ASCII subject becomes a UTF-8 Q encoded word, and parsing decodes it back to the
    // original text.
    EXPECT_EQ(rawHeader(plain, "Subject"), QByteArray("=?utf-8?Q?Gr=C3=BC=C3=9Fe?="));
    EXPECT_EQ(MimeMessage::parse(plain.render()).header("Subject"), QStringLiteral("Grüße"));
}

TEST(MimeBuild, AddressForms)
{
    // A plain ASCII display name is quoted, with a backslash before each quote and each backslash.
    // A non-ASCII name, or one with a control character such as a tab, becomes an unquoted UTF-8 Q
    // encoded word. An empty name writes the bare address.
    const struct {
        const char *name;
        const char *written;
    } cases[] = {
        {"", "a@example.org"},
        {"Anna Berg", "\"Anna Berg\" <a@example.org>"},
        {"Say \"hi\" \\o/", "\"Say \\\"hi\\\" \\\\o/\" <a@example.org>"},
        {"Jürgen", "=?utf-8?Q?J=C3=BCrgen?= <a@example.org>"},
        {"Tab\there", "=?utf-8?Q?Tab=09here?= <a@example.org>"},
    };
    for (const auto &c : cases) {
        OutgoingMessage message = basicMessage();
        message.to = {Address{QString::fromUtf8(c.name), QStringLiteral("a@example.org")}};
        const MimeMessage built = buildMimeMessage(message);
        EXPECT_EQ(rawHeader(built, "To"), QByteArray(c.written)) << c.name;
    }
}

TEST(MimeBuild, AddressThatAHeaderCannotHoldFailsWithServer)
{
    // Each address holds a line break, a space, angle brackets, a comma, a semicolon or a trailing
    // LF, none of which a sending header may carry.
    const char *addresses[] = {"a@b.org\r\nBcc: evil@x.org", "a b@c.org", "<a@b.org>", "a@b.org, c@d.org",
                               "a;b@c.org", "a@b.org\n"};
    for (const char *address : addresses) {
        // field picks From, To, Cc and then Bcc, so each bad address is tried in every address
        // header.
        for (int field = 0; field < 4; ++field) {
            OutgoingMessage message = basicMessage();
            const Address bad{QStringLiteral("Name"), QString::fromUtf8(address)};
            switch (field) {
            case 0: message.from = bad; break;
            case 1: message.to = {bad}; break;
            case 2: message.cc = {bad}; break;
            default: message.bcc = {bad}; break;
            }
            // Building must throw MailException of kind server; returning normally counts as a
            // failure.
            try {
                buildMimeMessage(message);
                ADD_FAILURE() << "built with " << address;
            } catch (const MailException &error) {
                EXPECT_EQ(error.kind(), MailErrorKind::server) << address;
            }
        }
    }
}

TEST(MimeBuild, ADraftKeepsRecipientsThatAreNoAddressAsText)
{
    OutgoingMessage message = basicMessage();
    // buildDraftMimeMessage accepts recipients that are not addresses and keeps them as text.
    message.to = {Address{QString(), QStringLiteral("bob@example.org")}, Address{QString(), QStringLiteral("John Smith")},
                  Address{QStringLiteral("Ann"), QStringLiteral("a b")},
                  Address{QString(), QStringLiteral("Jürgen Groß")}};
    message.cc = {Address{QString(), QStringLiteral("a@b.org\r\nBcc: evil@x.org")}};
    // Extra headers passed to the draft builder appear in the result unchanged.
    const QList<std::pair<QByteArray, QString>> extra{{"X-Test", QStringLiteral("kept")}};
    const MimeMessage read = MimeMessage::parse(buildDraftMimeMessage(message, extra).render());

    // After parsing, each entry is unnamed; a recipient that had a name comes back as the name
    // followed by the text in angle brackets.
    const QList<Address> to{Address{QString(), QStringLiteral("bob@example.org")},
                            Address{QString(), QStringLiteral("John Smith")},
                            Address{QString(), QStringLiteral("Ann <a b>")},
                            Address{QString(), QStringLiteral("Jürgen Groß")}};
    EXPECT_EQ(read.addresses("To"), to);
    // Line breaks cannot start a header of their own.
    EXPECT_EQ(read.addresses("Cc"), QList<Address>{Address(QString(), QStringLiteral("a@b.orgBcc: evil@x.org"))});
    // No Bcc header exists, so the CR LF in the Cc value did not start a header of its own.
    EXPECT_EQ(headerCount(read, "Bcc"), 0);
    EXPECT_EQ(read.header("X-Test"), std::optional<QString>(QStringLiteral("kept")));
    // A message to send still refuses them.
    EXPECT_THROW(buildMimeMessage(message), MailException);
}

TEST(MimeBuild, LongHeadersFoldAndUnfoldToTheSameValue)
{
    OutgoingMessage message = basicMessage();
    message.to.clear();
    QStringList written;
    for (int i = 0; i < 20; ++i) {
        message.to.append(Address{QStringLiteral("Person Number %1").arg(i), QStringLiteral("p%1@example.org").arg(i)});
        written.append(QStringLiteral("\"Person Number %1\" <p%1@example.org>").arg(i));
    }
    QStringList words;
    for (int i = 0; i < 60; ++i)
        words.append(QStringLiteral("word%1").arg(i));
    message.subject = words.join(u' ');
    for (int i = 0; i < 30; ++i)
        message.references.append(QStringLiteral("<ref%1@example.org>").arg(i));
    const QByteArray rendered = buildMimeMessage(message).render();
    // Only the header block, up to the first blank line, is held to the 78-character folding
    // width.
    const QByteArray head = rendered.left(rendered.indexOf("\r\n\r\n"));
    for (const QByteArray &line : renderedLines(head))
        EXPECT_LE(line.size(), 78) << line.constData();

    // Unfolded values must equal the joined inputs exactly, so folding may insert only line breaks
    // that parsing removes again.
    const MimeMessage reparsed = MimeMessage::parse(rendered);
    EXPECT_EQ(rawHeader(reparsed, "To"), written.join(QStringLiteral(", ")).toUtf8());
    EXPECT_EQ(rawHeader(reparsed, "Subject"), message.subject.toUtf8());
    EXPECT_EQ(rawHeader(reparsed, "References"), message.references.join(u' ').toUtf8());

    // A word too long for any line goes out as encoded words, which can be folded.
    message.subject = QString(1500, u'x');
    // A 2000-character display name cannot fit in one line; only the 998-octet hard limit is
    // checked here, across the whole message.
    message.to = {Address{QString(2000, u'n'), QStringLiteral("n@example.org")}};
    const QByteArray longWord = buildMimeMessage(message).render();
    for (const QByteArray &line : renderedLines(longWord))
        EXPECT_LE(line.size(), 998);
    EXPECT_EQ(MimeMessage::parse(longWord).header("Subject"), message.subject);
}

TEST(MimeBuild, FileNamesOutsidePrintableAsciiUseRfc2231)
{
    // Names with characters outside printable ASCII use the RFC 2231 filename* form. Printable
    // ASCII names stay a quoted filename even with spaces, quotes and backslashes. The long name
    // must also fold within 78 characters.
    const QString names[] = {QStringLiteral("Отчёт.pdf"), QStringLiteral("plain name.txt"),
                             QStringLiteral("quote\" and \\ back.txt"),
                             QStringLiteral("Очень длинное имя файла, которое не поместится в одну строку заголовка.docx"),
                             QStringLiteral("emoji 😀.png")};
    for (const QString &name : names) {
        OutgoingMessage message = basicMessage();
        message.attachments = {OutgoingAttachment{name, QStringLiteral("application/octet-stream"), "x", {}}};
        const QByteArray rendered = buildMimeMessage(message).render();
        const MimeMessage reparsed = MimeMessage::parse(rendered);
        // The single attachment is the last part in the parsed order.
        const MimePartDescription part = reparsed.parts().last();
        EXPECT_EQ(part.fileName, name);
        EXPECT_EQ(part.name, name);
        // filename* appears exactly for the names not starting with "plain" or "quote", the two
        // printable ASCII ones.
        EXPECT_EQ(rendered.contains("filename*"), !name.startsWith(u"plain") && !name.startsWith(u"quote"));
        for (const QByteArray &line : renderedLines(rendered))
            EXPECT_LE(line.size(), 78);
    }
}

TEST(MimeBuild, DateAndIdsFromTheSystemSources)
{
    // Without fixedSources, the date is the local current time and the ids vary from call to call.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const MimeMessage first = buildMimeMessage(basicMessage());
    const MimeMessage second = buildMimeMessage(basicMessage());
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    const QDateTime date = QDateTime::fromString(QString::fromLatin1(*rawHeader(first, "Date")), Qt::RFC2822Date);
    EXPECT_TRUE(date.isValid());
    // The Date header has whole-second precision; the margins on both sides absorb the truncation.
    EXPECT_GE(date, before.addSecs(-1));
    EXPECT_LE(date, after);
    // The header's UTC offset must match local time at the moment of the call.
    EXPECT_EQ(date.offsetFromUtc(), before.offsetFromUtc());

    // The id part is 18 characters drawn from letters, digits, "_" and "-", followed by the
    // example.org domain.
    const QRegularExpression messageId(QStringLiteral("^<[0-9_a-z\\-A-Z]{18}@example\\.org>$"));
    EXPECT_TRUE(messageId.match(QString::fromLatin1(*rawHeader(first, "Message-Id"))).hasMatch());
    EXPECT_NE(rawHeader(first, "Message-Id"), rawHeader(second, "Message-Id"));
    // The Content-Type values differ because each message takes its boundary from a new id.
    EXPECT_NE(rawHeader(first, "Content-Type"), rawHeader(second, "Content-Type"));
}
