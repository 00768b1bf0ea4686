// The message actions as a user meets them: the bar's buttons for each folder, confirmations,
// the undo bar, the move dialog, refused actions and failures, over the sample mailbox with the
// real mail actions.

#include "l10n/l10n.h"
#include "support/by_key.h"
#include "support/sample_data.h"
#include "support/sync_wait.h"
#include "ui/actions/message_action_bar.h"
#include "ui/actions/message_actions_ui.h"
#include "ui/actions/move_dialog.h"
#include "ui/common/icon_button.h"
#include "ui/common/page_stack.h"
#include "ui/common/transient_bar.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace pelnor {
namespace {

using test::byKey;
using test::hasKey;
using test::SampleData;
using test::syncWait;

// Polls the condition up to 4000 times, with a 5 ms QTest::qWait between tries, so about 20
// seconds at most. qWait keeps the event loop running, so queued signals, timers and resumed
// coroutines can make progress while the test waits. The condition is checked once more after the
// loop, so a timeout is returned as false and the caller's ASSERT or EXPECT reports it.
bool until(const std::function<bool()> &condition)
{
    for (int i = 0; i < 4000 && !condition(); ++i)
        QTest::qWait(5);
    return condition();
}

// The result of an operation the test cannot wait on synchronously. done stays empty while the
// operation is still running, for example while it waits on a dialog. Tests poll done.has_value()
// and only then read the bool.
struct Outcome {
    std::optional<bool> done;
};

// Starts an operation that opens a dialog; the outcome fills in when it ends.
std::shared_ptr<Outcome> start(std::function<QCoro::Task<bool>()> operation)
{
    // The test and the coroutine share ownership of the outcome, so it stays alive whichever side
    // finishes last.
    auto outcome = std::make_shared<Outcome>();
    // op and into are taken by value, so the coroutine frame holds its own copies. start returns
    // while the operation may still be suspended on a dialog, and the operation must not depend on
    // start's locals after that.
    auto runner = [](std::function<QCoro::Task<bool>()> op, std::shared_ptr<Outcome> into) -> QCoro::Task<void> {
        into->done = co_await op();
    };
    // The returned task is never awaited. The test learns that the operation has ended only
    // through outcome->done.
    auto task = runner(std::move(operation), outcome);
    Q_UNUSED(task);
    return outcome;
}

// Fixture that builds a shown window holding one screen widget with a MessageActionBar inside it.
// The sample mailbox's services are attached to the window, so the bar and every dialog opened
// under the window can reach the mail actions.
class ActionsUi : public ::testing::Test
{
protected:
    explicit ActionsUi(test::SampleOptions options = {}) : data(options)
    {
        // The expected sentences below are English. Tests that switch language switch back before
        // they end.
        L10n::use(QLocale(QLocale::English));
        PageStack::setAnimationsEnabled(false);
        // As the UiServices tests show, any descendant of the window finds these services through
        // UiServices::of. This is how the bar and the actions opened from screen reach data's
        // actions and mailbox.
        data.services.provideTo(&window);
        window.resize(900, 600);
        auto *column = new QVBoxLayout(&window);
        screen = new QWidget(&window);
        column->addWidget(screen);
        bar = new MessageActionBar(screen);
        window.show();
        // EXPECT, not ASSERT, because gtest's fatal assertions cannot be used inside a
        // constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Hides any bar still showing in the window. This runs before the members are destroyed.
    ~ActionsUi() override { TransientBar::hideIn(&window); }

    QList<MessageRow> inbox() { return data.rowsIn(data.anna, QStringLiteral("INBOX")); }
    QList<MessageRow> rows(const QString &path) { return data.rowsIn(data.anna, path); }
    QString barText() const
    {
        // TransientBar::current takes a non-const widget, so the cast lets this const helper pass
        // the window. When no bar is showing, the result is an empty string, and tests read that
        // as "no bar".
        TransientBar *shown = TransientBar::current(const_cast<QWidget *>(static_cast<const QWidget *>(&window)));
        return shown ? shown->text() : QString();
    }
    // Dialogs open asynchronously once an operation starts, so this polls until a visible dialog
    // with the given object name is found. The lookup searches the whole window tree recursively.
    // If several dialogs match, the last visible one wins. Returns nullptr after the timeout.
    QDialog *openDialog(const QString &key)
    {
        QDialog *found = nullptr;
        until([&] {
            for (QDialog *dialog : window.findChildren<QDialog *>(key)) {
                if (dialog->isVisible())
                    found = dialog;
            }
            return found != nullptr;
        });
        return found;
    }

    // Declared before window, so it is built first and destroyed last. The services stay alive
    // while the window and its children are torn down.
    SampleData data;
    QWidget window;
    // Owned by window through Qt parenting. A test may delete screen, and then it must null both
    // pointers, because bar is destroyed together with screen.
    QWidget *screen;
    MessageActionBar *bar;
};

class ActionsUiTwoArchives : public ActionsUi
{
protected:
    // Same fixture, but the sample data is built with secondArchive set. The test on this fixture
    // expects both accounts to be able to archive.
    ActionsUiTwoArchives() : ActionsUi(test::SampleOptions{.secondArchive = true}) {}
};

// Each folder's expected keys are compared as whole lists, so both the set of buttons and their
// order are checked.
TEST_F(ActionsUi, ButtonsFollowTheCommonRole)
{
    const QString spam = QStringLiteral("actions.spam"), archive = QStringLiteral("actions.archive"),
                  read = QStringLiteral("actions.toggleRead"), flag = QStringLiteral("actions.toggleFlag"),
                  move = QStringLiteral("actions.move"), del = QStringLiteral("actions.delete");
    // Each case gives a folder path of anna's account and the exact key list the bar must show for
    // a selection taken from that folder.
    const struct {
        const char *path;
        QStringList keys;
    } cases[] = {
        {"INBOX", {spam, archive, read, flag, move, del}},
        {"Trash", {QStringLiteral("actions.restore"), read, flag, QStringLiteral("actions.deleteForever")}},
        {"Junk", {QStringLiteral("actions.notSpam"), archive, read, flag, move, del}},
        {"Sent", {read, flag, move, del}},
        {"Drafts", {read, flag, move, del}},
        {"Archive", {spam, read, flag, move, del}},
        {"Projects/2026", {spam, archive, read, flag, move, del}},
    };
    for (const auto &c : cases) {
        // Each call replaces the previous selection, so every case is checked on its own.
        bar->setMessages(rows(QString::fromLatin1(c.path)));
        EXPECT_EQ(bar->buttonKeys(), c.keys) << c.path;
    }
    // Inbox and Trash together have no common role.
    bar->setMessages(rows(QStringLiteral("INBOX")).mid(0, 1) + rows(QStringLiteral("Trash")).mid(0, 1));
    // With no common role, the bar falls back to the same six buttons as the Inbox.
    EXPECT_EQ(bar->buttonKeys(), (QStringList{spam, archive, read, flag, move, del}));
    // The delete button is drawn in a fixed red, RGB 194, 54, 43.
    EXPECT_EQ(byKey<IconButton>(bar, del)->iconColor(), QColor(0xC2, 0x36, 0x2B));
    EXPECT_EQ(byKey<IconButton>(bar, archive)->toolTip(), QStringLiteral("Archive"));
    // An empty selection leaves the bar with no buttons at all.
    bar->setMessages({});
    EXPECT_TRUE(bar->buttonKeys().isEmpty());
}

// A selection spanning anna's and boris's inboxes. In the base sample data, boris's account lacks
// an archive folder, so archive is hidden, and move is hidden for any mix of accounts.
TEST_F(ActionsUi, TwoAccountsHaveNoMoveAndArchiveOnlyWhenBothCan)
{
    const QList<MessageRow> both = inbox().mid(0, 1) + data.rowsIn(data.boris, QStringLiteral("INBOX")).mid(0, 1);
    bar->setMessages(both);
    EXPECT_FALSE(bar->buttonKeys().contains(QStringLiteral("actions.move")));
    EXPECT_FALSE(bar->buttonKeys().contains(QStringLiteral("actions.archive")));
    // The bar follows the mailbox: an archive folder appearing brings the button.
    data.addFolder(data.boris, QStringLiteral("Archive"), FolderRole::archive);
    // Polled, because the bar picks up the new folder from the mailbox asynchronously rather than
    // during addFolder.
    ASSERT_TRUE(until([&] { return bar->buttonKeys().contains(QStringLiteral("actions.archive")); }));
    EXPECT_FALSE(bar->buttonKeys().contains(QStringLiteral("actions.move")));
}

// Archiving three inbox rows from the bar: the rows move, the undo bar appears, and its action
// brings the rows back.
TEST_F(ActionsUi, ArchiveShowsTheUndoBarAndUndoBringsRowsBack)
{
    const QList<MessageRow> three = inbox().mid(0, 3);
    bool closed = false;
    // The done callback has run by the time the undo bar is visible, which is why closed can be
    // checked right after.
    bar->setOnDone([&closed] { closed = true; });
    bar->setMessages(three);
    QTest::mouseClick(byKey<IconButton>(bar, QStringLiteral("actions.archive")), Qt::LeftButton);
    ASSERT_TRUE(until([&] { return !barText().isEmpty(); }));
    EXPECT_EQ(barText(), QStringLiteral("Moved to Archive: 3"));
    // The undo bar stays up for 5000 ms.
    EXPECT_EQ(TransientBar::current(&window)->durationMs(), 5000);
    EXPECT_TRUE(closed);
    // reread loads the rows again, so folderId shows where each message is now, not the copy taken
    // before the click.
    const qint64 archiveId = data.folder(data.anna, QStringLiteral("Archive")).id;
    for (const MessageRow &row : data.reread(three))
        EXPECT_EQ(row.folderId, archiveId);

    // transientBar.action is the undo button on the bar. Undo also runs asynchronously, so the
    // check polls until all three rows are back in the inbox.
    QTest::mouseClick(byKey<QPushButton>(&window, QStringLiteral("transientBar.action")), Qt::LeftButton);
    const qint64 inboxId = data.folder(data.anna, QStringLiteral("INBOX")).id;
    ASSERT_TRUE(until([&] {
        for (const MessageRow &row : data.reread(three)) {
            if (row.folderId != inboxId)
                return false;
        }
        return true;
    }));
}

// A mixed selection of two inbox rows and one Trash row, deleted without any dialog. Only the two
// inbox rows move to Trash. Trash starts with 2 rows, the Trash row stays as it is, and the two
// moved rows bring the total to 4.
TEST_F(ActionsUi, MixedDeleteMovesOnlyTheInboxRows)
{
    const QList<MessageRow> inboxRows = inbox().mid(0, 2);
    const QList<MessageRow> trashRows = rows(QStringLiteral("Trash")).mid(0, 1);
    // syncWait is used here because no dialog opens on this path.
    const bool done = syncWait(MessageActionsUi::deleteMessages(screen, inboxRows + trashRows));
    EXPECT_TRUE(done);
    EXPECT_EQ(barText(), QStringLiteral("Moved to Trash: 2"));
    EXPECT_EQ(rows(QStringLiteral("Trash")).size(), 4);
    EXPECT_FALSE(window.findChild<QDialog *>(QStringLiteral("confirm.dialog")));
}

// Deleting rows already in Trash needs confirmation, because they are removed for good. The first
// run is cancelled. The second, started from the bar's deleteForever button, is confirmed and
// empties Trash without an undo bar.
TEST_F(ActionsUi, DeletingTrashRowsAsksFirst)
{
    const QList<MessageRow> trashRows = rows(QStringLiteral("Trash"));
    ASSERT_EQ(trashRows.size(), 2);
    bar->setMessages(trashRows);
    // Cancelled: nothing changes.
    auto first = start([&] { return MessageActionsUi::deleteMessages(screen, trashRows); });
    QDialog *dialog = openDialog(QStringLiteral("confirm.dialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Delete forever"));
    EXPECT_EQ(byKey<QLabel>(dialog, QStringLiteral("confirm.text"))->text(),
              QStringLiteral("Messages to delete from the server for good: 2. This can't be undone."));
    QTest::mouseClick(byKey<QPushButton>(dialog, QStringLiteral("confirm.cancel")), Qt::LeftButton);
    // Cancel ends the operation with false, and both Trash rows remain.
    ASSERT_TRUE(until([&] { return first->done.has_value(); }));
    EXPECT_FALSE(*first->done);
    EXPECT_EQ(rows(QStringLiteral("Trash")).size(), 2);

    QTest::mouseClick(byKey<IconButton>(bar, QStringLiteral("actions.deleteForever")), Qt::LeftButton);
    dialog = openDialog(QStringLiteral("confirm.dialog"));
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(byKey<QPushButton>(dialog, QStringLiteral("actions.confirm")), Qt::LeftButton);
    ASSERT_TRUE(until([&] { return rows(QStringLiteral("Trash")).isEmpty(); }));
    // A permanent delete shows no undo bar.
    EXPECT_TRUE(barText().isEmpty());
}

// Runs the same check for Trash and Junk. The title names the folder's display name, Trash or
// Spam, and the confirm button carries a folder-specific label. Escape rejects the dialog, so each
// run ends with false and Trash keeps its 2 rows.
TEST_F(ActionsUi, EmptyFolderTitleAndButton)
{
    for (const auto &[path, confirmLabel] : {std::pair{"Trash", "Empty Trash"}, std::pair{"Junk", "Empty Spam"}}) {
        const LocalFolder folder = data.folder(data.anna, QString::fromLatin1(path));
        auto outcome = start([&] { return MessageActionsUi::emptyFolder(screen, folder); });
        QDialog *dialog = openDialog(QStringLiteral("confirm.dialog"));
        ASSERT_NE(dialog, nullptr);
        const QString title = QString::fromLatin1(path) == QLatin1String("Trash") ? QStringLiteral("Trash")
                                                                                  : QStringLiteral("Spam");
        // The folder name sits inside curly quotes with the verb first, for example Empty
        // “Trash”?.
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Empty “") + title + QStringLiteral("”?"));
        auto *confirmButton = byKey<QPushButton>(dialog, QStringLiteral("actions.confirm"));
        EXPECT_EQ(confirmButton->text(), QString::fromLatin1(confirmLabel));
        QTest::keyClick(dialog, Qt::Key_Escape);
        ASSERT_TRUE(until([&] { return outcome->done.has_value(); }));
        EXPECT_FALSE(*outcome->done);
    }
    EXPECT_EQ(rows(QStringLiteral("Trash")).size(), 2);
}

// In German, the title puts the quoted folder name first and the verb last. The test restores
// English at its end so that later text is English again.
TEST_F(ActionsUi, GermanEmptyTitlePutsTheVerbLast)
{
    L10n::use(QLocale(QLocale::German));
    const LocalFolder folder = data.folder(data.anna, QStringLiteral("Trash"));
    auto outcome = start([&] { return MessageActionsUi::emptyFolder(screen, folder); });
    QDialog *dialog = openDialog(QStringLiteral("confirm.dialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("„Papierkorb“ leeren?"));
    // reject ends the dialog the same way as cancel, and the wait below only checks that the
    // operation has finished.
    dialog->reject();
    ASSERT_TRUE(until([&] { return outcome->done.has_value(); }));
    L10n::use(QLocale(QLocale::English));
}

// Moving rows into the folder they are already in counts as done but shows no undo bar. An empty
// row list returns false.
TEST_F(ActionsUi, MoveIntoTheSameFolderIsDoneWithoutUndo)
{
    const QList<MessageRow> inboxRows = inbox().mid(0, 2);
    const bool done = syncWait(MessageActionsUi::moveTo(screen, inboxRows, data.folder(data.anna, QStringLiteral("INBOX"))));
    EXPECT_TRUE(done);
    EXPECT_TRUE(barText().isEmpty());
    EXPECT_FALSE(syncWait(MessageActionsUi::moveTo(screen, {}, data.folder(data.anna, QStringLiteral("INBOX")))));
}

// Picks one read and one unread inbox row, so the inbox must hold at least one of each. A mixed
// selection offers "Mark as read". After the click, both rows are read and the button offers the
// opposite.
TEST_F(ActionsUi, ToggleReadOffersTheOtherStateAfterwards)
{
    MessageRow read;
    MessageRow unread;
    for (const MessageRow &row : inbox()) {
        if (row.flags.contains(MailFlag::seen))
            read = row;
        else
            unread = row;
    }
    bar->setMessages({read, unread});
    auto *toggle = byKey<IconButton>(bar, QStringLiteral("actions.toggleRead"));
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Mark as read"));
    QTest::mouseClick(toggle, Qt::LeftButton);
    // hasKey is checked before byKey, so a moment when the button is absent counts as "not yet"
    // instead of failing the lookup.
    ASSERT_TRUE(until([&] {
        return hasKey(bar, QStringLiteral("actions.toggleRead"))
               && byKey<IconButton>(bar, QStringLiteral("actions.toggleRead"))->toolTip()
                      == QStringLiteral("Mark as unread");
    }));
    for (const MessageRow &row : data.reread({read, unread}))
        EXPECT_TRUE(row.flags.contains(MailFlag::seen));
    // An explicit state wins over the toggle.
    EXPECT_TRUE(syncWait(MessageActionsUi::toggleRead(screen, data.reread({read}), true)));
    EXPECT_TRUE(data.reread({read}).first().flags.contains(MailFlag::seen));
}

// The move dialog lists only folders that can hold mail. The current folder is disabled and
// ignores clicks. Lines are indented by depth, and a click on a listed folder moves the message
// and shows the undo bar.
TEST_F(ActionsUi, MoveDialogOffersSelectableFoldersAndMoves)
{
    const QList<MessageRow> moving = inbox().mid(0, 1);
    bar->setMessages(moving);
    QTest::mouseClick(byKey<IconButton>(bar, QStringLiteral("actions.move")), Qt::LeftButton);
    auto *dialog = static_cast<MoveDialog *>(openDialog(QStringLiteral("actions.moveDialog")));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Move to…"));
    QListWidget *list = dialog->list();
    EXPECT_EQ(list->width(), 360);
    const LocalFolder lists = data.folder(data.anna, QStringLiteral("Lists"));
    // indexOfKey throws when no row has the key, which is how the test shows that Lists is left
    // out.
    EXPECT_THROW(test::indexOfKey(list, QStringLiteral("actions.moveTarget.%1").arg(lists.id)), std::runtime_error);
    const LocalFolder inboxFolder = data.folder(data.anna, QStringLiteral("INBOX"));
    const QModelIndex current = test::indexOfKey(list, QStringLiteral("actions.moveTarget.%1").arg(inboxFolder.id));
    // The message's own folder is listed but not enabled, so a click on it leaves the dialog open.
    EXPECT_FALSE(current.flags() & Qt::ItemIsEnabled);
    // A tap on the current folder does nothing.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, test::rectOfKey(list, current.data(kKeyRole).toString()).center());
    EXPECT_TRUE(dialog->isVisible());

    const LocalFolder target = data.folder(data.anna, QStringLiteral("Projects/2026"));
    const QString key = QStringLiteral("actions.moveTarget.%1").arg(target.id);
    // The item's UserRole holds only the last part of the path, 2026, which is also the name the
    // bar reports after the move.
    EXPECT_EQ(test::indexOfKey(list, key).data(Qt::UserRole).toString(), QStringLiteral("2026"));
    // Lines are indented by their depth among the listed folders: "Qt" has no listed parent
    // ("Lists" cannot hold mail), so it does not look like a child of the line above it.
    const auto indent = [&](const LocalFolder &folder) {
        const QString lineKey = QStringLiteral("actions.moveTarget.%1").arg(folder.id);
        const QWidget *line = list->itemWidget(list->item(test::indexOfKey(list, lineKey).row()));
        // Returns -1 when the row has no item widget, which fails both indent checks below.
        return line ? line->layout()->contentsMargins().left() : -1;
    };
    EXPECT_EQ(target.depth, 1);
    // Projects is listed, so 2026 gets two 16-pixel steps. Qt gets one, because Lists is not
    // listed.
    EXPECT_EQ(indent(target), 16 + 16);
    const LocalFolder qt = data.folder(data.anna, QStringLiteral("Lists/Qt"));
    EXPECT_EQ(qt.depth, 1);
    EXPECT_EQ(indent(qt), 16);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, test::rectOfKey(list, key).center());
    ASSERT_TRUE(until([&] { return data.reread(moving).first().folderId == target.id; }));
    ASSERT_TRUE(until([&] { return !barText().isEmpty(); }));
    EXPECT_EQ(barText(), QStringLiteral("Moved to 2026: 1"));
}

// At a 300-pixel window, the dialog must fit the window, the list must shrink below its usual
// width, and every line must end inside the list's viewport. Rejecting the dialog ends the pick
// with false.
TEST_F(ActionsUi, MoveDialogFitsANarrowWindowAndItsLinesFitTheList)
{
    window.resize(300, 600);
    // Lets the resize settle before the dialog is laid out.
    QTest::qWait(20);
    auto picked = start([&] { return MessageActionsUi::pickAndMove(screen, inbox().mid(0, 1)); });
    auto *dialog = static_cast<MoveDialog *>(openDialog(QStringLiteral("actions.moveDialog")));
    ASSERT_NE(dialog, nullptr);
    // Gives the dialog time to lay out its lines before they are measured.
    QTest::qWait(20);
    EXPECT_LE(dialog->width(), window.width());
    QListWidget *list = dialog->list();
    EXPECT_LT(list->width(), MoveDialog::kListWidth);
    for (int row = 0; row < list->count(); ++row) {
        const QWidget *line = list->itemWidget(list->item(row));
        EXPECT_LE(line->geometry().right(), list->viewport()->width()) << row;
    }
    dialog->reject();
    ASSERT_TRUE(until([&] { return picked->done.has_value(); }));
    EXPECT_FALSE(*picked->done);
}

// Deleting the screen that started an operation while its dialog is still open makes the operation
// act on nothing. Picking a folder in the move dialog, or confirming a permanent delete, returns
// false and leaves the messages where they were.
TEST_F(ActionsUi, AScreenGoneWhileItsDialogIsOpenActsOnNothing)
{
    const QList<MessageRow> moving = inbox().mid(0, 1);
    auto picked = start([&] { return MessageActionsUi::pickAndMove(screen, moving); });
    auto *dialog = static_cast<MoveDialog *>(openDialog(QStringLiteral("actions.moveDialog")));
    ASSERT_NE(dialog, nullptr);
    // bar is a child of screen and dies with it, so both pointers are cleared to keep the fixture
    // from touching them.
    delete screen;
    screen = nullptr;
    bar = nullptr;
    const LocalFolder target = data.folder(data.anna, QStringLiteral("Archive"));
    const QString key = QStringLiteral("actions.moveTarget.%1").arg(target.id);
    // The dialog is still open and clickable after its screen is gone.
    QTest::mouseClick(dialog->list()->viewport(), Qt::LeftButton, {}, test::rectOfKey(dialog->list(), key).center());
    ASSERT_TRUE(until([&] { return picked->done.has_value(); }));
    EXPECT_FALSE(*picked->done);
    EXPECT_EQ(data.reread(moving).first().folderId, moving.first().folderId);

    auto *other = new QWidget(&window);
    const QList<MessageRow> trashRows = rows(QStringLiteral("Trash"));
    auto deleting = start([&] { return MessageActionsUi::deleteForever(other, trashRows); });
    QDialog *confirmDialog = openDialog(QStringLiteral("confirm.dialog"));
    ASSERT_NE(confirmDialog, nullptr);
    // The widget that started the delete is gone before the confirm click.
    delete other;
    QTest::mouseClick(byKey<QPushButton>(confirmDialog, QStringLiteral("actions.confirm")), Qt::LeftButton);
    ASSERT_TRUE(until([&] { return deleting->done.has_value(); }));
    EXPECT_FALSE(*deleting->done);
    // Both Trash rows are still there.
    EXPECT_EQ(rows(QStringLiteral("Trash")).size(), 2);
}

// An account with only an INBOX has no spam folder, so the spam action is refused. The bar shows
// the refusal sentence, the message stays put, and nothing is queued for the server.
TEST_F(ActionsUi, RefusedActionShowsItsSentenceAndChangesNothing)
{
    const Account plain = data.addInboxOnlyAccount(QStringLiteral("plain"));
    const MessageRow row = data.addMessage(plain, QStringLiteral("INBOX"), Address{QStringLiteral("X"), QStringLiteral("x@example.com")},
                                           QStringLiteral("Hello"), data.now());
    bar->setMessages({row});
    QTest::mouseClick(byKey<IconButton>(bar, QStringLiteral("actions.spam")), Qt::LeftButton);
    ASSERT_TRUE(until([&] { return !barText().isEmpty(); }));
    EXPECT_EQ(barText(), QStringLiteral("This mailbox has no folder for that (Trash, Spam or Archive). Check "
                                        "the folder list on the left."));
    EXPECT_EQ(data.reread({row}).first().folderId, row.folderId);
    // An empty pending list for the account shows that no server operation was queued.
    EXPECT_TRUE(syncWait(data.temp->pending(plain.id)).isEmpty());
}

// With the store broken, archiving two messages yields one error bar, not one per message.
TEST_F(ActionsUi, AStoreFailureBecomesOneBar)
{
    bar->setMessages(inbox().mid(0, 2));
    data.breakStore();
    QTest::mouseClick(byKey<IconButton>(bar, QStringLiteral("actions.archive")), Qt::LeftButton);
    ASSERT_TRUE(until([&] { return !barText().isEmpty(); }));
    EXPECT_EQ(barText(), QStringLiteral("The mail server returned an error. Try again later: nothing is lost."));
    EXPECT_EQ(window.findChildren<TransientBar *>().size(), 1);
}

// The check's result is kept in switched and asserted only after English is restored, so a failing
// check does not leave German active.
TEST_F(ActionsUi, ButtonsRetranslateOnALanguageSwitch)
{
    bar->setMessages(inbox().mid(0, 1));
    L10n::use(QLocale(QLocale::German));
    const bool switched = until([&] {
        return hasKey(bar, QStringLiteral("actions.delete"))
               && byKey<IconButton>(bar, QStringLiteral("actions.delete"))->toolTip() == QStringLiteral("Löschen");
    });
    L10n::use(QLocale(QLocale::English));
    EXPECT_TRUE(switched);
}

// With the second archive, both accounts can archive, so the button shows. Move stays hidden for a
// selection spanning two accounts.
TEST_F(ActionsUiTwoArchives, ArchiveShownWhenBothAccountsHaveOne)
{
    const QList<MessageRow> both = inbox().mid(0, 1) + data.rowsIn(data.boris, QStringLiteral("INBOX")).mid(0, 1);
    bar->setMessages(both);
    EXPECT_TRUE(bar->buttonKeys().contains(QStringLiteral("actions.archive")));
    EXPECT_FALSE(bar->buttonKeys().contains(QStringLiteral("actions.move")));
}

} // namespace
} // namespace pelnor
