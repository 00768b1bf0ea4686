#include "app/app_entry.h"

#include "app/theme/app_fonts.h"

#include <QApplication>
#include <QMainWindow>

namespace pelnor {

int runApp(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("[Pelnor]Mail"));
    QApplication::setOrganizationName(QStringLiteral("Pelnor"));
    registerAppFonts();

    QMainWindow window;
    window.setObjectName(QStringLiteral("main.window"));
    window.setWindowTitle(QStringLiteral("[Pelnor]Mail"));
    window.resize(1200, 780);
    window.show();
    return app.exec();
}

} // namespace pelnor
