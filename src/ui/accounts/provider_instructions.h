#pragma once
// What the add-account page says about each mail provider: its shown name, its numbered steps,
// and the text control that makes the bare page addresses inside them clickable.

#include "accounts/provider_catalog.h"
#include "l10n/app_localizations.h"
#include "ui/theme/app_theme.h"

#include <QCoroTask>
#include <QLabel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace pelnor {

// The preset's display name in the catalogue's language (some providers have names of their own
// in Russian and Chinese).
QString providerName(const AppLocalizations &l10n, const ProviderPreset &preset);

// The steps of a provider's text key ("gmail", "yandex", ...) in the catalogue's language, one
// per non-blank line, trimmed; any other key gives the general steps.
QStringList instructionSteps(const AppLocalizations &l10n, const QString &textKey);
// A stored steps text split at line feeds, each piece trimmed, empty pieces dropped.
QStringList splitInstructionSteps(const QString &text);

// Asks the system to open a web address; false when it could not.
using UrlOpener = std::function<bool(const QUrl &url)>;
// Replaces the process-wide opener (QDesktopServices::openUrl); returns the one before. Tests
// put a fake in.
UrlOpener setUrlOpener(UrlOpener opener);

// Opens the address in the default browser; an address that does not parse does nothing, and a
// failure to open is swallowed.
QCoro::Task<void> openExternal(QString address);

struct TextLink {
    qsizetype start = 0;
    qsizetype length = 0;
    QString text;   // as written
    QString target; // what a click opens
};

// Every bare page address in the text, left to right: a host name with a slash after it; a
// host name alone stays text.
QList<TextLink> findLinks(const QString &text);

// Selectable text in the given text style whose page addresses are underlined links that open in
// the browser.
class LinkText : public QLabel
{
    Q_OBJECT
public:
    LinkText(const QString &text, TextStyle style, QWidget *parent = nullptr);

    void setPlainText(const QString &text);
    QString plainText() const { return m_text; }
    const QList<TextLink> &links() const { return m_links; }

private:
    void rebuild();

    QString m_text;
    QList<TextLink> m_links;
};

} // namespace pelnor
