/*
 * Lays out items in wrapping lines, and one pass, arrange, serves both measuring and placing.
 * heightForWidth calls it with apply false to get the height for a width, and setGeometry calls it
 * with apply true to move each item. Items are collected per line, so that with right alignment a
 * whole line can be shifted once it is complete. sizeHint reports everything on one line, and
 * minimumSize reports the largest single item's minimum plus the margins.
 */
#include "ui/common/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace pelnor {

FlowLayout::FlowLayout(QWidget *parent, int hSpacing, int vSpacing)
    : QLayout(parent), m_hSpacing(hSpacing), m_vSpacing(vSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout deletes its own items; takeAt returns null once the list is empty, which ends the
    // loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    // An index out of range gives null, as callers of QLayout::takeAt expect.
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // One line of everything.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        // Spacing goes only between shown items: three items 50, 60 and 70 wide with spacing 8
        // give 196.
        width += item->sizeHint().width() + (shown++ > 0 ? m_hSpacing : 0);
        height = qMax(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    // Stacking is decided once, for all items, from their one-line width. So either the items
    // share lines as they fit, or each item takes a line of its own.
    bool stack = false;
    if (m_stackWhenWrapped) {
        int width = 0;
        int shown = 0;
        for (const QLayoutItem *item : m_items) {
            if (!item->isEmpty())
                width += item->sizeHint().width() + (shown++ > 0 ? m_hSpacing : 0);
        }
        stack = width > area.width();
    }
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    // With right alignment a line is placed once it is complete, against the right edge.
    const bool right = alignment() & Qt::AlignRight;
    QList<QPair<QLayoutItem *, QRect>> line;
    auto place = [&] {
        const int shift = right && !line.isEmpty() ? area.right() - line.last().second.right() : 0;
        for (const auto &[item, at] : std::as_const(line))
            item->setGeometry(at.translated(qMax(shift, 0), 0));
        line.clear();
    };
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        int next = x + hint.width();
        // A lineHeight above zero means the line already holds an item, so the first item of a
        // line never wraps, however wide it is.
        if ((stack || next > area.right() + 1) && lineHeight > 0) {
            if (apply)
                place();
            x = area.x();
            y += lineHeight + m_vSpacing;
            lineHeight = 0;
        }
        int left = x;
        // The outdent applies only at the start of a line and is clamped to the layout's outer
        // rectangle: with zero margins and an outdent of 12 at x 0, left stays 0.
        if (x == area.x() && item->widget() && !right)
            left = std::max(rect.x(), x - item->widget()->property("flowOutdent").toInt());
        next = left + hint.width();
        if (apply)
            line.append({item, QRect(QPoint(left, y), QSize(qMin(hint.width(), area.right() + 1 - left), hint.height()))});
        x = next + m_hSpacing;
        lineHeight = qMax(lineHeight, hint.height());
    }
    if (apply)
        place();
    // The height runs from the top of rect to the bottom of the last line, plus the bottom margin;
    // the top margin is already counted in y.
    return y + lineHeight - rect.y() + m.bottom();
}

} // namespace pelnor
