// The home page over the sample mailbox: blank until the accounts are read, the first-run screen
// and the shell following the account list, the header actions and their forms, the one-pane
// message closed by every back request, the list's drag data reaching the folder panel, the
// list's keys, Escape and Enter in the shell, and drops refused on another account's folder.

#include "drafting/compose_service.h"
#include "l10n/l10n.h"
#include "support/by_key.h"
#include "support/event_loop.h"
#include "support/sample_data.h"
#include "support/sync_wait.h"
#include "ui/common/app_header.h"
#include "ui/common/empty_state.h"
#include "ui/common/page_stack.h"
#include "ui/common/transient_bar.h"
#include "ui/compose/outbox_bar.h"
#include "ui/folders/folder_panel.h"
#include "ui/list/message_drag.h"
#include "ui/list/message_list.h"
#include "ui/list/message_list_model.h"
#include "ui/list/message_list_view.h"
#include "ui/search/mail_search.h"
#include "ui/shell/adaptive_shell.h"
#include "ui/shell/first_run.h"
#include "ui/shell/header_action.h"
#include "ui/shell/mail_home.h"
#include "ui/shell/mail_shell.h"
#include "ui/view/message_view.h"

#include <QApplication>
#include <QDialog>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace pelnor {
namespace {

using test::byKey;
using test::SampleData;
using test::settle;
using test::syncWait;
using test::waitUntil;

// Fixture that puts a MailHome over the sample mailbox as the root of a PageStack inside the
// window; a test may call make() first to look at the home before the window is shown.
class Home : public ::testing::Test
{
protected:
    // The search service is built over the sample data's store, server and authenticator, and the
    // constructor then hands it to the services so the home can find it.
    Home() : search(data.temp.store(), data.server->factory(), data.authenticator)
    {
        L10n::use(QLocale(QLocale::English));
        // With animations off, a pushed or popped page counts at once in the stack's depth, which
        // the tests read right after a push or pop.
        PageStack::setAnimationsEnabled(false);
        data.services.provide<MailSearch>(search);
        data.services.provideTo(&window);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        pages = new PageStack(&window);
        column->addWidget(pages);
        window.resize(1200, 760);
    }

    // Transient bars shown in this window are hidden before the window is destroyed.
    ~Home() override { TransientBar::hideIn(&window); }

    void make()
    {
        home = new MailHome(data.services);
        pages->setRoot(home);
    }

