#include "desktop/windows_autostart.h"

namespace pelnor {

WindowsAutostart::WindowsAutostart(RunRegistry &registry, QString valueName, QString programPath,
                                   QStringList arguments)
    : m_registry(registry),
      m_valueName(std::move(valueName)),
      m_programPath(std::move(programPath)),
      m_arguments(std::move(arguments))
{
}

QString WindowsAutostart::runData() const
{
    // Windows' own separators wherever this is built, as Explorer writes them.
    QString path = m_programPath;
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    QStringList parts{QLatin1Char('"') + path + QLatin1Char('"')};
    for (const QString &argument : m_arguments) {
        const bool blank = argument.isEmpty() || argument.contains(QLatin1Char(' '))
                           || argument.contains(QLatin1Char('\t'));
        parts << (blank ? QLatin1Char('"') + argument + QLatin1Char('"') : argument);
    }
    return parts.join(QLatin1Char(' '));
}

QByteArray WindowsAutostart::approvedData()
{
    QByteArray data(12, '\0');
    data[0] = 0x02;
    return data;
}

QCoro::Task<bool> WindowsAutostart::isEnabled()
{
    const std::optional<QString> run = m_registry.runValue(m_valueName);
    if (!run || *run != runData())
        co_return false;
    const std::optional<QByteArray> approved = m_registry.approvedValue(m_valueName);
    if (!approved || approved->size() < 2)
        co_return true;
    co_return (static_cast<unsigned char>(approved->at(0)) & 1) == 0;
}

QCoro::Task<void> WindowsAutostart::setEnabled(bool enabled)
{
    if (enabled) {
        m_registry.setRunValue(m_valueName, runData());
        m_registry.setApprovedValue(m_valueName, approvedData());
    } else {
        m_registry.removeRunValue(m_valueName);
        m_registry.removeApprovedValue(m_valueName);
    }
    co_return;
}

} // namespace pelnor
