#pragma once
// The main window as the application module sees it: the runner creates and owns the real one;
// the module titles it, shows and hides it and decides what a close request means.

#include <QObject>
#include <QSize>
#include <QString>

namespace pelnor {

// A close request on its way to the window. A listener that cancels it keeps the window open.
class CloseRequest
{
public:
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }

private:
    bool m_cancelled = false;
};

class DesktopWindow : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~DesktopWindow() override = default;

    virtual void setTitle(const QString &title) = 0;
    virtual void setMinimumSize(QSize size) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;
    virtual bool isMinimized() const = 0;
    // Out of the minimised state, keeping a maximised window maximised.
    virtual void restore() = 0;
    // Raises the window and gives it the keyboard focus.
    virtual void focus() = 0;

Q_SIGNALS:
    // Emitted synchronously, before the window closes; listeners run in connection order and any
    // of them may cancel.
    void closeRequested(pelnor::CloseRequest *request);
};

} // namespace pelnor
