#pragma once
// Start with Windows: the current user's Run value and the StartupApproved entry that the Task
// Manager's start-up page switches. The registry itself sits behind RunRegistry, so the rule is
// the same wherever it is built.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

#include "desktop/autostart_controller.h"

namespace pelnor {

// The two values of one name under HKEY_CURRENT_USER:
// Software\Microsoft\Windows\CurrentVersion\Run (REG_SZ) and
// Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run (REG_BINARY).
// Every call throws AutostartException when its key cannot be opened, read or written.
class RunRegistry
{
public:
    virtual ~RunRegistry() = default;
    // None when the value is missing.
    virtual std::optional<QString> runValue(const QString &name) = 0;
    virtual std::optional<QByteArray> approvedValue(const QString &name) = 0;
    virtual void setRunValue(const QString &name, const QString &data) = 0;
    virtual void setApprovedValue(const QString &name, const QByteArray &data) = 0;
    // A missing value is no error.
    virtual void removeRunValue(const QString &name) = 0;
    virtual void removeApprovedValue(const QString &name) = 0;
};

class WindowsAutostart final : public AutostartController
{
public:
    // The registry must outlive the controller.
    WindowsAutostart(RunRegistry &registry, QString valueName, QString programPath,
                     QStringList arguments);

    // True only when the Run value holds exactly runData() and StartupApproved does not switch
    // it off (missing, shorter than 2 bytes, or bit 0 of its first byte clear).
    QCoro::Task<bool> isEnabled() override;
    QCoro::Task<void> setEnabled(bool enabled) override;

    // The quoted program path, a blank and the arguments.
    QString runData() const;
    // Twelve bytes: 02, then eleven 00 (switched on).
    static QByteArray approvedData();

private:
    RunRegistry &m_registry;
    QString m_valueName;
    QString m_programPath;
    QStringList m_arguments;
};

} // namespace pelnor
