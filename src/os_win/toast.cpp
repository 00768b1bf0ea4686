/*
 * Registers and drives toast notifications for a program without a package. registerToastIdentity
 * writes the AppUserModelId values and the LocalServer32 command that lets a click start the
 * program. ToastActivator puts a COM class factory on record, and the callbacks it makes pass a
 * click's launch text to a handler. ToastService initialises WinRT and keeps the notifier and the
 * toast factory in Parts, and show builds each toast from XML through them. reset releases
 * everything in Parts together; every start begins with it, and every failed start ends with it.
 */
#include "os_win/toast.h"

#include "common/product.h"
#include "os_win/registry.h"
#include "os_win/winrt_toast.h"

#include <objbase.h>
#include <roapi.h>

#include <atomic>
#include <optional>

namespace pelnor::win {

namespace {

// Each byte becomes one wide character, which is correct for ASCII text.
std::wstring widen(const char *ascii)
{
    std::wstring text;
    while (*ascii)
        text.push_back(wchar_t(*ascii++));
    return text;
}

// Skips the write only when the stored value is REG_SZ and its text, without trailing NULs, equals
// the new text. A failed read, a missing value or any other type leads to a write.
LSTATUS writeStringIfDifferent(const std::wstring &key, const std::wstring &name,
                               const std::wstring &text)
{
    std::optional<RegistryValue> current;
    if (readUserValue(key.c_str(), name, current) == ERROR_SUCCESS && current
        && stringOf(*current) == text)
        return ERROR_SUCCESS;
    return writeUserString(key.c_str(), name, text);
}

// An HSTRING over a text that lives longer than the handle.
class Hstring {
public:
    // Callers check status() before passing get() on; the destructor frees the handle only when
    // one was made.
    explicit Hstring(const std::wstring &text)
    {
        m_status = WindowsCreateString(text.c_str(), UINT32(text.size()), &m_handle);
    }
    ~Hstring()
    {
        if (m_handle)
            WindowsDeleteString(m_handle);
    }
    Hstring(const Hstring &) = delete;
    Hstring &operator=(const Hstring &) = delete;
    HRESULT status() const { return m_status; }
    HSTRING get() const { return m_handle; }

private:
    HSTRING m_handle = nullptr;
    HRESULT m_status = E_FAIL;
};

// Drops one reference and nulls the pointer, so releasing twice, or releasing a null pointer, does
// nothing; the cleanup paths below rely on this.
template <typename T>
void release(T *&pointer)
{
    if (pointer) {
        pointer->Release();
        pointer = nullptr;
    }
}

// --- The activator ---------------------------------------------------------------------------

class ActivationCallback final : public winrt::INotificationActivationCallback {
public:
    explicit ActivationCallback(ToastActivator::ClickHandler onClick) : m_onClick(std::move(onClick)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override
    {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, winrt::kIidNotificationActivationCallback)) {
            *object = static_cast<winrt::INotificationActivationCallback *>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }
    // A null launch text reaches the handler as an empty string. The result is S_OK either way,
    // also when there is no handler.
    HRESULT STDMETHODCALLTYPE Activate(LPCWSTR, LPCWSTR invokedArgs,
                                       const winrt::NotificationUserInputData *, ULONG) override
    {
        if (m_onClick)
            m_onClick(invokedArgs ? std::wstring(invokedArgs) : std::wstring());
        return S_OK;
    }

private:
    // Starts at 1: whoever creates the object holds that reference and must drop it with Release.
    std::atomic<ULONG> m_references{1};
    ToastActivator::ClickHandler m_onClick;
};

class ActivatorFactory final : public IClassFactory {
public:
    explicit ActivatorFactory(ToastActivator::ClickHandler onClick) : m_onClick(std::move(onClick)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override
    {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory *>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID iid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // Each callback gets its own copy of the click handler. Reference trace: new gives 1, a
        // successful QueryInterface makes it 2, and Release brings it back to 1, held by the
        // caller. For an unsupported interface the count goes from 1 to 0, the object is deleted,
        // and *object stays null.
        auto *callback = new ActivationCallback(m_onClick);
        const HRESULT result = callback->QueryInterface(iid, object);
        callback->Release();
        return result;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    std::atomic<ULONG> m_references{1};
    ToastActivator::ClickHandler m_onClick;
};

} // namespace

// --- Identity and registration -----------------------------------------------------------------

ToastIdentity pelnorToastIdentity()
{
    return {widen(PELNOR_APP_USER_MODEL_ID), widen(PELNOR_PRODUCT_NAME),
            widen(PELNOR_TOAST_ACTIVATOR_CLSID)};
}

std::wstring appUserModelIdKey(const ToastIdentity &identity)
{
    return L"Software\\Classes\\AppUserModelId\\" + identity.appUserModelId;
}

std::wstring localServerKey(const ToastIdentity &identity)
{
    return L"Software\\Classes\\CLSID\\" + identity.activatorClsid + L"\\LocalServer32";
}

std::wstring localServerCommand(const std::wstring &programPath)
{
    // For a path C:\Apps\x.exe the command is "C:\Apps\x.exe" -ToastActivated; the quotes keep a
    // path with spaces as one argument.
    return L"\"" + programPath + L"\" " + kToastActivatedSwitch;
}

LSTATUS registerToastIdentity(const ToastIdentity &identity, const std::wstring &programPath)
{
    const std::wstring idKey = appUserModelIdKey(identity);
    // Written in the order DisplayName, CustomActivator, then the server command under the CLSID
    // key. The first failure stops the rest, so a partly written registration can remain.
    LSTATUS status = writeStringIfDifferent(idKey, L"DisplayName", identity.displayName);
    if (status == ERROR_SUCCESS)
        status = writeStringIfDifferent(idKey, L"CustomActivator", identity.activatorClsid);
    if (status == ERROR_SUCCESS)
        status = writeStringIfDifferent(localServerKey(identity), L"",
                                        localServerCommand(programPath));
    return status;
}

// --- Activator ---------------------------------------------------------------------------------

ToastActivator::~ToastActivator()
{
    revoke();
}

HRESULT ToastActivator::registerClassObject(const std::wstring &clsid, ClickHandler onClick)
{
    // Any earlier registration is dropped first, so calling again replaces the handler.
    revoke();
    CLSID id{};
    HRESULT result = CLSIDFromString(clsid.c_str(), &id);
    if (FAILED(result))
        return result;
    auto *factory = new ActivatorFactory(std::move(onClick));
    // On failure, Release drops the only reference and deletes the factory. On success, COM holds
    // its own reference, and m_factory keeps the first one until revoke.
    result = CoRegisterClassObject(id, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
    if (FAILED(result)) {
        factory->Release();
        m_cookie = 0;
        return result;
    }
    m_factory = factory;
    return S_OK;
}

void ToastActivator::revoke()
{
    // The class object is withdrawn from COM first, then this object's reference is dropped; with
    // nothing registered, both steps do nothing.
    if (m_cookie)
        CoRevokeClassObject(m_cookie);
    m_cookie = 0;
    release(m_factory);
}

// --- Showing -----------------------------------------------------------------------------------

struct ToastService::Parts {
    winrt::IToastNotifier *notifier = nullptr;
    winrt::IToastNotificationFactory *factory = nullptr;
};

ToastService::~ToastService()
{
    reset();
}

// RoUninitialize runs only when this object's own RoInitialize succeeded, so each successful
// initialisation is matched once.
void ToastService::reset()
{
    if (m_parts) {
        release(m_parts->notifier);
        release(m_parts->factory);
        delete m_parts;
        m_parts = nullptr;
    }
    if (m_roInitialized)
        RoUninitialize();
    m_roInitialized = false;
}

HRESULT ToastService::start(const std::wstring &appUserModelId)
{
    reset();
    // A thread that COM already set up as single-threaded answers S_FALSE; both count once.
    const HRESULT init = RoInitialize(RO_INIT_SINGLETHREADED);
    // RPC_E_CHANGED_MODE means the thread already uses another concurrency model. The service goes
    // on in that model but owns no initialisation, so reset will not uninitialise.
    if (FAILED(init) && init != RPC_E_CHANGED_MODE)
        return init;
    m_roInitialized = SUCCEEDED(init);

    auto parts = new Parts;
    winrt::IToastNotificationManagerStatics *manager = nullptr;
    HRESULT result = E_FAIL;
    {
        Hstring managerClass(winrt::kToastManagerClass);
        result = managerClass.status();
        if (SUCCEEDED(result))
            result = RoGetActivationFactory(managerClass.get(),
                                            winrt::kIidToastNotificationManagerStatics,
                                            reinterpret_cast<void **>(&manager));
    }
    // A success that returns a null pointer becomes E_NOINTERFACE, so no later step runs with
    // null.
    if (SUCCEEDED(result) && !manager)
        result = E_NOINTERFACE;
    if (SUCCEEDED(result)) {
        Hstring id(appUserModelId);
        result = id.status();
        if (SUCCEEDED(result))
            result = manager->CreateToastNotifierWithId(id.get(), &parts->notifier);
        if (SUCCEEDED(result) && !parts->notifier)
            result = E_NOINTERFACE;
    }
    // The statics are needed only to make the notifier, so they are released on every path.
    release(manager);
    if (SUCCEEDED(result)) {
        Hstring toastClass(winrt::kToastNotificationClass);
        result = toastClass.status();
        if (SUCCEEDED(result))
            result = RoGetActivationFactory(toastClass.get(), winrt::kIidToastNotificationFactory,
                                            reinterpret_cast<void **>(&parts->factory));
        if (SUCCEEDED(result) && !parts->factory)
            result = E_NOINTERFACE;
    }
    // Stored even on failure, so reset frees whatever interfaces were obtained before the failing
    // step and leaves the service unstarted.
    m_parts = parts;
    if (FAILED(result))
        reset();
    return result;
}

HRESULT ToastService::show(const std::wstring &xml, const std::wstring &tag)
{
    if (!m_parts)
        return E_UNEXPECTED;
    IInspectable *document = nullptr;
    winrt::IXmlDocumentIO *loader = nullptr;
    IInspectable *xmlDocument = nullptr;
    IInspectable *toast = nullptr;
    winrt::IToastNotification2 *tagged = nullptr;
    // Each step runs only after the previous one succeeded, and all five interfaces are released
    // at the end whatever the result.
    HRESULT result = E_FAIL;
    {
        Hstring documentClass(winrt::kXmlDocumentClass);
        result = documentClass.status();
        if (SUCCEEDED(result))
            result = RoActivateInstance(documentClass.get(), &document);
    }
    if (SUCCEEDED(result))
        result = document->QueryInterface(winrt::kIidXmlDocumentIO,
                                          reinterpret_cast<void **>(&loader));
    if (SUCCEEDED(result)) {
        Hstring text(xml);
        result = text.status();
        if (SUCCEEDED(result))
            result = loader->LoadXml(text.get());
    }
    // The same document is queried again for IXmlDocument, the interface the toast factory takes.
    if (SUCCEEDED(result))
        result = document->QueryInterface(winrt::kIidXmlDocument,
                                          reinterpret_cast<void **>(&xmlDocument));
    if (SUCCEEDED(result))
        result = m_parts->factory->CreateToastNotification(xmlDocument, &toast);
    // The tag is set only when it is non-empty and the toast offers IToastNotification2. Without
    // that interface the toast is shown untagged, and the result stays a success.
    if (SUCCEEDED(result) && !tag.empty()
        && SUCCEEDED(toast->QueryInterface(winrt::kIidToastNotification2,
                                           reinterpret_cast<void **>(&tagged)))) {
        Hstring text(tag);
        result = text.status();
        if (SUCCEEDED(result))
            result = tagged->put_Tag(text.get());
    }
    if (SUCCEEDED(result))
        result = m_parts->notifier->Show(toast);
    release(tagged);
    release(toast);
    release(xmlDocument);
    release(loader);
    release(document);
    return result;
}

} // namespace pelnor::win
