#pragma once
// Stable keys of controls: a control's key is its objectName; a row of an item view gives its key
// through kKeyRole.

#include <QString>

#include <Qt>

class QObject;

namespace pelnor {

inline constexpr int kKeyRole = Qt::UserRole + 0x4b45;

inline void setKey(QObject *object, const QString &key);

} // namespace pelnor

#include <QObject>

inline void pelnor::setKey(QObject *object, const QString &key)
{
    object->setObjectName(key);
}
