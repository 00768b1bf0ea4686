// Start with Windows against the registry of the Wine prefix: the values that the Windows
// autostart writes, reads and removes through the Win32 layer, read back through the registry's
// own API and through reg.exe. "autostart_driver" exits 0 when every check holds.
#include "os_win/registry.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>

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

constexpr wchar_t kName[] = L"PelnorMail";
constexpr wchar_t kForeign[] = L"OtherTool";
// A folder with blanks, Cyrillic, Chinese and a character beyond the first plane.
const std::wstring kRunData = L"\"C:\\Program Files\\Pelnor \u041f\u043e\u0447\u0442\u0430 "
                              L"\u90ae\u4ef6 \U0001F4EC\\pelnor_mail.exe\" --minimized";
const std::vector<std::uint8_t> kApproved = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

using Snapshot = std::map<std::wstring, std::pair<DWORD, std::vector<std::uint8_t>>>;

// Every value of a key, as the registry enumerates it.
Snapshot snapshot(const wchar_t *path)
{
    Snapshot values;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return values;
    for (DWORD index = 0;; ++index) {
        wchar_t name[16384];
        DWORD nameLength = 16384;
        DWORD type = 0;
        std::vector<std::uint8_t> data(65536);
        DWORD size = DWORD(data.size());
        if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, data.data(), &size)
            != ERROR_SUCCESS)
            break;
        data.resize(size);
        values[std::wstring(name, nameLength)] = {type, data};
    }
    RegCloseKey(key);
    return values;
}

// The Run text as RegGetValueW gives it, apart from our reading code.
std::wstring runTextByApi()
{
    wchar_t text[1024] = {};
    DWORD size = sizeof(text);
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, kName, RRF_RT_REG_SZ, nullptr, text, &size)
        != ERROR_SUCCESS)
        return L"(unreadable)";
    return text;
}

