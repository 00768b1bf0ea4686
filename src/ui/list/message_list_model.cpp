/*
 * Serves the message rows to a view as a flat list model, with an optional spinner item after the
 * last message. The owner pushes rows, selection, open id, account labels and the dragged id in
 * through setters. Each setter compares the new value with what it holds and reports only the
 * change a view needs: a model reset when the ids differ, and otherwise a repaint of all rows or
 * of one row. data answers each role from the row at the index, and mimeData packs the ids that
 * dragRows picks for a drag.
 */
#include "ui/list/message_list_model.h"

#include "l10n/l10n.h"
#include "l10n/list_texts.h"
#include "ui/common/display_formats.h"
#include "ui/common/keys.h"
#include "ui/list/message_drag.h"
#include "ui/list/message_tile.h"

#include <QMimeData>

namespace pelnor {

MessageListModel::MessageListModel(QObject *parent) : QAbstractListModel(parent) {}

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // The spinner counts as one extra row after the messages. For example, 3 messages with the
    // spinner give a count of 4, and index 3 is the spinner.
    return static_cast<int>(m_rows.size()) + (m_spinner ? 1 : 0);
}

const MessageRow *MessageListModel::rowAt(int index) const
{
    // This also yields null for the spinner, whose index equals m_rows.size().
    if (index < 0 || index >= m_rows.size())
        return nullptr;
    return &m_rows[index];
}

int MessageListModel::indexOfId(qint64 id) const
{
    // This is a linear scan where the first match wins, and it returns -1 when the id is absent.
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].id == id)
            return i;
    }
    return -1;
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    // The spinner answers only its key and its accessible text, so RowIdRole and DisplayRole stay
    // empty for it.
    if (isSpinner(index.row())) {
        if (role == kKeyRole)
            return MessageListKeys::olderSpinner();
        if (role == Qt::AccessibleTextRole)
            return L10n::current().text(texts::listLoadingMessages);
        return {};
    }
    const MessageRow *row = rowAt(index.row());
    if (!row)
        return {};
    switch (role) {
    case kKeyRole:
        return MessageListKeys::row(row->id);
    case RowIdRole:
        return row->id;
    case Qt::DisplayRole:
        return MessageTile::subjectText(*row);
    case Qt::AccessibleTextRole: {
        const AppLocalizations &l10n = L10n::current();
        // Read aloud as sender, subject and date, followed by the unread, attachment and important
        // markers in that order, joined by commas.
        QStringList parts{senderName(row->from), MessageTile::subjectText(*row),
                          formatListDate(row->date, l10n.localeName())};
        if (!row->flags.contains(MailFlag::seen))
            parts.append(l10n.text(texts::listUnread));
        if (row->hasAttachments)
            parts.append(l10n.text(texts::listHasAttachments));
        if (row->isFlagged())
            parts.append(l10n.text(texts::listImportant));
        return parts.join(QStringLiteral(", "));
    }
    case ControlKeysRole: {
        QStringList keys;
        // The check replaces the unread dot on a selected row. The label key appears only when
        // labels are on and the account is known, while flag and dismiss are always listed. The
        // view's rectOfControl gives a rectangle only to keys in this list.
        if (isSelected(row->id))
            keys.append(MessageListKeys::check(row->id));
        else if (!row->flags.contains(MailFlag::seen))
            keys.append(MessageListKeys::unreadDot(row->id));
        if (accountLabelOf(*row))
            keys.append(MessageListKeys::accountLabel(row->id));
        keys.append(MessageListKeys::flag(row->id));
        keys.append(MessageListKeys::dismiss(row->id));
        return keys;
    }
    default:
        return {};
    }
}

Qt::ItemFlags MessageListModel::flags(const QModelIndex &index) const
{
    // The spinner and invalid indexes cannot be dragged.
    if (!index.isValid() || isSpinner(index.row()))
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
}

QStringList MessageListModel::mimeTypes() const
{
    return {QString::fromLatin1(kMessageRowsMimeType)};
}

