/*
 * Keeps selected message rows in selection order, with an anchor id and the ids that keyboard
 * extensions added. toggle sets the anchor; selectRange and extendTo measure from it in the
 * caller's listed rows and fall back to toggle when either end is not listed.
 */
#include "ui/common/message_selection.h"

#include <QHash>
#include <QSet>

namespace pelnor {

int MessageSelection::indexOf(qint64 id) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].id == id)
            return i;
    }
    return -1;
}

void MessageSelection::toggle(const MessageRow &row)
{
    const int index = indexOf(row.id);
    if (index >= 0)
        m_rows.removeAt(index);
    else
        m_rows.append(row);
    m_anchorId = row.id;
    // A click starts a new anchor, so rows from earlier keyboard extensions become ordinary
    // selections that no later extension lets go.
    m_extended.clear();
    Q_EMIT changed();
}

QList<qint64> MessageSelection::take(const QList<MessageRow> &listed, int from, int to)
{
    QList<qint64> added;
    // The bounds are inclusive and must lie inside listed. Rows already selected are refreshed in
    // place and keep their place in the order; only new ones are appended and reported.
    for (int i = from; i <= to; ++i) {
        const int index = indexOf(listed[i].id);
        if (index >= 0) {
            m_rows[index] = listed[i];
        } else {
            m_rows.append(listed[i]);
            added.append(listed[i].id);
        }
    }
    return added;
}

std::optional<std::pair<int, int>> MessageSelection::anchorSpan(const MessageRow &row,
                                                                const QList<MessageRow> &listed) const
{
    int anchorIndex = -1;
    int rowIndex = -1;
    for (int i = 0; i < listed.size(); ++i) {
        // With no anchor yet, anchorIndex stays -1 and the caller falls back to a toggle.
        if (m_anchorId && listed[i].id == *m_anchorId)
            anchorIndex = i;
        if (listed[i].id == row.id)
            rowIndex = i;
    }
    if (anchorIndex < 0 || rowIndex < 0)
        return std::nullopt;
    return std::pair{anchorIndex, rowIndex};
}

void MessageSelection::selectRange(const MessageRow &row, const QList<MessageRow> &listed)
{
    const std::optional<std::pair<int, int>> span = anchorSpan(row, listed);
    if (!span) {
        toggle(row);
        return;
    }
    const auto [anchorIndex, rowIndex] = *span;
    take(listed, qMin(anchorIndex, rowIndex), qMax(anchorIndex, rowIndex));
    m_extended.clear();
    Q_EMIT changed();
}

void MessageSelection::extendTo(const MessageRow &row, const QList<MessageRow> &listed)
{
    const std::optional<std::pair<int, int>> span = anchorSpan(row, listed);
    if (!span) {
        toggle(row);
        return;
    }
    const auto [anchorIndex, rowIndex] = *span;
    const int from = qMin(anchorIndex, rowIndex);
    const int to = qMax(anchorIndex, rowIndex);
    QSet<qint64> range;
    for (int i = from; i <= to; ++i)
        range.insert(listed[i].id);
    QList<qint64> kept;
    // Example: with row 2 as the selected anchor, Shift+Down to 4 added 3 and 4; Shift+Up to 3
    // then keeps 3 and removes 4 from the rows.
    for (const qint64 id : std::as_const(m_extended)) {
        if (range.contains(id)) {
            kept.append(id);
        } else if (const int index = indexOf(id); index >= 0) {
            m_rows.removeAt(index);
        }
    }
    // Rows that were selected before this extension began are never in m_extended, so they are
    // never let go.
    m_extended = kept + take(listed, from, to);
    Q_EMIT changed();
}

void MessageSelection::clear()
{
    if (m_rows.isEmpty())
        return;
    m_rows.clear();
    m_anchorId.reset();
    m_extended.clear();
    Q_EMIT changed();
}

void MessageSelection::sync(const QList<MessageRow> &fresh)
{
    if (m_rows.isEmpty())
        return;
    QHash<qint64, MessageRow> byId;
    for (const MessageRow &row : fresh)
        byId.insert(row.id, row);
    QList<MessageRow> kept;
    for (const MessageRow &row : std::as_const(m_rows)) {
        const auto found = byId.constFind(row.id);
        if (found != byId.constEnd())
            kept.append(*found);
    }
    m_rows = kept;
    // With nothing left, the anchor and extensions are reset as clear would.
    if (m_rows.isEmpty()) {
        m_anchorId.reset();
        m_extended.clear();
    }
    Q_EMIT changed();
}

} // namespace pelnor
