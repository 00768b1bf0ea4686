// What scripts/windows-run asks of the running program under Wine, from outside as a user's
// desktop sees it. "app_probe_driver COMMAND ..." prints what it found and exits 0 when it holds:
//   window MS shown|hidden   waits for the main window in that state; prints its place and size
//   icon                     the main window's class has an icon (resource 101 reached Qt)
//   quit                     posts the registered quit message to the main window
//   foreground               the main window is the foreground window
//   capture FILE.bmp         the main window as the screen shows it, as a 24-bit BMP
//   run-key                  prints the Run entry of the current user, "none" when missing
#include "os_win/pn_os_win.h"

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

using namespace pelnor::win;

namespace {

struct Search {
    HWND found = nullptr;
};

// The program's top-level window: titled as the program, not the single-instance helper.
BOOL CALLBACK visit(HWND window, LPARAM context)
{
    wchar_t title[64] = {};
    wchar_t type[128] = {};
    GetWindowTextW(window, title, 64);
    GetClassNameW(window, type, 128);
    if (std::wcscmp(title, kWindowTitle) == 0 && std::wcscmp(type, kHelperClass) != 0) {
        reinterpret_cast<Search *>(context)->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND mainWindow()
{
    Search search;
    EnumWindows(&visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

int waitWindow(DWORD ms, bool shown)
{
    const ULONGLONG end = GetTickCount64() + ms;
    for (;;) {
        HWND window = mainWindow();
        if (window && (IsWindowVisible(window) != FALSE) == shown) {
            RECT rect{};
            GetWindowRect(window, &rect);
            std::printf("(%ld, %ld) %ld x %ld\n", rect.left, rect.top, rect.right - rect.left,
                        rect.bottom - rect.top);
            return 0;
        }
        if (GetTickCount64() > end) {
            std::printf(window ? "window never %s\n" : "no window\n", shown ? "shown" : "hidden");
            return 1;
        }
        Sleep(100);
    }
}

int capture(const wchar_t *path)
{
    HWND window = mainWindow();
    RECT rect{};
    if (!window || !GetWindowRect(window, &rect))
        return 1;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = bitmap && bits;
    if (ok) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        ok = BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY) != FALSE;
        GdiFlush();
        SelectObject(memory, old);
    }
    if (ok) {
        const DWORD stride = DWORD((width * 3 + 3) & ~3);
        const DWORD size = stride * DWORD(height);
        BITMAPFILEHEADER file{};
        file.bfType = 0x4D42;
        file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
        file.bfSize = file.bfOffBits + size;
        FILE *out = _wfopen(path, L"wb");
        ok = out != nullptr;
        if (out) {
            std::fwrite(&file, sizeof(file), 1, out);
            std::fwrite(&info.bmiHeader, sizeof(BITMAPINFOHEADER), 1, out);
            std::fwrite(bits, 1, size, out);
            std::fclose(out);
        }
    }
    if (bitmap)
        DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok ? 0 : 1;
}

int runKey()
{
    wchar_t value[1024] = {};
    DWORD size = sizeof(value);
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                     kWindowTitle, RRF_RT_REG_SZ, nullptr, value, &size);
    std::printf("%s\n", status == ERROR_SUCCESS ? toUtf8(value).c_str() : "none");
    return 0;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"window" && argc > 3)
        return waitWindow(DWORD(_wtoi(argv[2])), std::wcscmp(argv[3], L"shown") == 0);
    if (command == L"icon") {
        HWND window = mainWindow();
        const bool has = window && (GetClassLongPtrW(window, GCLP_HICON) != 0
                                    || SendMessageW(window, WM_GETICON, ICON_BIG, 0) != 0);
        std::printf("%s\n", has ? "icon" : "no icon");
        return has ? 0 : 1;
    }
    if (command == L"quit") {
        HWND window = mainWindow();
        const UINT quit = quitMessage();
        return window && quit != 0 && PostMessageW(window, quit, 0, 0) ? 0 : 1;
    }
    if (command == L"foreground") {
        HWND window = mainWindow();
        return window && GetForegroundWindow() == window ? 0 : 1;
    }
    if (command == L"capture" && argc > 2)
        return capture(argv[2]);
    if (command == L"run-key")
        return runKey();
    std::fprintf(stderr, "usage: app_probe_driver window MS shown|hidden | icon | quit | "
                         "foreground | capture FILE.bmp | run-key\n");
    return 2;
}