QList<MessageRow> MessageListModel::dragRows(const MessageRow &row) const
{
    // A selected row carries the whole selection in the selection's own order; an unselected row
    // carries only itself, even while other rows are selected.
    if (isSelected(row.id))
        return m_selected;
    return {row};
}

QMimeData *MessageListModel::mimeData(const QModelIndexList &indexes) const
{
    if (indexes.isEmpty())
        return nullptr;
    // Only the first index decides what the drag carries; any other indexes are ignored.
    const MessageRow *row = rowAt(indexes.first().row());
    if (!row)
        return nullptr;
    QList<qint64> ids;
    for (const MessageRow &dragged : dragRows(*row))
        ids.append(dragged.id);
    return messageRowsMimeData(ids);
}

void MessageListModel::setRows(const QList<MessageRow> &rows)
{
    // If the ids are the same and in the same order, no row has moved, so a repaint keeps the
    // view's state. Any difference in count or order resets the model. For example, [5,4] becoming
    // [5,4] with a changed flag only repaints, while [6,5,4] resets.
    bool sameIds = rows.size() == m_rows.size();
    for (int i = 0; sameIds && i < rows.size(); ++i)
        sameIds = rows[i].id == m_rows[i].id;
    if (sameIds) {
        m_rows = rows;
        repaintAll();
        return;
    }
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

void MessageListModel::setSpinner(bool shown)
{
    if (shown == m_spinner)
        return;
    // The spinner always sits at index m_rows.size(), so exactly that one row is inserted or
    // removed.
    const int at = static_cast<int>(m_rows.size());
    if (shown) {
        beginInsertRows({}, at, at);
        m_spinner = true;
        endInsertRows();
    } else {
        beginRemoveRows({}, at, at);
        m_spinner = false;
        endRemoveRows();
    }
}

void MessageListModel::setSelection(const QList<MessageRow> &selected)
{
    QSet<qint64> ids;
    for (const MessageRow &row : selected)
        ids.insert(row.id);
    // The list is stored even when the ids match, so a reordered selection still changes the drag
    // order, without a repaint.
    m_selected = selected;
    if (ids == m_selectedIds)
        return;
    m_selectedIds = ids;
    repaintAll();
}

void MessageListModel::setOpenId(std::optional<qint64> id)
{
    if (id == m_openId)
        return;
    // Both the old and the new open row repaint so the highlight moves; repaintId skips a side
    // that is none.
    const std::optional<qint64> before = m_openId;
    m_openId = id;
    repaintId(before);
    repaintId(id);
}

void MessageListModel::setAccountLabels(std::optional<QHash<QString, QString>> labels)
{
    if (labels == m_accountLabels)
        return;
    m_accountLabels = std::move(labels);
    repaintAll();
}

std::optional<QString> MessageListModel::accountLabelOf(const MessageRow &row) const
{
    if (!m_accountLabels)
        return std::nullopt;
    const auto it = m_accountLabels->constFind(row.accountId);
    if (it == m_accountLabels->constEnd())
        return std::nullopt;
    return *it;
}

void MessageListModel::setDraggedId(std::optional<qint64> id)
{
    if (id == m_draggedId)
        return;
    const std::optional<qint64> before = m_draggedId;
    m_draggedId = id;
    repaintId(before);
    repaintId(id);
}

void MessageListModel::repaintAll()
{
    // With no rows, index(0) to index(-1) would be an invalid range. The spinner item is never
    // repainted here.
    if (m_rows.isEmpty())
        return;
    Q_EMIT dataChanged(index(0), index(static_cast<int>(m_rows.size()) - 1));
}

void MessageListModel::repaintId(std::optional<qint64> id)
{
    if (!id)
        return;
    const int at = indexOfId(*id);
    // An id no longer among the rows repaints nothing.
    if (at >= 0)
        Q_EMIT dataChanged(index(at), index(at));
}

} // namespace pelnor
