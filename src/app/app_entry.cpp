#include "app/app_entry.h"

#include "app/theme/app_fonts.h"
#include "common/product.h"

#include <QApplication>
#include <QMainWindow>

namespace pelnor {

void nameApplication()
{
    QCoreApplication::setApplicationName(QString::fromLatin1(kProductName));
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganizationName));
}

void prepareMainWindow(QMainWindow &window)
{
    window.setObjectName(QStringLiteral("main.window"));
    window.setWindowTitle(QString::fromLatin1(kProductName));
}

int runApp(int argc, char **argv)
{
    QApplication app(argc, argv);
    nameApplication();
    registerAppFonts();

    QMainWindow window;
    prepareMainWindow(window);
    window.resize(1200, 780);
    window.show();
    return app.exec();
}

} // namespace pelnor
