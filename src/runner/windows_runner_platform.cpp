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

// Thread messages (no window) never reach a window procedure; the quit message may come so.
class QuitMessageFilter final : public QAbstractNativeEventFilter {
public:
    explicit QuitMessageFilter(win::InstanceGuard &guard) : m_guard(guard) {}
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "windows_generic_MSG" && eventType != "windows_dispatcher_MSG")
            return false;
        return m_guard.handleThreadMessage(*static_cast<MSG *>(message));
    }

private:
    win::InstanceGuard &m_guard;
};

} // namespace

struct WindowsRunnerPlatform::Native {
    win::InstanceGuard guard;
    std::optional<win::ComScope> com;
    std::unique_ptr<QuitMessageFilter> filter;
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
    if (set && !m_native->filter && QCoreApplication::instance()) {
        m_native->filter = std::make_unique<QuitMessageFilter>(m_native->guard);
        QCoreApplication::instance()->installNativeEventFilter(m_native->filter.get());
    } else if (!set && m_native->filter) {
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
    // Qt registers window classes of its own; the program icon comes from resource 101.
    if (HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource))) {
        const QImage image = QImage::fromHICON(icon);
        if (!image.isNull())
            QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image)));
    }
}

WindowGeometry WindowsRunnerPlatform::initialGeometry(int dpi)
{
    const win::Geometry geometry = win::initialGeometry(UINT(dpi));
    return {QPoint(geometry.x, geometry.y), QSize(geometry.width, geometry.height)};
}

} // namespace pelnor
