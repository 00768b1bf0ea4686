#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariant>

namespace pelnor {

// The platform's key-value settings store. Values are read once at start; writes are awaited one
// at a time by AppSettings' write chain and may fail (they throw).
class SettingsStore
{
public:
    virtual ~SettingsStore() = default;

    // The stored value, or an invalid QVariant when the key is absent. Stores that keep only text
    // (INI files) give every value back as text or a list of texts.
    virtual QVariant value(const QString &key) const = 0;

    virtual QCoro::Task<void> setValue(QString key, QVariant value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
};

} // namespace pelnor
