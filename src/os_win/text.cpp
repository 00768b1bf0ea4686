/*
 * Converts UTF-16 texts, such as the process command line and its split arguments, to UTF-8, and
 * checks whether environment variables exist, using only Win32 calls.
 */
#include "os_win/pn_os_win.h"

#include <shellapi.h>

namespace pelnor::win {

std::string toUtf8(const wchar_t *text)
{
    if (!text)
        return {};
    int length = 0;
    // Counting the length here gives the conversion an explicit count, so the result holds no
    // terminator. An empty text gives length 0, which the size query rejects.
    while (length < 32767 && text[length] != L'\0')
        ++length;
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0,
                                         nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string result(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, result.data(), size, nullptr,
                        nullptr);
    return result;
}

std::vector<std::string> entryArguments()
{
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t **split = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!split)
        return arguments;
    // Index 0, the program path, is skipped; the array is freed only after every argument has been
    // copied.
    for (int i = 1; i < count; ++i)
        arguments.push_back(toUtf8(split[i]));
    LocalFree(split);
    return arguments;
}

std::string rawCommandLine()
{
    return toUtf8(GetCommandLineW());
}

bool envExists(const wchar_t *name)
{
    // A length query: an existing empty variable still needs room for its terminator.
    return GetEnvironmentVariableW(name, nullptr, 0) != 0;
}

} // namespace pelnor::win
