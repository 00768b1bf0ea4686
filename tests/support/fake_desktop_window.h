#pragma once
// A desktop window without a screen: it keeps its state and lets a test ask it to close.

#include "desktop/desktop_window.h"

#include <QStringList>

namespace pelnor::test {

class FakeDesktopWindow final : public DesktopWindow
{
    Q_OBJECT
public:
    using DesktopWindow::DesktopWindow;

    void setTitle(const QString &title) override { m_title = title; }
    void setMinimumSize(QSize size) override { m_minimumSize = size; }
    void show() override;
    void hide() override;
    bool isVisible() const override { return m_visible; }
    bool isMinimized() const override { return m_minimized; }
    void restore() override;
    void focus() override;

    // As the user's close button: true when no listener cancelled it (the window is then closed
    // and hidden).
    bool requestClose();
    void minimize() { m_minimized = true; }

    QString title() const { return m_title; }
    QSize minimumSize() const { return m_minimumSize; }
    bool hasFocus() const { return m_focused; }
    bool isClosed() const { return m_closed; }
    // Every call that changed what the user sees, in order: "show", "hide", "restore", "focus".
    QStringList calls() const { return m_calls; }
    int listenerCount() const { return receivers(SIGNAL(closeRequested(pelnor::CloseRequest *))); }

private:
    QString m_title;
    QSize m_minimumSize;
    bool m_visible = false;
    bool m_minimized = false;
    bool m_focused = false;
    bool m_closed = false;
    QStringList m_calls;
};

} // namespace pelnor::test
