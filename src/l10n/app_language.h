#pragma once

#include <QLocale>
#include <QString>

#include <array>
#include <optional>

namespace pelnor {

// The four languages of the program, in the order they are offered.
enum class AppLanguage { German, English, Russian, Chinese };

inline constexpr std::array<AppLanguage, 4> kAppLanguages{
    AppLanguage::German, AppLanguage::English, AppLanguage::Russian, AppLanguage::Chinese};

// "de", "en", "ru" or "zh".
QString languageCode(AppLanguage language);

// The language whose code is `code` exactly, if it is one of the four.
std::optional<AppLanguage> appLanguageForCode(QStringView code);

// The language of a locale when it is one of the four; region and script do not count.
std::optional<AppLanguage> appLanguageOf(const QLocale &locale);

// A locale made of the language alone.
QLocale localeOf(AppLanguage language);

// CLDR plural categories of whole numbers.
enum class PluralCategory { One, Few, Many, Other };

PluralCategory pluralCategory(AppLanguage language, qint64 count);

} // namespace pelnor
