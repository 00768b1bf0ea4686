/*
 * Implements NotificationBackend with Windows toasts. initialize() registers the identity, the
 * activator's class object and the toast service, in that order; show() renders toastXml and shows
 * it under the slot's tag; launchPayload() waits for the first click in a process started by one.
 * The State is shared between the backend and the click handler, which holds it only weakly.
 */
#include "notify/windows_toast_backend.h"

#ifdef _WIN32

#include "notify/toast_xml.h"
#include "os_win/toast.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QCoroTimer>

#include <chrono>
#include <stdexcept>
#include <string>

namespace pelnor {

namespace {

// How long a start made for a click waits for COM to hand over that click.
constexpr std::chrono::milliseconds kLaunchPatience{10000};
constexpr std::chrono::milliseconds kLaunchPoll{50};

// Example: "x" with code 5 gives the message "x (error 5)".
std::runtime_error failure(const char *what, long code)
{
    return std::runtime_error(std::string(what) + " (error " + std::to_string(code) + ")");
}

} // namespace

struct WindowsToastBackend::State {
    win::ToastService service;
    win::ToastActivator activator;
    NotificationBackend::ClickHandler onClick;
    // True from initialize() until the first click arrives or launchPayload() gives up; while it
    // is true a click is stored in launch instead of reaching onClick.
    bool waitingForLaunch = false;
    std::optional<QString> launch;
};

WindowsToastBackend::WindowsToastBackend(QString programPath, bool toastActivated)
    : m_programPath(std::move(programPath)),
      m_toastActivated(toastActivated),
      m_state(std::make_shared<State>())
{
}

WindowsToastBackend::~WindowsToastBackend() = default;

QCoro::Task<void> WindowsToastBackend::initialize(NotificationIdentity identity,
                                                  ClickHandler onClick)
{
    const win::ToastIdentity native{identity.appUserModelId.toStdWString(),
                                    identity.appName.toStdWString(),
                                    identity.activatorGuid.toStdWString()};
    const LSTATUS registered =
        win::registerToastIdentity(native, QDir::toNativeSeparators(m_programPath).toStdWString());
    if (registered != ERROR_SUCCESS)
        throw failure("the toast identity cannot be registered", registered);

    m_state->onClick = std::move(onClick);
    m_state->waitingForLaunch = m_toastActivated;
    // COM calls in on this thread's message loop; the click is handled on a later turn, outside
    // the COM call.
    std::weak_ptr<State> weak = m_state;
    // The weak reference lets a click that arrives after the backend is destroyed be dropped
    // instead of touching freed state.
    win::ToastActivator::ClickHandler handler = [weak](const std::wstring &launch) {
        QCoreApplication *app = QCoreApplication::instance();
        // Without an application object there is no loop to queue the click on, so the click is
        // dropped.
        if (!app)
            return;
        const QString text = QString::fromStdWString(launch);
        QMetaObject::invokeMethod(
            app,
            [weak, text] {
                std::shared_ptr<State> state = weak.lock();
                if (!state)
                    return;
                if (state->waitingForLaunch) {
                    state->waitingForLaunch = false;
                    state->launch = text;
                } else if (state->onClick) {
                    state->onClick(text);
                }
            },
            Qt::QueuedConnection);
    };
    const HRESULT activator =
        m_state->activator.registerClassObject(native.activatorClsid, std::move(handler));
    if (FAILED(activator))
        throw failure("the toast activator cannot be registered", long(activator));

    const HRESULT started = m_state->service.start(native.appUserModelId);
    if (FAILED(started)) {
        // Revoking the activator means a failed initialize() leaves no class object registered.
        m_state->activator.revoke();
        throw failure("the toast manager cannot be had", long(started));
    }
    co_return;
}

QCoro::Task<void> WindowsToastBackend::show(quint32 slot, QString title, QString body,
                                            std::optional<QString> payload)
{
    const QString xml = toastXml(title, body, payload);
    // The slot number becomes the toast's tag, so slot 1 is shown under tag "1".
    const HRESULT shown =
        m_state->service.show(xml.toStdWString(), QString::number(slot).toStdWString());
    if (FAILED(shown))
        throw failure("the toast cannot be shown", long(shown));
    co_return;
}

QCoro::Task<std::optional<QString>> WindowsToastBackend::launchPayload()
{
    // The local copy keeps the state alive across the sleeps even if the backend is destroyed
    // meanwhile.
    std::shared_ptr<State> state = m_state;
    const auto end = std::chrono::steady_clock::now() + kLaunchPatience;
    // Polls every 50 ms for at most 10 s, about 200 checks; a process not started by a click
    // returns at once.
    while (state->waitingForLaunch && std::chrono::steady_clock::now() < end)
        co_await QCoro::sleepFor(kLaunchPoll);
    // A click that comes later is an ordinary click.
    state->waitingForLaunch = false;
    co_return state->launch;
}

} // namespace pelnor

#endif
