/*
 * Reads the user's app theme from the registry and applies it to a window's title bar through a
 * replaceable DWM setter. It also computes the first window's DPI-scaled position and size from
 * the monitor nearest (10, 10), then applies them.
 */
#include "os_win/pn_os_win.h"

#include <dwmapi.h>
#include <shellscalingapi.h>

namespace pelnor::win {

namespace {

constexpr DWORD kImmersiveDarkMode = 20; // DWMWA_USE_IMMERSIVE_DARK_MODE
DwmAttributeSetter g_setter = &DwmSetWindowAttribute;

} // namespace

AppTheme appTheme()
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LSTATUS status = RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    if (status != ERROR_SUCCESS)
        return AppTheme::Unknown;
    // Any nonzero stored value counts as light.
    return value == 0 ? AppTheme::Dark : AppTheme::Light;
}

void setDwmAttributeSetter(DwmAttributeSetter setter)
{
    // A null setter restores the real DwmSetWindowAttribute.
    g_setter = setter ? setter : &DwmSetWindowAttribute;
}

void applyTitleBarTheme(HWND window)
{
    const AppTheme theme = appTheme();
    // A null window is skipped as well, so the setter never receives one.
    if (theme == AppTheme::Unknown || !window)
        return;
    const BOOL dark = theme == AppTheme::Dark ? TRUE : FALSE;
    g_setter(window, kImmersiveDarkMode, &dark, sizeof(dark));
}

Geometry initialGeometry(UINT dpi)
{
    // Multiplying before dividing keeps precision. At 120 DPI, 10 gives 12 (12.5 truncated), and
    // 1200 x 780 gives 1500 x 975.
    const auto scale = [dpi](int value) { return int(value * int(dpi) / 96); };
    return {scale(10), scale(10), scale(1200), scale(780)};
}

UINT monitorDpiNear(POINT point)
{
    HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
    UINT dpiX = 96;
    UINT dpiY = 96;
    if (!monitor || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)))
        return 96;
    // Only the horizontal DPI is used.
    return dpiX;
}

bool placeFirstWindow(HWND window)
{
    const Geometry geometry = initialGeometry(monitorDpiNear(POINT{10, 10}));
    return window && SetWindowPos(window, nullptr, geometry.x, geometry.y, geometry.width,
                                  geometry.height, SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
}

} // namespace pelnor::win
