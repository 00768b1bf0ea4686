// What scripts/windows-run asks of the running program under Wine, from outside as a user's
// desktop sees it. "app_probe_driver COMMAND ..." prints what it found and exits 0 when it holds:
//   window MS shown|hidden   waits for the main window in that state; prints its place and size
//   icon-pixels EXE SIZE     icon resource 101 of EXE at SIZE x SIZE: "SIZE" and the pixels as
//                            ARGB in hex, row by row from the top (what the window should show)
//   quit                     posts the registered quit message to the main window
//   foreground               the main window is the foreground window
//   capture FILE.bmp         the main window as the screen shows it, as a 24-bit BMP
//   run-key                  prints the Run entry of the current user, "none" when missing
//   trust FILE.pem           adds the certificate authority to the machine's root store
//   credential FILTER SECRET a credential whose target matches FILTER holds that secret
#include "os_win/pn_os_win.h"

#include <wincred.h>
#include <wincrypt.h>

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

// Under Wine a window's icons cannot be asked for from another process (WM_GETICON answers
// none, the class icon is refused), so the check compares the icon the window gave the X
// server with these pixels.
int iconPixels(const wchar_t *program, int size)
{
    HMODULE module =
        LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module || size <= 0)
        return 1;
    auto icon = static_cast<HICON>(
        LoadImageW(module, MAKEINTRESOURCEW(101), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    ICONINFO info{};
    bool ok = icon && GetIconInfo(icon, &info) && info.hbmColor;
    std::vector<DWORD> pixels(size_t(size) * size_t(size));
    if (ok) {
        BITMAPINFO bitmap{};
        bitmap.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bitmap.bmiHeader.biWidth = size;
        bitmap.bmiHeader.biHeight = -size; // top-down
        bitmap.bmiHeader.biPlanes = 1;
        bitmap.bmiHeader.biBitCount = 32;
        bitmap.bmiHeader.biCompression = BI_RGB;
        HDC screen = GetDC(nullptr);
        ok = GetDIBits(screen, info.hbmColor, 0, UINT(size), pixels.data(), &bitmap,
                       DIB_RGB_COLORS) == size;
        ReleaseDC(nullptr, screen);
    }
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
    if (icon)
        DestroyIcon(icon);
    FreeLibrary(module);
    if (!ok)
        return 1;
    std::printf("%d", size);
    for (const DWORD pixel : pixels)
        std::printf(" %08lx", static_cast<unsigned long>(pixel));
    std::printf("\n");
    return 0;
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

// The tests' authority, so that the program's certificate checks stay on against the loopback
// servers; in the machine's and the user's root stores.
int trust(const wchar_t *path)
{
    FILE *in = _wfopen(path, L"rb");
    if (!in)
        return 1;
    std::string pem;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        pem.append(chunk, n);
    std::fclose(in);
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.c_str(), DWORD(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                              &size, nullptr, nullptr))
        return 1;
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(pem.c_str(), DWORD(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                              &size, nullptr, nullptr))
        return 1;
    BOOL added = TRUE;
    for (const DWORD place : {CERT_SYSTEM_STORE_LOCAL_MACHINE, CERT_SYSTEM_STORE_CURRENT_USER}) {
        HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, place, L"ROOT");
        if (!root)
            return 1;
        added = added && CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), size,
                                                          CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
        CertCloseStore(root, 0);
    }
    std::printf("%s\n", added ? "trusted" : "not added");
    return added ? 0 : 1;
}

// Whether a generic credential whose target matches FILTER ("name*") holds SECRET, printing only
// which.
int credential(const wchar_t *filter, const wchar_t *secret)
{
    DWORD count = 0;
    PCREDENTIALW *found = nullptr;
    if (!CredEnumerateW(filter, 0, &count, &found) || count == 0) {
        std::printf("no credential\n");
        return 1;
    }
    const std::string utf8 = toUtf8(secret);
    bool same = false;
    for (DWORD i = 0; i < count && !same; ++i)
        same = found[i]->Type == CRED_TYPE_GENERIC
               && std::string(reinterpret_cast<const char *>(found[i]->CredentialBlob),
                              found[i]->CredentialBlobSize)
                      == utf8;
    CredFree(found);
    std::printf("%s\n", same ? "held" : "another secret");
    return same ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"window" && argc > 3)
        return waitWindow(DWORD(_wtoi(argv[2])), std::wcscmp(argv[3], L"shown") == 0);
    if (command == L"icon-pixels" && argc > 3)
        return iconPixels(argv[2], _wtoi(argv[3]));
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
    if (command == L"trust" && argc > 2)
        return trust(argv[2]);
    if (command == L"credential" && argc > 3)
        return credential(argv[2], argv[3]);
    std::fprintf(stderr, "usage: app_probe_driver window MS shown|hidden | icon-pixels EXE SIZE | "
                         "quit | foreground | capture FILE.bmp | run-key | trust FILE.pem | "
                         "credential FILTER SECRET\n");
    return 2;
}
