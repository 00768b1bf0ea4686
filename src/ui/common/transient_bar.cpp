/*
 * Shows a short-lived message bar floating at the bottom centre of a window, with an optional
 * action button, closed by a single-shot timer, by its action or by hideIn. show first dismisses
 * any live bar in the same window, and current finds a bar as a direct child of the window that is
 * not marked closing. The bar is placed again on each resize of the window, through an event
 * filter, and stays above every visible widget flagged with keepClearOfBars. Its texts are kept as
 * functions, so a language change can rebuild them.
 */
#include "ui/common/transient_bar.h"

#include "ui/common/keys.h"
#include "ui/theme/app_theme.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>

namespace pelnor {

namespace {
// The gap to the window's sides and bottom, and twice the gap kept above a keep-clear widget.
constexpr int kMargin = 16;
constexpr int kMaxWidth = 560;
// A widget with this property set to true (a bottom row of buttons the user may need to act on
// the bar's message) is never covered: the bar floats above it.
constexpr const char *kKeepClear = "keepClearOfBars";
} // namespace

// Wraps the fixed string in a function that returns it, so both constructors store a BarText.
TransientAction::TransientAction(QString fixed, std::function<void()> run)
    : label([fixed = std::move(fixed)] { return fixed; }), run(std::move(run))
{
}

TransientAction::TransientAction(BarText label, std::function<void()> run)
    : label(std::move(label)), run(std::move(run))
{
}

// The window is the parent, so the bar floats over its contents as a direct child, which current
// and place rely on. With an action, the right margin is 8 instead of 16.
TransientBar::TransientBar(QWidget *window, BarText text, std::optional<TransientAction> action,
                           int ms)
    : QFrame(window), m_text(std::move(text)), m_timer(new QTimer(this)), m_ms(ms)
{
    setKey(this, QStringLiteral("transientBar"));
    setProperty("floats", true);
    setAttribute(Qt::WA_StyledBackground, false);
    const AppTheme &theme = AppTheme::light();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, action ? 8 : 16, 10);
    row->setSpacing(8);
    // An empty text function gives an empty label.
    m_label = new QLabel(m_text ? m_text() : QString(), this);
    m_label->setObjectName(QStringLiteral("transientBar.text"));
    m_label->setWordWrap(true);
    m_label->setFont(theme.font(TextStyle::bodyMedium));
    QPalette p = m_label->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    m_label->setPalette(p);
    m_label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    row->addWidget(m_label, 1);
    if (action) {
        m_actionLabel = action->label;
        m_action = new QPushButton(m_actionLabel ? m_actionLabel() : QString(), this);
        setKey(m_action, QStringLiteral("transientBar.action"));
        m_action->setFont(theme.font(TextStyle::labelLarge));
        m_action->setCursor(Qt::PointingHandCursor);
        m_action->setStyleSheet(
            QStringLiteral("QPushButton { background: transparent; color: %1; border: none; "
                           "padding: 6px 10px; border-radius: 16px; }"
                           "QPushButton:hover, QPushButton:focus { background: rgba(255,255,255,30); }")
                .arg(QColor::fromRgba(theme::kPrimary).name()));
        // A copy of the run function is captured, so the click handler does not depend on action
        // after the constructor returns.
        std::function<void()> run = action->run;
        connect(m_action, &QPushButton::clicked, this, [this, run] {
            // Closed first: the action may show a bar of its own.
            dismiss();
            if (run)
                run();
        });
        row->addWidget(m_action, 0, Qt::AlignVCenter);
    }
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &TransientBar::dismiss);
    // The bar closes by itself when the single-shot timer fires after ms milliseconds.
    m_timer->start(ms);
    window->installEventFilter(this);
    place();
    // Placed again once a window still being built has laid out the rows the bar stays clear of.
    QMetaObject::invokeMethod(this, &TransientBar::place, Qt::QueuedConnection);
    // Raised above its siblings, so the window's other children do not cover it.
    raise();
    QFrame::show();
    // The bar is announced to assistive technology as an alert as soon as it is shown.
    QAccessibleEvent shown(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&shown);
}

