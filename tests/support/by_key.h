#pragma once
// Finding controls by their stable keys, as a user finds them by sight.

#include "ui/common/keys.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <stdexcept>

namespace pelnor::test {

// The keys under the root (and in the root's top-level dialogs), for failure messages.
QStringList keysUnder(const QWidget *root);

// The visible-or-not control with that key under the root or in a window that belongs to it
// (dialogs parented to it); throws, listing the keys nearby, when there is none.
template<typename T = QWidget>
T *byKey(const QWidget *root, const QString &key)
{
    const QList<T *> found = root->findChildren<T *>(key);
    for (T *widget : found) {
        if (widget->isVisible())
            return widget;
    }
    if (!found.isEmpty())
        return found.first();
    throw std::runtime_error(("no control with key \"" + key + "\"; keys nearby: "
                              + keysUnder(root).join(QStringLiteral(", ")))
                                 .toStdString());
}

// Whether a control with the key exists (shown or not).
inline bool hasKey(const QWidget *root, const QString &key)
{
    return !root->findChildren<QWidget *>(key).isEmpty();
}

// The visual rectangle (in viewport coordinates) of the item-view row whose key role holds the
// key; throws when no row has it.
QRect rectOfKey(const QAbstractItemView *view, const QString &key);
// The model index of that row.
QModelIndex indexOfKey(const QAbstractItemView *view, const QString &key);

} // namespace pelnor::test
