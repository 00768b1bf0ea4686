#pragma once
// Toasts through the Win32 layer: the identity registered for this unpackaged program, the
// activator's class object for clicks, the toast manager for showing. Windows only.

#include "notify/notification_backend.h"

#include <memory>

namespace pelnor {

class WindowsToastBackend final : public NotificationBackend
{
public:
    // The program COM starts for a click, and whether this process is such a start.
    WindowsToastBackend(QString programPath, bool toastActivated);
    ~WindowsToastBackend() override;

    // Fails when the identity cannot be registered, the activator cannot be registered or the
    // toast manager cannot be had.
    QCoro::Task<void> initialize(NotificationIdentity identity, ClickHandler onClick) override;
    QCoro::Task<void> show(quint32 slot, QString title, QString body,
                           std::optional<QString> payload) override;
    // In a start made for a click, the first click's launch text: COM delivers it once the
    // activator is registered.
    QCoro::Task<std::optional<QString>> launchPayload() override;

    struct State;

private:
    QString m_programPath;
    bool m_toastActivated;
    std::shared_ptr<State> m_state;
};

} // namespace pelnor
