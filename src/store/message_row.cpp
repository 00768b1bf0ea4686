/*
 * Renders a row as its id, uid and subject in one string.
 */
#include "store/message_row.h"

namespace pelnor {

QString MessageRow::toString() const
{
    return QStringLiteral("MessageRow(") + QString::number(id) + QStringLiteral(", uid ")
        + QString::number(uid) + QStringLiteral(", ") + subject + u')';
}

} // namespace pelnor
