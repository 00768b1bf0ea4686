#include "desktop/windows_run_registry.h"

#ifdef _WIN32

#include "os_win/registry.h"

#include <string>

namespace pelnor {

namespace {

std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

void check(LSTATUS status, const char *what)
{
    if (status != ERROR_SUCCESS)
        throw AutostartException(std::string(what) + " (Windows error " + std::to_string(status)
                                 + ")");
}

} // namespace

std::optional<QString> Win32RunRegistry::runValue(const QString &name)
{
    std::optional<win::RegistryValue> value;
    check(win::readUserValue(win::kRunKey, wide(name), value), "the Run key cannot be read");
    if (!value)
        return std::nullopt;
    // A value of another type is there but never the entry this program writes.
    const std::optional<std::wstring> text = win::stringOf(*value);
    return text ? QString::fromStdWString(*text) : QString();
}

std::optional<QByteArray> Win32RunRegistry::approvedValue(const QString &name)
{
    std::optional<win::RegistryValue> value;
    check(win::readUserValue(win::kStartupApprovedRunKey, wide(name), value),
          "the StartupApproved key cannot be read");
    if (!value)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(value->bytes.data()),
                      qsizetype(value->bytes.size()));
}

void Win32RunRegistry::setRunValue(const QString &name, const QString &data)
{
    check(win::writeUserString(win::kRunKey, wide(name), wide(data)),
          "the Run value cannot be written");
}

void Win32RunRegistry::setApprovedValue(const QString &name, const QByteArray &data)
{
    check(win::writeUserValue(win::kStartupApprovedRunKey, wide(name), REG_BINARY, data.constData(),
                              DWORD(data.size())),
          "the StartupApproved value cannot be written");
}

void Win32RunRegistry::removeRunValue(const QString &name)
{
    check(win::deleteUserValue(win::kRunKey, wide(name)), "the Run value cannot be removed");
}

void Win32RunRegistry::removeApprovedValue(const QString &name)
{
    check(win::deleteUserValue(win::kStartupApprovedRunKey, wide(name)),
          "the StartupApproved value cannot be removed");
}

} // namespace pelnor

#endif
