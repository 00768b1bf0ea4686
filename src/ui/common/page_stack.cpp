/*
 * Implements the navigator as a list of shared entries over a stacked layout, root first and top
 * last. push adds an entry and suspends on its gate; pop, close and the destructor open that gate
 * through finish, which resumes the push with the result. Shortcuts, unclaimed Escape and the
 * mouse's back button, on the stack or on a child through an application-wide filter, all reach
 * requestBack, which asks the top entry's handler before popping.
 */
#include "ui/common/page_stack.h"

#include "common/gate.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QShortcut>
#include <QStackedLayout>

namespace pelnor {

namespace {

// One switch shared by every stack in the process.
bool g_animations = true;

} // namespace

struct PageStack::Entry {
    QPointer<QWidget> page;
    BackHandler onBack;
    // Opens with the result; the push resumes on a later turn of the event loop.
    Gate done;
    QVariant result;
};

PageStack::PageStack(QWidget *parent) : QWidget(parent), m_layout(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("pageStack"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    auto *altLeft = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), this);
    altLeft->setContext(Qt::WidgetWithChildrenShortcut);
    connect(altLeft, &QShortcut::activated, this, &PageStack::requestBack);
    auto *backKey = new QShortcut(QKeySequence(Qt::Key_Back), this);
    backKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(backKey, &QShortcut::activated, this, &PageStack::requestBack);
    // The mouse's back button over any child: children accept their presses, so watch them all.
    qApp->installEventFilter(this);
}

PageStack::~PageStack()
{
    qApp->removeEventFilter(this);
    // Pending pushes complete with nothing; their awaiters must not wait for ever.
    const QList<std::shared_ptr<Entry>> pages = m_pages;
    m_pages.clear();
    for (const std::shared_ptr<Entry> &entry : pages)
        finish(*entry, QVariant());
}

void PageStack::setAnimationsEnabled(bool enabled)
{
    g_animations = enabled;
}

bool PageStack::animationsEnabled()
{
    return g_animations;
}

void PageStack::setRoot(QWidget *page)
{
    // The old root leaves the layout at once and is deleted later; pages above it stay.
    if (!m_pages.isEmpty()) {
        if (QWidget *old = m_pages.first()->page) {
            m_layout->removeWidget(old);
            old->deleteLater();
        }
        m_pages.removeFirst();
    }
    auto entry = std::make_shared<Entry>();
    entry->page = page;
    m_pages.prepend(entry);
    m_layout->insertWidget(0, page);
    // Only a root with nothing above it is shown; a root replaced under pushed pages stays hidden
    // behind them.
    if (m_pages.size() == 1)
        show(page);
    Q_EMIT pagesChanged();
}

QCoro::Task<QVariant> PageStack::push(QWidget *page)
{
    auto entry = std::make_shared<Entry>();
    entry->page = page;
    m_pages.append(entry);
    m_layout->addWidget(page);
    show(page);
    Q_EMIT pagesChanged();
    // The entry lives in this frame until its result came, even when the stack has gone.
    const std::shared_ptr<Entry> held = entry;
    co_await held->done;
    co_return held->result;
}

void PageStack::finish(Entry &entry, const QVariant &result)
{
    // An entry is finished once; later calls keep the first result.
    if (entry.done.isOpen())
        return;
    entry.result = result;
    entry.done.open();
}

void PageStack::pop(const QVariant &result)
{
    if (m_pages.size() > 1)
        close(m_pages.last()->page, result);
}

void PageStack::close(QWidget *page, const QVariant &result)
{
    qsizetype at = -1;
    // The scan starts at 1 so the root never matches; a page held twice resolves to its highest
    // place.
    for (qsizetype i = 1; i < m_pages.size(); ++i) {
        if (m_pages.at(i)->page == page)
            at = i;
    }
    if (at < 1)
        return;
    const bool wasTop = at == m_pages.size() - 1;
    const std::shared_ptr<Entry> entry = m_pages.takeAt(at);
    // A page already destroyed leaves a null pointer, which matches a null argument; there is then
    // nothing to take from the layout.
    if (page) {
        m_layout->removeWidget(page);
        page->hide();
        page->deleteLater();
    }
    if (wasTop) {
        if (QWidget *below = top())
            show(below);
    }
    Q_EMIT pagesChanged();
    finish(*entry, result);
}

void PageStack::popToRoot()
{
    while (m_pages.size() > 1)
        pop();
}

void PageStack::requestBack()
{
    if (m_pages.isEmpty())
        return;
    const std::shared_ptr<Entry> entry = m_pages.last();
    // A handler returning true keeps the page. The root's handler is asked too, but without it pop
    // leaves the root in place.
    if (entry->onBack && entry->onBack())
        return;
    pop();
}

void PageStack::setBackHandler(QWidget *page, BackHandler handler)
{
    for (const std::shared_ptr<Entry> &entry : std::as_const(m_pages)) {
        if (entry->page == page)
            entry->onBack = std::move(handler);
    }
}

QWidget *PageStack::top() const
{
    return m_pages.isEmpty() ? nullptr : m_pages.last()->page.data();
}

bool PageStack::holds(const QWidget *page) const
{
    for (const std::shared_ptr<Entry> &entry : m_pages) {
        if (entry->page == page)
            return true;
    }
    return false;
}

bool PageStack::isOpen(const QWidget *page)
{
    const PageStack *stack = of(page);
    // A widget on no stack counts as open, so work it started may still act.
    return !stack || stack->holds(page);
}

PageStack *PageStack::of(const QWidget *widget)
{
    for (QWidget *at = const_cast<QWidget *>(widget); at; at = at->parentWidget()) {
        if (auto *stack = qobject_cast<PageStack *>(at))
            return stack;
    }
    return nullptr;
}

void PageStack::show(QWidget *page)
{
    m_layout->setCurrentWidget(page);
    page->setFocus();
    // With fades off, a leftover effect from an earlier fade is removed at once.
    if (!g_animations) {
        page->setGraphicsEffect(nullptr);
        return;
    }
    auto *effect = new QGraphicsOpacityEffect(page);
    // Installing a new effect makes Qt delete the previous one, and the animation parented to it
    // goes along; a page shown again mid-fade restarts from transparent.
    page->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(200);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    QPointer<QWidget> target(page);
    // When the 200 ms fade ends the effect is dropped, so the page paints without an opacity pass.
    connect(fade, &QPropertyAnimation::finished, page, [target] {
        if (target)
            target->setGraphicsEffect(nullptr);
    });
    fade->start();
}

void PageStack::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::BackButton) {
        requestBack();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void PageStack::keyPressEvent(QKeyEvent *event)
{
    // Escape arrives here only when no control of the page wanted it: an open popup, menu or
    // dialog is a window of its own and closes first, and fields that close their suggestions
    // keep the key.
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        requestBack();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool PageStack::eventFilter(QObject *watched, QEvent *event)
{
    // Presses on the stack itself are left to mousePressEvent; the filter sees every object in the
    // application, so it first narrows to widgets.
    if (event->type() == QEvent::MouseButtonPress && watched != this && watched->isWidgetType()) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        auto *widget = static_cast<QWidget *>(watched);
        // of(widget) == this leaves presses inside a nested stack to that stack; returning true
        // keeps the press from the child.
        if (mouse->button() == Qt::BackButton && isAncestorOf(widget) && of(widget) == this) {
            requestBack();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace pelnor

