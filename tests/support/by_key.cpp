/*
 * Finds controls and item-view rows by key for tests, and on a miss throws an error that lists the
 * keys that were there, so a failing test shows what it could have matched.
 */
#include "support/by_key.h"

#include <QAbstractItemModel>

namespace pelnor::test {

// findChildren searches all descendants, not only direct children; names Qt gives its own internal
// widgets ("qt_" prefix) and empty names are left out, and each name appears once.
QStringList keysUnder(const QWidget *root)
{
    QStringList keys;
    for (const QWidget *widget : root->findChildren<QWidget *>()) {
        const QString name = widget->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")) && !keys.contains(name))
            keys.append(name);
    }
    return keys;
}

QModelIndex indexOfKey(const QAbstractItemView *view, const QString &key)
{
    // A view without a model throws at once, with an empty list of rows.
    const QAbstractItemModel *model = view->model();
    QStringList seen;
    if (model) {
        // Depth first through every row, for trees too.
        QList<QModelIndex> pending{QModelIndex()};
        while (!pending.isEmpty()) {
            const QModelIndex parent = pending.takeFirst();
            // Only column 0 of each row is compared, and the first row whose key role equals the
            // key wins; seen collects every key passed, for the error message.
            for (int row = 0; row < model->rowCount(parent); ++row) {
                const QModelIndex index = model->index(row, 0, parent);
                const QString rowKey = index.data(kKeyRole).toString();
                if (rowKey == key)
                    return index;
                seen.append(rowKey);
                if (model->hasChildren(index))
                    pending.append(index);
            }
        }
    }
    throw std::runtime_error(("no row with key \"" + key + "\"; rows: " + seen.join(QStringLiteral(", ")))
                                 .toStdString());
}

QRect rectOfKey(const QAbstractItemView *view, const QString &key)
{
    // The rectangle is in viewport coordinates; a missing key throws from indexOfKey before
    // visualRect is reached.
    return view->visualRect(indexOfKey(view, key));
}

} // namespace pelnor::test
