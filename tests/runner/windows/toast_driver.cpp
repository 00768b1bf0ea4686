// Toasts against the Wine prefix: the identity's registration read back from the registry, the
// activator's class object reached through COM as a click reaches it, and a toast manager that
// Wine does not have making start fail cleanly. "toast_driver" exits 0 when every check holds.
#include "os_win/pn_os_win.h"
#include "os_win/registry.h"
#include "os_win/toast.h"
#include "os_win/winrt_toast.h"

#include <cstdio>
#include <map>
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

const std::wstring kProgram = L"C:\\Program Files\\Pelnor \u041f\u043e\u0447\u0442\u0430\\pelnor_mail.exe";

using Values = std::map<std::wstring, std::wstring>;

// Every value of a key as text (REG_SZ only).
Values values(const std::wstring &path)
{
    Values found;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return found;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD nameLength = 256;
        DWORD type = 0;
        wchar_t data[1024] = {};
        DWORD size = sizeof(data) - sizeof(wchar_t);
        if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type,
                          reinterpret_cast<BYTE *>(data), &size)
            != ERROR_SUCCESS)
            break;
        found[std::wstring(name, nameLength)] = type == REG_SZ ? std::wstring(data) : L"(not text)";
    }
    RegCloseKey(key);
    return found;
}

// Watches a key for any value set in it, also one set to the data it already held.
class KeyWatch {
public:
    explicit KeyWatch(const std::wstring &path)
    {
        m_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_NOTIFY, &m_key) == ERROR_SUCCESS)
            m_armed = RegNotifyChangeKeyValue(m_key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, m_event,
                                              TRUE) == ERROR_SUCCESS;
    }
    ~KeyWatch()
    {
        if (m_key)
            RegCloseKey(m_key);
        CloseHandle(m_event);
    }
    bool armed() const { return m_armed; }
    bool fired(DWORD ms) const { return WaitForSingleObject(m_event, ms) == WAIT_OBJECT_0; }

private:
    HKEY m_key = nullptr;
    HANDLE m_event = nullptr;
    bool m_armed = false;
};

void forget(const ToastIdentity &identity)
{
    RegDeleteTreeW(HKEY_CURRENT_USER, appUserModelIdKey(identity).c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER,
                   (L"Software\\Classes\\CLSID\\" + identity.activatorClsid).c_str());
}

int checkRegistration()
{
    const ToastIdentity identity = pelnorToastIdentity();
    CHECK(identity.appUserModelId == L"Pelnor.Mail");
    CHECK(identity.displayName == L"PelnorMail");
    CHECK(identity.activatorClsid == L"{6B1E3F52-8C4D-4A7E-9F21-3D5C7A90B214}");
    CHECK(appUserModelIdKey(identity) == L"Software\\Classes\\AppUserModelId\\Pelnor.Mail");
    CHECK(localServerKey(identity)
          == L"Software\\Classes\\CLSID\\{6B1E3F52-8C4D-4A7E-9F21-3D5C7A90B214}\\LocalServer32");

    forget(identity);
    CHECK(registerToastIdentity(identity, kProgram) == ERROR_SUCCESS);
    const Values expectedId = {{L"CustomActivator", identity.activatorClsid},
                               {L"DisplayName", L"PelnorMail"}};
    const Values expectedServer = {{L"", L"\"" + kProgram + L"\" -ToastActivated"}};
    CHECK(values(appUserModelIdKey(identity)) == expectedId);
    CHECK(values(localServerKey(identity)) == expectedServer);

    // A second start writes nothing at all (Wine skips a write of equal data by itself, so
    // only Windows proves this one).
    {
        KeyWatch idWatch(appUserModelIdKey(identity));
        KeyWatch serverWatch(localServerKey(identity));
        CHECK(idWatch.armed() && serverWatch.armed());
        CHECK(registerToastIdentity(identity, kProgram) == ERROR_SUCCESS);
        CHECK(!idWatch.fired(200));
        CHECK(!serverWatch.fired(0));
        CHECK(values(appUserModelIdKey(identity)) == expectedId);
        CHECK(values(localServerKey(identity)) == expectedServer);
    }

    // A moved program starts from its new path; a changed display name is put back.
    const std::wstring moved = L"D:\\Apps\\pelnor_mail.exe";
    writeUserString(appUserModelIdKey(identity).c_str(), L"DisplayName", L"Old");
    {
        KeyWatch serverWatch(localServerKey(identity));
        CHECK(registerToastIdentity(identity, moved) == ERROR_SUCCESS);
        CHECK(serverWatch.fired(5000));
    }
    CHECK(values(localServerKey(identity)) == (Values{{L"", L"\"D:\\Apps\\pelnor_mail.exe\" -ToastActivated"}}));
    CHECK(values(appUserModelIdKey(identity)) == expectedId);

    forget(identity);
    return g_failures;
}

int checkService()
{
    ComScope com;
    CHECK(com.initialized());
    ToastService service;
    // Nothing is shown before a start.
    CHECK(service.show(L"<toast/>", L"1") == E_UNEXPECTED);
    // Wine has no toast manager: the start fails with a failure code, and nothing is left over.
    const HRESULT started = service.start(pelnorToastIdentity().appUserModelId);
    if (SUCCEEDED(started))
        std::fprintf(stderr, "note: this Wine has a toast manager; start succeeded\n");
    else
        CHECK(service.show(L"<toast/>", L"1") == E_UNEXPECTED);
    // A second attempt behaves the same.
    CHECK(SUCCEEDED(service.start(pelnorToastIdentity().appUserModelId)) == SUCCEEDED(started));
    return g_failures;
}

// A click as the shell delivers it: the activator's class object through COM, then Activate.
HRESULT click(const std::wstring &clsid, const wchar_t *launch)
{
    CLSID id{};
    CLSIDFromString(clsid.c_str(), &id);
    winrt::INotificationActivationCallback *callback = nullptr;
    HRESULT result = CoCreateInstance(id, nullptr, CLSCTX_LOCAL_SERVER,
                                      winrt::kIidNotificationActivationCallback,
                                      reinterpret_cast<void **>(&callback));
    if (SUCCEEDED(result)) {
        result = callback->Activate(L"Pelnor.Mail", launch, nullptr, 0);
        callback->Release();
    }
    return result;
}

int checkActivator()
{
    ComScope com;
    const std::wstring clsid = pelnorToastIdentity().activatorClsid;
    std::vector<std::wstring> launches;
    {
        ToastActivator activator;
        CHECK(activator.registerClassObject(clsid, [&launches](const std::wstring &launch) {
            launches.push_back(launch);
        }) == S_OK);
        CHECK(click(clsid, L"{\"a\":\"acc-\u00e9\",\"m\":42}") == S_OK);
        CHECK(click(clsid, nullptr) == S_OK);
        CHECK((launches == std::vector<std::wstring>{L"{\"a\":\"acc-\u00e9\",\"m\":42}", L""}));
        // A class id that is not one fails without registering anything.
        ToastActivator broken;
        CHECK(FAILED(broken.registerClassObject(L"not a guid", {})));
    }
    // Revoked with the activator: a click no longer reaches this process.
    CHECK(FAILED(click(clsid, L"{}")));
    CHECK(launches.size() == 2);
    return g_failures;
}

} // namespace

int wmain()
{
    checkRegistration();
    checkService();
    checkActivator();
    std::printf("%s\n", g_failures == 0 ? "ok" : "FAILED");
    return g_failures == 0 ? 0 : 1;
}
