#pragma once
// The one multi-selection of message rows, shared by the list, the folder panel, the shortcuts
// and the message actions. Rows keep the order in which they were selected.

#include "store/message_row.h"

#include <QList>
#include <QObject>

#include <optional>
#include <utility>

namespace pelnor {

class MessageSelection : public QObject
{
    Q_OBJECT
public:
    explicit MessageSelection(QObject *parent = nullptr) : QObject(parent) {}

    QList<MessageRow> rows() const { return m_rows; }
    bool active() const { return !m_rows.isEmpty(); }
    int count() const { return static_cast<int>(m_rows.size()); }
    bool contains(qint64 id) const { return indexOf(id) >= 0; }
    std::optional<qint64> anchorId() const { return m_anchorId; }

    // Removes the row when selected, else appends it; the row becomes the anchor.
    void toggle(const MessageRow &row);
    // Everything between the anchor and the row in the listed rows; a toggle when either is not
    // listed. The anchor stays.
    void selectRange(const MessageRow &row, const QList<MessageRow> &listed);
    // As selectRange, for the keyboard: what an earlier extension from the same anchor took in
    // and the new range leaves out is let go again, so Shift+Up after Shift+Down shrinks the
    // range. Rows selected any other way stay.
    void extendTo(const MessageRow &row, const QList<MessageRow> &listed);
    // Notifies only when something was selected.
    void clear();
    // Keeps only rows still among the fresh ones, with their fresh values.
    void sync(const QList<MessageRow> &fresh);

Q_SIGNALS:
    void changed();

private:
    // The places of the anchor and of row in listed; none when either is not listed.
    std::optional<std::pair<int, int>> anchorSpan(const MessageRow &row, const QList<MessageRow> &listed) const;
    int indexOf(qint64 id) const;
    // Puts the listed rows from..to into the selection; returns the ids that were new.
    QList<qint64> take(const QList<MessageRow> &listed, int from, int to);

    QList<MessageRow> m_rows;
    std::optional<qint64> m_anchorId;
    // The rows the keyboard's extensions from the anchor added.
    QList<qint64> m_extended;
};

} // namespace pelnor
