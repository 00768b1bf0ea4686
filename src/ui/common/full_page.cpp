/*
 * Builds the full page. A header's leading back button asks the nearest PageStack to go back, and
 * below it sits a scroll area whose canvas centres the column between two equal stretches. The
 * canvas adds its bottom margin only when its content is taller than the viewport. resizeEvent
 * makes the header compact when the shell layout for the page's width is the stacked one, and
 * changeEvent retranslates the back button's tip on a language change. fitCards is static and
 * separate from the page: it sets the side padding of card frames for a given page width.
 */
#include "ui/common/full_page.h"

#include "l10n/l10n.h"
#include "l10n/ui_texts.h"
#include "ui/common/app_header.h"
#include "ui/common/icon_button.h"
#include "ui/common/keys.h"
#include "ui/common/page_stack.h"
#include "ui/common/shell_layout.h"
#include "ui/theme/app_theme.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pelnor {

namespace {

constexpr int kBottomMargin = 24;

// The scrolled canvas of the column. Its bottom margin is only room to breathe after content
// that scrolls: where the content fits the view without it, the canvas does not ask for it, so
// a few pixels of margin never bring a scroll bar.
class PageCanvas final : public QWidget
{
public:
    QSize minimumSizeHint() const override
    {
        QSize hint = QWidget::minimumSizeHint();
        hint.setHeight(withMargin(hint.height()));
        return hint;
    }

    int heightForWidth(int width) const override { return withMargin(QWidget::heightForWidth(width)); }

private:
    int withMargin(int content) const
    {
        const QWidget *view = parentWidget();
        // A negative height means no height-for-width and passes through unchanged. In a viewport
        // 600 high, content of 500 stays 500, while content of 700 becomes 724.
        if (content < 0 || (view && content <= view->height()))
            return content;
        return content + kBottomMargin;
    }
};

} // namespace

FullPage::FullPage(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor::fromRgba(theme::kBackground));
    setPalette(p);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_header = new AppHeader(this);
    m_back = new IconButton(IconName::back, L10n::current().text(texts::back), Qt::white);
    setKey(m_back, QStringLiteral("page.back"));
    connect(m_back, &IconButton::clicked, this, [this] {
        // PageStack::of may find no stack, in which case the click does nothing.
        if (PageStack *stack = PageStack::of(this))
            stack->requestBack();
    });
    m_header->setLeading(m_back);
    outer->addWidget(m_header);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Horizontal scrolling is off, so the resizable canvas and its column narrow with the view
    // instead.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *canvas = new PageCanvas;
    auto *centre = new QHBoxLayout(canvas);
    // There is no bottom margin here, because the canvas adds its own only when the content
    // scrolls.
    centre->setContentsMargins(16, 16, 16, 0);
    m_columnWidget = new QWidget(canvas);
    m_columnWidget->setObjectName(QStringLiteral("page.column"));
    m_columnWidget->setMaximumWidth(kColumnWidth);
    m_columnWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_column = new QVBoxLayout(m_columnWidget);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(16);
    // The column grows up to its maximum; what is left goes to both sides alike.
    centre->addStretch(1);
    // AlignTop keeps a short column at the top rather than centring it vertically.
    centre->addWidget(m_columnWidget, 100, Qt::AlignTop);
    centre->addStretch(1);
    m_scroll->setWidget(canvas);
    outer->addWidget(m_scroll, 1);
}

void FullPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // This is re-evaluated on every resize, so crossing the layout threshold switches the header
    // either way.
    m_header->setCompact(ShellLayout::forWidth(width()) == ShellLayout::stack);
}

void FullPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        m_back->setTip(L10n::current().text(texts::back));
}

void FullPage::fitCards(QWidget *root, int pageWidth)
{
    // For example, a page 320 wide gives 12 pixels at each side, and a page 360 wide gives 20.
    const int side = pageWidth < kNarrowPage ? kNarrowCardSide : kCardSide;
    for (QFrame *card : root->findChildren<QFrame *>()) {
        // Only frames marked with the card property that also hold a layout are touched; their top
        // and bottom margins stay as they were.
        if (!card->property("card").toBool() || !card->layout())
            continue;
        QMargins margins = card->layout()->contentsMargins();
        // Cards already at this padding are skipped, so a repeated call changes only the cards
        // that differ.
        if (margins.left() == side && margins.right() == side)
            continue;
        margins.setLeft(side);
        margins.setRight(side);
        card->layout()->setContentsMargins(margins);
    }
}

} // namespace pelnor
