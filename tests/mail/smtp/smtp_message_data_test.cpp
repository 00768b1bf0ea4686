/*
 * Checks SMTP DATA preparation and envelope checks. smtpDataBlock turns a rendered message into
 * the wire block: it drops Bcc fields with their continuation lines, writes every line end as CR
 * LF, doubles leading dots and adds the closing dot line. The address checks reject anything that
 * could break out of MAIL FROM or RCPT TO, and refusals are expected to classify as server errors.
 */
#include "mail/mail_errors.h"
#include "mail/smtp/smtp_message_data.h"

#include <gtest/gtest.h>

using namespace pelnor;

TEST(SmtpDataBlock, HeaderBodyAndLineEnds)
{
    // Field names match in any case, even with blanks before the colon, but only the exact name
    // Bcc is dropped. The header ends at the first empty line, and body lines are never touched.
    const struct {
        const char *name;
        QByteArray rendered;
        QByteArray wire;
    } cases[] = {
        {"bcc with continuation lines dropped",
         "From: a@x\r\nBcc: b@x,\r\n c@x,\r\n\td@x\r\nTo: e@x\r\n\r\nbody\r\n",
         "From: a@x\r\nTo: e@x\r\n\r\nbody\r\n.\r\n"},
        {"field name in any case, blank before the colon",
         "BCC: b@x\r\nSubject: s\r\nbcc : c@x\r\n\r\nx\r\n", "Subject: s\r\n\r\nx\r\n.\r\n"},
        {"bcc as last header field", "To: e@x\r\nBcc: b@x\r\n\r\nx\r\n", "To: e@x\r\n\r\nx\r\n.\r\n"},
        {"similar fields and a body line kept",
         "X-Bcc: keep\r\nBccx: keep\r\n\r\nBcc: body text\r\n",
         "X-Bcc: keep\r\nBccx: keep\r\n\r\nBcc: body text\r\n.\r\n"},
        {"continuation of a kept field kept", "Subject: a\r\n b\r\nBcc: c\r\n d\r\n\r\n",
         "Subject: a\r\n b\r\n\r\n.\r\n"},
        {"dots doubled at line starts only", "To: e@x\r\n\r\n.\r\n..x\r\na.b\r\n.end",
         "To: e@x\r\n\r\n..\r\n...x\r\na.b\r\n..end\r\n.\r\n"},
        {"bare LF and bare CR become CR LF", "To: e@x\nBcc: b@x\n\nline1\rline2\n",
         "To: e@x\r\n\r\nline1\r\nline2\r\n.\r\n"},
        {"missing final line end added", "To: e@x\r\n\r\nlast", "To: e@x\r\n\r\nlast\r\n.\r\n"},
        {"blank lines of the body kept", "To: e@x\r\n\r\n\r\nBcc: b\r\n\r\n",
         "To: e@x\r\n\r\n\r\nBcc: b\r\n\r\n.\r\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(smtpDataBlock(c.rendered), c.wire) << c.name;
}

TEST(SmtpEnvelope, AddressesTheEnvelopeCanHold)
{
    // A quoted local part and a name without a domain are both accepted.
    for (const char *good : {"a@example.org", "first.last+tag@sub.example.org", "\"q\"@x",
                             "postmaster"})
        EXPECT_TRUE(isSmtpEnvelopeAddress(QString::fromUtf8(good))) << good;
    // The rejects cover empty input, blanks, tabs, CR or LF, NUL, angle brackets and non-ASCII
    // characters.
    const QString bad[] = {QString(),
                           QStringLiteral("a b@x"),
                           QStringLiteral("a@x\r\nRCPT TO:<evil@x>"),
                           QStringLiteral("a@x\n"),
                           QStringLiteral("<a@x>"),
                           QStringLiteral("a>@x"),
                           QString::fromUtf8("a\0b@x", 5),
                           QStringLiteral("a\t@x"),
                           QString::fromUtf8("jörg@example.org")};
    for (const QString &address : bad)
        EXPECT_FALSE(isSmtpEnvelopeAddress(address)) << address.toStdString();
}

TEST(SmtpEnvelope, RefusalsClassifyAsServer)
{
    // Any exception from checkSmtpEnvelope goes through mailExceptionFrom; a passing envelope
    // gives nullopt.
    const auto refusal = [](const QString &from, const QStringList &recipients) {
        try {
            checkSmtpEnvelope(from, recipients);
        } catch (...) {
            return std::optional(mailExceptionFrom(std::current_exception()));
        }
        return std::optional<MailException>();
    };
    const auto none = refusal(QStringLiteral("a@x"), {});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->kind(), MailErrorKind::server);
    // An empty recipient list is refused with the detail "500 no recipients".
    EXPECT_EQ(none->detail(), QStringLiteral("500 no recipients"));

    const auto badSender = refusal(QStringLiteral("a b@x"), {QStringLiteral("c@x")});
    ASSERT_TRUE(badSender);
    EXPECT_EQ(badSender->kind(), MailErrorKind::server);
    const auto badRecipient =
        refusal(QStringLiteral("a@x"), {QStringLiteral("c@x"), QStringLiteral("d@x>")});
    ASSERT_TRUE(badRecipient);
    EXPECT_EQ(badRecipient->kind(), MailErrorKind::server);
    EXPECT_FALSE(refusal(QStringLiteral("a@x"), {QStringLiteral("c@x")}));
}
