#include "desktop/tray_controller.h"

#include "common/detach.h"
#include "desktop/tray_picture.h"
#include "l10n/frame_texts.h"
#include "l10n/l10n.h"
#include "settings/app_settings.h"

namespace pelnor {

namespace {

// Runs a callback that nobody waits for; its failure ends here, not in the event loop.
void start(const std::function<QCoro::Task<void>()> &work)
{
    if (work)
        detach(work);
}

// Objects the event loop may still be inside (a menu whose item is being handled) go on a
// later turn.
template<typename T>
void releaseLater(std::unique_ptr<T> &object)
{
    if (object)
        object.release()->deleteLater();
}

} // namespace

TrayController::TrayController(AppSettings &settings, TrayCallbacks callbacks, TrayService &tray,
                               DesktopWindow *window, QObject *parent)
    : QObject(parent),
      m_settings(settings),
      m_callbacks(std::move(callbacks)),
      m_tray(tray),
      m_givenWindow(window)
{
}

TrayController::~TrayController()
{
    if (m_icon)
        m_icon->setVisible(false);
}

QCoro::Task<void> TrayController::init()
{
    if (m_icon)
        co_return;
    m_icon = m_tray.createIcon();
    if (!m_icon)
        co_return;
    connect(m_icon.get(), &TrayIcon::clicked, this, &TrayController::showWindow);
    connect(m_icon.get(), &TrayIcon::doubleClicked, this, &TrayController::showWindow);
    if (m_givenWindow) {
        m_window = m_givenWindow;
        connect(m_givenWindow.data(), &DesktopWindow::closeRequested, this,
                &TrayController::handleClose);
    }
    buildMenu();
    co_await setUnread(0);
    if (m_icon)
        m_icon->setVisible(true);
}

void TrayController::buildMenu()
{
    if (!m_icon)
        return;
    const AppLocalizations &l10n = L10n::current();
    m_menuLocale = l10n.localeName();
    std::unique_ptr<TrayMenu> menu = m_tray.createMenu();
    if (!menu)
        return;
    QPointer<TrayController> self(this);
    menu->addItem(l10n.text(texts::trayOpen), [self] {
        if (self)
            self->showWindow();
    });
    menu->addItem(l10n.text(texts::trayCheckMail), [self] {
        if (self)
            start(self->m_callbacks.onCheckMail);
    });
    menu->addItem(l10n.text(texts::trayWrite), [self] {
        if (!self)
            return;
        self->showWindow();
        start(self->m_callbacks.onCompose);
    });
    menu->addSeparator();
    menu->addItem(l10n.text(texts::trayExit), [self] {
        if (self)
            start([self]() -> QCoro::Task<void> {
                if (self)
                    co_await self->exitApp();
            });
    });
    m_icon->setContextMenu(menu.get());
    releaseLater(m_menu);
    m_menu = std::move(menu);
}

QCoro::Task<void> TrayController::setUnread(qint64 count)
{
    if (!m_icon)
        co_return;
    const AppLocalizations &l10n = L10n::current();
    if (m_menuLocale != l10n.localeName())
        buildMenu();
    m_icon->setToolTip(trayTooltipText(l10n, count));
    if (count == m_lastCount)
        co_return;
    m_lastCount = count;
    // Drawn here and now, so the picture always shows the count asked for last.
    const QByteArray png = renderTrayIconPng(count);
    if (!png.isEmpty())
        m_icon->setPicture(png);
}

void TrayController::showWindow()
{
    if (!m_window)
        return;
    m_window->show();
    if (m_window->isMinimized())
        m_window->restore();
    m_window->focus();
}

QCoro::Task<void> TrayController::exitApp()
{
    if (m_exiting)
        co_return;
    m_exiting = true;
    QPointer<TrayController> self(this);
    const auto beforeExit = m_callbacks.onBeforeExit;
    const auto onExit = m_callbacks.onExit;
    if (beforeExit) {
        try {
            auto task = beforeExit();
            co_await std::move(task);
        } catch (...) {
        }
    }
    if (self)
        self->dispose();
    if (onExit)
        onExit(0);
}

void TrayController::dispose()
{
    if (m_icon) {
        m_icon->setVisible(false);
        m_icon->setContextMenu(nullptr);
        releaseLater(m_icon);
    }
    releaseLater(m_menu);
}

void TrayController::handleClose(CloseRequest *request)
{
    if (m_exiting)
        return;
    request->cancel();
    if (!m_settings.closeToTray() || !m_icon) {
        QPointer<TrayController> self(this);
        start([self]() -> QCoro::Task<void> {
            if (self)
                co_await self->exitApp();
        });
        return;
    }
    if (m_window)
        m_window->hide();
    if (!m_settings.trayHintShown()) {
        m_settings.setTrayHintShown(true);
        start(m_callbacks.onTrayHint);
    }
}

} // namespace pelnor
