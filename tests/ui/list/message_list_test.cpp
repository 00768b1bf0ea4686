// The message list as a user meets it: taps with modifiers, the selection bar, drags, swipes,
// pull to refresh, the title and the bodies of an empty list, over the sample mailbox.

#include "list_fixture.h"

#include "support/temp_mail_store.h"
#include "ui/actions/message_action_bar.h"
#include "ui/common/empty_state.h"
#include "ui/common/icon_button.h"
#include "ui/common/progress.h"
#include "ui/context/ui_services.h"
#include "ui/list/list_title.h"
#include "ui/list/message_drag.h"

#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>

#include <memory>

namespace pelnor {
namespace {

using namespace test;

// Fixture for the wide list: it loads the first sample account's INBOX rows and waits until the
// list shows all of them. The tests then treat inbox[i] as row i of the list; control keys read
// through model()->index(1) are checked against inbox[1], for example.
class MessageListTest : public ListFixture
{
protected:
    MessageListTest()
    {
        // The order of rowsIn is taken as the list's order, since every index in the tables below
        // is an index into this list.
        inbox = data.rowsIn(data.anna, QStringLiteral("INBOX"));
        // rowsShown waits until the list displays that many rows. Its result is ignored here; the
        // tests that need it assert on it themselves.
        rowsShown(static_cast<int>(inbox.size()));
    }

