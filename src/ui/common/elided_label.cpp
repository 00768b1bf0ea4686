/*
 * Draws one line of text elided to the widget's current width, with size hints and tooltip
 * following the text. Painting elides anew on every paint; updateHints recomputes the tooltip
 * whenever text, width or font changes, since isElided depends on all three.
 */
#include "ui/common/elided_label.h"

#include <QEvent>
#include <QPainter>

namespace pelnor {

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
    // Ignored width lets layouts shrink the label to any width, which is what makes the elision
    // happen.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    updateHints();
}

void ElidedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    updateHints();
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(m_text, Qt::ElideRight, width());
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(m_text) + 1, metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                   foregroundRole()));
    painter.drawText(rect(), static_cast<int>(m_alignment) | Qt::TextSingleLine, shownText());
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateHints();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A new font changes both the size hint and what fits, so both are redone.
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        updateHints();
    }
}

void ElidedLabel::updateHints()
{
    setToolTip(isElided() ? m_text : QString());
    setAccessibleName(m_text);
}

} // namespace pelnor
