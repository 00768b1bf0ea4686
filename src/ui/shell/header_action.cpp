/*
 * Makes a white header button that setWide switches between a fixed 40×40 icon-only form and a
 * 40-high form with text beside the icon; setLabel passes the label to setTip.
 */
#include "ui/shell/header_action.h"

namespace pelnor {

HeaderAction::HeaderAction(IconName icon, bool labelled, QWidget *parent)
    : IconButton(icon, QString(), Qt::white, parent), m_labelled(labelled)
{
}

void HeaderAction::setLabel(const QString &label)
{
    setTip(label);
}

void HeaderAction::setWide(bool wide)
{
    // An unlabelled action never turns wide, and an unchanged form returns early; because m_wide
    // starts false, a first setWide(false) changes nothing.
    wide = wide && m_labelled;
    if (wide == m_wide)
        return;
    m_wide = wide;
    if (wide) {
        // The wide form keeps a height of 40 and lets the width follow the label.
        setMinimumSize(0, 40);
        setMaximumSize(QWIDGETSIZE_MAX, 40);
        setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        setIconSize(QSize(20, 20));
        // The label is white on the header band, and the pill keeps room around it.
        setStyleSheet(QStringLiteral("QToolButton { color: white; padding: 8px 16px 8px 12px; }"));
    } else {
        setStyleSheet(QString());
        setToolButtonStyle(Qt::ToolButtonIconOnly);
        setIconSize(QSize(24, 24));
        // The fixed size also undoes the wide form's minimum and maximum.
        setFixedSize(40, 40);
    }
    updateGeometry();
}

} // namespace pelnor
