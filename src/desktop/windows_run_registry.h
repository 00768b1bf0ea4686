#pragma once
// The current user's registry under WindowsAutostart, through the Win32 layer. Windows only.

#include "desktop/windows_autostart.h"

namespace pelnor {

class Win32RunRegistry final : public RunRegistry
{
public:
    std::optional<QString> runValue(const QString &name) override;
    std::optional<QByteArray> approvedValue(const QString &name) override;
    void setRunValue(const QString &name, const QString &data) override;
    void setApprovedValue(const QString &name, const QByteArray &data) override;
    void removeRunValue(const QString &name) override;
    void removeApprovedValue(const QString &name) override;
};

} // namespace pelnor
