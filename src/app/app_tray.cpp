/*
 * Adapts a TrayController to the AppTray interface that the start-up and the exit path use:
 * ControllerTray owns the TrayService and forwards each call to a controller built over it, and
 * trayControllerOver hands it out as an AppTray.
 */
#include "app/app_tray.h"

#include "desktop/tray_service.h"

namespace pelnor {

namespace {

class ControllerTray final : public AppTray
{
public:
    ControllerTray(std::unique_ptr<TrayService> service, AppSettings &settings,
                   DesktopWindow &window, TrayCallbacks callbacks)
        : m_service(std::move(service)),
          m_controller(settings, std::move(callbacks), *m_service, &window)
    {
    }

    QCoro::Task<void> init() override { return m_controller.init(); }
    QCoro::Task<void> setUnread(qint64 count) override { return m_controller.setUnread(count); }
    void showWindow() override { m_controller.showWindow(); }
    QCoro::Task<void> exitApp() override { return m_controller.exitApp(); }
    void dispose() override { m_controller.dispose(); }

private:
    std::unique_ptr<TrayService> m_service;
    // Built over *m_service, so it must be declared after m_service: members are constructed in
    // declaration order and destroyed in reverse, which keeps the service alive for the
    // controller's whole life.
    TrayController m_controller;
};

} // namespace

std::unique_ptr<AppTray> trayControllerOver(std::unique_ptr<TrayService> service,
                                            AppSettings &settings, DesktopWindow &window,
                                            TrayCallbacks callbacks)
{
    return std::make_unique<ControllerTray>(std::move(service), settings, window,
                                            std::move(callbacks));
}

} // namespace pelnor
