/*
 * Checks how mailExceptionFrom turns an exception pointer into a MailException. The tests cover
 * which kind each error type or message phrase maps to, what detail is kept or dropped, how the
 * password is masked, and how long details are cut to kMailErrorDetailLimit. classify makes each
 * case a single call.
 */
#include "mail/mail_errors.h"

#include <gtest/gtest.h>

using namespace pelnor;

namespace {

// Wraps any error value in an exception_ptr as if it had been thrown, then classifies it. The
// password defaults to none, so only the masking tests pass one.
template<typename E>
MailException classify(E error, std::optional<QString> password = std::nullopt)
{
    return mailExceptionFrom(std::make_exception_ptr(std::move(error)), password);
}

} // namespace

TEST(MailExceptionFrom, TextPhrases)
{
    const struct {
        const char *text;
        MailErrorKind kind;
    } cases[] = {
        {"[AUTHENTICATIONFAILED] Authentication failed.", MailErrorKind::authFailed},
        {"IMAP is disabled [AUTHENTICATIONFAILED]", MailErrorKind::authFailed},
        {"Please enable IMAP in your mailbox settings", MailErrorKind::imapDisabled},
        {"IMAP access not enabled for this account", MailErrorKind::imapDisabled},
        {"You have no access rights to this service", MailErrorKind::imapDisabled},
        {"535 5.7.8 Error: authentication failed", MailErrorKind::authFailed},
        {"reply was 535 bad", MailErrorKind::authFailed},
        {"5350 weird", MailErrorKind::authFailed},
        {"your Password is wrong", MailErrorKind::authFailed},
        {"[AUTHORIZATIONFAILED] no", MailErrorKind::authFailed},
        {"[NONEXISTENT] Mailbox doesn't exist: Foo", MailErrorKind::notFound},
        {"[TRYCREATE] no such mailbox", MailErrorKind::notFound},
        {"No server greeting", MailErrorKind::timeout},
        {"read timed out", MailErrorKind::timeout},
        {"SSL handshake failed", MailErrorKind::tls},
        {"Connection closed by peer", MailErrorKind::network},
        {"Host lookup failed", MailErrorKind::network},
        {"something odd", MailErrorKind::server},
        {"", MailErrorKind::server},
    };
    // The detail keeps the full text. "5350 weird" shows that 535 matches inside a longer number.
    // "IMAP is disabled [AUTHENTICATIONFAILED]" shows that the code in brackets wins over the
    // disabled wording. Empty or unmatched text gives server.
    for (const auto &c : cases) {
        const auto error = classify(ImapProtocolError(QString::fromUtf8(c.text)));
        EXPECT_EQ(error.kind(), c.kind) << c.text;
        EXPECT_EQ(error.detail(), QString::fromUtf8(c.text)) << c.text;
    }
    EXPECT_EQ(classify(SmtpProtocolError(QStringLiteral("535 auth"))).kind(),
              MailErrorKind::authFailed);
    // A plain std::runtime_error counts as network, unlike an unmatched protocol text, which gives
    // server.
    EXPECT_EQ(classify(std::runtime_error("socket went away")).kind(), MailErrorKind::network);
}

TEST(MailExceptionFrom, TypedErrors)
{
    // TLS errors keep only their type name as detail, so the certificate text never reaches it.
    const auto tls = classify(TlsCertificateError(QStringLiteral("bad cert for host")));
    EXPECT_EQ(tls.kind(), MailErrorKind::tls);
    EXPECT_EQ(tls.detail(), QStringLiteral("TlsCertificateError"));
    EXPECT_EQ(classify(TlsHandshakeError(QStringLiteral("x"))).detail(),
              QStringLiteral("TlsHandshakeError"));
    EXPECT_EQ(classify(TlsError(QStringLiteral("x"))).detail(), QStringLiteral("TlsError"));
    // The client's own refusal keeps its sentence: the type name would say nothing.
    const auto refusal = classify(TlsRefusalError(QStringLiteral("the server greeted with PREAUTH")));
    EXPECT_EQ(refusal.kind(), MailErrorKind::tls);
    EXPECT_EQ(refusal.detail(), QStringLiteral("the server greeted with PREAUTH"));

    const auto timeout = classify(TimeoutError(QStringLiteral("password hunter2 timed out")));
    EXPECT_EQ(timeout.kind(), MailErrorKind::timeout);
    // The timeout detail is dropped altogether, along with whatever the message carried.
    EXPECT_EQ(timeout.detail(), std::nullopt);

    const auto refused = classify(SocketError(QStringLiteral("refused"), 10061));
    EXPECT_EQ(refused.kind(), MailErrorKind::network);
    // A SocketError's detail is its numeric code as text. Without a code there is no detail.
    EXPECT_EQ(refused.detail(), QStringLiteral("10061"));
    EXPECT_EQ(classify(SocketError(QStringLiteral("refused"))).detail(), std::nullopt);

    // An existing MailException passes unchanged, even with the password in it.
    const auto kept = classify(MailException(MailErrorKind::notFound, QStringLiteral("pw1")),
                               QStringLiteral("pw1"));
    EXPECT_EQ(kept.kind(), MailErrorKind::notFound);
    EXPECT_EQ(kept.detail(), QStringLiteral("pw1"));

    // A thrown int and a null pointer both give server.
    EXPECT_EQ(mailExceptionFrom(std::make_exception_ptr(42)).kind(), MailErrorKind::server);
    EXPECT_EQ(mailExceptionFrom(nullptr).kind(), MailErrorKind::server);
}

TEST(MailExceptionFrom, MasksPasswordAndCutsDetail)
{
    const auto masked = classify(ImapProtocolError(QStringLiteral("login s3cret rejected s3cret")),
                                 QStringLiteral("s3cret"));
    // Every occurrence of the password becomes ***. The kind is server because no phrase matches.
    EXPECT_EQ(masked.detail(), QStringLiteral("login *** rejected ***"));
    EXPECT_EQ(masked.kind(), MailErrorKind::server);

    const auto caseSensitive = classify(ImapProtocolError(QStringLiteral("S3CRET")),
                                        QStringLiteral("s3cret"));
    EXPECT_EQ(caseSensitive.detail(), QStringLiteral("S3CRET"));

    EXPECT_EQ(classify(ImapProtocolError(QStringLiteral("abc")), QString()).detail(),
              QStringLiteral("abc"));

    // The phrase tests see the whole text although the detail is cut.
    const QString longText = QString(490, u'x') + QStringLiteral(" TIMEOUT");
    const auto cut = classify(ImapProtocolError(longText));
    // The text is 490 x's plus " TIMEOUT", 498 characters, yet its detail comes back exactly
    // kMailErrorDetailLimit long, so the limit is at most 498. The kind is still timeout. A
    // 160-character text comes back whole.
    EXPECT_EQ(cut.kind(), MailErrorKind::timeout);
    EXPECT_EQ(cut.detail()->size(), kMailErrorDetailLimit);
    EXPECT_EQ(classify(ImapProtocolError(QString(160, u'y'))).detail()->size(), 160);
}