// What reg.exe prints for one value.
std::string regQuery(const wchar_t *key, const wchar_t *name)
{
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    const std::wstring path = std::wstring(dir) + L"pn_reg_query.txt";
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return {};
    std::wstring line = std::wstring(L"reg.exe query \"HKCU\\") + key + L"\" /v " + name;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    CloseHandle(out);
    if (!started)
        return {};
    WaitForSingleObject(process.hProcess, 60000);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    std::string text;
    if (FILE *file = _wfopen(path.c_str(), L"rb")) {
        char buffer[512];
        size_t read = 0;
        while ((read = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
            text.append(buffer, read);
        std::fclose(file);
    }
    DeleteFileW(path.c_str());
    return text;
}

// What the Windows autostart does when it is switched on or off.
void enable()
{
    CHECK(writeUserString(kRunKey, kName, kRunData) == ERROR_SUCCESS);
    CHECK(writeUserValue(kStartupApprovedRunKey, kName, REG_BINARY, kApproved.data(),
                         DWORD(kApproved.size()))
          == ERROR_SUCCESS);
}

void disable()
{
    CHECK(deleteUserValue(kRunKey, kName) == ERROR_SUCCESS);
    CHECK(deleteUserValue(kStartupApprovedRunKey, kName) == ERROR_SUCCESS);
}

bool absent(const wchar_t *key, const wchar_t *name)
{
    std::optional<RegistryValue> value;
    return readUserValue(key, name, value) == ERROR_SUCCESS && !value;
}

int checkAutostart()
{
    // The prefix is shared and kept between runs: start from nothing of ours.
    disable();
    CHECK(absent(kRunKey, kName));
    CHECK(absent(kStartupApprovedRunKey, kName));
    // A key that does not exist reads as a missing value, and deleting from it succeeds.
    CHECK(absent(L"Software\\PelnorMailNoSuchKey", kName));
    CHECK(deleteUserValue(L"Software\\PelnorMailNoSuchKey", kName) == ERROR_SUCCESS);

    const std::wstring foreignRun = L"\"C:\\Tools\\other.exe\" /background";
    CHECK(writeUserString(kRunKey, kForeign, foreignRun) == ERROR_SUCCESS);
    const std::vector<std::uint8_t> foreignApproved = {3, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
    CHECK(writeUserValue(kStartupApprovedRunKey, kForeign, REG_BINARY, foreignApproved.data(),
                         DWORD(foreignApproved.size()))
          == ERROR_SUCCESS);
    const Snapshot runBefore = snapshot(kRunKey);
    const Snapshot approvedBefore = snapshot(kStartupApprovedRunKey);

    enable();
    // Exactly what was written, through the registry's own API and through our reading.
    CHECK(runTextByApi() == kRunData);
    std::optional<RegistryValue> run;
    CHECK(readUserValue(kRunKey, kName, run) == ERROR_SUCCESS);
    CHECK(run && run->type == REG_SZ);
    CHECK(run && run->bytes.size() == (kRunData.size() + 1) * sizeof(wchar_t));
    CHECK(run && stringOf(*run) == kRunData);
    std::optional<RegistryValue> approved;
    CHECK(readUserValue(kStartupApprovedRunKey, kName, approved) == ERROR_SUCCESS);
    CHECK(approved && approved->type == REG_BINARY && approved->bytes == kApproved);
    CHECK(approved && !stringOf(*approved));

    // reg.exe sees the same values.
    const std::string approvedText = regQuery(kStartupApprovedRunKey, kName);
    CHECK(approvedText.find("REG_BINARY") != std::string::npos);
    CHECK(approvedText.find("020000000000000000000000") != std::string::npos);
    const std::string runText = regQuery(kRunKey, kName);
    CHECK(runText.find("REG_SZ") != std::string::npos);
    CHECK(runText.find("\\pelnor_mail.exe\" --minimized") != std::string::npos);
    if (g_failures)
        std::fprintf(stderr, "reg query:\n%s%s", approvedText.c_str(), runText.c_str());

    // A second switch-on leaves both keys as they were.
    const Snapshot runEnabled = snapshot(kRunKey);
    const Snapshot approvedEnabled = snapshot(kStartupApprovedRunKey);
    CHECK(runEnabled.size() == runBefore.size() + 1);
    enable();
    CHECK(snapshot(kRunKey) == runEnabled);
    CHECK(snapshot(kStartupApprovedRunKey) == approvedEnabled);

    // Switched off: ours are gone, the other program's values are untouched; again is no error.
    disable();
    CHECK(absent(kRunKey, kName));
    CHECK(absent(kStartupApprovedRunKey, kName));
    CHECK(snapshot(kRunKey) == runBefore);
    CHECK(snapshot(kStartupApprovedRunKey) == approvedBefore);
    disable();

    // A Run value of another type is there but is no text of ours.
    const std::wstring expandable = L"%ProgramFiles%\\pelnor_mail.exe";
    CHECK(writeUserValue(kRunKey, kName, REG_EXPAND_SZ, expandable.c_str(),
                         DWORD((expandable.size() + 1) * sizeof(wchar_t)))
          == ERROR_SUCCESS);
    CHECK(readUserValue(kRunKey, kName, run) == ERROR_SUCCESS);
    CHECK(run && run->type == REG_EXPAND_SZ && !stringOf(*run));
    // Text without its terminator is read whole.
    CHECK(writeUserValue(kRunKey, kName, REG_SZ, L"abc", 3 * sizeof(wchar_t)) == ERROR_SUCCESS);
    CHECK(readUserValue(kRunKey, kName, run) == ERROR_SUCCESS);
    CHECK(run && stringOf(*run) == L"abc");

    disable();
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kForeign);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kStartupApprovedRunKey, kForeign);
    return g_failures;
}

} // namespace

int wmain()
{
    const int failures = checkAutostart();
    std::printf("%s\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}
