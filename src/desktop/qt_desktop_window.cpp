#include "desktop/qt_desktop_window.h"

#include <QCloseEvent>

namespace pelnor {

QtDesktopWindow::QtDesktopWindow(QWidget *host, QObject *parent)
    : DesktopWindow(parent), m_host(host)
{
    if (m_host)
        m_host->installEventFilter(this);
}

QtDesktopWindow::~QtDesktopWindow()
{
    if (m_host)
        m_host->removeEventFilter(this);
}

void QtDesktopWindow::setTitle(const QString &title)
{
    if (m_host)
        m_host->setWindowTitle(title);
}

void QtDesktopWindow::setMinimumSize(QSize size)
{
    if (m_host)
        m_host->setMinimumSize(size);
}

void QtDesktopWindow::show()
{
    if (m_host)
        m_host->show();
}

void QtDesktopWindow::hide()
{
    if (m_host)
        m_host->hide();
}

bool QtDesktopWindow::isVisible() const
{
    return m_host && m_host->isVisible();
}

bool QtDesktopWindow::isMinimized() const
{
    return m_host && m_host->isMinimized();
}

void QtDesktopWindow::restore()
{
    if (m_host && m_host->isMinimized())
        m_host->setWindowState((m_host->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
}

void QtDesktopWindow::focus()
{
    if (!m_host)
        return;
    m_host->raise();
    m_host->activateWindow();
}

bool QtDesktopWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Close) {
        CloseRequest request;
        Q_EMIT closeRequested(&request);
        if (request.isCancelled()) {
            event->ignore();
            return true;
        }
    }
    return DesktopWindow::eventFilter(watched, event);
}

} // namespace pelnor