    // A snapshot taken at construction that later moves do not update. After inbox[1] leaves, the
    // list's second row is inbox[2], while this list still holds six entries.
    QList<MessageRow> inbox;
};

// Fixture built at a width of 420, the narrow layout in which rows can be swiped and the selection
// bar pushes buttons into a More menu.
class NarrowListTest : public ListFixture
{
protected:
    // Six rows are the first account's INBOX, the same rows the wide fixture waits for.
    NarrowListTest() : ListFixture(420) { rowsShown(6); }
};

// The steps run in order, and each one starts from the selection the previous step left behind.
TEST_F(MessageListTest, TapsFollowTheModifierTable)
{
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const struct {
        int row;
        Qt::KeyboardModifiers modifiers;
        QList<int> selected;
        const char *why;
    } steps[] = {
        {0, none, {}, "a plain tap with nothing selected opens the row"},
        {0, Qt::ControlModifier, {0}, "Control on the open row selects it, opening nothing"},
        {2, none, {0, 2}, "a plain tap while rows are selected toggles"},
        {2, Qt::MetaModifier, {0}, "Meta toggles as Control does"},
        {0, none, {}, "the last selected row toggled off"},
        {1, Qt::ShiftModifier, {1}, "Shift with nothing selected selects only the row"},
        {3, Qt::ShiftModifier, {1, 2, 3}, "a second Shift selects the range, both ends included"},
    };
    // Only the first step opens a row. Every later step changes just the selection, so row 0 stays
    // the open message to the end, as the last check of each step expects.
    for (const auto &step : steps) {
        click(inbox[step.row].id, step.modifiers);
        // Table indices become ids in the order they are listed, and selectedIds must match that
        // order. The step {0, 2} expects inbox[0] followed by inbox[2].
        QList<qint64> expected;
        for (int index : step.selected)
            expected.append(inbox[index].id);
        EXPECT_EQ(selectedIds(), expected) << step.why;
        ASSERT_TRUE(data.mailbox.openRow()) << step.why;
        EXPECT_EQ(data.mailbox.openRow()->id, inbox[0].id) << step.why;
    }
}

// Walks the six rows by key. Shift moves the key position and grows or shrinks the selection from
// an anchor, but it opens nothing.
TEST_F(MessageListTest, KeysWalkTheRowsOpenThemAndExtendTheSelection)
{
    ASSERT_EQ(inbox.size(), 6);
    // Index of the last row, which follows from the six rows asserted just above.
    const int last = 5;
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int open;
        QList<int> selected;
        const char *why;
    } steps[] = {
        {Qt::Key_Down, none, 0, {}, "nothing open yet: the first row opens"},
        {Qt::Key_Down, none, 1, {}, "the next message opens"},
        {Qt::Key_Down, Qt::KeypadModifier, 2, {}, "the keypad's arrow as well"},
        {Qt::Key_Up, none, 1, {}, "the previous one"},
        {Qt::Key_End, none, last, {}, "End goes to the last row"},
        {Qt::Key_Down, none, last, {}, "and no further"},
        {Qt::Key_Home, none, 0, {}, "Home to the first"},
        {Qt::Key_Up, none, 0, {}, "and no further"},
        {Qt::Key_Down, shift, 0, {0, 1}, "Shift selects the row it starts from and the next"},
        {Qt::Key_Down, shift, 0, {0, 1, 2}, "and extends"},
        {Qt::Key_Up, shift, 0, {0, 1}, "going back shrinks"},
        {Qt::Key_End, shift, 0, {0, 1, 2, 3, 4, 5}, "Shift+End to the end"},
        {Qt::Key_Home, shift, 0, {0}, "Shift+Home back to the anchor"},
        {Qt::Key_Down, none, 1, {}, "a plain key leaves the selection and opens"},
        {Qt::Key_Down, Qt::ControlModifier, 1, {}, "Control is not one of the list's keys"},
    };
    // The view needs focus because the last check expects the keys to have left the focus with the
    // list.
    view()->setFocus();
    for (const auto &step : steps) {
        QTest::keyClick(view(), step.key, step.modifiers);
        // settle lets the queued opening and selection updates finish before the checks read them.
        settle();
        QList<qint64> expected;
        for (int index : step.selected)
            expected.append(inbox[index].id);
        EXPECT_EQ(selectedIds(), expected) << step.why;
        ASSERT_TRUE(data.mailbox.openRow()) << step.why;
        // In the Shift steps the open row stays at 0 while the selection moves. The plain Down
        // after Shift+Home opens row 1, because Home had put the key position on row 0.
        EXPECT_EQ(data.mailbox.openRow()->id, inbox[step.open].id) << step.why;
    }
    // The search bar came back with the plain key; the keys stay with the list.
    EXPECT_EQ(window.focusWidget(), view());
}

// The key position follows a tap, including a Control tap that opens nothing. When the row under
// it leaves the list, Down goes to the row that took that place.
TEST_F(MessageListTest, KeysGoOnFromTheTappedRowAndFromTheHoleOfAGoneOne)
{
    // A plain tap with nothing selected opens row 2 and sets the key position there, so the next
    // Down opens row 3.
    click(inbox[2].id);
    QTest::keyClick(view(), Qt::Key_Down);
    ASSERT_TRUE(data.mailbox.openRow());
    EXPECT_EQ(data.mailbox.openRow()->id, inbox[3].id);

    // A Control-click moves where the keys start from without opening.
    click(inbox[0].id, Qt::ControlModifier);
    // The key position is now row 0, so Shift+Down selects row 0 and the row below it.
    QTest::keyClick(view(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(selectedIds(), (QList<qint64>{inbox[0].id, inbox[1].id}));
    QTest::keyClick(view(), Qt::Key_Escape); // not the list's: nothing changes
    EXPECT_EQ(selectedIds(), (QList<qint64>{inbox[0].id, inbox[1].id}));

    // The row the keys stand on goes away: Down opens the message that took its place.
    const LocalFolder archive = data.folder(data.anna, QStringLiteral("Archive"));
    // Moving inbox[1] to Archive takes it out of the list while the key position still stands on
    // it after the Shift+Down. syncWait blocks until the store's task ends.
    syncWait(data.temp->moveLocal({inbox[1].id}, archive.id));
    ASSERT_TRUE(rowsShown(static_cast<int>(inbox.size()) - 1));
    // With the selection cleared and the message closed, the next Down is a plain walk from the
    // key position rather than an extension of a selection.
    data.selection.clear();
    data.mailbox.closeMessage();
    QTest::keyClick(view(), Qt::Key_Down);
    ASSERT_TRUE(data.mailbox.openRow());
    // inbox[2] now sits at index 1, where the moved row was.
    EXPECT_EQ(data.mailbox.openRow()->id, inbox[2].id);
}

// A row that moves out of the list drops out of the selection. If that row was the Shift anchor,
// the anchor goes with it.
TEST_F(MessageListTest, RowsThatLeaveTheListLeaveTheSelectionAndTheAnchor)
{
    click(inbox[0].id, Qt::ControlModifier);
    click(inbox[2].id, Qt::ControlModifier); // the anchor
    const LocalFolder archive = data.folder(data.anna, QStringLiteral("Archive"));
    // The anchor row is the one that leaves.
    syncWait(data.temp->moveLocal({inbox[2].id}, archive.id));
    ASSERT_TRUE(rowsShown(5));
    // Only inbox[0] remains selected, because the moved row was removed from the selection.
    EXPECT_EQ(selectedIds(), (QList<qint64>{inbox[0].id}));

    // The anchor is no longer listed: Shift toggles the row alone.
    click(inbox[4].id, Qt::ShiftModifier);
    // With no anchor left, Shift adds inbox[4] alone and does not select a range from 2 or from 0.
    EXPECT_EQ(selectedIds(), (QList<qint64>{inbox[0].id, inbox[4].id}));
}

// Two selected rows swap the search field and the title for the selection bar. Running one of the
// bar's actions restores both.
TEST_F(MessageListTest, TheSelectionBarStandsInForTheSearchBar)
{
    EXPECT_TRUE(field()->isVisible());
    click(inbox[1].id, Qt::ControlModifier);
    click(inbox[3].id, Qt::ControlModifier);
    EXPECT_TRUE(byKey(list, QStringLiteral("list.selectionBar"))->isVisible());
    // hasKey being false means the search field has been removed, not just hidden.
    EXPECT_FALSE(hasKey(list, QStringLiteral("list.searchField")));
    // The bar takes the title's place too; at this width every button fits.
    EXPECT_FALSE(byKey(list, QStringLiteral("list.title"))->isVisible());
    // An empty overflowKeys means no action button was moved into the More menu.
    EXPECT_TRUE(byKey<MessageActionBar>(list, QStringLiteral("actions.bar"))->overflowKeys().isEmpty());
    EXPECT_FALSE(byKey(list, QStringLiteral("actions.more"))->isVisible());
    EXPECT_EQ(byKey<QLabel>(list, QStringLiteral("list.selectionCount"))->text(), QStringLiteral("Selected: 2"));
    EXPECT_EQ(byKey<IconButton>(list, QStringLiteral("list.selectionClear"))->toolTip(),
              QStringLiteral("Clear selection"));
    // The check circle replaces the unread dot of a selected unread row.
    const QStringList controls =
        model()->index(1).data(MessageListModel::ControlKeysRole).toStringList();
    EXPECT_TRUE(controls.contains(MessageListKeys::check(inbox[1].id)));
    EXPECT_FALSE(controls.contains(MessageListKeys::unreadDot(inbox[1].id)));

    // An action of the bar that is done clears the selection.
    QTest::mouseClick(byKey<QAbstractButton>(list, QStringLiteral("actions.archive")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !data.selection.active(); }));
    EXPECT_TRUE(waitUntil([&] { return hasKey(list, QStringLiteral("list.searchField")); }));
    EXPECT_TRUE(byKey(list, QStringLiteral("list.title"))->isVisible());
    // Six rows minus the two archived ones leaves four.
    EXPECT_TRUE(rowsShown(4));
    EXPECT_EQ(data.rowsIn(data.anna, QStringLiteral("Archive")).size(), 3);

    // The inbox snapshot no longer matches the list after the move, so the first row is read from
    // shownRows.
    click(list->shownRows()[0].id, Qt::ControlModifier);
    QTest::mouseClick(byKey<QAbstractButton>(list, QStringLiteral("list.selectionClear")), Qt::LeftButton);
    // Clearing happens at once, while the search field comes back later, which is why the checks
    // that follow wait for it.
    EXPECT_FALSE(data.selection.active());
    // The new search bar takes the focus.
    EXPECT_TRUE(waitUntil([&] { return hasKey(list, QStringLiteral("list.searchField")) && field()->hasFocus(); }));
}

// A tap on a row's flag control changes only that row's flag, even while other rows are selected
// and a plain tap would toggle the selection.
TEST_F(MessageListTest, TheFlagControlTogglesTheRowAlone)
{
    // Puts the list in selection mode so that a plain tap on the row would toggle instead of open.
    click(inbox[2].id, Qt::ControlModifier);
    const MessageRow row = inbox[0];
    ASSERT_FALSE(row.isFlagged());
    // rectOfControl gives the flag's area in viewport coordinates. An empty rect would mean the
    // control was not drawn.
    const QRect flag = view()->rectOfControl(MessageListKeys::flag(row.id));
    ASSERT_FALSE(flag.isEmpty());
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, flag.center());
    // reread loads the row again from the store. The flag write is asynchronous, so the check
    // waits for it.
    EXPECT_TRUE(waitUntil([&] { return data.reread({row}).value(0).isFlagged(); }));
    // The selected row keeps its flag state, so the flag control did not act on the selection.
    EXPECT_FALSE(data.reread({inbox[2]}).value(0).isFlagged());
    // Neither opened nor selected by it.
    EXPECT_EQ(selectedIds(), (QList<qint64>{inbox[2].id}));
    EXPECT_FALSE(data.mailbox.openRow());
}

// The drag payload holds the whole selection when the dragged row is selected and only that row
// otherwise. A payload is read back only by messageRowsFromMime.
TEST_F(MessageListTest, ADragCarriesTheSelectionOrTheRowAlone)
{
    click(inbox[0].id, Qt::ControlModifier);
    click(inbox[1].id, Qt::ControlModifier);
    // mimeData returns a new QMimeData, which unique_ptr owns and frees once the ids are decoded.
    const auto dragged = [&](int index) {
        std::unique_ptr<QMimeData> mime(model()->mimeData({model()->index(index)}));
        return messageRowsFromMime(mime.get());
    };
    // Row 3 is not selected, so it travels alone.
    EXPECT_EQ(dragged(3), (QList<qint64>{inbox[3].id}));
    // Row 1 is selected, so both selected rows travel in selection order.
    EXPECT_EQ(dragged(1), (QList<qint64>{inbox[0].id, inbox[1].id}));

    // Only this process's drags name rows.
    QMimeData foreign;
    // A payload under the right MIME type that was not made by this process is rejected, and so is
    // a null pointer.
    foreign.setData(QString::fromLatin1(kMessageRowsMimeType), R"({"token":"00","ids":[1,2]})");
    EXPECT_FALSE(messageRowsFromMime(&foreign));
    EXPECT_FALSE(messageRowsFromMime(nullptr));

    // Dragging with the pointer: the row fades while its drag runs.
    std::optional<QList<qint64>> carried;
    bool faded = false;
    bool labelled = false;
    // The fixture calls onDrag with the QDrag instead of running it. The fade and the pixmap can
    // only be seen inside this callback, while the drag is in progress.
    onDrag = [&](QDrag &drag) {
        carried = messageRowsFromMime(drag.mimeData());
        faded = model()->isDragged(inbox[3].id);
        labelled = !drag.pixmap().isNull();
    };
    // A mostly sideways move from the row's centre starts a drag in this wide layout.
    dragPointer(centreOf(inbox[3].id), QPoint(40, 12));
    EXPECT_EQ(carried, (QList<qint64>{inbox[3].id}));
    EXPECT_TRUE(faded);
    EXPECT_TRUE(labelled);
    // The fade ends once the drag returns.
    EXPECT_FALSE(model()->isDragged(inbox[3].id));
    // Dragging a row that is not selected leaves the selection unchanged.
    EXPECT_EQ(selectedIds(), (QList<qint64>{inbox[0].id, inbox[1].id}));
}

// In a single folder, the title names that folder and its account, and rows carry no account
// label. A search across all mailboxes names the scope and labels every row with its account.
TEST_F(MessageListTest, TitleAndAccountLabelsFollowTheScope)
{
    auto *title = byKey<ListTitle>(list, QStringLiteral("list.title"));
    EXPECT_EQ(title->mainText(), QStringLiteral("Inbox"));
    // The account's name, preceded by a separator, forms the secondary text.
    EXPECT_EQ(title->secondaryText(), QStringLiteral(" · Anna Berg"));
    const auto labelled = [&](int index) {
        const QString key = MessageListKeys::accountLabel(list->shownRows()[index].id);
        return model()->index(index).data(MessageListModel::ControlKeysRole).toStringList().contains(key);
    };
    EXPECT_FALSE(labelled(0));

    // Searching everywhere for "a" lists rows from both accounts and from other folders, so more
    // than the inbox's six rows appear.
    search.setEverywhere(true);
    search.setText(QStringLiteral("a"));
    ASSERT_TRUE(waitUntil([&] { return list->loaded() && list->shownRows().size() > 6; }));
    for (int i = 0; i < list->shownRows().size(); ++i)
        EXPECT_TRUE(labelled(i)) << i;
    // No one folder is listed: the title names the scope.
    EXPECT_EQ(title->mainText(), QStringLiteral("In all mailboxes"));
    EXPECT_EQ(title->secondaryText(), QString());
    // Keeps the last row that belongs to the second account. The pointer stays valid because
    // shownRows is not changed before it is used.
    const MessageRow *boris = nullptr;
    for (const MessageRow &row : list->shownRows()) {
        if (row.accountId == data.boris.id)
            boris = &row;
    }
    ASSERT_TRUE(boris);
    // accountLabelOf gives that account's display name.
    EXPECT_EQ(model()->accountLabelOf(*boris), QStringLiteral("Борис Орлов"));

    // Another folder of the first account.
    search.setText(QString());
    // Clearing the text first brings the list back to a folder scope before Junk is selected.
    syncWait(data.mailbox.select(data.folder(data.anna, QStringLiteral("Junk"))));
    // The Junk folder is titled "Spam", a display name and not the raw folder name.
    EXPECT_TRUE(waitUntil([&] { return title->mainText() == QStringLiteral("Spam"); }));
}

// A list served by a mailbox service that has never selected a folder shows every account's inbox,
// and each row carries an account label.
TEST_F(MessageListTest, AllInboxesShowEveryAccountWithItsLabel)
{
    // A mailbox service before its first folder load: nothing is selected yet.
    MailboxService fresh(data.accounts, data.engine, data.temp.store(), data.server->factory(),
                         data.authenticator);
    // These services match the fixture's, except that the mailbox service is the fresh one.
    UiServices services(*data.settings, data.temp.store(), data.accounts, data.authenticator,
                        data.engine, data.actions, data.selection, fresh);
    services.provide<MailSearch>(search);
    QWidget other;
    // provideTo attaches the services to the widget so that the list created under it can find
    // them.
    services.provideTo(&other);
    // The list is a child of other and is deleted with it.
    auto *all = new MessageList(services, &other);
    other.resize(700, 900);
    other.show();
    // Nine rows come from both inboxes, six of them the first account's.
    ASSERT_TRUE(waitUntil([&] { return all->loaded() && all->shownRows().size() == 9; }));
    EXPECT_EQ(byKey<ListTitle>(all, QStringLiteral("list.title"))->text(), QStringLiteral("Inbox"));
    QSet<QString> labels;
    // value_or turns a missing label into an empty string, which would be added to the set and
    // break the comparison below.
    for (const MessageRow &row : all->shownRows())
        labels.insert(all->model()->accountLabelOf(row).value_or(QString()));
    EXPECT_EQ(labels, (QSet<QString>{QStringLiteral("Anna Berg"), QStringLiteral("Борис Орлов")}));
}

// body() gives the key of the widget that currently fills the list's body. The test walks list,
// empty, loading, blank and search-empty in turn.
TEST_F(MessageListTest, TheBodyFollowsTheEmptyStateTable)
{
    EXPECT_EQ(body(), QStringLiteral("list.view"));

    // An empty folder once nothing loads any more.
    syncWait(data.mailbox.select(data.folder(data.anna, QStringLiteral("Projects"))));
    ASSERT_TRUE(waitUntil([&] { return body() == QStringLiteral("list.empty"); }));
    EXPECT_EQ(byKey<EmptyState>(list, QStringLiteral("list.empty"))->title(), QStringLiteral("Nothing here"));

    // While a sync runs, an empty folder shows the loading view.
    data.online();
    // The 150 ms delay on connect keeps the sync running long enough for the loading view to
    // appear.
    data.server->latency.insert(QStringLiteral("connect"), 150);
    StartedTask<SyncResult> sync(data.mailbox.syncAccount(data.boris));
    EXPECT_TRUE(waitUntil([&] { return body() == QStringLiteral("list.loading"); }));
    // The wait lasts up to 20000 ms.
    EXPECT_TRUE(sync.wait(20000));
    EXPECT_TRUE(waitUntil([&] { return body() == QStringLiteral("list.empty"); }));

    // A search: blank until its rows are here, then its own empty text.
    QTest::keyClicks(field(), QStringLiteral(" zq "));
    // Right after typing, before the search's rows arrive, the body is blank and not the empty
    // text.
    EXPECT_EQ(body(), QStringLiteral("list.blank"));
    ASSERT_TRUE(waitUntil([&] { return body() == QStringLiteral("list.searchEmpty"); }));
    EXPECT_EQ(byKey<EmptyState>(list, QStringLiteral("list.searchEmpty"))->title(),
              QStringLiteral("Nothing found for “zq”"));

    // Blank while the servers are asked; the folder is not on the server, which refuses.
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_TRUE(search.serverSearching());
    EXPECT_EQ(body(), QStringLiteral("list.blank"));
    ASSERT_TRUE(waitUntil([&] { return !search.serverSearching(); }));
    EXPECT_EQ(body(), QStringLiteral("list.searchEmpty"));
    // The server search fails because Projects does not exist on the server.
    EXPECT_TRUE(search.serverFailed());
    EXPECT_TRUE(byKey(list, QStringLiteral("list.searchFailed"))->isVisible());
}

// Dragging down from the top refreshes only past a threshold. A refresh syncs each account and
// neither selects nor opens the row where the drag started.
TEST_F(MessageListTest, PullingDownAtTheTopRefreshes)
{
    const int before = connects();
    // A 30 px pull stays under the threshold, so there is no refresh and no connection.
    dragPointer(centreOf(inbox[0].id), QPoint(0, 30));
    EXPECT_FALSE(view()->refreshing());
    EXPECT_EQ(connects(), before);

    // The delay keeps the refresh running long enough to see its indicator.
    data.server->latency.insert(QStringLiteral("connect"), 60);
    // A 120 px pull is past the threshold.
    dragPointer(centreOf(inbox[0].id), QPoint(0, 120));
    EXPECT_TRUE(view()->refreshing());
    EXPECT_TRUE(view()->pullIndicator()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !view()->refreshing(); }));
    EXPECT_FALSE(view()->pullIndicator()->isVisible());
    EXPECT_EQ(connects(), before + 2); // one sync per account
    // The pull started on row 0, yet that row is neither selected nor opened.
    EXPECT_TRUE(selectedIds().isEmpty());
    EXPECT_FALSE(data.mailbox.openRow());
}

