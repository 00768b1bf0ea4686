/*
 * Draws a one-line title in two colours: the main part, and right after it the secondary part in
 * the variant colour, each elided at the right. The secondary part is drawn only when the main
 * part fits whole. The size hints come from the joined text.
 */
#include "ui/list/list_title.h"

#include "ui/theme/app_theme.h"

#include <QPainter>

namespace pelnor {

ListTitle::ListTitle(QWidget *parent) : QWidget(parent)
{
    setFont(AppTheme::light().font(TextStyle::titleLarge));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ListTitle::setParts(const QString &main, const QString &secondary)
{
    // When both parts are unchanged, the method returns early and skips the accessible-name update
    // and the repaint.
    if (main == m_main && secondary == m_secondary)
        return;
    m_main = main;
    m_secondary = secondary;
    setAccessibleName(text());
    update();
}

QSize ListTitle::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()), metrics.height() + 4);
}

QSize ListTitle::minimumSizeHint() const
{
    // A minimum width of 0 lets a layout shrink the title to nothing; the painting elides whatever
    // does not fit.
    return QSize(0, sizeHint().height());
}

void ListTitle::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const QRect area = rect();
    const QString main = metrics.elidedText(m_main, Qt::ElideRight, area.width());
    painter.setPen(QColor::fromRgba(theme::kOnSurface));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, main);
    // An elided main part fills the width, so nothing is drawn after it.
    if (main != m_main || m_secondary.isEmpty())
        return;
    const int used = metrics.horizontalAdvance(main);
    const QRect rest = area.adjusted(used, 0, 0, 0);
    const QString secondary = metrics.elidedText(m_secondary, Qt::ElideRight, rest.width());
    painter.setPen(QColor::fromRgba(theme::kOnSurfaceVariant));
    painter.drawText(rest, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, secondary);
}

} // namespace pelnor
