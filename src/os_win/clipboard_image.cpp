/*
 * Binds the seven clipboard and global-memory functions from user32 and kernel32 by name at first
 * use, and wraps them in the plain-typed table that the header's steps run over.
 */
#include "os_win/clipboard_image.h"

#include <windows.h>

namespace pelnor::win {

namespace {

template<typename T>
void bind(HMODULE library, const char *name, T &slot)
{
    // A library that did not load leaves the slot null; GetProcAddress also yields null for a name
    // it cannot find.
    if (library)
        slot = reinterpret_cast<T>(reinterpret_cast<void *>(GetProcAddress(library, name)));
}

// Thin forwarders keep the table's plain signatures independent of the platform's types.
using OpenFn = BOOL(WINAPI *)(HWND);
using CloseFn = BOOL(WINAPI *)();
using GetDataFn = HANDLE(WINAPI *)(UINT);
using AvailableFn = BOOL(WINAPI *)(UINT);
using LockFn = LPVOID(WINAPI *)(HGLOBAL);
using UnlockFn = BOOL(WINAPI *)(HGLOBAL);
using SizeFn = SIZE_T(WINAPI *)(HGLOBAL);

struct Bound {
    OpenFn open = nullptr;
    CloseFn close = nullptr;
    GetDataFn getData = nullptr;
    AvailableFn isAvailable = nullptr;
    LockFn lock = nullptr;
    UnlockFn unlock = nullptr;
    SizeFn size = nullptr;
};

const Bound &bound()
{
    // Loaded once per process through a function-local static; the libraries are never freed, so
    // the addresses stay valid.
    static const Bound functions = [] {
        Bound b;
        HMODULE user32 = LoadLibraryW(L"user32.dll");
        HMODULE kernel32 = LoadLibraryW(L"kernel32.dll");
        bind(user32, "OpenClipboard", b.open);
        bind(user32, "CloseClipboard", b.close);
        bind(user32, "GetClipboardData", b.getData);
        bind(user32, "IsClipboardFormatAvailable", b.isAvailable);
        bind(kernel32, "GlobalLock", b.lock);
        bind(kernel32, "GlobalUnlock", b.unlock);
        bind(kernel32, "GlobalSize", b.size);
        return b;
    }();
    return functions;
}

} // namespace

std::optional<std::vector<std::uint8_t>> readClipboardImage()
{
    static const ClipboardFunctions table = [] {
        ClipboardFunctions f;
        // If any function is missing the table stays empty, and the header's readClipboardImage
        // then returns none because complete() fails.
        if (!bound().open || !bound().close || !bound().getData || !bound().isAvailable || !bound().lock
            || !bound().unlock || !bound().size)
            return f;
        // Captureless lambdas convert to the table's plain function pointers; each one reaches its
        // bound function again through bound().
        f.open = [](void *owner) -> int { return bound().open(static_cast<HWND>(owner)); };
        f.close = []() -> int { return bound().close(); };
        f.getData = [](unsigned format) -> void * { return bound().getData(format); };
        f.isAvailable = [](unsigned format) -> int { return bound().isAvailable(format); };
        f.lock = [](void *handle) -> void * { return bound().lock(handle); };
        // The BOOL result of GlobalUnlock is widened to the table's intptr_t.
        f.unlock = [](void *handle) -> std::intptr_t { return bound().unlock(handle); };
        f.size = [](void *handle) -> std::size_t { return bound().size(handle); };
        return f;
    }();
    return readClipboardImage(table);
}

} // namespace pelnor::win
