/*
 * Tests the tray controller with a fake tray service and a fake window. The fixture's callbacks
 * write each call to a log, and two Pending flags can hold the check-mail and before-exit
 * callbacks. That lets a test see what runs while they wait. Each test builds its controller
 * through started(), which runs init to completion. It then drives the controller by menu clicks,
 * icon clicks, unread counts and close requests, and checks the window's calls, the icon's state
 * and the log.
 */
#include "desktop/tray_controller.h"

#include "l10n/l10n.h"
#include "settings/app_settings.h"
#include "settings/ini_settings_store.h"
#include "support/event_loop.h"
#include "support/fake_desktop_window.h"
#include "support/fake_tray.h"
#include "support/sync_wait.h"

#include "../settings/fake_settings_store.h"

#include <QCoroSignal>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelnor {
namespace {

using test::FakeDesktopWindow;
using test::FakeTrayMenu;
using test::FakeTrayService;
using test::settle;
using test::syncWait;

const QStringList kEnglishMenu = {QStringLiteral("Open"), QStringLiteral("Check mail"),
                                  QStringLiteral("Write"), QStringLiteral("-"),
                                  QStringLiteral("Exit")};

// One turn of the event loop, deferred deletions included.
void nextTurn()
{
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
}

// Waits for a callback's go-ahead, so a test can see what runs while it is pending.
struct Pending {
    bool started = false;
    bool released = false;
};

// Sets started before the loop, so a test sees it right after the click. It then polls every
// millisecond, because released is a plain flag with no signal to wait on. With released already
// true the loop never runs and the callback ends at once.
QCoro::Task<void> waitFor(Pending *pending)
{
    pending->started = true;
    while (!pending->released) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(1);
        co_await qCoro(&timer, &QTimer::timeout);
    }
}

class TrayControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        L10n::use(QLocale(QLocale::English));
        settings = syncWait(AppSettings::load(std::make_shared<test::FakeSettingsStore>()));
    }

    TrayCallbacks callbacks()
    {
        TrayCallbacks made;
        made.onCheckMail = [this]() -> QCoro::Task<void> {
            log << QStringLiteral("check");
            co_await waitFor(&checkMail);
        };
        made.onCompose = [this]() -> QCoro::Task<void> {
            // Records whether the window was visible when compose ran, so a test can see the
            // window was brought up first.
            log << QStringLiteral("compose:") + (window.isVisible() ? "shown" : "hidden");
            co_return;
        };
        made.onTrayHint = [this]() -> QCoro::Task<void> {
            log << QStringLiteral("hint");
            co_return;
        };
        made.onBeforeExit = [this]() -> QCoro::Task<void> {
            log << QStringLiteral("before-exit");
            co_await waitFor(&beforeExit);
            if (beforeExitThrows)
                throw std::runtime_error("store would not close");
        };
        made.onExit = [this](int code) {
            // Records the exit code and whether the icon was still visible when onExit ran.
            log << QStringLiteral("exit:%1:%2").arg(code).arg(tray.icon && tray.icon->visible ? "shown" : "hidden");
        };
        return made;
    }

    // Each call makes a fresh controller over the same fake tray, window and settings, and waits
    // for init to finish.
    std::unique_ptr<TrayController> started()
    {
        auto controller = std::make_unique<TrayController>(*settings, callbacks(), tray, &window);
        syncWait(controller->init());
        return controller;
    }

    FakeTrayMenu *menu() const
    {
        return tray.icon ? tray.icon->contextMenu.data() : nullptr;
    }

    FakeTrayService tray;
    FakeDesktopWindow window;
    std::unique_ptr<AppSettings> settings;
    QStringList log;
    Pending checkMail{.released = true};
    Pending beforeExit{.released = true};
    bool beforeExitThrows = false;
};

TEST_F(TrayControllerTest, InitShowsTheIconWithItsMenu)
{
    auto controller = started();
    ASSERT_TRUE(tray.icon);
    EXPECT_TRUE(tray.icon->visible);
    EXPECT_EQ(tray.icon->toolTip, QStringLiteral("PelnorMail"));
    // One picture is drawn at init, when the count is 0.
    EXPECT_EQ(tray.icon->pictureCount, 1);
    ASSERT_TRUE(menu());
    EXPECT_EQ(menu()->labels(), kEnglishMenu);
    EXPECT_EQ(controller->lastCount(), 0);
    EXPECT_EQ(controller->menuLocale(), QStringLiteral("en"));
    EXPECT_EQ(window.listenerCount(), 1);

    // A second init makes no second icon and attaches no second close listener.
    syncWait(controller->init());
    EXPECT_EQ(tray.iconsMade, 1);
    EXPECT_EQ(window.listenerCount(), 1);
}

