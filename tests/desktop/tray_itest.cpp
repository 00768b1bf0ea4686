// The real tray over a StatusNotifierWatcher stand-in on a private bus and X display
// (tests/servers/with-tray-host), looked at from outside as a desktop's tray sees it.
#include "desktop/qt_desktop_window.h"
#include "desktop/qt_tray_service.h"
#include "desktop/tray_controller.h"
#include "l10n/l10n.h"
#include "settings/app_settings.h"
#include "support/event_loop.h"
#include "support/sync_wait.h"

#include "../settings/fake_settings_store.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QWidget>

#include <gtest/gtest.h>

namespace pelnor {
namespace {

using test::syncWait;
using test::waitUntil;

// Reports whether PELNOR_TRAY_HOST is set; the tests in this file take that as the sign that a
// tray host is running.
bool onTrayHost()
{
    return qEnvironmentVariableIsSet("PELNOR_TRAY_HOST");
}

// Under CI a missing tray host is reported as a failure rather than a skip, so these tests cannot
// quietly drop out of a CI run.
void requireTrayHost()
{
    if (onTrayHost())
        return;
    if (qEnvironmentVariableIsSet("CI"))
        FAIL() << "run under tests/servers/with-tray-host";
    GTEST_SKIP() << "needs tests/servers/with-tray-host";
}

// Runs the probe without blocking the event loop, which answers its calls.
QJsonObject probe(const QStringList &arguments)
{
    // Runs sni_probe.py with the given arguments and parses its standard output as one JSON
    // object.
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  QStringList{QStringLiteral(PELNOR_TEST_DATA_DIR "/../desktop/sni_probe.py")}
                      + arguments);
    waitUntil([&] { return process.state() == QProcess::NotRunning; });
    const QByteArray out = process.readAllStandardOutput();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // Output that is not a JSON object yields an empty object, so callers see "registered" as
    // false and keep waiting.
    return QJsonDocument::fromJson(out).object();
}

// Gives the menu entries in order; a separator appears as "-", and an entry that is not a string
// becomes an empty string.
QStringList labels(const QJsonObject &state)
{
    QStringList out;
    for (const QJsonValue &label : state.value(QStringLiteral("menu")).toArray())
        out << label.toString();
    return out;
}

// Whether the 32 x 32 picture carries the badge colour; none when there is no such picture.
std::optional<bool> badge(const QJsonObject &state)
{
    // Each picture is read as [width, height, carries badge]; the first 32 x 32 entry decides.
    for (const QJsonValue &picture : state.value(QStringLiteral("pictures")).toArray()) {
        const QJsonArray p = picture.toArray();
        if (p.at(0).toInt() == 32 && p.at(1).toInt() == 32)
            return p.at(2).toBool();
    }
    return std::nullopt;
}

QString tooltip(const QJsonObject &state)
{
    // Takes the first element of the tooltip array; a missing array gives an empty string.
    return state.value(QStringLiteral("tooltip")).toArray().at(0).toString();
}

// Only onExit is filled in, with a lambda that ignores its code; the other callbacks keep their
// defaults.
TrayCallbacks quietCallbacks()
{
    TrayCallbacks callbacks;
    callbacks.onExit = [](int) {};
    return callbacks;
}

TEST(RealTray, ADesktopTraySeesTheIconItsBadgeAndItsMenu)
{
    requireTrayHost();
    L10n::use(QLocale(QLocale::English));
    // Settings come from an empty in-memory store, so the controller starts from default settings.
    auto settings = syncWait(AppSettings::load(std::make_shared<test::FakeSettingsStore>()));
    QWidget host;
    QtDesktopWindow window(&host);
    QtTrayService tray;
    TrayController controller(*settings, quietCallbacks(), tray, &window);
    // init() has to finish before hasIcon() is asked.
    syncWait(controller.init());
    ASSERT_TRUE(controller.hasIcon());

    QJsonObject state;
    // Probes again on every poll until the item is registered and the condition holds. state is
    // captured by reference, so each condition reads the probe taken just before it, and && checks
    // it only once the item is registered.
    const auto seen = [&](const std::function<bool()> &condition) {
        return waitUntil([&] {
            state = probe({QStringLiteral("state")});
            return state.value(QStringLiteral("registered")).toBool() && condition();
        });
    };
    // Five entries: four actions plus one separator.
    ASSERT_TRUE(seen([&] { return labels(state).size() == 5; }));
    EXPECT_EQ(tooltip(state), QStringLiteral("PelnorMail"));
    EXPECT_EQ(labels(state), (QStringList{QStringLiteral("Open"), QStringLiteral("Check mail"),
                                          QStringLiteral("Write"), QStringLiteral("-"),
                                          QStringLiteral("Exit")}));
    EXPECT_EQ(badge(state), std::optional<bool>(false));

    syncWait(controller.setUnread(1));
    EXPECT_TRUE(seen([&] {
        return tooltip(state) == QStringLiteral("PelnorMail: 1 unread")
               && badge(state) == std::optional<bool>(true);
    }));
    syncWait(controller.setUnread(0));
    EXPECT_TRUE(seen([&] { return badge(state) == std::optional<bool>(false); }));

    // Changing the locale alone is not waited on; the following setUnread with the count unchanged
    // is the step that brings the German labels through to the menu.
    L10n::use(QLocale(QLocale::German));
    syncWait(controller.setUnread(0));
    EXPECT_TRUE(seen([&] { return labels(state).value(0) == QStringLiteral("Öffnen"); }));
    EXPECT_EQ(labels(state), (QStringList{QStringLiteral("Öffnen"),
                                          QStringLiteral("E-Mails abrufen"),
                                          QStringLiteral("Schreiben"), QStringLiteral("-"),
                                          QStringLiteral("Beenden")}));

    // The window starts hidden, so a later visible state can only come from the click or from the
    // activation.
    ASSERT_FALSE(host.isVisible());
    EXPECT_TRUE(probe({QStringLiteral("click"), QStringLiteral("Öffnen")})
                    .value(QStringLiteral("done"))
                    .toBool());
    EXPECT_TRUE(waitUntil([&] { return host.isVisible(); }));
    host.hide();
    // A plain activation, not a menu click, must also show the hidden window.
    probe({QStringLiteral("activate")});
    EXPECT_TRUE(waitUntil([&] { return host.isVisible(); }));

    // The controller is disposed and English restored so that later tests in this process start
    // from the same state.
    controller.dispose();
    L10n::use(QLocale(QLocale::English));
}

// Whether a tray exists is settled once per process, so the case without one runs in a child
// that cannot reach the bus.
TEST(RealTray, WithoutAWatcherThereIsNoIconAndACloseGoesThrough)
{
    requireTrayHost();
    // The child branch: PELNOR_TRAY_HOST is inherited from the parent's environment, so
    // requireTrayHost passes here as well.
    if (qEnvironmentVariableIsSet("PELNOR_TRAY_CHILD")) {
        auto settings = syncWait(AppSettings::load(std::make_shared<test::FakeSettingsStore>()));
        QWidget host;
        QtDesktopWindow window(&host);
        QtTrayService tray;
        TrayController controller(*settings, quietCallbacks(), tray, &window);
        syncWait(controller.init());
        EXPECT_FALSE(controller.hasIcon());
        window.show();
        // With no icon, closing the window must be accepted and must leave it hidden.
        EXPECT_TRUE(host.close());
        EXPECT_FALSE(host.isVisible());
        return;
    }
    // Runs this same binary again, filtered to this test, with PELNOR_TRAY_CHILD set and the
    // session bus pointed at a path that does not exist, so the child can reach no watcher.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PELNOR_TRAY_CHILD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=/nonexistent/bus"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=RealTray.WithoutAWatcher*")});
    ASSERT_TRUE(waitUntil([&] { return child.state() == QProcess::NotRunning; }));
    const QByteArray out = child.readAllStandardOutput();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // A filter that matched nothing would also exit with 0, so the output is checked to confirm
    // that exactly one test ran and passed.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

} // namespace
} // namespace pelnor
