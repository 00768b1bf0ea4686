/*
 * Picks a display title: the name as stored, else the first non-blank text line, else a localised
 * placeholder.
 */
#include "settings/signature_title.h"

#include <QRegularExpression>

#include "l10n/frame_texts.h"

namespace pelnor {

QString signatureTitle(const AppLocalizations &l10n, const MailSignature &signature)
{
    if (!signature.name().trimmed().isEmpty())
        return signature.name();
    // Static, so the pattern is compiled once.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    for (const QString &line : signature.text().split(lineBreak)) {
        if (!line.trimmed().isEmpty())
            return line;
    }
    return l10n.text(texts::signatureUntitled);
}

} // namespace pelnor