// Distances are fractions of the viewport width: 6/10 counts as a swipe and 1/5 does not. Every
// swiped row slides back afterwards, including one whose deletion was cancelled.
TEST_F(NarrowListTest, SwipesMarkOrDeleteOneRowAndAlwaysSlideBack)
{
    const QList<MessageRow> rows = data.rowsIn(data.anna, QStringLiteral("INBOX"));
    const int width = viewport()->width();
    // Towards the end: read rows become unread and unread ones read.
    for (const int index : {2, 0}) {
        const MessageRow row = rows[index];
        // The seen state is taken from the snapshot, so the check expects the opposite of what the
        // row had before the swipe.
        const bool wasSeen = row.flags.contains(MailFlag::seen);
        dragPointer(centreOf(row.id), QPoint(width * 6 / 10, 0));
        EXPECT_TRUE(waitUntil([&] {
            return data.reread({row}).value(0).flags.contains(MailFlag::seen) != wasSeen;
        })) << index;
        // swipedId empties once the row has slid back.
        EXPECT_TRUE(waitUntil([&] { return !view()->swipedId(); })) << index;
    }

    // Too short a swipe does nothing.
    dragPointer(centreOf(rows[3].id), QPoint(-width / 5, 0));
    EXPECT_TRUE(waitUntil([&] { return !view()->swipedId(); }));
    // All six rows remain, so nothing was deleted.
    EXPECT_EQ(list->shownRows().size(), 6);

    // Towards the start, in Trash: the final deletion is asked for first; Cancel keeps it.
    syncWait(data.mailbox.select(data.folder(data.anna, QStringLiteral("Trash"))));
    // The sample Trash holds two rows.
    ASSERT_TRUE(rowsShown(2));
    const MessageRow trashed = list->shownRows()[0];
    dragPointer(centreOf(trashed.id), QPoint(-width * 6 / 10, 0));
    QDialog *confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Only a visible confirm dialog counts, since a hidden one with the same name could also
        // be found.
        for (QDialog *dialog : window.findChildren<QDialog *>(QStringLiteral("confirm.dialog")))
            confirm = dialog->isVisible() ? dialog : confirm;
        return confirm != nullptr;
    }));
    EXPECT_EQ(view()->swipedId(), trashed.id); // held out while asked
    EXPECT_TRUE(hasKey(confirm, QStringLiteral("actions.confirm")));
    QTest::mouseClick(byKey<QPushButton>(confirm, QStringLiteral("confirm.cancel")), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !view()->swipedId(); }));
    // Settling the store lets any pending deletion land before the rows are counted.
    settle(data.temp.store());
    EXPECT_EQ(list->shownRows().size(), 2);
    EXPECT_EQ(data.reread({trashed}).size(), 1);
}

