#pragma once
// Rows of the message catalogue. Each row holds its text in all four languages, so a reader sees
// the renderings side by side; a row's texts are fixed at build time. Placeholders are written
// "{name}" and filled by AppLocalizations.

#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <string_view>

#include "l10n/app_language.h"

namespace pelnor {

struct CatalogueText {
    const char *key = "";
    const char *de = "";
    const char *en = "";
    const char *ru = "";
    const char *zh = "";

    const char *in(AppLanguage language) const;
};

// The forms of a counted text by CLDR plural category; a language fills only the categories that
// its rules use for whole numbers (German and English: one, other; Russian: one, few, many;
// Chinese: other).
struct PluralForms {
    const char *one = "";
    const char *few = "";
    const char *many = "";
    const char *other = "";

    const char *form(PluralCategory category) const;
};

struct CountedCatalogueText {
    const char *key = "";
    PluralForms de;
    PluralForms en;
    PluralForms ru;
    PluralForms zh;

    const PluralForms &in(AppLanguage language) const;
};

// A row of a table by its key, looked up at compile time: a key that is not in the table does not
// compile, so a named row always exists.
template<typename Row, std::size_t N>
consteval const Row &catalogueRow(const Row (&table)[N], std::string_view key)
{
    for (const Row &row : table) {
        if (std::string_view(row.key) == key)
            return row;
    }
    throw "no catalogue row with this key";
}

struct TextArgument {
    QString name;
    QString value;
};

// The placeholder names of a pattern, in order of appearance, without repeats.
QStringList placeholdersOf(QStringView pattern);

// Fills every placeholder in one pass (a value that itself looks like a placeholder stays as it
// is). The arguments must name exactly the placeholders of the pattern: anything else is a
// programming error and throws std::invalid_argument.
QString fillPlaceholders(QStringView pattern, const QList<TextArgument> &arguments);

} // namespace pelnor
