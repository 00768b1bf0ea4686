// The main window's frame across the width thresholds, the folder drawer, the one-pane message
// with its back button, and the status strip's precedence.

#include "l10n/l10n.h"
#include "support/by_key.h"
#include "support/event_loop.h"
#include "support/sample_data.h"
#include "support/sync_wait.h"
#include "ui/common/app_header.h"
#include "ui/shell/adaptive_shell.h"
#include "ui/shell/status_bar.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace pelnor {
namespace {

using test::byKey;
using test::SampleData;
using test::settle;
using test::syncWait;
using test::waitUntil;

// Fixture that puts an AdaptiveShell, built over a plain folders widget, a line edit and a plain
// message widget, in a 1200×700 window, so each test can resize the window and read which panes
// the shell shows.
class ShellFrame : public ::testing::Test
{
protected:
    ShellFrame()
    {
        // The status texts asserted below are English, so every test starts in that locale.
        L10n::use(QLocale(QLocale::English));
        data.services.provideTo(&window);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        folders = new QWidget;
        list = new QLineEdit; // stands for the list with its search text
        message = new QWidget;
        statusBar = new StatusBar;
        // The shell gets the status bar and the three panes; the tests then check that these same
        // widget pointers are the ones shown or hidden, never replaced.
        shell = new AdaptiveShell(statusBar, folders, list, message, &window);
        // Back counts each request and then closes the message itself, as the real owner of the
        // shell would, so tests can check both that the callback ran and that the list comes back.
        shell->setOnBack([this] {
            ++backs;
            shell->setMessageOpen(false);
        });
        column->addWidget(shell);
        window.resize(1200, 700);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Only the width changes; settle() lets the resize and the relayout it starts run before the
    // test reads anything.
    void widen(int width)
    {
        window.resize(width, 700);
        settle();
    }
    // With a key, true only if the header's leading widget has that object name and is visible;
    // with nullptr, true only if there is no leading widget at all.
    bool leadingIs(const char *key)
    {
        QWidget *leading = shell->header()->leading();
        return key ? leading && leading->objectName() == QLatin1String(key) && leading->isVisible()
                   : leading == nullptr;
    }

    SampleData data;
    QWidget window;
    QWidget *folders;
    QLineEdit *list;
    QWidget *message;
    StatusBar *statusBar;
    AdaptiveShell *shell;
    int backs = 0;
};

// The cases step over each threshold: 840 gives three panes, 839 and 600 give two, 599 gives the
// stack, and 1200 goes back to three.
TEST_F(ShellFrame, WidthsMoveTheSamePanesBetweenArrangements)
{
    // The typed text must survive every rearrangement, which shows the list widget is moved
    // between layouts and not rebuilt.
    list->setText(QStringLiteral("typed"));
    const struct {
        int width;
        ShellLayout layout;
        const char *leading;
        bool folderBeside;
        bool messageShown;
        bool compact;
    } cases[] = {
        {840, ShellLayout::threePane, nullptr, true, true, false},
        {839, ShellLayout::twoPane, "shell.folders", false, true, false},
        {600, ShellLayout::twoPane, "shell.folders", false, true, false},
        {599, ShellLayout::stack, "shell.folders", false, false, true},
        {1200, ShellLayout::threePane, nullptr, true, true, false},
    };
    // In every arrangement the list stays visible and folderPane() keeps returning the same
    // folders widget, even where the folders are only reachable through the drawer.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        widen(c.width);
        EXPECT_EQ(shell->layoutNow(), c.layout);
        EXPECT_TRUE(leadingIs(c.leading));
        EXPECT_EQ(folders->isVisible(), c.folderBeside);
        EXPECT_EQ(message->isVisible(), c.messageShown);
        EXPECT_TRUE(list->isVisible());
        EXPECT_EQ(shell->header()->isCompact(), c.compact);
        EXPECT_EQ(shell->folderPane(), folders);
        EXPECT_EQ(list->text(), "typed");
    }
    // At 900 the three panes sit side by side at their fixed widths, with 2 pixels between
    // folders-plus-list and the message.
    widen(900);
    EXPECT_EQ(folders->width(), AdaptiveShell::kFolderWidth);
    EXPECT_EQ(list->width(), AdaptiveShell::kListWidth);
    EXPECT_EQ(message->x(), AdaptiveShell::kFolderWidth + AdaptiveShell::kListWidth + 2);
}

TEST_F(ShellFrame, TheDrawerOpensFromTheMenuAndClosesOutsideOrWithEscape)
{
    // 700 is a two-pane width, where the folders sit behind the header's menu button.
    widen(700);
    QTest::mouseClick(byKey<QWidget>(shell, QStringLiteral("shell.folders")), Qt::LeftButton);
    ASSERT_TRUE(shell->drawerOpen());
    EXPECT_TRUE(folders->isVisible());
    EXPECT_EQ(folders->width(), AdaptiveShell::kFolderWidth);
    QWidget *drawer = byKey<QWidget>(shell, QStringLiteral("shell.drawer"));
    // The click lands 40 pixels to the right of the folders pane inside the drawer, so it counts
    // as a click outside the folders.
    QTest::mouseClick(drawer, Qt::LeftButton, {}, QPoint(AdaptiveShell::kFolderWidth + 40, 40));
    EXPECT_FALSE(shell->drawerOpen());

    shell->openDrawer();
    QTest::keyClick(drawer, Qt::Key_Escape);
    EXPECT_FALSE(shell->drawerOpen());

    // Widening to three panes puts the folders beside the list and leaves no drawer.
    shell->openDrawer();
    widen(1000);
    EXPECT_FALSE(shell->drawerOpen());
    EXPECT_TRUE(folders->isVisible());
}

// 500 is a stack width, so an open message replaces the list and the header leads with a back
// button instead of the folder menu.
TEST_F(ShellFrame, OnePaneMessageHidesTheListAndBackClosesIt)
{
    widen(500);
    shell->setMessageOpen(true);
    settle();
    EXPECT_FALSE(list->isVisible());
    EXPECT_TRUE(message->isVisible());
    EXPECT_TRUE(leadingIs("shell.back"));
    // While the message covers the list the drawer cannot open.
    shell->openDrawer();
    EXPECT_FALSE(shell->drawerOpen());
    QTest::mouseClick(byKey<QWidget>(shell, QStringLiteral("shell.back")), Qt::LeftButton);
    EXPECT_EQ(backs, 1);
    settle();
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(leadingIs("shell.folders"));

    // A back request closes the message only in one pane with a message open.
    EXPECT_FALSE(shell->handleBack());
    shell->setMessageOpen(true);
    EXPECT_TRUE(shell->handleBack());
    EXPECT_EQ(backs, 2);
    // In two panes the message sits beside the list, so a back request is not taken and the list
    // stays shown.
    widen(700);
    shell->setMessageOpen(true);
    EXPECT_FALSE(shell->handleBack());
    EXPECT_TRUE(list->isVisible());
}

// A sync that fails on authentication sets the error text; a later network failure replaces it
// with Offline; only a successful refresh gives the last-check time.
TEST_F(ShellFrame, StatusShowsOfflineBeforeOtherErrorsAndTheLastCheckTime)
{
    EXPECT_EQ(statusBar->text(), "Ready");
    EXPECT_EQ(statusBar->dotColor(), QColor(0x46, 0xE0, 0xCC));

    // The failure is set only for boris's sync and cleared right after, so anna's sync below fails
    // only for being offline.
    data.authenticator.failure = MailException(MailErrorKind::authFailed);
    syncWait(data.mailbox.syncAccount(data.boris));
    data.authenticator.failure.reset();
    waitUntil([&] { return statusBar->text() == "Not all mailboxes were checked — details in the folder list"; });
    EXPECT_EQ(statusBar->dotColor(), QColor(0xE5, 0x48, 0x3B));

    syncWait(data.mailbox.syncAccount(data.anna)); // offline: a network error
    waitUntil([&] { return statusBar->text() == "Offline"; });
    EXPECT_EQ(statusBar->dotColor(), QColor(0xE8, 0x69, 0x1C));

    data.online();
    syncWait(data.mailbox.refresh());
    waitUntil([&] { return statusBar->text().startsWith("Last check — "); });
    // Only the shape of the time is checked, one or two hour digits and two minute digits, since
    // the actual time depends on when the test runs.
    const QString time = statusBar->text().mid(QStringLiteral("Last check — ").size());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{1,2}:\\d{2}$")).match(time).hasMatch()) << time.toStdString();

    // Switching the locale rewrites the text without another sync.
    L10n::use(QLocale(QLocale::German));
    settle();
    EXPECT_TRUE(statusBar->text().startsWith(QStringLiteral("Zuletzt abgerufen – "))) << statusBar->text().toStdString();
    L10n::use(QLocale(QLocale::English));
}

} // namespace
} // namespace pelnor
