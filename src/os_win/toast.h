#pragma once
// Toasts for an unpackaged program: the identity registered under the current user's classes,
// the activator's class object that a click reaches, and showing through the WinRT toast
// manager. Only the desktop's registry and COM are touched; no shortcut is made.

#include <windows.h>
#include <unknwn.h>

#include <functional>
#include <string>

namespace pelnor::win {

// A process that COM starts for a click carries this on its command line.
inline constexpr wchar_t kToastActivatedSwitch[] = L"-ToastActivated";

struct ToastIdentity {
    std::wstring appUserModelId;
    std::wstring displayName;
    // In braces.
    std::wstring activatorClsid;
};

// The program's own identity (common/product.h).
ToastIdentity pelnorToastIdentity();

// Software\Classes\AppUserModelId\<id>: DisplayName and CustomActivator.
std::wstring appUserModelIdKey(const ToastIdentity &identity);
// Software\Classes\CLSID\<class id>\LocalServer32: its default value starts the program.
std::wstring localServerKey(const ToastIdentity &identity);
// The quoted program path and kToastActivatedSwitch.
std::wstring localServerCommand(const std::wstring &programPath);

// Writes the three values; a value that already holds its data is not written again. The
// registry's status of the first failure, else ERROR_SUCCESS.
LSTATUS registerToastIdentity(const ToastIdentity &identity, const std::wstring &programPath);

// The activator's class object, registered for this process while the object lives. A click
// hands its launch text to the handler, on the registering thread (it must pump messages).
class ToastActivator {
public:
    using ClickHandler = std::function<void(const std::wstring &launch)>;

    ToastActivator() = default;
    ~ToastActivator();
    ToastActivator(const ToastActivator &) = delete;
    ToastActivator &operator=(const ToastActivator &) = delete;

    // COM must be initialised on this thread.
    HRESULT registerClassObject(const std::wstring &clsid, ClickHandler onClick);
    void revoke();

private:
    DWORD m_cookie = 0;
    IUnknown *m_factory = nullptr;
};

// The toast manager's notifier for one application user-model id.
class ToastService {
public:
    ToastService() = default;
    ~ToastService();
    ToastService(const ToastService &) = delete;
    ToastService &operator=(const ToastService &) = delete;

    // Fails when WinRT, the toast manager or its notifier cannot be had.
    HRESULT start(const std::wstring &appUserModelId);
    // A toast with the same tag replaces the one shown before. Fails before a successful start
    // and when the XML does not load.
    HRESULT show(const std::wstring &xml, const std::wstring &tag);

private:
    void reset();

    bool m_roInitialized = false;
    struct Parts;
    Parts *m_parts = nullptr;
};

} // namespace pelnor::win
