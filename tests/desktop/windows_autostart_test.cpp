/*
 * Checks WindowsAutostart against a RunRegistry kept in two in-memory maps: Run values hold
 * command lines and approved values hold bytes. Enabling writes both maps, disabling removes both,
 * and a locked registry makes every call throw. isEnabled is true only when the Run value equals
 * the quoted, backslashed program path followed by its arguments, and the approved value does not
 * switch it off.
 */
#include "desktop/windows_autostart.h"

#include "support/sync_wait.h"

#include <QMap>

#include <gtest/gtest.h>

namespace pelnor {
namespace {

using test::syncWait;

// The two registry keys in memory; a key that "cannot be opened" throws.
class MemoryRunRegistry final : public RunRegistry
{
public:
    std::optional<QString> runValue(const QString &name) override
    {
        // Every override calls check() first, so with locked set every read and write throws.
        check();
        return run.contains(name) ? std::optional(run.value(name)) : std::nullopt;
    }
    std::optional<QByteArray> approvedValue(const QString &name) override
    {
        check();
        return approved.contains(name) ? std::optional(approved.value(name)) : std::nullopt;
    }
    void setRunValue(const QString &name, const QString &data) override
    {
        check();
        run.insert(name, data);
    }
    void setApprovedValue(const QString &name, const QByteArray &data) override
    {
        check();
        approved.insert(name, data);
    }
    void removeRunValue(const QString &name) override
    {
        check();
        run.remove(name);
    }
    void removeApprovedValue(const QString &name) override
    {
        check();
        approved.remove(name);
    }

    QMap<QString, QString> run;
    QMap<QString, QByteArray> approved;
    // Set partway through a test to make the registry fail from then on.
    bool locked = false;

private:
    void check() const
    {
        if (locked)
            throw AutostartException("the key cannot be opened");
    }
};

const QString kName = QStringLiteral("PelnorMail");
const QString kPath = QStringLiteral("C:/Program Files/PelnorMail/pelnor_mail.exe");
// The expected Run value: the path with backslashes, in quotes, followed by the argument.
const QString kRun = QStringLiteral(R"("C:\Program Files\PelnorMail\pelnor_mail.exe" --minimized)");

TEST(WindowsAutostart, EnablingWritesBothValuesAndDisablingRemovesThem)
{
    MemoryRunRegistry registry;
    WindowsAutostart autostart(registry, kName, kPath, {QStringLiteral("--minimized")});
    EXPECT_FALSE(syncWait(autostart.isEnabled()));
    syncWait(autostart.setEnabled(true));
    EXPECT_EQ(registry.run.value(kName), kRun);
    // Enabling writes this exact approved value next to the Run value.
    EXPECT_EQ(registry.approved.value(kName), QByteArray::fromHex("020000000000000000000000"));
    EXPECT_TRUE(syncWait(autostart.isEnabled()));

    syncWait(autostart.setEnabled(false));
    EXPECT_TRUE(registry.run.isEmpty());
    EXPECT_TRUE(registry.approved.isEmpty());
    // A second disable, with both values already gone, must not throw.
    syncWait(autostart.setEnabled(false));

    registry.locked = true;
    // A failing registry surfaces through both reading and writing.
    EXPECT_THROW(syncWait(autostart.isEnabled()), AutostartException);
    EXPECT_THROW(syncWait(autostart.setEnabled(true)), AutostartException);
}

// The Run value must match exactly; another path or a missing switch means disabled. Only the
// full-length "off" approved value disables it, while the one-byte value does not.
TEST(WindowsAutostart, TheRunValueMustMatchAndStartupApprovedMustNotSwitchItOff)
{
    const struct {
        const char *name;
        QString run;
        std::optional<QByteArray> approved;
        bool enabled;
    } cases[] = {
        {"approved missing", kRun, std::nullopt, true},
        {"approved on (2)", kRun, QByteArray::fromHex("020000000000000000000000"), true},
        {"approved off (3)", kRun, QByteArray::fromHex("030000000000000000000000"), false},
        {"approved of one byte", kRun, QByteArray::fromHex("03"), true},
        {"another path", QStringLiteral(R"("D:\old\pelnor_mail.exe" --minimized)"), std::nullopt,
         false},
        {"without the switch", QStringLiteral(R"("C:\Program Files\PelnorMail\pelnor_mail.exe")"),
         std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryRunRegistry registry;
        registry.run.insert(kName, c.run);
        if (c.approved)
            registry.approved.insert(kName, *c.approved);
        WindowsAutostart autostart(registry, kName, kPath, {QStringLiteral("--minimized")});
        EXPECT_EQ(syncWait(autostart.isEnabled()), c.enabled);
    }
}

} // namespace
} // namespace pelnor
