#pragma once
// PelnorMail's Win32 layer: plain Win32 and the C++ standard library, no Qt, so that mingw-w64
// builds and Wine runs it on Linux. The runner's Windows form, the tray and the notifications
// build on it (README.md says how to add a part).

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace pelnor::win {

// --- Text and the command line ---------------------------------------------------------------

// UTF-8 of a UTF-16 text; at most 32,767 characters are read. A missing, empty or invalid text
// (an unpaired surrogate) gives "".
std::string toUtf8(const wchar_t *text);
// The arguments after the program path, split with the shell's rules, each through toUtf8.
std::vector<std::string> entryArguments();
// The command line as Windows reports it, in UTF-8.
std::string rawCommandLine();

// True when the variable exists, also with an empty value.
bool envExists(const wchar_t *name);

// --- Console and COM -------------------------------------------------------------------------

// The parent's console when there is one; a console of its own when a debugger is attached.
// True when a new console was made (the caller resynchronises its own streams then).
bool attachDebugConsole();

// COM for this thread as a single-threaded apartment, for the life of the object.
class ComScope {
public:
    ComScope();
    ~ComScope();
    ComScope(const ComScope &) = delete;
    ComScope &operator=(const ComScope &) = delete;
    bool initialized() const { return m_initialized; }

private:
    bool m_initialized = false;
};

// --- Single instance, activation and the quit message ----------------------------------------

enum class InstanceState { Acquired, AlreadyRunning, Unavailable };

inline constexpr wchar_t kInstanceMutex[] = L"Local\\PelnorMail.SingleInstance";
// The helper window a second instance looks for; its class name is ours and never changes.
inline constexpr wchar_t kHelperClass[] = L"PelnorMail.InstanceWindow";
inline constexpr wchar_t kWindowTitle[] = L"PelnorMail";
inline constexpr wchar_t kActivateMessage[] = L"PelnorMail.Activate";
inline constexpr wchar_t kQuitMessage[] = L"PelnorMail.Quit";

// The registered quit message; 0 when registering failed (then nothing is checked).
UINT quitMessage();

// The named mutex and, once acquired, a hidden top-level helper window of kHelperClass titled
// kWindowTitle: what a second instance finds, what receives activation, the quit message and
// the theme changes. The quit message and the theme changes are also followed on the loop's own
// messages (handleLoopMessage), so they work without the rule too. One per process; every call
// on the thread that runs the loop.
class InstanceGuard {
public:
    InstanceGuard() = default;
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard &) = delete;
    InstanceGuard &operator=(const InstanceGuard &) = delete;

    InstanceState acquire();
    // Closes the helper window and the mutex; safe to call more than once.
    void release();
    HWND helperWindow() const { return m_helper; }

    // Handlers run on the acquiring thread from its message loop.
    void setActivationHandler(std::function<void()> handler) { m_activate = std::move(handler); }
    // Runs at most once, for the first quit message to the thread or to the helper.
    void setQuitHandler(std::function<void()> handler) { m_quit = std::move(handler); }
    // The window whose title bar follows the app theme when the colourisation changes.
    void setThemedWindow(HWND window) { m_themed = window; }

    // For every message of the thread's loop and of its windows' procedures (a native event
    // filter): true when it was the quit message, to the thread or to any window, and the quit
    // handler has been told (it is then not dispatched). A colourisation or app theme change
    // to the themed window themes its title bar again and goes on as usual (false).
    bool handleLoopMessage(const MSG &message);

private:
    static LRESULT CALLBACK helperProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void quitRequested();

    HANDLE m_mutex = nullptr;
    HWND m_helper = nullptr;
    HWND m_themed = nullptr;
    UINT m_activateMessage = 0;
    UINT m_quitMessage = 0;
    bool m_quitSeen = false;
    std::function<void()> m_activate;
    std::function<void()> m_quit;
};

// From a second instance: lets the first take the foreground and asks it to show its window.
// False when no first instance's helper window was found (nothing is shown then).
bool activateRunningInstance();

// Shows a top-level window: restored when minimised, else shown; then brought to the front.
void showAndRaise(HWND window);

// --- Title bar and the first window's geometry -----------------------------------------------

enum class AppTheme { Unknown, Light, Dark };
// HKCU Software\Microsoft\Windows\CurrentVersion\Themes\Personalize, AppsUseLightTheme.
AppTheme appTheme();

// DwmSetWindowAttribute, replaceable so that a check can see the calls.
using DwmAttributeSetter = HRESULT(WINAPI *)(HWND, DWORD, LPCVOID, DWORD);
void setDwmAttributeSetter(DwmAttributeSetter setter);
// Dark title bar when the user's apps use the dark theme; nothing when the value is unreadable.
void applyTitleBarTheme(HWND window);

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};
// (10, 10) and 1200 x 780 at 96 DPI, each scaled by dpi / 96 and truncated.
Geometry initialGeometry(UINT dpi);
// The DPI of the monitor nearest the point (96 when it cannot be asked).
UINT monitorDpiNear(POINT point);
// Moves and sizes a top-level window to initialGeometry at the DPI of the monitor nearest
// (10, 10), in device pixels and as its outer size; z-order, activation and visibility stay.
bool placeFirstWindow(HWND window);

} // namespace pelnor::win