    // The window must be active as well as exposed, because several tests send keys to the focus
    // widget and wait for focus inside pages.
    void start()
    {
        if (!home)
            make();
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // The height stays at 760; only the width decides the layout and the header's form.
    void widen(int width)
    {
        window.resize(width, 760);
        settle();
    }

    MailShell *shell() const { return home->shell(); }
    // Both helpers accept a null page, since the home drops the shell or the first-run screen when
    // the other takes its place.
    bool shellShown() const { return home->shell() && home->shell()->isVisible(); }
    bool firstRunShown() const { return home->firstRun() && home->firstRun()->isVisible(); }

    // Opens a message of anna's inbox and waits until the frame shows it.
    MessageRow openMessage()
    {
        // Uses the first row of anna's inbox, so the sample data must give that inbox at least one
        // message.
        const MessageRow row = data.rowsIn(data.anna, QStringLiteral("INBOX")).first();
        syncWait(data.mailbox.open(row));
        EXPECT_TRUE(waitUntil([&] { return shell()->frame()->messageOpen(); }));
        return row;
    }

    // data is declared first and so destroyed last, after the search service, the compose service
    // and the window that use it.
    SampleData data;
    MailSearch search;
    // Only for the tests that provide it; outlives the window and its shell.
    std::unique_ptr<ComposeService> compose;
    QWidget window;
    PageStack *pages = nullptr;
    MailHome *home = nullptr;
};

// Before it is shown the home has read no accounts, so it has neither page; after that, removing
// and adding accounts switches between the shell and the first-run screen.
TEST_F(Home, BlankUntilTheAccountsAreReadThenFollowsTheAccountList)
{
    make();
    EXPECT_FALSE(home->isReady());
    EXPECT_EQ(home->shell(), nullptr);
    EXPECT_EQ(home->firstRun(), nullptr);
    start();
    ASSERT_TRUE(waitUntil([&] { return shellShown(); }));
    EXPECT_TRUE(waitUntil([&] { return data.mailbox.isStarted(); }));

    // The last account leaves: the first-run screen, without a restart.
    syncWait(data.accounts.remove(data.anna.id));
    // Removing anna still leaves boris, so the shell stays.
    settle();
    EXPECT_TRUE(shellShown());
    syncWait(data.accounts.remove(data.boris.id));
    ASSERT_TRUE(waitUntil([&] { return firstRunShown(); }));
    EXPECT_TRUE(waitUntil([&] { return home->shell() == nullptr; }));
    FirstRun *firstRun = home->firstRun();
    EXPECT_EQ(firstRun->emptyState()->title(), "Add your email, and I'll show your messages");
    auto *add = byKey<QPushButton>(firstRun, QStringLiteral("addAccount"));
    EXPECT_EQ(add->text(), "Add email");
    EXPECT_TRUE(byKey<QWidget>(firstRun->header(), QStringLiteral("openSettings"))->isVisible());
    EXPECT_EQ(firstRun->header()->leading(), nullptr);
    // The first-run header turns compact below 600 pixels, the same threshold the shell's stack
    // uses.
    widen(599);
    EXPECT_TRUE(firstRun->header()->isCompact());
    widen(600);
    EXPECT_FALSE(firstRun->header()->isCompact());

    // The first account comes: the shell again; the service does not start a second time.
    const int connects = data.server->connectCount;
    data.addInboxOnlyAccount(QStringLiteral("carla"));
    ASSERT_TRUE(waitUntil([&] { return shellShown(); }));
    EXPECT_TRUE(waitUntil([&] { return home->firstRun() == nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return data.mailbox.busy() == 0; }));
    // Only the new account's own sync and live session ran: no second start's refresh of all.
    EXPECT_LE(data.server->connectCount - connects, 2);
}

TEST_F(Home, AFailedReadOfTheAccountsGoesOnWithWhatTheServiceHolds)
{
    data.breakStore();
    start();
    EXPECT_TRUE(waitUntil([&] { return home->isReady(); }));
    EXPECT_TRUE(waitUntil([&] { return shellShown(); }));
}

// Check mail is enabled only while the mailbox's busy count is zero.
TEST_F(Home, CheckMailIsOfferedOnlyWhileNoSyncRuns)
{
    start();
    ASSERT_TRUE(waitUntil([&] { return shellShown(); }));
    HeaderAction *refresh = shell()->refreshAction();
    ASSERT_TRUE(waitUntil([&] { return data.mailbox.busy() == 0 && data.mailbox.isStarted(); }));
    EXPECT_TRUE(waitUntil([&] { return refresh->isEnabled(); }));

    // Seen at every notification: the shell's own handler has run before this one.
    data.server->latency.insert(QStringLiteral("connect"), 50);
    QList<std::pair<int, bool>> seen;
    QObject::connect(&data.mailbox, &MailboxService::changed, &window,
                     [&] { seen.append({data.mailbox.busy(), refresh->isEnabled()}); });
    QTest::mouseClick(refresh, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty() && data.mailbox.busy() == 0; }));
    bool sawBusy = false;
    // Each notification must see the action disabled exactly when busy is above zero, and at least
    // one must have seen it busy, or the check proves nothing.
    for (const auto &[busy, enabled] : seen) {
        sawBusy = sawBusy || busy > 0;
        EXPECT_EQ(enabled, busy == 0);
    }
    EXPECT_TRUE(sawBusy);
    EXPECT_TRUE(waitUntil([&] { return refresh->isEnabled(); }));
}

