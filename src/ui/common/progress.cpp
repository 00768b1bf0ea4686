/*
 * Two painted indicators, each advanced by its own 16 ms timer that runs only while shown; the
 * line's timer runs only while its value is unknown.
 */
#include "ui/common/progress.h"

#include "ui/theme/app_theme.h"

#include <QPainter>
#include <QTimer>

namespace pelnor {

Spinner::Spinner(int size, QWidget *parent) : QWidget(parent), m_size(size), m_timer(new QTimer(this))
{
    setFixedSize(size, size);
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Six degrees a tick makes a full turn in 60 ticks, about a second.
        m_angle = (m_angle + 6) % 360;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 24 pixel spinner gets a 2.4 pixel pen; the box is inset by the whole pen width so the
    // round caps stay inside.
    const qreal pen = qMax(2.0, m_size / 10.0);
    painter.setPen(QPen(QColor::fromRgba(theme::kPrimary), pen, Qt::SolidLine, Qt::RoundCap));
    const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    // Qt's angles are in sixteenths of a degree and grow counter-clockwise, so the negated angle
    // turns the 270 degree arc clockwise.
    painter.drawArc(box, -m_angle * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer->start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

ProgressLine::ProgressLine(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_phase = (m_phase + 1) % 120;
        update();
    });
}

void ProgressLine::setValue(std::optional<double> value)
{
    // Out-of-range shares are clamped: 1.5 becomes 1 and -0.2 becomes 0.
    if (value)
        value = qBound(0.0, *value, 1.0);
    m_value = value;
    if (m_value)
        m_timer->stop();
    else if (isVisible())
        m_timer->start();
    update();
}

void ProgressLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor track = QColor::fromRgba(theme::kPrimary);
    track.setAlphaF(0.25);
    painter.fillRect(rect(), track);
    const QColor bar = QColor::fromRgba(theme::kPrimary);
    if (m_value) {
        painter.fillRect(QRectF(0, 0, width() * *m_value, height()), bar);
        return;
    }
    const qreal span = width() * 0.3;
    // The bar travels from one span left of the start to the right edge over 120 ticks: at width
    // 200 the span is 60, and x is -60 at phase 0 and 70 at phase 60.
    const qreal x = (width() + span) * (m_phase / 120.0) - span;
    painter.fillRect(QRectF(x, 0, span, height()), bar);
}

void ProgressLine::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_value)
        m_timer->start();
}

void ProgressLine::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

} // namespace pelnor
