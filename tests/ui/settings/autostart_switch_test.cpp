// The start-with-the-system switch: the system is changed first and the setting follows only on
// success; a refusal puts the switch back silently. With the session's real autostart entry in a
// temporary configuration folder too.

#include "desktop/autostart_controller.h"
#include "desktop/xdg_autostart.h"
#include "settings_fixture.h"
#include "ui/common/switch_row.h"

#include <QCoroSignal>
#include <QFile>
#include <QTemporaryDir>

namespace pelnor {
namespace {

using test::settle;
using test::waitUntil;

// Answers when told to (or at once), and refuses when told to.
class FakeAutostart final : public AutostartController
{
public:
    // When set, setEnabled still counts the call but then throws AutostartException before enabled
    // is assigned, so the fake keeps its old state and the page sees a refusal.
    bool refuse = false;
    // When set, setEnabled suspends on the gate until open() is called. A test can then look at
    // the setting and the switch while the system change is still pending.
    bool hold = false;
    int calls = 0;
    bool enabled = false;
    // setEnabled waits on this object's objectNameChanged signal, and open() is the only thing
    // that renames it.
    QObject gate; // objectNameChanged opens it

    QCoro::Task<bool> isEnabled() override { co_return enabled; }
    QCoro::Task<void> setEnabled(bool on) override
    {
        ++calls;
        // Resumes on the next rename, so a single open() releases the pending call.
        if (hold)
            co_await qCoro(&gate, &QObject::objectNameChanged);
        if (refuse)
            throw AutostartException("the entry cannot be written");
        enabled = on;
    }
    // Appends a character instead of setting a fixed name. QObject emits objectNameChanged only
    // when the name actually differs, so each call is a real change and the waiting call resumes.
    void open() { gate.setObjectName(gate.objectName() + QStringLiteral("x")); }
};

class AutostartSwitch : public test::SettingsFixture
{
protected:
    SwitchRow *row() { return key<SwitchRow>(QStringLiteral("settings.autostart")); }
    void click() { QTest::mouseClick(row()->toggle(), Qt::LeftButton); }
};

TEST_F(AutostartSwitch, ARefusalLeavesSettingAndSwitchOff)
{
    FakeAutostart controller;
    controller.refuse = true;
    services->provide<AutostartController>(controller);
    openPage();
    // With refuse set, this single click makes exactly one call, and that call throws.
    click();
    settle();
    EXPECT_EQ(controller.calls, 1);
    EXPECT_FALSE(settings->autostart());
    EXPECT_FALSE(row()->isChecked());
}

TEST_F(AutostartSwitch, TheSettingFollowsOnlyOnceTheSystemHasChanged)
{
    FakeAutostart controller;
    controller.hold = true;
    services->provide<AutostartController>(controller);
    openPage();
    click();
    // Lets the pending call reach the gate. While it is held, the setting must still read false.
    settle();
    EXPECT_EQ(controller.calls, 1);
    EXPECT_FALSE(settings->autostart());
    controller.open();
    EXPECT_TRUE(waitUntil([&] { return settings->autostart(); }));
    EXPECT_TRUE(controller.enabled);
    EXPECT_TRUE(row()->isChecked());
    // Flushes and reloads from the settings file, so the true read below comes from storage rather
    // than memory.
    restart();
    EXPECT_TRUE(settings->autostart());
}

TEST_F(AutostartSwitch, TheSessionEntryIsWrittenAndRemoved)
{
    QTemporaryDir config;
    // Keeps the previous value so it can be restored after the block; a null array means the
    // variable was unset.
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    {
        XdgAutostart controller(QStringLiteral("PelnorMail"), QStringLiteral("/opt/pelnor/pelnor_mail"),
                                {QStringLiteral("--minimized")});
        services->provide<AutostartController>(controller);
        openPage();
        click();
        EXPECT_TRUE(waitUntil([&] { return settings->autostart(); }));
        EXPECT_TRUE(QFile::exists(XdgAutostart::entryPath()));
        EXPECT_TRUE(XdgAutostart::entryPath().startsWith(config.path()));
        click();
        EXPECT_TRUE(waitUntil([&] { return !settings->autostart(); }));
        EXPECT_FALSE(QFile::exists(XdgAutostart::entryPath()));
        // The window is destroyed inside the block, before the controller it was given goes out of
        // scope.
        window.reset();
    }
    // Uses isNull rather than isEmpty so that an unset variable is unset again, instead of being
    // left set to an empty value.
    if (before.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", before);
}

} // namespace
} // namespace pelnor
