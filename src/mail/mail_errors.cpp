/*
 * Sorts failures from the IMAP and SMTP clients, the socket layer and time-outs into MailException
 * kinds. mailExceptionFrom rethrows the stored error and maps each known type directly, falling
 * back to mailExceptionFromText for protocol errors and other exceptions. That fallback masks the
 * password, cuts the detail to kMailErrorDetailLimit characters and matches phrases in the
 * upper-cased text, where the first matching rule wins.
 */
#include "mail/mail_errors.h"

namespace pelnor {

namespace {

bool containsAny(const QString &text, std::initializer_list<const char *> phrases)
{
    for (const char *phrase : phrases) {
        if (text.contains(QLatin1String(phrase)))
            return true;
    }
    return false;
}

// Rule order decides the kind: "IMAP ACCESS IS DISABLED" is imapDisabled, but
// "[AUTHENTICATIONFAILED] IMAP NOT ENABLED" fails the first test and becomes authFailed.
MailErrorKind kindOfText(const QString &upper)
{
    if (upper.contains(QLatin1String("ACCESS RIGHTS TO THIS SERVICE"))
        || (!upper.contains(QLatin1String("AUTHENTICATIONFAILED"))
            && upper.contains(QLatin1String("IMAP"))
            && containsAny(upper, {"DISABLED", "NOT ENABLED", "ENABLE"})))
        return MailErrorKind::imapDisabled;
    // " 535 " and a leading "535" catch the SMTP authentication reply code anywhere in the text.
    if (containsAny(upper, {"AUTHENTICATIONFAILED", "AUTHORIZATIONFAILED", "AUTHENTICATION FAILED",
                            "INVALID CREDENTIALS", "LOGIN FAILURE", "LOGIN FAILED", "PASSWORD",
                            " 535 "})
        || upper.startsWith(QLatin1String("535")))
        return MailErrorKind::authFailed;
    if (containsAny(upper, {"NONEXISTENT", "TRYCREATE", "DOESN'T EXIST", "NOT FOUND"}))
        return MailErrorKind::notFound;
    if (containsAny(upper, {"TIMEOUT", "TIMED OUT", "NO SERVER GREETING"}))
        return MailErrorKind::timeout;
    if (containsAny(upper, {"HANDSHAKE", "CERTIFICATE"}))
        return MailErrorKind::tls;
    if (containsAny(upper, {"CONNECTION", "DISCONNECTED", "SOCKET", "HOST LOOKUP"}))
        return MailErrorKind::network;
    return MailErrorKind::server;
}

} // namespace

MailException mailExceptionFromText(const QString &rawText, const std::optional<QString> &password)
{
    QString detail = rawText;
    if (password && !password->isEmpty())
        detail.replace(*password, QStringLiteral("***"), Qt::CaseSensitive);
    if (detail.size() > kMailErrorDetailLimit)
        detail.truncate(kMailErrorDetailLimit);
    // The kind comes from the raw text, so masking and truncation never change the classification.
    return MailException(kindOfText(rawText.toUpper()), detail);
}

MailException mailExceptionFrom(std::exception_ptr error, const std::optional<QString> &password)
{
    // A null pointer still yields an exception, so this function never throws.
    if (!error)
        return MailException(MailErrorKind::server, QString());
    try {
        std::rethrow_exception(error);
    } catch (const MailException &e) {
        return e;
    } catch (const TlsRefusalError &e) {
        return MailException(MailErrorKind::tls, e.message().left(kMailErrorDetailLimit));
    } catch (const TlsError &e) {
        return MailException(MailErrorKind::tls, e.typeName());
    } catch (const TimeoutError &) {
        return MailException(MailErrorKind::timeout);
    } catch (const SocketError &e) {
        if (e.osErrorCode())
            return MailException(MailErrorKind::network, QString::number(*e.osErrorCode()));
        return MailException(MailErrorKind::network);
    } catch (const MailTransportError &e) {
        return mailExceptionFromText(e.message(), password);
    } catch (const std::exception &e) {
        return mailExceptionFromText(QString::fromUtf8(e.what()), password);
    } catch (...) {
        return MailException(MailErrorKind::server, QString());
    }
}

} // namespace pelnor