// The header has exactly four actions in this order; write and add show their text beside the icon
// at 600 pixels and more and only the icon below, while refresh never shows text.
TEST_F(Home, HeaderActionsTakeTheirFormPerLayout)
{
    start();
    ASSERT_TRUE(waitUntil([&] { return shellShown(); }));
    const QList<QWidget *> actions = shell()->frame()->header()->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->objectName(), "compose.new");
    EXPECT_EQ(actions[1]->objectName(), "addAccountHeader");
    EXPECT_EQ(actions[2]->objectName(), "refresh");
    EXPECT_EQ(actions[3]->objectName(), "openSettings");
    const struct {
        int width;
        bool wide;
    } cases[] = {{1200, true}, {600, true}, {599, false}, {840, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        widen(c.width);
        for (HeaderAction *action : {shell()->writeAction(), shell()->addAction()}) {
            EXPECT_EQ(action->isWide(), c.wide);
            EXPECT_EQ(action->toolButtonStyle(),
                      c.wide ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
        }
        EXPECT_FALSE(shell()->refreshAction()->isWide());
        // The tooltips stay the same in both forms, so an icon-only action still names itself.
        EXPECT_EQ(shell()->writeAction()->toolTip(), "Write");
        EXPECT_EQ(shell()->addAction()->toolTip(), "Add mailbox");
        EXPECT_EQ(shell()->refreshAction()->toolTip(), "Check mail");
    }
}

// At 600 pixels the English labels still fit but the German ones do not, so the switch to icons
// depends on the length of the text, not only on the width.
TEST_F(Home, LabelledActionsGiveWayBeforeTheyWouldSqueezeTheLogo)
{
    start();
    ASSERT_TRUE(waitUntil([&] { return shellShown(); }));
    AppHeader *header = shell()->frame()->header();
    const struct {
        QLocale::Language language;
        int width;
        bool wide;
    } cases[] = {{QLocale::German, 1200, true}, {QLocale::German, 760, true}, {QLocale::German, 600, false},
                 {QLocale::English, 600, true}, {QLocale::German, 900, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << QLocale::languageToCode(c.language).toStdString() << " " << c.width);
        L10n::use(QLocale(c.language));
        widen(c.width);
        EXPECT_EQ(shell()->writeAction()->isWide(), c.wide);
        EXPECT_EQ(shell()->addAction()->isWide(), c.wide);
    }
    // Whatever the language, the logo keeps its width through the two-pane widths.
    for (const QLocale::Language language : {QLocale::German, QLocale::Russian, QLocale::Chinese}) {
        L10n::use(QLocale(language));
        for (int width = 600; width <= 860; width += 20) {
            widen(width);
            EXPECT_GE(header->brand()->width(), header->logoWidth())
                << QLocale::languageToCode(language).toStdString() << " " << width;
        }
    }
    L10n::use(QLocale(QLocale::English));
}

TEST_F(Home, EveryBackRequestClosesTheOnePaneMessageAndTheListStaysWhereItWas)
{
    // Thirty extra messages, each 50 to 79 hours older than now, make anna's inbox long enough to
    // scroll.
    for (int i = 0; i < 30; ++i)
        data.addMessage(data.anna, QStringLiteral("INBOX"), Address{QStringLiteral("Filler"),
                        QStringLiteral("filler@example.org")}, QStringLiteral("Filler %1").arg(i),
                        data.now() - 3600 * 1000 * (i + 50));
    start();
    ASSERT_TRUE(waitUntil([&] { return shellShown(); }));
    // 420 pixels is a stack width, so an open message covers the list.
    widen(420);
    MessageList *list = shell()->messageList();
    ASSERT_TRUE(waitUntil([&] { return list->loaded() && list->shownRows().size() > 20; }));
    QScrollBar *bar = list->view()->verticalScrollBar();
    // Scrolls to the middle so the test can check that closing the message brings the list back at
    // the same position and not at the top.
    bar->setValue(bar->maximum() / 2);
    const int position = bar->value();
    ASSERT_GT(position, 0);

    // The three back requests: the header's back button, Alt+Left sent to the focus widget, and
    // the mouse's back button pressed and released over the message view.
    const std::function<void()> requests[] = {
        [&] { QTest::mouseClick(byKey<QWidget>(shell(), QStringLiteral("shell.back")), Qt::LeftButton); },
        [&] { QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window,
                              Qt::Key_Left, Qt::AltModifier); },
        [&] {
            QWidget *target = shell()->messageView();
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(target->mapToGlobal(QPoint(10, 10))),
                              Qt::BackButton, Qt::BackButton, Qt::NoModifier);
            QApplication::sendEvent(target, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(target->mapToGlobal(QPoint(10, 10))),
                                Qt::BackButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(target, &release);
        },
    };
    int n = 0;
    for (const auto &request : requests) {
        SCOPED_TRACE(n++);
        // Each round reopens a message first, because the previous round closed it.
        openMessage();
        EXPECT_FALSE(shell()->listPane()->isVisible());
        EXPECT_TRUE(byKey<QWidget>(shell(), QStringLiteral("shell.back"))->isVisible());
        shell()->messageView()->setFocus();
        request();
        EXPECT_TRUE(waitUntil([&] { return !data.mailbox.openRow(); }));
        EXPECT_TRUE(waitUntil([&] { return shell()->listPane()->isVisible(); }));
        EXPECT_EQ(bar->value(), position);
        // A depth of 1 shows the request closed the message in the shell and did not pop a page of
        // the stack.
        EXPECT_EQ(pages->depth(), 1);
    }

    // With room for the message beside the list, back requests are the navigator's again.
    widen(900);
    openMessage();
    EXPECT_FALSE(home->handleBack());
    EXPECT_TRUE(data.mailbox.openRow().has_value());
}

