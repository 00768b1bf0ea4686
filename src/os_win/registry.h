#pragma once
// Values under HKEY_CURRENT_USER, read and written as they stand: the Run entry and its
// StartupApproved switch, and the toast identity's registration. Every call answers with the
// registry's own status code; a missing key or value is no error where the comment says so.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelnor::win {

inline constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kStartupApprovedRunKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

struct RegistryValue {
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> bytes;
};

// ERROR_SUCCESS and no value when the key or the value is missing. An empty name is the key's
// default value.
LSTATUS readUserValue(const wchar_t *key, const std::wstring &name,
                      std::optional<RegistryValue> &value);
// Creates the key when it is missing.
LSTATUS writeUserValue(const wchar_t *key, const std::wstring &name, DWORD type,
                       const void *data, DWORD size);
LSTATUS writeUserString(const wchar_t *key, const std::wstring &name, const std::wstring &text);
// ERROR_SUCCESS when the key or the value is missing.
LSTATUS deleteUserValue(const wchar_t *key, const std::wstring &name);

// The text of a REG_SZ value without its terminating NULs; none for any other type.
std::optional<std::wstring> stringOf(const RegistryValue &value);

} // namespace pelnor::win
