#pragma once
// The program's text fonts (Onest 400 to 700, Commissioner 800) travel in its resources, so the
// type scale looks the same on every machine. The program and the tests register them at start.

#include <QStringList>

namespace pelnor {

// Registers the bundled fonts with the application's font database; later calls do nothing.
// Gives the resource paths of the fonts that could not be registered (none when all went well).
QStringList registerAppFonts();

} // namespace pelnor