// At each pairing of language and width, the bar stays within one line and its tail goes into the
// More menu. A More action acts on the selection like a bar button.
TEST_F(NarrowListTest, TheSelectionBarStaysOneRowAndTheRestGoesIntoMore)
{
    const QList<MessageRow> rows = data.rowsIn(data.anna, QStringLiteral("INBOX"));
    const auto *bar = byKey<MessageActionBar>(list, QStringLiteral("actions.bar"));
    // The widths shrink down to 264, and every one of them is expected to overflow.
    for (const auto &[language, width] : {std::pair{QLocale::German, 420}, {QLocale::Russian, 320},
                                          {QLocale::English, 264}}) {
        L10n::use(QLocale(language));
        window.resize(width, 720);
        // The selection is set through the selection model directly, without any taps.
        data.selection.toggle(rows[1]);
        data.selection.toggle(rows[3]);
        auto *selectionBar = byKey(list, QStringLiteral("list.selectionBar"));
        ASSERT_TRUE(waitUntil([&] {
            return selectionBar->isVisible() && byKey(list, QStringLiteral("actions.more"))->isVisible();
        })) << width;
        test::settle();
        // Every shown control on one line, inside the bar.
        for (QWidget *control : selectionBar->findChildren<QWidget *>()) {
            // The action bar is skipped as a whole, but its visible buttons are still checked one
            // by one.
            if (!control->isVisible() || control == bar)
                continue;
            // The control's origin is mapped into bar coordinates so that its rectangle can be
            // compared with the bar's own.
            const QRect at(control->mapTo(selectionBar, QPoint()), control->size());
            EXPECT_TRUE(selectionBar->rect().contains(at)) << width << control->objectName().toStdString();
        }
        EXPECT_LE(selectionBar->height(), 40 + 12) << width;
        EXPECT_FALSE(bar->overflowKeys().isEmpty()) << width;
        // Buttons keep their order: the menu holds the tail of the row.
        EXPECT_EQ(bar->overflowKeys().constLast(), QStringLiteral("actions.delete")) << width;
        // Clearing between rounds hides the bar, so the next language lays it out again.
        data.selection.clear();
        ASSERT_TRUE(waitUntil([&] { return !selectionBar->isVisible(); }));
    }

    // An action from the menu acts on the selection and clears it.
    L10n::use(QLocale(QLocale::English));
    data.selection.toggle(rows[1]);
    ASSERT_TRUE(waitUntil([&] { return byKey(list, QStringLiteral("actions.more"))->isVisible(); }));
    QTest::mouseClick(byKey<QAbstractButton>(list, QStringLiteral("actions.more")), Qt::LeftButton);
    QMenu *menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QMenu *open : list->findChildren<QMenu *>(QStringLiteral("actions.moreMenu")))
            menu = open->isVisible() ? open : menu;
        return menu != nullptr;
    }));
    // Triggering the menu's action directly performs what a tap on it would.
    byKey<QAction>(menu, QStringLiteral("actions.delete"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return !data.selection.active(); }));
    // The sample Trash had two rows, and deleting inbox row 1 makes three.
    EXPECT_TRUE(waitUntil([&] { return data.rowsIn(data.anna, QStringLiteral("Trash")).size() == 3; }));
}

