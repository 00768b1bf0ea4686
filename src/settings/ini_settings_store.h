#pragma once

#include <QString>

#include "settings/settings_store.h"

namespace pelnor {

// Settings in an INI file (the same file on every system), written through at every change.
class IniSettingsStore final : public SettingsStore
{
public:
    explicit IniSettingsStore(QString filePath);

    // "settings.ini" in the per-user application-data folder.
    static QString defaultFilePath();

    const QString &filePath() const { return m_filePath; }

    QVariant value(const QString &key) const override;
    // Throw std::runtime_error when the file cannot be written.
    QCoro::Task<void> setValue(QString key, QVariant value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString m_filePath;
};

} // namespace pelnor
