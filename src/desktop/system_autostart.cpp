#include "desktop/system_autostart.h"

#ifdef _WIN32
#include "desktop/windows_autostart.h"
#include "desktop/windows_run_registry.h"
#else
#include "desktop/xdg_autostart.h"
#endif

namespace pelnor {

#ifdef _WIN32
namespace {

// WindowsAutostart over a registry that lives as long as it does.
class OwnedWindowsAutostart final : public AutostartController
{
public:
    OwnedWindowsAutostart(QString appName, QString programPath, QStringList arguments)
        : m_autostart(m_registry, std::move(appName), std::move(programPath), std::move(arguments))
    {
    }
    QCoro::Task<bool> isEnabled() override { return m_autostart.isEnabled(); }
    QCoro::Task<void> setEnabled(bool enabled) override { return m_autostart.setEnabled(enabled); }

private:
    Win32RunRegistry m_registry;
    WindowsAutostart m_autostart;
};

} // namespace
#endif

std::unique_ptr<AutostartController> systemAutostart(QString appName, QString programPath,
                                                     QStringList arguments)
{
#ifdef _WIN32
    return std::make_unique<OwnedWindowsAutostart>(std::move(appName), std::move(programPath),
                                                   std::move(arguments));
#else
    return std::make_unique<XdgAutostart>(std::move(appName), std::move(programPath),
                                          std::move(arguments));
#endif
}

} // namespace pelnor
