/*
 * Maps each mail error kind to one localized sentence looked up through the given localizations;
 * only an authentication failure has two sentences, chosen by whether the account signs in with an
 * app password.
 */
#include "ui/common/mail_error_text.h"

#include "l10n/status_texts.h"

namespace pelnor {

QString mailErrorText(const AppLocalizations &l10n, MailErrorKind kind, bool appPassword)
{
    switch (kind) {
    case MailErrorKind::authFailed:
        return l10n.text(appPassword ? texts::mailErrorAuthFailedAppPassword
                                     : texts::mailErrorAuthFailed);
    case MailErrorKind::imapDisabled:
        return l10n.text(texts::mailErrorImapDisabled);
    case MailErrorKind::network:
        return l10n.text(texts::mailErrorNetwork);
    case MailErrorKind::timeout:
        return l10n.text(texts::mailErrorTimeout);
    case MailErrorKind::tls:
        return l10n.text(texts::mailErrorTls);
    case MailErrorKind::server:
        return l10n.text(texts::mailErrorServer);
    case MailErrorKind::notFound:
        return l10n.text(texts::mailErrorNotFound);
    }
    // A value outside the enumerators falls through the switch and gets the server sentence.
    return l10n.text(texts::mailErrorServer);
}

} // namespace pelnor
