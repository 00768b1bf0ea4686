#include "ui/view/side_by_side.h"

#include <QEvent>

namespace pelnor {

namespace {
// Between the main widget and the side one below it.
constexpr int kStackGap = 2;
} // namespace

SideBySide::SideBySide(QWidget *main, QWidget *side, int gap, QWidget *parent)
    : QWidget(parent), m_main(main), m_side(side), m_gap(gap)
{
    main->setParent(this);
    side->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize SideBySide::sizeHint() const
{
    const QSize main = m_main->sizeHint();
    const QSize side = m_side->sizeHint();
    return {main.width() + m_gap + side.width(), qMax(main.height(), side.height())};
}

QSize SideBySide::minimumSizeHint() const
{
    // The height comes from heightForWidth at the width given; the height of the narrowest form
    // here would make a scroll area scroll what fits.
    // A side that wraps (a button's text, a row of buttons) may be narrower than its hint.
    const int sideLeast = m_side->minimumWidth() > 0 ? m_side->minimumWidth() : m_side->minimumSizeHint().width();
    const int sideWidth = qMin(sideLeast, m_side->sizeHint().width());
    const int width = qMax(m_main->minimumSizeHint().width(), sideWidth);
    return {width, qMax(m_main->minimumSizeHint().height(), m_side->sizeHint().height())};
}

int SideBySide::mainHeight(int width) const
{
    return m_main->hasHeightForWidth() ? m_main->heightForWidth(width) : m_main->sizeHint().height();
}

int SideBySide::heightForWidth(int width) const
{
    const QSize side = m_side->sizeHint();
    if (stacked(width))
        return mainHeight(width) + kStackGap + sideHeight(width);
    return qMax(mainHeight(width - m_gap - side.width()), side.height());
}

int SideBySide::sideHeight(int width) const
{
    // A side that wraps (a row of buttons) is taller where it is narrower than its hint.
    const int sideWidth = qMin(m_side->sizeHint().width(), width);
    return m_side->hasHeightForWidth() ? m_side->heightForWidth(sideWidth) : m_side->sizeHint().height();
}

bool SideBySide::stacked(int width) const
{
    return width < m_main->minimumSizeHint().width() + m_gap + m_side->sizeHint().width();
}

bool SideBySide::event(QEvent *event)
{
    // A child's hint changed (a new text, a language switch).
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::event(event);
}

void SideBySide::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void SideBySide::place()
{
    const QSize side = m_side->sizeHint();
    if (stacked(width())) {
        const int mainHeight = this->mainHeight(width());
        m_main->setGeometry(0, 0, width(), mainHeight);
        m_side->setGeometry(0, mainHeight + kStackGap, qMin(side.width(), width()), sideHeight(width()));
        return;
    }
    const int mainWidth = width() - m_gap - side.width();
    m_main->setGeometry(0, 0, mainWidth, mainHeight(mainWidth));
    m_side->setGeometry(width() - side.width(), 0, side.width(), side.height());
}

} // namespace pelnor
