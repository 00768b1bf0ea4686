/*
 * Switch paints itself as a pill-shaped track with a white knob, at the right while checked and at
 * the left otherwise. SwitchRow puts a wrapping title and an optional second line at the left and
 * a Switch at the right, and forwards the switch's toggled signal as its own. A left-button
 * release anywhere inside the row clicks the switch while it is enabled.
 */
#include "ui/common/switch_row.h"

#include "ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace pelnor {

Switch::Switch(QWidget *parent) : QAbstractButton(parent)
{
    // Checkable, so a click toggles it and emits toggled.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

// Example at the 44 × 26 size hint: the track is 42 × 24 from (1, 1) with radius 12. The knob is
// 24 - 6 = 18 px, at x = 4 when unchecked and at 43 - 3 - 18 = 22 when checked.
void Switch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    QColor trackColor = isChecked() ? QColor::fromRgba(theme::kSecondary)
                                    : QColor::fromRgba(theme::kOutline);
    // Disabled, the track is drawn at 40% opacity in either state.
    if (!isEnabled())
        trackColor.setAlphaF(0.4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, radius, radius);
    if (hasFocus()) {
        painter.setPen(QPen(QColor::fromRgba(theme::kSecondary), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), radius, radius);
        painter.setPen(Qt::NoPen);
    }
    const qreal knob = track.height() - 6;
    const qreal x = isChecked() ? track.right() - 3 - knob : track.left() + 3;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 3, knob, knob));
}

SwitchRow::SwitchRow(const QString &title, const QString &secondLine, QWidget *parent)
    : QWidget(parent)
{
    const AppTheme &theme = AppTheme::light();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(title, this);
    m_title->setWordWrap(true);
    theme.applyStyle(m_title, TextStyle::bodyLarge);
    m_second = new QLabel(secondLine, this);
    m_second->setWordWrap(true);
    theme.applyStyle(m_second, TextStyle::bodySmall);
    // An empty second line is hidden, so the 2 px spacing and an empty label add no gap under the
    // title.
    m_second->setVisible(!secondLine.isEmpty());
    texts->addWidget(m_title);
    texts->addWidget(m_second);
    row->addLayout(texts, 1);
    m_switch = new Switch(this);
    // The switch carries the title as its accessible name; setTitle keeps the two in step.
    m_switch->setAccessibleName(title);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    // The row's toggled fires for every change of the switch, whether from setChecked, a click on
    // the switch or a click on the row.
    connect(m_switch, &Switch::toggled, this, &SwitchRow::toggled);
}

bool SwitchRow::isChecked() const
{
    return m_switch->isChecked();
}

void SwitchRow::setChecked(bool checked)
{
    m_switch->setChecked(checked);
}

void SwitchRow::setTitle(const QString &title)
{
    m_title->setText(title);
    m_switch->setAccessibleName(title);
}

void SwitchRow::setSecondLine(const QString &text)
{
    m_second->setText(text);
    m_second->setVisible(!text.isEmpty());
}

QString SwitchRow::title() const
{
    return m_title->text();
}

QString SwitchRow::secondLine() const
{
    return m_second->text();
}

// Only a left-button release inside the row counts, and only while the switch is enabled. click()
// toggles it and emits toggled.
void SwitchRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_switch->isEnabled() && rect().contains(event->pos()))
        m_switch->click();
    QWidget::mouseReleaseEvent(event);
}

} // namespace pelnor
