#pragma once
// Qt's own texts for its standard controls (the buttons of message boxes, the context menus of
// text fields) in the program's language, from Qt's translations.

#include <QLocale>

namespace pelnor {

// Installs Qt's translation for the language in place of the previous one; English, or a
// language without a translation here, leaves Qt's built-in English. Main thread only.
void useQtTexts(const QLocale &language);

} // namespace pelnor
