#pragma once
// The tray as the start-up and the exit path use it: the program's is a TrayController over the
// system's notification area; tests give fakes.

#include "desktop/tray_controller.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace pelnor {

class AppSettings;
class DesktopWindow;
class TrayService;

class AppTray
{
public:
    virtual ~AppTray() = default;

    // Fails when the tray cannot be used.
    virtual QCoro::Task<void> init() = 0;
    virtual QCoro::Task<void> setUnread(qint64 count) = 0;
    virtual void showWindow() = 0;
    // Marks the tray as exiting (close requests are let through from now on), awaits
    // onBeforeExit, disposes of the tray and calls onExit; a second call while one runs does
    // nothing.
    virtual QCoro::Task<void> exitApp() = 0;
    // Hides and releases the icon and its menu.
    virtual void dispose() = 0;
};

// A TrayController over the service; the settings and the window must outlive it.
std::unique_ptr<AppTray> trayControllerOver(std::unique_ptr<TrayService> service,
                                            AppSettings &settings, DesktopWindow &window,
                                            TrayCallbacks callbacks);

} // namespace pelnor
