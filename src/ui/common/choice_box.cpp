#include "ui/common/choice_box.h"

#include "ui/common/icons.h"
#include "ui/theme/app_theme.h"

#include <QListView>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace pelnor {

namespace {
// Room for the arrow and a few letters before the ellipsis.
constexpr int kNarrowestWidth = 120;
} // namespace

ChoiceBox::ChoiceBox(QWidget *parent) : QComboBox(parent)
{
    setStyleSheet(QStringLiteral("QComboBox::drop-down { border: none; width: 36px; }"));
    // A list view takes the theme's item rules (the default delegate draws plain rows).
    setView(new QListView(this));
}

void ChoiceBox::setPreferredWidth(int width)
{
    m_preferredWidth = width;
    updateGeometry();
}

QSize ChoiceBox::sizeHint() const
{
    QSize hint = QComboBox::sizeHint();
    hint.setWidth(qMax(hint.width(), m_preferredWidth));
    return hint;
}

QSize ChoiceBox::minimumSizeHint() const
{
    QSize hint = QComboBox::minimumSizeHint();
    hint.setWidth(qMin(hint.width(), kNarrowestWidth));
    return hint;
}

void ChoiceBox::showPopup()
{
    // The list drops below the box like the program's menus, with their rounded corners: its
    // window must be see-through at the corners and carry no system frame or shadow.
    QWidget *popup = view()->window();
    if (!popup->testAttribute(Qt::WA_TranslucentBackground)) {
        popup->setWindowFlag(Qt::FramelessWindowHint, true);
        popup->setWindowFlag(Qt::NoDropShadowWindowHint, true);
        popup->setAttribute(Qt::WA_TranslucentBackground, true);
    }
    QComboBox::showPopup();
}

void ChoiceBox::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    {
        // As the plain box draws itself, but a text too long for a narrow box ends in an ellipsis.
        QStylePainter box(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        box.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width() - 2);
        box.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
    QPainter painter(this);
    constexpr int size = 24;
    const QColor colour = QColor::fromRgba(isEnabled() ? theme::kOnSurfaceVariant : theme::kOutline);
    painter.drawPixmap(width() - size - 8, (height() - size) / 2,
                       iconPixmap(IconName::expandMore, colour, size, devicePixelRatioF()));
}

} // namespace pelnor
