#pragma once

#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

#include "l10n/app_localizations.h"

namespace pelnor {

// The catalogue in use and whether a language has been chosen yet. The process has one, behind
// L10n::current and L10n::use.
class CatalogueSwitch
{
public:
    // Starts with Russian.
    CatalogueSwitch();

    const AppLocalizations &current() const { return *m_current; }
    // See L10n::use.
    void use(const QLocale &language);

private:
    const AppLocalizations *m_current;
    bool m_used = false;
};

// Chooses the language of the program and holds the catalogue that code outside the screens uses
// (tray, notifications, quote headers). Main thread only.
class L10n
{
public:
    // German, English, Russian, Chinese, in this order.
    static QList<QLocale> supportedLocales();

    // The first supported language whose language code equals that of a preferred one, trying the
    // preferred languages in order; else English when supported; else the first supported one.
    static QLocale resolve(const QList<QLocale> &preferred, const QList<QLocale> &supported);

    // The stored "locale" setting as a language: none for the empty text (follow the system) and
    // for a code that is not one of the four.
    static std::optional<QLocale> fromSetting(const QString &stored);

    // The user's preferred languages as the system reports them, most preferred first.
    static QList<QLocale> systemPreferredLanguages();

    // The language the program shows: the chosen one when set, else the system's, each resolved
    // against the supported languages.
    static QLocale appLanguage(const std::optional<QLocale> &chosen,
                               const QList<QLocale> &systemPreferred);
    static QLocale appLanguage(const std::optional<QLocale> &chosen);

    // Russian until the first use().
    static const AppLocalizations &current();

    // Makes `language` (one of the four) current. Every switch after the first call in the process
    // posts a LanguageChange to the application, so every widget retranslates on a later turn of
    // the event loop; the first call does not, since nothing has been drawn yet.
    static void use(const QLocale &language);
};

} // namespace pelnor
