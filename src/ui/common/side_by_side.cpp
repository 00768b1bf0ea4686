#include "ui/common/side_by_side.h"

#include <QEvent>

namespace pelnor {

namespace {
// Between the main widget and the side one below it.
constexpr int kStackGap = 2;
} // namespace

SideBySide::SideBySide(QWidget *main, QWidget *side, int gap, QWidget *parent)
    : QWidget(parent), m_main(main), m_side(side), m_gap(gap), m_stackGap(kStackGap)
{
    main->setParent(this);
    side->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize SideBySide::sideHint() const
{
    // As a layout would size it: a side of fixed width keeps that width.
    return m_side->sizeHint().expandedTo(m_side->minimumSize()).boundedTo(m_side->maximumSize());
}

void SideBySide::setSideFirst(bool first)
{
    m_sideFirst = first;
    place();
}

void SideBySide::setStackGap(int gap)
{
    m_stackGap = gap;
    updateGeometry();
    place();
}

QSize SideBySide::sizeHint() const
{
    const QSize main = m_main->sizeHint();
    const QSize side = sideHint();
    return {main.width() + m_gap + side.width(), qMax(main.height(), side.height())};
}

QSize SideBySide::minimumSizeHint() const
{
    // The height comes from heightForWidth at the width given; the height of the narrowest form
    // here would make a scroll area scroll what fits.
    // A side that wraps (a button's text, a row of buttons) may be narrower than its hint.
    const int sideLeast = m_side->minimumWidth() > 0 ? m_side->minimumWidth() : m_side->minimumSizeHint().width();
    const int sideWidth = qMin(sideLeast, sideHint().width());
    const int width = qMax(m_main->minimumSizeHint().width(), sideWidth);
    return {width, qMax(m_main->minimumSizeHint().height(), sideHint().height())};
}

int SideBySide::mainHeight(int width) const
{
    return m_main->hasHeightForWidth() ? m_main->heightForWidth(width) : m_main->sizeHint().height();
}

int SideBySide::heightForWidth(int width) const
{
    const QSize side = sideHint();
    if (stacked(width))
        return mainHeight(width) + m_stackGap + sideHeight(width);
    return qMax(mainHeight(width - m_gap - side.width()), side.height());
}

int SideBySide::sideHeight(int width) const
{
    // A side that wraps (a row of buttons) is taller where it is narrower than its hint.
    const int sideWidth = qMin(sideHint().width(), width);
    return m_side->hasHeightForWidth() ? m_side->heightForWidth(sideWidth) : sideHint().height();
}

bool SideBySide::stacked(int width) const
{
    return width < m_main->minimumSizeHint().width() + m_gap + sideHint().width();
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
    const QSize side = sideHint();
    if (stacked(width())) {
        const int mainHeight = this->mainHeight(width());
        const QSize sideSize(qMin(side.width(), width()), sideHeight(width()));
        if (m_sideFirst) {
            m_side->setGeometry(QRect(QPoint(0, 0), sideSize));
            m_main->setGeometry(0, sideSize.height() + m_stackGap, width(), mainHeight);
        } else {
            m_main->setGeometry(0, 0, width(), mainHeight);
            m_side->setGeometry(QRect(QPoint(0, mainHeight + m_stackGap), sideSize));
        }
        return;
    }
    const int mainWidth = width() - m_gap - side.width();
    const int mainLeft = m_sideFirst ? side.width() + m_gap : 0;
    m_main->setGeometry(mainLeft, 0, mainWidth, mainHeight(mainWidth));
    m_side->setGeometry(m_sideFirst ? 0 : width() - side.width(), 0, side.width(), side.height());
}

} // namespace pelnor
