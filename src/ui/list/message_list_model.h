#pragma once
// The rows of the message list as an item model: one item per message, newest first, and, while
// older mail is fetched, one spinner item at the end. It also knows what each row shows beside
// its message (selected, open, account label, dragged) and what a drag of a row carries.

#include "store/message_row.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace pelnor {

// The keys of the list's controls, each followed by the message row id.
struct MessageListKeys {
    static QString row(qint64 id) { return QStringLiteral("list.row.") + QString::number(id); }
    static QString flag(qint64 id) { return QStringLiteral("list.flag.") + QString::number(id); }
    static QString accountLabel(qint64 id)
    {
        return QStringLiteral("list.account.") + QString::number(id);
    }
    static QString unreadDot(qint64 id) { return QStringLiteral("list.unread.") + QString::number(id); }
    static QString check(qint64 id) { return QStringLiteral("list.check.") + QString::number(id); }
    static QString dismiss(qint64 id) { return QStringLiteral("list.dismiss.") + QString::number(id); }
    // The spinner item while older mail is fetched.
    static QString olderSpinner() { return QStringLiteral("list.olderSpinner"); }
};

class MessageListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        // The keys of the controls the row shows now (check or unread dot, account label, flag,
        // and the swipe's key), a QStringList.
        ControlKeysRole = Qt::UserRole + 1,
        RowIdRole, // qint64; absent for the spinner item
    };

    explicit MessageListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    // The selected rows when the first index is a selected row, else that row alone.
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

    // Replaces the rows; a list with the same ids in the same order only repaints.
    void setRows(const QList<MessageRow> &rows);
    const QList<MessageRow> &rows() const { return m_rows; }
    // The message of an item; null for the spinner item or an index out of range.
    const MessageRow *rowAt(int index) const;
    int indexOfId(qint64 id) const;

    void setSpinner(bool shown);
    bool spinnerShown() const { return m_spinner; }
    bool isSpinner(int index) const { return m_spinner && index == m_rows.size(); }

    // The selection in order, as rows (so a drag carries the selection's own order).
    void setSelection(const QList<MessageRow> &selected);
    bool isSelected(qint64 id) const { return m_selectedIds.contains(id); }
    void setOpenId(std::optional<qint64> id);
    bool isOpen(qint64 id) const { return m_openId && *m_openId == id; }
    // Account id -> label; none when the rows show no account labels.
    void setAccountLabels(std::optional<QHash<QString, QString>> labels);
    // The row's label, or none (labels off, or the row's account is unknown).
    std::optional<QString> accountLabelOf(const MessageRow &row) const;
    void setDraggedId(std::optional<qint64> id);
    bool isDragged(qint64 id) const { return m_draggedId && *m_draggedId == id; }

    // The rows a drag of this row carries.
    QList<MessageRow> dragRows(const MessageRow &row) const;

private:
    void repaintAll();
    void repaintId(std::optional<qint64> id);

    QList<MessageRow> m_rows;
    bool m_spinner = false;
    QList<MessageRow> m_selected;
    QSet<qint64> m_selectedIds;
    std::optional<qint64> m_openId;
    std::optional<QHash<QString, QString>> m_accountLabels;
    std::optional<qint64> m_draggedId;
};

} // namespace pelnor
