#pragma once
// A settings store in memory that records every write, can take time over each write (to show
// that writes never overlap) and can be told to fail.

#include <QCoroTimer>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <stdexcept>

#include "settings/settings_store.h"

namespace pelnor::test {

class FakeSettingsStore final : public SettingsStore
{
public:
    QMap<QString, QVariant> values;
    // "set key=value" or "remove key", in the order the writes started.
    QStringList log;
    std::chrono::milliseconds writeDelay{0};
    // Each write of one of these keys fails once, and the key is taken out of the set.
    QSet<QString> failOnceKeys;
    // Every write fails while set.
    bool failAll = false;
    int inFlight = 0;
    int maxInFlight = 0;

    QVariant value(const QString &key) const override { return values.value(key); }

    QCoro::Task<void> setValue(QString key, QVariant value) override
    {
        log.append(QStringLiteral("set %1=%2").arg(key, describe(value)));
        co_await pass(key);
        values.insert(key, value);
    }

    QCoro::Task<void> remove(QString key) override
    {
        log.append(QStringLiteral("remove %1").arg(key));
        co_await pass(key);
        values.remove(key);
    }

    static QString describe(const QVariant &value)
    {
        if (value.metaType().id() == QMetaType::QStringList)
            return QLatin1Char('[') + value.toStringList().join(QLatin1Char(',')) + QLatin1Char(']');
        return value.toString();
    }

private:
    QCoro::Task<void> pass(QString key)
    {
        ++inFlight;
        maxInFlight = std::max(maxInFlight, inFlight);
        if (writeDelay.count() > 0)
            co_await QCoro::sleepFor(writeDelay);
        --inFlight;
        if (failAll || failOnceKeys.remove(key))
            throw std::runtime_error("write refused");
    }
};

} // namespace pelnor::test