// The folder panel's drag reader must turn the list's own drag data back into rows and refuse
// anything else.
TEST_F(Home, TheFolderPanelTakesOnlyTheListsOwnDragData)
{
    start();
    ASSERT_TRUE(waitUntil([&] { return shellShown(); }));
    MessageList *list = shell()->messageList();
    ASSERT_TRUE(waitUntil([&] { return list->loaded() && !list->shownRows().isEmpty(); }));
    const QList<MessageRow> shown = list->shownRows();
    const MessageDragReader &reader = shell()->folderPanel()->dragReader();
    ASSERT_TRUE(reader);

    // Data built by messageRowsMimeData for two shown rows yields those two rows, in the same
    // order.
    std::unique_ptr<QMimeData> own(messageRowsMimeData({shown[0].id, shown[1].id}));
    const std::optional<QList<MessageRow>> rows = reader(own.get());
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2);
    EXPECT_EQ((*rows)[0].id, shown[0].id);
    EXPECT_EQ((*rows)[1].id, shown[1].id);

    // The same ids under the same type, without this process's token.
    QMimeData forged;
    // The forged data puts the same id under the same MIME type with a token this process did not
    // make, and the reader refuses it.
    forged.setData(QString::fromLatin1(kMessageRowsMimeType),
                   QByteArray("{\"token\":\"00\",\"ids\":[") + QByteArray::number(shown[0].id) + "]}");
    EXPECT_FALSE(reader(&forged));
    QMimeData text;
    text.setText(QString::number(shown[0].id));
    // A plain text id is refused too.
    EXPECT_FALSE(reader(&text));
}

// At 1200 pixels arrow keys in the list open messages beside it while the focus stays in the list;
// Escape leaves the page stack alone there but pops a pushed page.
TEST_F(Home, TheListsKeysOpenMessagesBesideItAndEscapeLeavesAPushedPage)
{
    start();
    ASSERT_TRUE(waitUntil([&] { return shellShown(); }));
    MessageList *list = shell()->messageList();
    ASSERT_TRUE(waitUntil([&] { return list->loaded() && list->shownRows().size() >= 3; }));
    const QList<MessageRow> rows = list->shownRows();
    list->view()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return list->view()->hasFocus(); }));
    const struct {
        Qt::Key key;
        int open;
    } steps[] = {{Qt::Key_Down, 0}, {Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Up, 1}};
    for (const auto &step : steps) {
        // Whatever has the focus now gets the key, as the keyboard would give it.
        QTest::keyClick(QApplication::focusWidget(), step.key);
        ASSERT_TRUE(waitUntil([&] {
            return data.mailbox.openRow() && data.mailbox.openRow()->id == rows[step.open].id;
        })) << step.open;
        EXPECT_TRUE(waitUntil([&] { return shell()->frame()->messageOpen(); }));
        EXPECT_TRUE(shell()->listPane()->isVisible());
        EXPECT_TRUE(list->view()->hasFocus());
    }
    // Beside the list nothing is above the mail to go back to.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(pages->depth(), 1);
    EXPECT_TRUE(data.mailbox.openRow().has_value());

    // Emitting the signal directly pushes boris's account settings page, giving Escape a page to
    // leave.
    Q_EMIT shell()->folderPanel()->accountSettingsRequested(data.boris.id);
    ASSERT_TRUE(waitUntil([&] { return pages->depth() == 2; }));
    QWidget *page = pages->top();
    // Waits until focus is inside the pushed page, so the Escape below goes to that page.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() && page->isAncestorOf(QApplication::focusWidget()); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return pages->depth() == 1; }));
}