// A sideways move swipes only in the narrow layout and only with nothing selected. Otherwise it
// becomes a drag.
TEST_F(NarrowListTest, SwipingNeedsTheNarrowLayoutAndNoSelection)
{
    const QList<MessageRow> rows = data.rowsIn(data.anna, QStringLiteral("INBOX"));
    int drags = 0;
    onDrag = [&](QDrag &) { ++drags; };
    // probe scopes the connection: it is destroyed when the lambda returns, which disconnects the
    // handler that captures the local flag.
    const auto trySwipe = [&](const MessageRow &row) {
        bool swiped = false;
        QObject probe;
        QObject::connect(view(), &MessageListView::rowSwiped, &probe, [&] { swiped = true; });
        dragPointer(centreOf(row.id), QPoint(viewport()->width() * 6 / 10, 0));
        // The attempt counts as a swipe if the signal fired or if the row is still held out.
        return swiped || view()->swipedId().has_value();
    };

    // A selection is active, so the swipe is refused.
    click(rows[1].id, Qt::ControlModifier);
    EXPECT_FALSE(trySwipe(rows[2]));
    data.selection.clear();

    // At a width of 700 the list leaves the narrow layout.
    window.resize(700, 720);
    ASSERT_TRUE(waitUntil([&] { return window.width() == 700; }));
    EXPECT_FALSE(trySwipe(rows[2]));
    // Both refused attempts started a drag, once with a selection and once in the wide layout.
    EXPECT_EQ(drags, 2); // a sideways move drags instead
    // The row's flags are unchanged, so neither attempt marked it.
    EXPECT_EQ(data.reread({rows[2]}).value(0).flags, rows[2].flags);
}

