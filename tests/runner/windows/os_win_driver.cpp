// Checks of the Win32 layer, run under Wine by run-wine. "os_win_driver CHECK" exits 0 when the
// check holds; the process checks start copies of this program in the roles they need (the role
// travels in PN_DRIVER_ROLE so the command line stays the one under test).
#include "os_win/pn_os_win.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

using namespace pelnor::win;

namespace {

int g_failures = 0;

#define CHECK(condition)                                                                     \
    do {                                                                                     \
        if (!(condition)) {                                                                  \
            std::fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition);     \
            ++g_failures;                                                                    \
        }                                                                                    \
    } while (0)

constexpr wchar_t kRoleVariable[] = L"PN_DRIVER_ROLE";
constexpr wchar_t kReportVariable[] = L"PN_DRIVER_REPORT";
constexpr wchar_t kHostClass[] = L"PnDriverHost";
constexpr DWORD kPatienceMs = 30000;

std::wstring selfPath()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

std::wstring variable(const wchar_t *name)
{
    wchar_t value[1024];
    const DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

std::wstring reportPath(const wchar_t *tag)
{
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    return std::wstring(dir) + L"pn_driver_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
           tag + L".txt";
}

void writeReport(const std::string &text)
{
    const std::wstring path = variable(kReportVariable);
    if (path.empty())
        return;
    FILE *file = _wfopen(path.c_str(), L"wb");
    if (!file)
        return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

std::string readReport(const std::wstring &path)
{
    std::string text;
    FILE *file = _wfopen(path.c_str(), L"rb");
    if (!file)
        return text;
    char buffer[512];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        text.append(buffer, read);
    std::fclose(file);
    return text;
}

struct Child {
    PROCESS_INFORMATION info{};
    bool started = false;

    // Exit code, or -1 when it did not end in time.
    int wait(DWORD ms = kPatienceMs)
    {
        if (!started || WaitForSingleObject(info.hProcess, ms) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        GetExitCodeProcess(info.hProcess, &code);
        return int(code);
    }
    ~Child()
    {
        if (!started)
            return;
        if (WaitForSingleObject(info.hProcess, 0) != WAIT_OBJECT_0)
            TerminateProcess(info.hProcess, 99);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
};

// Starts this program in a role, with the given text after the program path.
void start(Child &child, const wchar_t *role, const std::wstring &arguments = {},
           const std::wstring &report = {})
{
    SetEnvironmentVariableW(kRoleVariable, role);
    SetEnvironmentVariableW(kReportVariable, report.empty() ? nullptr : report.c_str());
    std::wstring line = L"\"" + selfPath() + L"\"";
    if (!arguments.empty())
        line += L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    child.started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &child.info) != 0;
    SetEnvironmentVariableW(kRoleVariable, nullptr);
    SetEnvironmentVariableW(kReportVariable, nullptr);
    CHECK(child.started);
}

template <typename Condition>
bool waitFor(Condition condition, DWORD ms = kPatienceMs)
{
    const ULONGLONG end = GetTickCount64() + ms;
    while (!condition()) {
        if (GetTickCount64() > end)
            return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        Sleep(20);
    }
    return true;
}

// --- Text and the command line ---------------------------------------------------------------

int checkText()
{
    CHECK(toUtf8(nullptr).empty());
    CHECK(toUtf8(L"").empty());
    CHECK(toUtf8(L"x") == "x");
    CHECK(toUtf8(L"Gr\u00fc\u00dfe \u4f60\u597d") == "Gr\xc3\xbc\xc3\x9f" "e \xe4\xbd\xa0\xe5\xa5\xbd");
    CHECK(toUtf8(L"\U0001F600") == "\xf0\x9f\x98\x80");
    const wchar_t lone[] = {L'a', 0xD800, L'b', 0};
    CHECK(toUtf8(lone).empty());
    const wchar_t trailing[] = {0xDC00, 0};
    CHECK(toUtf8(trailing).empty());
    // Only the first 32,767 characters are read.
    const std::wstring longText(40000, L'a');
    CHECK(toUtf8(longText.c_str()).size() == 32767);

    SetEnvironmentVariableW(L"PELNOR_MAIL_PROBE", L"");
    CHECK(envExists(L"PELNOR_MAIL_PROBE"));
    SetEnvironmentVariableW(L"PELNOR_MAIL_PROBE", nullptr);
    CHECK(!envExists(L"PELNOR_MAIL_PROBE"));

    // The arguments of a started copy, exactly as the command line gives them.
    const std::wstring report = reportPath(L"args");
    Child child;
    start(child, L"args", L"--minimized x \"two words\" Gr\u00fc\u00dfe", report);
    CHECK(child.wait() == 0);
    CHECK(readReport(report) == "--minimized\nx\ntwo words\nGr\xc3\xbc\xc3\x9f" "e\n");
    DeleteFileW(report.c_str());
    return g_failures;
}

int roleArgs()
{
    std::string text;
    for (const std::string &argument : entryArguments())
        text += argument + "\n";
    writeReport(text);
    return 0;
}

// --- Title bar theme -------------------------------------------------------------------------

std::vector<BOOL> g_dwmCalls;

HRESULT WINAPI recordDwm(HWND, DWORD attribute, LPCVOID value, DWORD size)
{
    if (attribute == 20 && size == sizeof(BOOL))
        g_dwmCalls.push_back(*static_cast<const BOOL *>(value));
    return S_OK;
}

constexpr wchar_t kPersonalize[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

void setLightTheme(const DWORD *value)
{
    if (value)
        RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", REG_DWORD, value,
                        sizeof(DWORD));
    else
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme");
}

// The guard that the host windows' procedure hands every message to, as the runner's filter does.
InstanceGuard *g_themeGuard = nullptr;

LRESULT CALLBACK hostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void registerHostClass()
{
    WNDCLASSEXW hostClass{};
    hostClass.cbSize = sizeof(hostClass);
    hostClass.lpfnWndProc = hostProcedure;
    hostClass.hInstance = GetModuleHandleW(nullptr);
    hostClass.lpszClassName = kHostClass;
    RegisterClassExW(&hostClass);
}

int checkTheme()
{
    registerHostClass();
    setDwmAttributeSetter(&recordDwm);
    HWND window = CreateWindowExW(0, L"STATIC", L"theme", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    CHECK(window != nullptr);

    setLightTheme(nullptr);
    applyTitleBarTheme(window);
    CHECK(g_dwmCalls.empty());

    const DWORD dark = 0;
    setLightTheme(&dark);
    applyTitleBarTheme(window);
    CHECK(g_dwmCalls == std::vector<BOOL>{TRUE});

    const DWORD light = 1;
    setLightTheme(&light);
    applyTitleBarTheme(window);
    CHECK((g_dwmCalls == std::vector<BOOL>{TRUE, FALSE}));

    // A colourisation change reaches the helper window, which themes the window again.
    InstanceGuard guard;
    CHECK(guard.acquire() == InstanceState::Acquired);
    guard.setThemedWindow(window);
    setLightTheme(&dark);
    SendMessageW(guard.helperWindow(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    CHECK((g_dwmCalls == std::vector<BOOL>{TRUE, FALSE, TRUE}));
    guard.release();

    // Without the rule there is no helper: the main window's own messages are followed, as the
    // runner's native event filter hands them over from the window procedure.
    InstanceGuard probe;
    g_themeGuard = &probe;
    HWND main = CreateWindowExW(0, kHostClass, L"main", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    CHECK(main != nullptr);
    probe.setThemedWindow(main);
    g_dwmCalls.clear();
    setLightTheme(&light);
    SendMessageW(main, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    CHECK(g_dwmCalls == std::vector<BOOL>{FALSE});
    setLightTheme(&dark);
    SendMessageW(main, WM_SETTINGCHANGE, 0, LPARAM(L"ImmersiveColorSet"));
    CHECK((g_dwmCalls == std::vector<BOOL>{FALSE, TRUE}));
    // Other setting changes, and theme changes to another window, leave the title bar alone.
    SendMessageW(main, WM_SETTINGCHANGE, 0, LPARAM(L"intl"));
    SendMessageW(main, WM_SETTINGCHANGE, 0, 0);
    SendMessageW(window, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    CHECK((g_dwmCalls == std::vector<BOOL>{FALSE, TRUE}));
    g_themeGuard = nullptr;
    DestroyWindow(main);

    setLightTheme(nullptr);
    DestroyWindow(window);
    setDwmAttributeSetter(nullptr);
    return g_failures;
}

// --- DPI and the first window --------------------------------------------------------------

void setLogPixels(DWORD dpi)
{
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, &dpi,
                    sizeof(dpi));
}

// The system DPI is read when a process starts, so each DPI is seen by a fresh copy.
int checkDpi(int dpi, const std::string &expected)
{
    setLogPixels(DWORD(dpi));
    const std::wstring report = reportPath(L"dpi");
    Child child;
    start(child, L"dpi", {}, report);
    CHECK(child.wait() == 0);
    setLogPixels(96);
    const std::string seen = readReport(report);
    DeleteFileW(report.c_str());
    if (seen != expected)
        std::fprintf(stderr, "window at %d DPI: %s, expected %s\n", dpi, seen.c_str(),
                     expected.c_str());
    CHECK(seen == expected);
    return g_failures;
}

int roleDpi()
{
    // Made elsewhere first, as Qt makes the runner's window, then placed as the runner does.
    HWND window = CreateWindowExW(0, L"STATIC", kWindowTitle, WS_OVERLAPPEDWINDOW, 300, 200, 640,
                                  480, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    RECT rect{};
    if (!window || !placeFirstWindow(window) || !GetWindowRect(window, &rect) || IsWindowVisible(window))
        return 1;
    char text[128];
    std::snprintf(text, sizeof(text), "(%ld, %ld) %ld x %ld", rect.left, rect.top,
                  rect.right - rect.left, rect.bottom - rect.top);
    writeReport(text);
    DestroyWindow(window);
    return 0;
}

// --- Single instance, activation, quit -------------------------------------------------------

LRESULT CALLBACK hostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (g_themeGuard && g_themeGuard->handleLoopMessage(MSG{window, message, wParam, lParam, 0, {}}))
        return 0;
    return DefWindowProcW(window, message, wParam, lParam);
}

// The first instance: holds the rule (or runs without it, as with the probe variable), keeps a
// hidden host window, counts quit requests.
int roleFirst(bool acquire)
{
    InstanceGuard guard;
    if (acquire && guard.acquire() != InstanceState::Acquired)
        return 10;
    registerHostClass();
    HWND host = CreateWindowExW(0, kHostClass, kWindowTitle, WS_OVERLAPPEDWINDOW, 10, 10, 400, 300,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!host)
        return 11;
    int quits = 0;
    guard.setActivationHandler([host] { showAndRaise(host); });
    guard.setQuitHandler([&quits] {
        ++quits;
        PostQuitMessage(0);
    });
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (guard.handleLoopMessage(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // Messages still queued after the first quit must not run the handler again.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (!guard.handleLoopMessage(message))
            DispatchMessageW(&message);
    }
    writeReport("quits " + std::to_string(quits));
    guard.release();
    return 0;
}

// A later start as the runner makes it: the probe variable first, then the rule.
int roleSecond()
{
    if (envExists(L"PELNOR_MAIL_PROBE"))
        return 3; // runs alongside
    InstanceGuard guard;
    switch (guard.acquire()) {
    case InstanceState::AlreadyRunning:
        activateRunningInstance();
        return 0;
    case InstanceState::Acquired:
        return 4;
    case InstanceState::Unavailable:
        return 5;
    }
    return 6;
}

int roleQuit()
{
    HWND helper = FindWindowW(kHelperClass, kWindowTitle);
    const UINT quit = quitMessage();
    if (!helper || quit == 0)
        return 1;
    const DWORD thread = GetWindowThreadProcessId(helper, nullptr);
    PostThreadMessageW(thread, quit, 0, 0);
    PostMessageW(helper, quit, 0, 0);
    return 0;
}

// The quit message posted to the main window alone, with no helper window to take it.
int roleQuitWindow()
{
    HWND host = FindWindowW(kHostClass, kWindowTitle);
    const UINT quit = quitMessage();
    if (!host || quit == 0)
        return 1;
    PostMessageW(host, quit, 0, 0);
    return 0;
}

int checkQuitWindow()
{
    const std::wstring report = reportPath(L"main");
    Child main;
    start(main, L"main", {}, report);
    CHECK(waitFor([] { return FindWindowW(kHostClass, kWindowTitle) != nullptr; }));
    CHECK(FindWindowW(kHelperClass, kWindowTitle) == nullptr);
    Child quit;
    start(quit, L"quitwindow");
    CHECK(quit.wait() == 0);
    CHECK(main.wait() == 0);
    CHECK(readReport(report) == "quits 1");
    DeleteFileW(report.c_str());
    return g_failures;
}

int checkInstance()
{
    const std::wstring report = reportPath(L"first");
    Child first;
    start(first, L"first", {}, report);
    CHECK(waitFor([] { return FindWindowW(kHelperClass, kWindowTitle) != nullptr; }));
    // The helper comes first, right after the mutex; the host window follows.
    HWND host = nullptr;
    CHECK(waitFor([&host] { return (host = FindWindowW(kHostClass, nullptr)) != nullptr; }));
    if (!host)
        return g_failures;
    CHECK(!IsWindowVisible(host));

    // Hidden (in the tray): a second start shows it and ends with 0.
    {
        Child second;
        start(second, L"second", L"--minimized");
        CHECK(second.wait() == 0);
        CHECK(waitFor([host] { return IsWindowVisible(host) != FALSE; }));
    }
    // Minimised: a second start restores it.
    ShowWindow(host, SW_MINIMIZE);
    if (waitFor([host] { return IsIconic(host) != FALSE; }, 5000)) {
        Child second;
        start(second, L"second");
        CHECK(second.wait() == 0);
        CHECK(waitFor([host] { return !IsIconic(host) && IsWindowVisible(host); }));
    } else {
        std::fprintf(stderr, "note: this display keeps no minimised state; restore not checked\n");
    }
    // The probe variable, even empty, lifts the rule: the later start runs alongside.
    {
        SetEnvironmentVariableW(L"PELNOR_MAIL_PROBE", L"");
        Child probe;
        start(probe, L"second");
        SetEnvironmentVariableW(L"PELNOR_MAIL_PROBE", nullptr);
        CHECK(probe.wait() == 3);
    }
    // The quit message to the thread and to the helper: the handler runs once, exit code 0.
    {
        Child quit;
        start(quit, L"quit");
        CHECK(quit.wait() == 0);
    }
    CHECK(first.wait() == 0);
    CHECK(readReport(report) == "quits 1");
    DeleteFileW(report.c_str());

    // Released: the next start holds the rule again.
    InstanceGuard guard;
    CHECK(guard.acquire() == InstanceState::Acquired);
    return g_failures;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    const std::wstring role = variable(kRoleVariable);
    if (role == L"args")
        return roleArgs();
    if (role == L"dpi")
        return roleDpi();
    if (role == L"first")
        return roleFirst(true);
    if (role == L"main")
        return roleFirst(false);
    if (role == L"quitwindow")
        return roleQuitWindow();
    if (role == L"second")
        return roleSecond();
    if (role == L"quit")
        return roleQuit();

    const std::wstring check = argc > 1 ? argv[1] : L"";
    int failures = 0;
    if (check == L"text")
        failures = checkText();
    else if (check == L"theme")
        failures = checkTheme();
    else if (check == L"dpi96")
        failures = checkDpi(96, "(10, 10) 1200 x 780");
    else if (check == L"dpi120")
        failures = checkDpi(120, "(12, 12) 1500 x 975");
    else if (check == L"dpi144")
        failures = checkDpi(144, "(15, 15) 1800 x 1170");
    else if (check == L"instance")
        failures = checkInstance();
    else if (check == L"quitwindow")
        failures = checkQuitWindow();
    else {
        std::fprintf(stderr, "usage: os_win_driver text|theme|dpi96|dpi120|dpi144|instance|quitwindow\n");
        return 2;
    }
    std::printf("%s\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}
