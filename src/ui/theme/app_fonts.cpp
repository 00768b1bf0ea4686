/*
 * Registers the bundled font files once. The static list keeps the resource paths that failed, so
 * later calls return that same list without touching the font database.
 */
#include "ui/theme/app_fonts.h"

#include <QFontDatabase>

namespace pelnor {

QStringList registerAppFonts()
{
    static const QStringList failed = [] {
        QStringList missing;
        for (const char *file : {"Onest-400.ttf", "Onest-500.ttf", "Onest-600.ttf", "Onest-700.ttf",
                                 "Commissioner-800.ttf"}) {
            const QString path = QStringLiteral(":/assets/fonts/") + QLatin1String(file);
            if (QFontDatabase::addApplicationFont(path) < 0)
                missing.append(path);
        }
        return missing;
    }();
    return failed;
}

} // namespace pelnor