// A null context gives no bar. Any live bar in the window is dismissed first, so a new one
// replaces it.
TransientBar *TransientBar::show(QWidget *context, BarText text,
                                 std::optional<TransientAction> action, int ms)
{
    if (!context)
        return nullptr;
    QWidget *window = context->window();
    hideIn(window);
    return new TransientBar(window, std::move(text), std::move(action), ms);
}

TransientBar *TransientBar::show(QWidget *context, const QString &fixed,
                                 std::optional<TransientAction> action, int ms)
{
    return show(context, BarText([fixed] { return fixed; }), std::move(action), ms);
}

// Dismissed bars stay children until deleteLater runs, so the closing mark is what keeps them out.
TransientBar *TransientBar::current(QWidget *context)
{
    if (!context)
        return nullptr;
    for (TransientBar *bar :
         context->window()->findChildren<TransientBar *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (bar->property("closing").toBool())
            continue;
        return bar;
    }
    return nullptr;
}

// The loop ends because dismiss marks each bar closing, and current then skips it.
void TransientBar::hideIn(QWidget *context)
{
    while (TransientBar *bar = current(context))
        bar->dismiss();
}

QString TransientBar::text() const
{
    return m_label->text();
}

// The closing mark makes a second call do nothing, whether it comes from the timer, the action or
// hideIn.
void TransientBar::dismiss()
{
    if (property("closing").toBool())
        return;
    setProperty("closing", true);
    m_timer->stop();
    hide();
    deleteLater();
}

// Width is min(560, window width - 32), at least 120: 368 for a 400 px window, 560 for 1000 px,
// 120 for 100 px. Height comes from heightForWidth when positive, otherwise sizeHint, and is at
// least 48. In a 600 px window the bottom starts at 584; a keep-clear row whose top is 540 and
// overlaps the bar moves it to 532, so a 48 px bar sits at y 484. The top never goes above
// kMargin.
void TransientBar::place()
{
    QWidget *window = parentWidget();
    if (!window)
        return;
    const int width = qMin(kMaxWidth, window->width() - 2 * kMargin);
    setFixedWidth(qMax(width, 120));
    const int height = heightForWidth(this->width()) > 0 ? heightForWidth(this->width())
                                                           : sizeHint().height();
    setFixedHeight(qMax(height, 48));
    int bottom = window->height() - kMargin;
    const int left = (window->width() - this->width()) / 2;
    for (const QWidget *keep : window->findChildren<QWidget *>()) {
        if (!keep->property(kKeepClear).toBool() || !keep->isVisibleTo(window))
            continue;
        const QRect area(keep->mapTo(window, QPoint()), keep->size());
        const QRect bar(left, bottom - this->height(), this->width(), this->height());
        if (area.intersects(bar))
            bottom = area.top() - kMargin / 2;
    }
    move(left, qMax(bottom - this->height(), kMargin));
}

// An empty text or action label function leaves that text as it is.
void TransientBar::retranslate()
{
    if (m_text)
        m_label->setText(m_text());
    if (m_action && m_actionLabel)
        m_action->setText(m_actionLabel());
    // The new text may wrap onto another number of lines.
    place();
}

void TransientBar::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QFrame::changeEvent(event);
}

// Only resizes of the window are acted on, and the event is passed on either way.
bool TransientBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && (event->type() == QEvent::Resize)) {
        place();
        // Once more when the window's layout has followed the new size.
        QMetaObject::invokeMethod(this, &TransientBar::place, Qt::QueuedConnection);
    }
    return QFrame::eventFilter(watched, event);
}

// A rounded box in the header colour; the label and the button draw on it with transparent
// backgrounds.
void TransientBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), theme::kBarRadius, theme::kBarRadius);
    painter.fillPath(path, QColor::fromRgba(theme::kHeader));
}

} // namespace pelnor
