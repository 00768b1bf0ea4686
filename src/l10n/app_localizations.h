#pragma once

#include <QLocale>
#include <QString>

#include "l10n/app_language.h"
#include "l10n/catalogue_text.h"

namespace pelnor {

// The message catalogue of one language. Rows are the constants of the *_texts.h headers
// (texts::trayOpen, texts::replyQuoteHeader, ...); the catalogue gives their text in its language.
class AppLocalizations
{
public:
    virtual ~AppLocalizations() = default;
    AppLocalizations(const AppLocalizations &) = delete;
    AppLocalizations &operator=(const AppLocalizations &) = delete;

    AppLanguage language() const { return m_language; }
    // "de", "en", "ru" or "zh".
    QString localeName() const;

    // A row without placeholders.
    QString text(const CatalogueText &row) const;
    // A row with placeholders; the arguments must name exactly the row's placeholders.
    QString text(const CatalogueText &row, const QList<TextArgument> &arguments) const;
    // A counted row: the form that the language's plural rules choose for `count`, with {n}
    // as the plain decimal count.
    QString counted(const CountedCatalogueText &row, qint64 count) const;

    QString notifyManyTitle(qint64 count) const;
    QString trayTooltip(qint64 count) const;
    QString replyQuoteHeader(const QString &date, const QString &sender) const;

protected:
    explicit AppLocalizations(AppLanguage language) : m_language(language) {}

private:
    AppLanguage m_language;
};

class AppLocalizationsDe final : public AppLocalizations
{
public:
    AppLocalizationsDe() : AppLocalizations(AppLanguage::German) {}
};

class AppLocalizationsEn final : public AppLocalizations
{
public:
    AppLocalizationsEn() : AppLocalizations(AppLanguage::English) {}
};

class AppLocalizationsRu final : public AppLocalizations
{
public:
    AppLocalizationsRu() : AppLocalizations(AppLanguage::Russian) {}
};

class AppLocalizationsZh final : public AppLocalizations
{
public:
    AppLocalizationsZh() : AppLocalizations(AppLanguage::Chinese) {}
};

// The catalogue of a language (one shared instance per language; catalogues hold no state).
const AppLocalizations &lookupAppLocalizations(AppLanguage language);
// The catalogue of a locale's language; a language other than the four throws
// std::invalid_argument (callers resolve the language first, see L10n::resolve).
const AppLocalizations &lookupAppLocalizations(const QLocale &locale);

} // namespace pelnor
