#pragma once
// The program's icon in the notification area: the unread badge and tooltip, the menu in the
// program's language, bringing the main window up, closing to the tray and the orderly exit.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "desktop/desktop_window.h"
#include "desktop/tray_service.h"

namespace pelnor {

class AppSettings;

struct TrayCallbacks {
    // Started from the menu, not waited for.
    std::function<QCoro::Task<void>()> onCheckMail;
    std::function<QCoro::Task<void>()> onCompose;
    // Started at the first close to the tray, not waited for.
    std::function<QCoro::Task<void>()> onTrayHint;
    // Awaited before the tray goes away on exit; its failure does not stop the exit.
    std::function<QCoro::Task<void>()> onBeforeExit;
    // Ends the event loop with the exit code; called once, after onBeforeExit and dispose.
    std::function<void(int exitCode)> onExit;
};

class TrayController : public QObject
{
    Q_OBJECT
public:
    // The settings, the tray service and the window (null when there is none) must outlive the
    // controller.
    TrayController(AppSettings &settings, TrayCallbacks callbacks, TrayService &tray,
                   DesktopWindow *window, QObject *parent = nullptr);
    ~TrayController() override;

    // Creates and shows the icon; without a notification area nothing happens (no icon, no
    // menu, no close listener). A second call does nothing.
    QCoro::Task<void> init();
    // Tooltip on every call, the picture only when the count changed, the menu after a language
    // change. Nothing without an icon.
    QCoro::Task<void> setUnread(qint64 count);
    // Show, restore when minimised, raise and focus. Also the notification router's window hook.
    void showWindow();
    // Sets the exiting flag, awaits onBeforeExit, disposes of the tray and hands exit code 0 to
    // onExit. A second call while the first runs does nothing.
    QCoro::Task<void> exitApp();
    // Hides and releases the icon, then releases the menu.
    void dispose();

    // The close rule for the main window, connected by init. Let through while exiting; when
    // closing to the tray is off or there is no icon, cancelled and turned into exitApp; else
    // cancelled and the window hidden, the first time with the hint.
    void handleClose(CloseRequest *request);

    bool hasIcon() const { return m_icon != nullptr; }
    bool isExiting() const { return m_exiting; }
    qint64 lastCount() const { return m_lastCount; }
    const QString &menuLocale() const { return m_menuLocale; }
    TrayIcon *icon() const { return m_icon.get(); }
    TrayMenu *menu() const { return m_menu.get(); }

private:
    void buildMenu();

    AppSettings &m_settings;
    TrayCallbacks m_callbacks;
    TrayService &m_tray;
    std::unique_ptr<TrayIcon> m_icon;
    std::unique_ptr<TrayMenu> m_menu;
    QPointer<DesktopWindow> m_window;
    QPointer<DesktopWindow> m_givenWindow;
    qint64 m_lastCount = -1;
    QString m_menuLocale;
    bool m_exiting = false;
};

} // namespace pelnor