// Selects one of the two messages in anna's Trash, asks for its final deletion and confirms it
// with Return in the dialog.
TEST_F(Home, EnterConfirmsTheFinalDeletionAskedInTheShell)
{
    start();
    ASSERT_TRUE(waitUntil([&] { return shellShown(); }));
    syncWait(data.mailbox.select(data.folder(data.anna, QStringLiteral("Trash"))));
    MessageList *list = shell()->messageList();
    ASSERT_TRUE(waitUntil([&] { return list->loaded() && list->shownRows().size() == 2; }));
    const MessageRow doomed = list->shownRows().first();
    // The Ctrl-click selects the row; the delete-forever action then applies to the selection.
    QTest::mouseClick(list->view()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list->view()->rectOfControl(MessageListKeys::row(doomed.id)).center());
    QTest::mouseClick(byKey<QWidget>(shell(), QStringLiteral("actions.deleteForever")), Qt::LeftButton);
    QDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = window.findChild<QDialog *>(QStringLiteral("confirm.dialog"));
        return dialog && dialog->isVisible();
    }));
    // Return goes to the dialog's focus widget, so the test only passes if that widget confirms.
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
    // One row is left and it is not the deleted one.
    EXPECT_TRUE(waitUntil([&] { return list->shownRows().size() == 1; }));
    EXPECT_NE(list->shownRows().first().id, doomed.id);
}

TEST_F(Home, ADragOverAnotherAccountsFolderIsRefusedAndItsDropMovesNothing)
{
    start();
    ASSERT_TRUE(waitUntil([&] { return shellShown(); }));
    MessageList *list = shell()->messageList();
    ASSERT_TRUE(waitUntil([&] { return list->loaded() && !list->shownRows().isEmpty(); }));
    // Takes the first shown row of anna's, so moving it to boris's inbox would cross accounts
    // while anna's Archive would not.
    std::optional<MessageRow> dragged;
    for (const MessageRow &row : list->shownRows()) {
        if (row.accountId == data.anna.id && !dragged)
            dragged = row;
    }
    ASSERT_TRUE(dragged);
    const qint64 archive = data.folder(data.anna, QStringLiteral("Archive")).id;
    const qint64 foreign = data.folder(data.boris, QStringLiteral("INBOX")).id;

    // The panel builds its rows anew as folders load: the shown one is the one under the pointer.
    const auto shownRow = [this](qint64 folderId) -> FolderRow * {
        const QString key = QStringLiteral("folders.folder.%1").arg(folderId);
        for (FolderRow *row : shell()->findChildren<FolderRow *>(key)) {
            if (row->isVisible())
                return row;
        }
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return shownRow(archive) && shownRow(foreign); }));

    // The platform's drag loop, as Qt's window delivers it to the row under the pointer: an
    // enter and a move each time the row changes, the move starting with the enter's answer.
    struct Over {
        bool accepted = false;
        bool hovering = false;
    };
    QMap<qint64, Over> seen;
    bool dropTaken = true;
    // The drag runner takes the place of the platform's drag loop: it visits anna's Archive and
    // then boris's inbox, sending a leave to the previous row, an enter and a move to each, and a
    // drop only on the foreign folder.
    list->view()->setDragRunner([&](QDrag &drag) {
        QWidget *previous = nullptr;
        for (const qint64 folderId : {archive, foreign}) {
            FolderRow *row = shownRow(folderId);
            ASSERT_TRUE(row && row->acceptDrops());
            QWidget *under = row;
            if (previous) {
                QDragLeaveEvent leave;
                QApplication::sendEvent(previous, &leave);
            }
            const QPointF at = QPointF(row->rect().center());
            QDragEnterEvent enter(at.toPoint(), drag.supportedActions(), drag.mimeData(), Qt::LeftButton, {});
            QApplication::sendEvent(under, &enter);
            QDragMoveEvent move(at.toPoint(), drag.supportedActions(), drag.mimeData(), Qt::LeftButton, {});
            // A new target's first move starts with what its enter answered.
            move.setAccepted(enter.isAccepted());
            QApplication::sendEvent(under, &move);
            // Records for each folder whether the move was accepted and whether the row shows
            // itself as hovered.
            seen[folderId] = Over{move.isAccepted(), row->dragHovering()};
            previous = under;
            if (folderId == foreign) {
                QDropEvent drop(at, drag.supportedActions(), drag.mimeData(), Qt::LeftButton, {});
                QApplication::sendEvent(under, &drop);
                dropTaken = drop.isAccepted();
            }
        }
    });
    const QPoint from = list->view()->rectOfControl(MessageListKeys::row(dragged->id)).center();
    QWidget *viewport = list->view()->viewport();
    const auto mouse = [viewport](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at), QPointF(viewport->mapToGlobal(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    };
    // A press followed by four moves of (10, 3) each, 40 by 12 pixels in total, should carry the
    // pointer far enough to start the drag, which then runs the runner above.
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int step = 1; step <= 4; ++step)
        mouse(QEvent::MouseMove, from + QPoint(10 * step, 3 * step), Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, from + QPoint(40, 12), Qt::LeftButton, Qt::NoButton);

    ASSERT_EQ(seen.size(), 2);
    EXPECT_TRUE(seen[archive].accepted);
    EXPECT_TRUE(seen[archive].hovering);
    // Refused: Qt shows the forbidden cursor over it, and the row does not light up.
    EXPECT_FALSE(seen[foreign].accepted);
    EXPECT_FALSE(seen[foreign].hovering);
    EXPECT_FALSE(dropTaken);
    settle();
    // Reading the dragged message again shows it still in its own folder, so the refused drop
    // moved nothing.
    EXPECT_EQ(data.reread({*dragged}).value(0).folderId, dragged->folderId);
}