TEST_F(TrayControllerTest, WithoutANotificationAreaNothingIsMade)
{
    tray.available = false;
    auto controller = started();
    EXPECT_FALSE(controller->hasIcon());
    EXPECT_EQ(tray.menusMade, 0);
    EXPECT_EQ(window.listenerCount(), 0);
    // With no icon, a count update and a show request touch nothing, and with no listener the
    // window's close passes.
    syncWait(controller->setUnread(3));
    controller->showWindow();
    EXPECT_TRUE(window.calls().isEmpty());
    EXPECT_TRUE(window.requestClose());
}

TEST_F(TrayControllerTest, MissingMenuOrItemsAreLeftOut)
{
    tray.refusedItems = {QStringLiteral("Check mail")};
    auto controller = started();
    ASSERT_TRUE(menu());
    EXPECT_EQ(menu()->labels(),
              (QStringList{QStringLiteral("Open"), QStringLiteral("Write"), QStringLiteral("-"),
                           QStringLiteral("Exit")}));

    // A service without menus still gives a visible icon, just without a context menu.
    FakeTrayService noMenus;
    noMenus.menus = false;
    TrayController bare(*settings, callbacks(), noMenus, &window);
    syncWait(bare.init());
    ASSERT_TRUE(noMenus.icon);
    EXPECT_TRUE(noMenus.icon->visible);
    EXPECT_FALSE(noMenus.icon->contextMenu);
}

TEST_F(TrayControllerTest, UnreadCountDrivesTooltipAndPicture)
{
    auto controller = started();
    syncWait(controller->setUnread(5));
    EXPECT_EQ(tray.icon->toolTip, QStringLiteral("PelnorMail: 5 unread"));
    EXPECT_EQ(tray.icon->pictureCount, 2);
    const QByteArray five = tray.icon->picture;

    // The same count again: tooltip set, nothing drawn.
    tray.icon->toolTip.clear();
    syncWait(controller->setUnread(5));
    EXPECT_EQ(tray.icon->toolTip, QStringLiteral("PelnorMail: 5 unread"));
    EXPECT_EQ(tray.icon->pictureCount, 2);

    // A changed count redraws: zero gives a third picture, unlike the one for 5, and the tooltip
    // loses its count.
    syncWait(controller->setUnread(0));
    EXPECT_EQ(tray.icon->pictureCount, 3);
    EXPECT_NE(tray.icon->picture, five);
    EXPECT_EQ(tray.icon->toolTip, QStringLiteral("PelnorMail"));
}

TEST_F(TrayControllerTest, TheMenuFollowsALanguageChangeOnly)
{
    auto controller = started();
    QPointer<FakeTrayMenu> english = menu();
    // An update with the same language rebuilds nothing. The menu is rebuilt on the next update
    // after the language changes, and the tooltip is translated then too.
    syncWait(controller->setUnread(1));
    EXPECT_EQ(tray.menusMade, 1);

    L10n::use(QLocale(QLocale::German));
    syncWait(controller->setUnread(1));
    EXPECT_EQ(tray.menusMade, 2);
    ASSERT_TRUE(menu());
    EXPECT_EQ(menu()->labels(),
              (QStringList{QStringLiteral("Öffnen"), QStringLiteral("E-Mails abrufen"),
                           QStringLiteral("Schreiben"), QStringLiteral("-"),
                           QStringLiteral("Beenden")}));
    EXPECT_EQ(tray.icon->toolTip, QStringLiteral("PelnorMail: 1 ungelesen"));
    // The old menu may still be handling its own click now; it goes on a later turn.
    EXPECT_TRUE(english);
    nextTurn();
    EXPECT_FALSE(english);
}

TEST_F(TrayControllerTest, MenuItemsAndClicksBringTheWindowUp)
{
    auto controller = started();
    window.minimize();
    // A minimized window is shown, restored and focused, in that order.
    ASSERT_TRUE(menu()->click(QStringLiteral("Open")));
    EXPECT_EQ(window.calls(),
              (QStringList{QStringLiteral("show"), QStringLiteral("restore"),
                           QStringLiteral("focus")}));
    EXPECT_TRUE(window.hasFocus());

    window.hide();
    tray.icon->click();
    EXPECT_TRUE(window.isVisible());
    window.hide();
    tray.icon->doubleClick();
    EXPECT_TRUE(window.isVisible());

    window.hide();
    ASSERT_TRUE(menu()->click(QStringLiteral("Write")));
    // The compose task runs later, so settle first; the log proves the window was shown before it
    // ran.
    settle();
    EXPECT_EQ(log, QStringList{QStringLiteral("compose:shown")});
}

