#pragma once
// The root navigator: pages pushed over each other, each awaiting the result it is popped with.
// The desktop's back request (the mouse's back button, Alt+Left, the Back key, and Escape that
// nothing inside the page took) goes to the top page first, which may take it; otherwise the top
// page is popped.

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

class QStackedLayout;

namespace pelnor {

class PageStack : public QWidget
{
    Q_OBJECT
public:
    // Returns true when the page has taken the back request itself.
    using BackHandler = std::function<bool()>;

    explicit PageStack(QWidget *parent = nullptr);
    ~PageStack() override;

    // Fades are skipped while this is off (tests switch them off).
    static void setAnimationsEnabled(bool enabled);
    static bool animationsEnabled();

    // The first page; it is never popped.
    void setRoot(QWidget *page);
    // Shows the page on top and completes with the result of its pop (an invalid QVariant when
    // the page is closed some other way, or the stack goes).
    QCoro::Task<QVariant> push(QWidget *page);
    // Removes the top page (never the root) and completes its push with the result.
    void pop(const QVariant &result = {});
    // Removes the page wherever it is (never the root) and completes its push with the result.
    // A page under others goes from beneath them: what shows stays as it is.
    void close(QWidget *page, const QVariant &result = {});
    // Pops every page above the root.
    void popToRoot();
    // As the user's back request.
    void requestBack();

    void setBackHandler(QWidget *page, BackHandler handler);

    int depth() const { return static_cast<int>(m_pages.size()); }
    QWidget *top() const;
    // Whether the page is still on the stack, on top or covered by others: a covered page is
    // still open, and only a page that was closed stops acting.
    bool holds(const QWidget *page) const;
    // The question a page asks before it acts on the end of its work: held by its stack, or on
    // no stack at all.
    static bool isOpen(const QWidget *page);

    // The nearest page stack up the parent chain (dialogs parented into a page included).
    static PageStack *of(const QWidget *widget);

Q_SIGNALS:
    void pagesChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry;
    void show(QWidget *page);
    void finish(Entry &entry, const QVariant &result);

    QStackedLayout *m_layout;
    QList<std::shared_ptr<Entry>> m_pages;
};

} // namespace pelnor
