#include "ui/common/choice_box.h"

#include "app/theme/app_theme.h"
#include "ui/common/icons.h"

#include <QPainter>

namespace pelnor {

ChoiceBox::ChoiceBox(QWidget *parent) : QComboBox(parent)
{
    setStyleSheet(QStringLiteral("QComboBox::drop-down { border: none; width: 36px; }"));
}

void ChoiceBox::paintEvent(QPaintEvent *event)
{
    QComboBox::paintEvent(event);
    QPainter painter(this);
    constexpr int size = 24;
    const QColor colour = QColor::fromRgba(isEnabled() ? theme::kOnSurfaceVariant : theme::kOutline);
    painter.drawPixmap(width() - size - 8, (height() - size) / 2,
                       iconPixmap(IconName::expandMore, colour, size, devicePixelRatioF()));
}

} // namespace pelnor
