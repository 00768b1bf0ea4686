#pragma once

#include <QString>

#include "l10n/app_localizations.h"
#include "settings/mail_signature.h"

namespace pelnor {

// The one-line title of a signature: its name when not blank, else the first line of its text
// that is not blank (each as stored), else "Untitled" in the catalogue's language.
QString signatureTitle(const AppLocalizations &l10n, const MailSignature &signature);

} // namespace pelnor
