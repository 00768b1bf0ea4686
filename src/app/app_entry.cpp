/*
 * Sets the application and organization names on QCoreApplication from the product constants.
 */
#include "app/app_entry.h"

#include "common/product.h"

#include <QApplication>

namespace pelnor {

void nameApplication()
{
    QCoreApplication::setApplicationName(QString::fromLatin1(kProductName));
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganizationName));
}

} // namespace pelnor
