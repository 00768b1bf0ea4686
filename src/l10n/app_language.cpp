/*
 * Maps the four program languages to and from their two-letter codes and Qt locales, and picks the
 * CLDR plural category of a whole count. appLanguageForCode and localeOf both go through
 * languageCode, so the switch in languageCode is the only place that ties a language to its code.
 */
#include "l10n/app_language.h"

namespace pelnor {

QString languageCode(AppLanguage language)
{
    switch (language) {
    case AppLanguage::German:
        return QStringLiteral("de");
    case AppLanguage::English:
        return QStringLiteral("en");
    case AppLanguage::Russian:
        return QStringLiteral("ru");
    case AppLanguage::Chinese:
        return QStringLiteral("zh");
    }
    // Reached only for a value outside the four enumerators; English is the fallback.
    return QStringLiteral("en");
}

std::optional<AppLanguage> appLanguageForCode(QStringView code)
{
    // Comparison is exact and case-sensitive: "ru" gives Russian, while "RU" or "ru-RU" give
    // nullopt.
    for (AppLanguage language : kAppLanguages) {
        if (code == languageCode(language))
            return language;
    }
    return std::nullopt;
}

std::optional<AppLanguage> appLanguageOf(const QLocale &locale)
{
    switch (locale.language()) {
    case QLocale::German:
        return AppLanguage::German;
    case QLocale::English:
        return AppLanguage::English;
    case QLocale::Russian:
        return AppLanguage::Russian;
    case QLocale::Chinese:
        return AppLanguage::Chinese;
    default:
        return std::nullopt;
    }
}

QLocale localeOf(AppLanguage language)
{
    // German goes "de" to QLocale::German, so the locale carries a language and no territory.
    return QLocale(QLocale::codeToLanguage(languageCode(language)));
}

PluralCategory pluralCategory(AppLanguage language, qint64 count)
{
    // The rules apply to the absolute value (CLDR operand n).
    const quint64 n = count < 0 ? 0 - static_cast<quint64>(count) : static_cast<quint64>(count);
    // Negation through quint64 keeps the smallest qint64 from overflowing; -3 becomes n = 3.
    switch (language) {
    case AppLanguage::German:
    case AppLanguage::English:
        return n == 1 ? PluralCategory::One : PluralCategory::Other;
    case AppLanguage::Russian: {
        const quint64 mod10 = n % 10;
        const quint64 mod100 = n % 100;
        // Traces: 21 gives One (21 % 10 = 1, 21 % 100 = 21); 11 and 111 give Many because mod100
        // is 11; 22 gives Few; 12 and 0 give Many.
        if (mod10 == 1 && mod100 != 11)
            return PluralCategory::One;
        if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14))
            return PluralCategory::Few;
        return PluralCategory::Many;
    }
    case AppLanguage::Chinese:
        return PluralCategory::Other;
    }
    return PluralCategory::Other;
}

} // namespace pelnor
