/*
 * Turns catalogue rows into finished text in one language. Every call takes the row's UTF-8 text
 * for m_language and sends it through fillPlaceholders, which throws when the arguments do not
 * name exactly the row's placeholders. counted first chooses the plural form with pluralCategory.
 * lookupAppLocalizations hands out one static instance per language, and its locale overload
 * throws for a language outside the four.
 */
#include "l10n/app_localizations.h"

#include <stdexcept>

#include "l10n/compose_texts.h"
#include "l10n/frame_texts.h"

namespace pelnor {

QString AppLocalizations::localeName() const
{
    return languageCode(m_language);
}

QString AppLocalizations::text(const CatalogueText &row) const
{
    // The argument list is empty, so a row that has any placeholder throws here.
    return fillPlaceholders(QString::fromUtf8(row.in(m_language)), {});
}

QString AppLocalizations::text(const CatalogueText &row,
                               const QList<TextArgument> &arguments) const
{
    return fillPlaceholders(QString::fromUtf8(row.in(m_language)), arguments);
}

QString AppLocalizations::counted(const CountedCatalogueText &row, qint64 count) const
{
    // Russian with count 3 takes the few form, and {n} becomes "3"; a negative count is printed
    // with its sign, as in "-2".
    const char *form = row.in(m_language).form(pluralCategory(m_language, count));
    return fillPlaceholders(QString::fromUtf8(form),
                            {{QStringLiteral("n"), QString::number(count)}});
}

QString AppLocalizations::notifyManyTitle(qint64 count) const
{
    return counted(texts::notifyManyTitle, count);
}

QString AppLocalizations::trayTooltip(qint64 count) const
{
    return counted(texts::trayTooltip, count);
}

QString AppLocalizations::replyQuoteHeader(const QString &date, const QString &sender) const
{
    return text(texts::replyQuoteHeader,
                {{QStringLiteral("date"), date}, {QStringLiteral("sender"), sender}});
}

const AppLocalizations &lookupAppLocalizations(AppLanguage language)
{
    // Function-local statics are built on the first call and then shared for the rest of the run.
    static const AppLocalizationsDe german;
    static const AppLocalizationsEn english;
    static const AppLocalizationsRu russian;
    static const AppLocalizationsZh chinese;
    switch (language) {
    case AppLanguage::German:
        return german;
    case AppLanguage::English:
        return english;
    case AppLanguage::Russian:
        return russian;
    case AppLanguage::Chinese:
        return chinese;
    }
    // Reached only for a value outside the four enumerators.
    return english;
}

const AppLocalizations &lookupAppLocalizations(const QLocale &locale)
{
    const std::optional<AppLanguage> language = appLanguageOf(locale);
    if (!language) {
        // The message ends with Qt's code for the language, such as "fr".
        throw std::invalid_argument("no catalogue for the language "
                                    + QLocale::languageToCode(locale.language()).toStdString());
    }
    return lookupAppLocalizations(*language);
}

} // namespace pelnor
