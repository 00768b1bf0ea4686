/*
 * Wraps the HKEY_CURRENT_USER calls declared in registry.h. Each call opens or creates its key
 * through a Key holder, which closes the handle on every return path. A missing key or value
 * becomes ERROR_SUCCESS where the header promises that. Reads return the raw type and bytes in a
 * RegistryValue, and stringOf turns a REG_SZ value into text.
 */
#include "os_win/registry.h"

#include <cstring>

namespace pelnor::win {

namespace {

// Either code is treated as an absent key or value, so the callers below can report ERROR_SUCCESS
// instead.
bool missing(LSTATUS status)
{
    return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND;
}

class Key {
public:
    ~Key()
    {
        if (handle)
            RegCloseKey(handle);
    }
    HKEY handle = nullptr;
};

} // namespace

LSTATUS readUserValue(const wchar_t *key, const std::wstring &name,
                      std::optional<RegistryValue> &value)
{
    // Cleared first, so a failure or a missing entry never leaves an earlier value behind.
    value.reset();
    Key opened;
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE, &opened.handle);
    if (missing(status))
        return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS)
        return status;
    RegistryValue read;
    DWORD size = 0;
    // The value may grow between the size query and the read; ask again then.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // The first query asks only for the type and size, and the second fills the resized
        // buffer; the buffer is then trimmed to the size actually written. After four
        // ERROR_MORE_DATA answers the loop ends and that status is returned.
        status = RegQueryValueExW(opened.handle, name.c_str(), nullptr, &read.type, nullptr, &size);
        if (status != ERROR_SUCCESS)
            break;
        read.bytes.resize(size);
        status = RegQueryValueExW(opened.handle, name.c_str(), nullptr, &read.type,
                                  read.bytes.empty() ? nullptr : read.bytes.data(), &size);
        if (status == ERROR_MORE_DATA)
            continue;
        read.bytes.resize(size);
        break;
    }
    if (missing(status))
        return ERROR_SUCCESS;
    if (status == ERROR_SUCCESS)
        value = std::move(read);
    return status;
}

LSTATUS writeUserValue(const wchar_t *key, const std::wstring &name, DWORD type,
                       const void *data, DWORD size)
{
    Key opened;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE,
                                     nullptr, &opened.handle, nullptr);
    if (status != ERROR_SUCCESS)
        return status;
    return RegSetValueExW(opened.handle, name.c_str(), 0, type,
                          static_cast<const BYTE *>(data), size);
}

LSTATUS writeUserString(const wchar_t *key, const std::wstring &name, const std::wstring &text)
{
    // The size counts the terminator, as REG_SZ data carries it.
    return writeUserValue(key, name, REG_SZ, text.c_str(),
                          DWORD((text.size() + 1) * sizeof(wchar_t)));
}

LSTATUS deleteUserValue(const wchar_t *key, const std::wstring &name)
{
    Key opened;
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_SET_VALUE, &opened.handle);
    if (status == ERROR_SUCCESS)
        status = RegDeleteValueW(opened.handle, name.c_str());
    return missing(status) ? ERROR_SUCCESS : status;
}

std::optional<std::wstring> stringOf(const RegistryValue &value)
{
    if (value.type != REG_SZ)
        return std::nullopt;
    // An odd byte count loses its last byte: 7 bytes give 3 characters.
    std::wstring text(value.bytes.size() / sizeof(wchar_t), L'\0');
    if (!text.empty())
        std::memcpy(text.data(), value.bytes.data(), text.size() * sizeof(wchar_t));
    // Every trailing NUL is dropped, so data stored with an extra terminator or padding still
    // compares equal to the plain text.
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();
    return text;
}

} // namespace pelnor::win
