#include "runner/windows_runner_platform.h"

#include "os_win/pn_os_win.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <optional>

namespace pelnor {

namespace {

constexpr int kIconResource = 101;

// The loop's messages (the dispatcher's, thread messages included) and those the windows'
// procedures get (sent ones, as the theme changes are): the quit message to the thread or to the
// main window, and the theme changes of the main window.
class LoopMessageFilter final : public QAbstractNativeEventFilter {
public:
    explicit LoopMessageFilter(win::InstanceGuard &guard) : m_guard(guard) {}
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "windows_generic_MSG" && eventType != "windows_dispatcher_MSG")
            return false;
        return m_guard.handleLoopMessage(*static_cast<MSG *>(message));
    }

private:
    win::InstanceGuard &m_guard;
};

} // namespace

struct WindowsRunnerPlatform::Native {
    win::InstanceGuard guard;
    std::optional<win::ComScope> com;
    std::unique_ptr<LoopMessageFilter> filter;

    void installFilter()
    {
        if (!filter && QCoreApplication::instance()) {
            filter = std::make_unique<LoopMessageFilter>(guard);
            QCoreApplication::instance()->installNativeEventFilter(filter.get());
        }
    }
};

WindowsRunnerPlatform::WindowsRunnerPlatform() : m_native(std::make_unique<Native>()) {}

WindowsRunnerPlatform::~WindowsRunnerPlatform()
{
    setQuitHandler({});
    releaseInstance();
}

bool WindowsRunnerPlatform::envExists(const char *name)
{
    return win::envExists(reinterpret_cast<const wchar_t *>(QString::fromUtf8(name).utf16()));
}

InstanceState WindowsRunnerPlatform::acquireInstance()
{
    switch (m_native->guard.acquire()) {
    case win::InstanceState::Acquired:
        return InstanceState::Acquired;
    case win::InstanceState::AlreadyRunning:
        return InstanceState::AlreadyRunning;
    case win::InstanceState::Unavailable:
        break;
    }
    return InstanceState::Unavailable;
}

void WindowsRunnerPlatform::activateRunningInstance()
{
    win::activateRunningInstance();
}

void WindowsRunnerPlatform::setActivationHandler(std::function<void()> handler)
{
    m_native->guard.setActivationHandler(std::move(handler));
}

void WindowsRunnerPlatform::releaseInstance()
{
    m_native->guard.release();
}

void WindowsRunnerPlatform::setQuitHandler(std::function<void()> handler)
{
    const bool set = bool(handler);
    m_native->guard.setQuitHandler(std::move(handler));
    if (set) {
        m_native->installFilter();
    } else if (m_native->filter) {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(m_native->filter.get());
        m_native->filter.reset();
    }
}

QList<QByteArray> WindowsRunnerPlatform::entryArguments()
{
    QList<QByteArray> arguments;
    for (const std::string &argument : win::entryArguments())
        arguments.append(QByteArray::fromStdString(argument));
    return arguments;
}

QByteArray WindowsRunnerPlatform::rawCommandLine()
{
    return QByteArray::fromStdString(win::rawCommandLine());
}

void WindowsRunnerPlatform::attachDebugConsole()
{
    // Qt writes through the C runtime's streams, which attachDebugConsole has reopened.
    win::attachDebugConsole();
}

void WindowsRunnerPlatform::beginCom()
{
    if (!m_native->com)
        m_native->com.emplace();
}

void WindowsRunnerPlatform::endCom()
{
    m_native->com.reset();
}

void WindowsRunnerPlatform::applyTitleBarTheme(QWidget *window)
{
    const auto hwnd = reinterpret_cast<HWND>(window->winId());
    win::applyTitleBarTheme(hwnd);
    m_native->guard.setThemedWindow(hwnd);
    m_native->installFilter();
    // Qt registers window classes of its own; the program icon comes from resource 101.
    if (HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource))) {
        const QImage image = QImage::fromHICON(icon);
        if (!image.isNull())
            QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image)));
    }
}

void WindowsRunnerPlatform::placeWindow(QWidget &window)
{
    // Qt's logical placement rounds the frame per DPI; the native outer size is exact.
    win::placeFirstWindow(reinterpret_cast<HWND>(window.winId()));
}

} // namespace pelnor
