/*
 * Checks the Qt window adapter against a real QWidget host. Setters and state changes must reach
 * the widget, and close events go out through closeRequested, where a handler may cancel them.
 * Calls made after the host is deleted do nothing. With no notification area, the tray controller
 * lets a close through.
 */
#include "desktop/qt_desktop_window.h"
#include "desktop/qt_tray_service.h"
#include "desktop/tray_controller.h"
#include "settings/app_settings.h"
#include "support/sync_wait.h"

#include "../settings/fake_settings_store.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace pelnor {
namespace {

TEST(QtDesktopWindow, DrivesTheHostWidget)
{
    QWidget host;
    QtDesktopWindow window(&host);
    window.setTitle(QStringLiteral("PelnorMail"));
    window.setMinimumSize(QSize(360, 560));
    EXPECT_EQ(host.windowTitle(), QStringLiteral("PelnorMail"));
    EXPECT_EQ(host.minimumSize(), QSize(360, 560));

    window.show();
    EXPECT_TRUE(window.isVisible());
    // Both flags are set together, so restore can be seen to clear only the minimized state and
    // keep maximized.
    host.setWindowState(Qt::WindowMinimized | Qt::WindowMaximized);
    EXPECT_TRUE(window.isMinimized());
    window.restore();
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(host.windowState() & Qt::WindowMaximized);
    window.hide();
    EXPECT_FALSE(host.isVisible());
}

TEST(QtDesktopWindow, ACancelledCloseKeepsTheWindowOpen)
{
    QWidget host;
    QtDesktopWindow window(&host);
    bool cancel = true;
    int requests = 0;
    QObject::connect(&window, &DesktopWindow::closeRequested, [&](CloseRequest *request) {
        ++requests;
        if (cancel)
            request->cancel();
    });
    window.show();

    // QWidget::close returns false when the close event is refused, and the widget stays shown.
    EXPECT_FALSE(host.close());
    EXPECT_TRUE(host.isVisible());
    cancel = false;
    EXPECT_TRUE(host.close());
    EXPECT_FALSE(host.isVisible());
    EXPECT_EQ(requests, 2);
}

TEST(QtDesktopWindow, OutlivesItsHost)
{
    auto host = std::make_unique<QWidget>();
    QtDesktopWindow window(host.get());
    // The host is deleted first; every later call must do nothing and each query must read false.
    host.reset();
    window.show();
    window.focus();
    window.setTitle(QStringLiteral("x"));
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
}

// Without a notification area (always so offscreen) the program runs without a tray, and
// closing its window ends it as the system's close does.
TEST(QtTrayService, OffscreenThereIsNoTrayAndTheCloseGoesThrough)
{
    QtTrayService tray;
    EXPECT_EQ(tray.createIcon(), nullptr);
    auto settings =
        test::syncWait(AppSettings::load(std::make_shared<test::FakeSettingsStore>()));
    QWidget host;
    QtDesktopWindow window(&host);
    TrayCallbacks callbacks;
    bool exited = false;
    callbacks.onExit = [&](int) { exited = true; };
    TrayController controller(*settings, callbacks, tray, &window);
    test::syncWait(controller.init());
    EXPECT_FALSE(controller.hasIcon());
    window.show();
    EXPECT_TRUE(host.close());
    // The close passes, yet onExit is not called.
    EXPECT_FALSE(exited);
}

} // namespace
} // namespace pelnor