// Counts the list's queries that search, on a second connection to the sample's file.
class CountingStore : public SqliteMailStore
{
public:
    // A query counts as a search only when it has a search text that is not empty. Plain folder
    // loads go to the base class uncounted.
    QCoro::Task<QList<MessageRow>> messages(MessageQuery query) override
    {
        if (query.search && !query.search->isEmpty())
            ++searches;
        // The base call's task is created first and then awaited, so each query is counted before
        // it runs.
        auto rows = SqliteMailStore::messages(std::move(query));
        co_return co_await rows;
    }

    // Written from the coroutine and read by the test on the same thread.
    int searches = 0;
};

// Typing "board" quickly folds the keystrokes together, so the store is searched at least once and
// at most twice, not once per key.
TEST_F(MessageListTest, FastTypingRunsAtMostTwoStoreSearches)
{
    CountingStore counting;
    // A second connection to the sample database file.
    syncWait(counting.open(data.temp.path()));
    {
        UiServices services(*data.settings, counting, data.accounts, data.authenticator, data.engine,
                            data.actions, data.selection, data.mailbox);
        services.provide<MailSearch>(search);
        QWidget other;
        services.provideTo(&other);
        auto *typed = new MessageList(services, &other);
        other.resize(700, 700);
        other.show();
        ASSERT_TRUE(waitUntil([&] { return typed->loaded(); }));
        QTest::keyClicks(byKey<QLineEdit>(typed, QStringLiteral("list.searchField")), QStringLiteral("board"));
        ASSERT_TRUE(waitUntil([&] {
            // Only one message matches "board", which confirms the final search ran on the full
            // text.
            return typed->loaded() && typed->shownRows().size() == 1
                   && typed->shownRows()[0].subject == QStringLiteral("Quarterly numbers for the board");
        }));
        // Settling the counting store lets any queued search run and be counted before the bounds
        // are checked.
        settle(counting);
        EXPECT_LE(counting.searches, 2);
        EXPECT_GE(counting.searches, 1);
    }
    syncWait(counting.close());
}

} // namespace
} // namespace pelnor
