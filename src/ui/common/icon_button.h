#pragma once
// A round button showing one icon, with its meaning as tooltip and accessible name.

#include "ui/common/icons.h"

#include <QToolButton>

namespace pelnor {

class IconButton : public QToolButton
{
    Q_OBJECT
public:
    IconButton(IconName icon, const QString &tooltip, const QColor &color, QWidget *parent = nullptr);

    void setIcon(IconName icon, const QColor &color);
    void setIcon(IconName icon) { setIcon(icon, m_color); }
    IconName iconName() const { return m_icon; }
    QColor iconColor() const { return m_color; }
    void setTip(const QString &tooltip);

private:
    IconName m_icon;
    QColor m_color;
};

} // namespace pelnor
