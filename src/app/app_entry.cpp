#include "app/app_entry.h"

#include "common/product.h"
#include "ui/theme/app_fonts.h"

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

} // namespace pelnor
