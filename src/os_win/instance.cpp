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
    if (m_quitSeen)
        return;
    m_quitSeen = true;
    if (m_quit)
        m_quit();
}

bool InstanceGuard::handleThreadMessage(const MSG &message)
{
    if (message.hwnd != nullptr || m_quitMessage == 0 || message.message != m_quitMessage)
        return false;
    quitRequested();
    return true;
}

LRESULT CALLBACK InstanceGuard::helperProcedure(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam)
{
    InstanceGuard *guard = g_guard;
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
        if (message == WM_DWMCOLORIZATIONCOLORCHANGED && guard->m_themed) {
            applyTitleBarTheme(guard->m_themed);
            return 0;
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
    if (process != 0)
        AllowSetForegroundWindow(process);
    const UINT activate = RegisterWindowMessageW(kActivateMessage);
    return activate != 0 && PostMessageW(helper, activate, 0, 0);
}

void showAndRaise(HWND window)
{
    if (IsIconic(window))
        ShowWindow(window, SW_RESTORE);
    else
        ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
}

} // namespace pelnor::win
