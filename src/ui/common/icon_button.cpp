/*
 * Sets up a 40 by 40 auto-raised tool button with a 24 pixel icon, and gives it its icon and tip
 * through the same setters used later.
 */
#include "ui/common/icon_button.h"

namespace pelnor {

IconButton::IconButton(IconName icon, const QString &tooltip, const QColor &color, QWidget *parent)
    : QToolButton(parent), m_icon(icon), m_color(color)
{
    setAutoRaise(true);
    setIconSize(QSize(24, 24));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(40, 40);
    setIcon(icon, color);
    setTip(tooltip);
}

void IconButton::setIcon(IconName icon, const QColor &color)
{
    m_icon = icon;
    m_color = color;
    QToolButton::setIcon(appIcon(icon, color));
}

void IconButton::setTip(const QString &tooltip)
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    // The tip also becomes the button's text and accessible name, so one call keeps all three in
    // step.
    setText(tooltip);
}

} // namespace pelnor
