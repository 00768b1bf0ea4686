#include "settings/ini_settings_store.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <stdexcept>

namespace pelnor {

namespace {

// A QSettings keeps the first error it met for the rest of its life, so every write gets a fresh
// one (Qt shares the parsed file between them) and its status tells about this write alone.
void writeThrough(const QString &filePath, const std::function<void(QSettings &)> &change)
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    QSettings settings(filePath, QSettings::IniFormat);
    change(settings);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw std::runtime_error("the settings file could not be written");
}

} // namespace

IniSettingsStore::IniSettingsStore(QString filePath) : m_filePath(std::move(filePath)) {}

QString IniSettingsStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
           + QStringLiteral("/settings.ini");
}

QVariant IniSettingsStore::value(const QString &key) const
{
    QSettings settings(m_filePath, QSettings::IniFormat);
    return settings.value(key);
}

QCoro::Task<void> IniSettingsStore::setValue(QString key, QVariant value)
{
    writeThrough(m_filePath, [&](QSettings &settings) { settings.setValue(key, value); });
    co_return;
}

QCoro::Task<void> IniSettingsStore::remove(QString key)
{
    writeThrough(m_filePath, [&](QSettings &settings) { settings.remove(key); });
    co_return;
}

} // namespace pelnor
