/*
 * Renders a stored folder as its id and path in one string.
 */
#include "store/local_folder.h"

namespace pelnor {

QString LocalFolder::toString() const
{
    return QStringLiteral("LocalFolder(") + QString::number(id) + QStringLiteral(", ") + path + u')';
}

} // namespace pelnor
