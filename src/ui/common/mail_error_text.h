#pragma once
// The one user sentence for each kind of mail error.

#include "l10n/app_localizations.h"
#include "mail/models.h"

#include <QString>

namespace pelnor {

// The app-password sentence only for authFailed with appPassword set.
QString mailErrorText(const AppLocalizations &l10n, MailErrorKind kind, bool appPassword = false);

} // namespace pelnor
