#include "desktop/qt_desktop_window.h"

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
    host.reset();
    window.show();
    window.focus();
    window.setTitle(QStringLiteral("x"));
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
}

} // namespace
} // namespace pelnor