TEST_F(TrayControllerTest, CheckMailIsNotWaitedFor)
{
    auto controller = started();
    // Holds the check so the click returns while it is still pending.
    checkMail.released = false;
    ASSERT_TRUE(menu()->click(QStringLiteral("Check mail")));
    EXPECT_TRUE(checkMail.started);
    // Back from the click while the check runs: the menu works on.
    ASSERT_TRUE(menu()->click(QStringLiteral("Open")));
    EXPECT_TRUE(window.isVisible());
    checkMail.released = true;
    test::waitUntil([&] { return !log.isEmpty(); });
    EXPECT_EQ(log, QStringList{QStringLiteral("check")});
}

TEST_F(TrayControllerTest, ExitRunsTheStepsInOrderEvenWhenTheyFail)
{
    // Runs once with a before-exit step that succeeds and once with one that throws. In both,
    // onExit(0) must follow, with the icon already hidden.
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws);
        log.clear();
        beforeExitThrows = throws;
        beforeExit.released = false;
        auto controller = started();
        QPointer<FakeTrayMenu> attached = menu();
        ASSERT_TRUE(attached->click(QStringLiteral("Exit")));
        // Exiting starts at the click, before the held before-exit step is released.
        EXPECT_TRUE(controller->isExiting());
        EXPECT_TRUE(beforeExit.started);
        // While the exit steps run a close goes through; a second Exit does nothing.
        EXPECT_TRUE(window.requestClose());
        attached->click(QStringLiteral("Exit"));
        beforeExit.released = true;
        // Exactly two entries are expected: the second Exit did not start the steps again.
        test::waitUntil([&] { return log.size() == 2; });
        nextTurn();
        EXPECT_EQ(log, (QStringList{QStringLiteral("before-exit"),
                                    QStringLiteral("exit:0:hidden")}));
        EXPECT_FALSE(controller->hasIcon());
        EXPECT_FALSE(controller->menu());
        EXPECT_FALSE(attached);
        // Resets started and released so the next pass starts from a fresh state.
        beforeExit = {};
    }
}

// The inputs are the setting, the tray's presence and the hint flag. letThrough is what
// requestClose returns, and hidden means not visible yet not closed.
struct CloseCase {
    const char *name;
    bool closeToTray;
    bool trayAvailable;
    bool hintShown;
    // What the close did.
    bool letThrough;
    bool hidden;
    QStringList log;
};

TEST_F(TrayControllerTest, CloseRule)
{
    // Every case has a tray, and each one cancels the close. With close-to-tray on, the window
    // hides and the hint runs once. With it off, the window is not merely hidden and the exit
    // steps run instead.
    const CloseCase cases[] = {
        {"to tray, first time", true, true, false, false, true, {"hint"}},
        {"to tray, hint seen", true, true, true, false, true, {}},
        {"close-to-tray off", false, true, false, false, false,
         {"before-exit", "exit:0:hidden"}},
    };
    for (const CloseCase &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        settings->setCloseToTray(c.closeToTray);
        settings->setTrayHintShown(c.hintShown);
        tray.available = c.trayAvailable;
        auto controller = started();
        window.show();
        EXPECT_EQ(window.requestClose(), c.letThrough);
        settle();
        EXPECT_EQ(!window.isVisible() && !window.isClosed(), c.hidden);
        EXPECT_EQ(log, c.log);
        EXPECT_TRUE(settings->trayHintShown() || !c.closeToTray);
        window.requestClose();
        settle();
        EXPECT_EQ(log, c.log) << "a later close adds nothing";
    }
}

// With no icon the hook is called directly. The first close is cancelled and starts the exit; once
// exiting, the second close is let through and the steps are not run again.
TEST_F(TrayControllerTest, WithoutAnIconTheCloseHookEndsTheProgramOnce)
{
    tray.available = false;
    auto controller = started();
    CloseRequest first;
    controller->handleClose(&first);
    EXPECT_TRUE(first.isCancelled());
    settle();
    CloseRequest second;
    controller->handleClose(&second);
    EXPECT_FALSE(second.isCancelled());
    settle();
    EXPECT_EQ(log, (QStringList{QStringLiteral("before-exit"), QStringLiteral("exit:0:hidden")}));
}

TEST_F(TrayControllerTest, TheHintIsShownOncePerSettingsFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings.ini"));
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        log.clear();
        auto stored = syncWait(AppSettings::load(std::make_shared<IniSettingsStore>(file)));
        TrayController controller(*stored, callbacks(), tray, &window);
        syncWait(controller.init());
        window.show();
        EXPECT_FALSE(window.requestClose());
        EXPECT_FALSE(window.isVisible());
        settle();
        EXPECT_EQ(log, run == 0 ? QStringList{QStringLiteral("hint")} : QStringList{});
        // Written to the file before the next pass loads it, so the second run reads the hint as
        // already shown.
        syncWait(stored->flush());
    }
}

} // namespace
} // namespace pelnor