// Each way to add a mailbox or edit an account closes the drawer first and then pushes its page
// onto the stack.
TEST_F(Home, AddMailboxClosesTheDrawerAndOpensTheAddAccountPage)
{
    start();
    ASSERT_TRUE(waitUntil([&] { return shellShown(); }));
    // 700 pixels is a two-pane width, where the folders are in a drawer that can be open.
    widen(700);
    shell()->frame()->openDrawer();
    ASSERT_TRUE(shell()->frame()->drawerOpen());
    QTest::mouseClick(shell()->addAction(), Qt::LeftButton);
    EXPECT_FALSE(shell()->frame()->drawerOpen());
    EXPECT_TRUE(waitUntil([&] { return pages->depth() == 2; }));
    // The pushed page is told apart by its Qt class name.
    EXPECT_EQ(pages->top()->metaObject()->className(), QByteArray("pelnor::AddAccountScreen"));
    pages->pop();
    ASSERT_TRUE(waitUntil([&] { return pages->depth() == 1; }));

    // The panel's own button and an account's settings go the same way.
    shell()->frame()->openDrawer();
    QTest::mouseClick(byKey<QWidget>(shell()->folderPanel(), QStringLiteral("folders.addAccount")),
                      Qt::LeftButton);
    EXPECT_FALSE(shell()->frame()->drawerOpen());
    EXPECT_TRUE(waitUntil([&] { return pages->depth() == 2; }));
    EXPECT_EQ(pages->top()->metaObject()->className(), QByteArray("pelnor::AddAccountScreen"));
    pages->pop();
    ASSERT_TRUE(waitUntil([&] { return pages->depth() == 1; }));
    Q_EMIT shell()->folderPanel()->accountSettingsRequested(data.boris.id);
    EXPECT_TRUE(waitUntil([&] { return pages->depth() == 2; }));
    EXPECT_EQ(pages->top()->metaObject()->className(), QByteArray("pelnor::AccountEditScreen"));
}

TEST_F(Home, TheShellsOutboxBarShowsAWaitingSendAndDeleteTakesItAway)
{
    // The compose service shares the sample data's store, server, authenticator, queue, engine and
    // settings, and is provided before the home is made so the shell can find it.
    compose = std::make_unique<ComposeService>(data.temp.store(), data.server->factory(), data.authenticator,
                                               data.queue, data.engine, *data.settings);
    data.services.provide<ComposeService>(*compose);
    // Offline: the send waits in the outbox.
    auto draft = std::make_shared<Draft>(compose->newDraft(data.anna));
    draft->to = {Address{QString(), QStringLiteral("olga@example.ru")}};
    draft->subject = QStringLiteral("Waiting here");
    draft->text = QStringLiteral("Text");
    // Sending while offline returns queued, so one item waits in the outbox before the shell
    // appears.
    EXPECT_EQ(syncWait(compose->send(draft)), SendResult::queued);
    start();
    ASSERT_TRUE(waitUntil([&] { return shellShown(); }));

    auto *bar = byKey<OutboxBar>(shell(), QStringLiteral("compose.outbox"));
    ASSERT_TRUE(waitUntil([&] { return bar->isVisible(); }));
    ASSERT_EQ(bar->items().size(), 1);
    EXPECT_EQ(byKey<QLabel>(bar, QStringLiteral("compose.outbox.title"))->text(), "Outbox: 1");
    // The discard button removes the waiting send, and the bar hides once its list is empty.
    QTest::mouseClick(byKey<QPushButton>(bar, QStringLiteral("compose.outbox.discard")), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !bar->isVisible(); }));
    EXPECT_TRUE(bar->items().isEmpty());
    // Waits for the compose service to finish its work before the fixture destroys it.
    syncWait(compose->whenIdle());
}

} // namespace
} // namespace pelnor
