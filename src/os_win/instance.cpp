/*
 * Keeps the program to one running instance with a named mutex and a hidden helper window, through
 * which a second start asks the first one to activate or to quit. The helper's procedure and
 * handleLoopMessage both answer the quit message, and quitRequested runs the quit callback once.
 * The same paths reapply the title-bar theme to m_themed when the colours change.
 */
#include "os_win/pn_os_win.h"

namespace pelnor::win {

namespace {

// Set by WM_NCCREATE; one guard per process.
InstanceGuard *g_guard = nullptr;

} // namespace

UINT quitMessage()
{
    return RegisterWindowMessageW(kQuitMessage);
}

InstanceGuard::~InstanceGuard()
{
    release();
}

InstanceState InstanceGuard::acquire()
{
    // Ownership is asked for on creation; if the name already exists, the handle refers to the
    // other instance's mutex and is closed.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, kInstanceMutex);
    if (!mutex)
        return InstanceState::Unavailable;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return InstanceState::AlreadyRunning;
    }
    m_mutex = mutex;
    m_activateMessage = RegisterWindowMessageW(kActivateMessage);
    m_quitMessage = quitMessage();

    // Made right after the mutex, so a second instance finds it as early as possible.
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW helperClass{};
    helperClass.cbSize = sizeof(helperClass);
    helperClass.lpfnWndProc = &InstanceGuard::helperProcedure;
    helperClass.hInstance = instance;
    helperClass.lpszClassName = kHelperClass;
    RegisterClassExW(&helperClass);
    g_guard = this;
    // Top-level and hidden, not message-only: FindWindowW does not see message-only windows.
    m_helper = CreateWindowExW(WS_EX_TOOLWINDOW, kHelperClass, kWindowTitle, WS_POPUP, 0, 0, 0, 0,
                               nullptr, nullptr, instance, nullptr);
    // Without the helper no second instance finds this one; the mutex still keeps the rule.
    return InstanceState::Acquired;
}

void InstanceGuard::release()
{
    if (m_helper) {
        DestroyWindow(m_helper);
        m_helper = nullptr;
        UnregisterClassW(kHelperClass, GetModuleHandleW(nullptr));
    }
    // Only the guard that set g_guard clears it, so releasing some other guard leaves the active
    // one in place.
    if (g_guard == this)
        g_guard = nullptr;
    if (m_mutex) {
        ReleaseMutex(m_mutex);
        CloseHandle(m_mutex);
        m_mutex = nullptr;
    }
}

void InstanceGuard::quitRequested()
{
    // Reached from both the helper window and the loop, so this check keeps the callback from
    // running twice.
    if (m_quitSeen)
        return;
    m_quitSeen = true;
    if (m_quit)
        m_quit();
}

namespace {

// Windows tells top-level windows of a switch between light and dark apps this way.
bool isAppThemeChange(const MSG &message)
{
    if (message.message != WM_SETTINGCHANGE || message.lParam == 0)
        return false;
    return lstrcmpW(reinterpret_cast<const wchar_t *>(message.lParam), L"ImmersiveColorSet") == 0;
}

} // namespace

bool InstanceGuard::handleLoopMessage(const MSG &message)
{
    // Registered here too: without the single-instance rule acquire() never runs.
    if (m_quitMessage == 0)
        m_quitMessage = quitMessage();
    // A zero id means registration failed, and a zero id would otherwise match WM_NULL.
    if (m_quitMessage != 0 && message.message == m_quitMessage) {
        quitRequested();
        return true;
    }
    if (m_themed && message.hwnd == m_themed
        && (message.message == WM_DWMCOLORIZATIONCOLORCHANGED || isAppThemeChange(message)))
        applyTitleBarTheme(m_themed);
    return false;
}

LRESULT CALLBACK InstanceGuard::helperProcedure(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam)
{
    InstanceGuard *guard = g_guard;
    // Messages are ignored until acquire() sets g_guard, and message zero is skipped so that it
    // cannot match a registered id that came back as zero.
    if (guard && message != 0) {
        if (message == guard->m_activateMessage) {
            if (guard->m_activate)
                guard->m_activate();
            return 0;
        }
        if (message == guard->m_quitMessage) {
            guard->quitRequested();
            return 0;
        }
        if (guard->m_themed
            && (message == WM_DWMCOLORIZATIONCOLORCHANGED
                || isAppThemeChange(MSG{window, message, wParam, lParam, 0, {}}))) {
            applyTitleBarTheme(guard->m_themed);
            // WM_SETTINGCHANGE still goes to the default procedure after the theme is applied; the
            // colour message is consumed here.
            return message == WM_SETTINGCHANGE ? DefWindowProcW(window, message, wParam, lParam) : 0;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool activateRunningInstance()
{
    HWND helper = FindWindowW(kHelperClass, kWindowTitle);
    if (!helper)
        return false;
    DWORD process = 0;
    GetWindowThreadProcessId(helper, &process);
    // Grants the running process the right to bring its window forward when it handles the posted
    // message.
    if (process != 0)
        AllowSetForegroundWindow(process);
    const UINT activate = RegisterWindowMessageW(kActivateMessage);
    // False when no helper window exists, or when the message cannot be registered or posted.
    return activate != 0 && PostMessageW(helper, activate, 0, 0);
}

void showAndRaise(HWND window)
{
    // A minimised window is restored first, because SW_SHOW alone would leave it minimised.
    if (IsIconic(window))
        ShowWindow(window, SW_RESTORE);
    else
        ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
}

} // namespace pelnor::win
