#pragma once
// The whole message catalogue: every table of rows, and the check that keeps the four languages
// complete and consistent.

#include <QStringList>

#include <span>
#include <vector>

#include "l10n/catalogue_text.h"

namespace pelnor {

struct Catalogue {
    std::vector<std::span<const CatalogueText>> texts;
    std::vector<std::span<const CountedCatalogueText>> counted;
};

// Every table of the program. A new table of rows is added here.
const Catalogue &appCatalogue();

// What is wrong with a catalogue, one line per fault: a duplicate key, a language without a text
// (or without a form that its plural rules use), a form that its rules never use, or placeholders
// that differ from the English ones. Empty when the catalogue is sound.
QStringList catalogueProblems(const Catalogue &catalogue);

} // namespace pelnor
