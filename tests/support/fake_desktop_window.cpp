/*
 * Records the window's state and every visible call, and closes only when no listener cancels.
 */
#include "support/fake_desktop_window.h"

namespace pelnor::test {

void FakeDesktopWindow::show()
{
    m_visible = true;
    // Showing reopens a closed window.
    m_closed = false;
    m_calls << QStringLiteral("show");
}

void FakeDesktopWindow::hide()
{
    m_visible = false;
    m_focused = false;
    m_calls << QStringLiteral("hide");
}

void FakeDesktopWindow::restore()
{
    m_minimized = false;
    m_calls << QStringLiteral("restore");
}

void FakeDesktopWindow::focus()
{
    // Focus takes effect only on a visible window; a hidden one stays unfocused.
    m_focused = m_visible;
    m_calls << QStringLiteral("focus");
}

bool FakeDesktopWindow::requestClose()
{
    CloseRequest request;
    // Listeners run synchronously and may cancel through the request before the window changes.
    Q_EMIT closeRequested(&request);
    if (request.isCancelled())
        return false;
    m_closed = true;
    m_visible = false;
    m_focused = false;
    return true;
}

} // namespace pelnor::test
