#pragma once
// The tray as the start-up and the exit path use it. The program's tray is the TrayController;
// tests give a fake.

#include <QCoroTask>

#include <functional>
#include <memory>

namespace pelnor {

class AppSettings;
class DesktopWindow;

// The four actions the tray's menu and clicks start.
struct TrayActions {
    std::function<QCoro::Task<void>()> onCheckMail;
    std::function<QCoro::Task<void>()> onCompose;
    std::function<QCoro::Task<void>()> onTrayHint;
    std::function<QCoro::Task<void>()> onBeforeExit;
};

class AppTray
{
public:
    virtual ~AppTray() = default;

    // Fails when the tray cannot be used.
    virtual QCoro::Task<void> init() = 0;
    virtual QCoro::Task<void> setUnread(qint64 count) = 0;
    virtual void showWindow() = 0;
    // Marks the tray as exiting (close requests are let through from now on), awaits
    // onBeforeExit and disposes of the tray; a second call while one runs does nothing.
    virtual QCoro::Task<void> exitApp() = 0;
    // Hides and releases the icon and its menu.
    virtual void dispose() = 0;
};

using TrayMaker = std::function<std::unique_ptr<AppTray>(AppSettings &settings,
                                                         DesktopWindow &window,
                                                         TrayActions actions)>;

} // namespace pelnor
