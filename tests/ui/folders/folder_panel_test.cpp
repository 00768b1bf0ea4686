// The folder panel as a user meets it over the sample mailbox: account headers and their
// collapse, error boxes by kind, the folder tree's collapse walk, \Noselect folders, menus by
// role, the name and delete dialogs, and drops of the list's rows.

#include "l10n/l10n.h"
#include "settings/app_settings.h"
#include "support/by_key.h"
#include "support/event_loop.h"
#include "support/sample_data.h"
#include "support/sync_wait.h"
#include "sync/mailbox_service.h"
#include "ui/common/page_stack.h"
#include "ui/common/status_alert.h"
#include "ui/common/transient_bar.h"
#include "ui/folders/folder_panel.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace pelnor {
namespace {

using test::byKey;
using test::hasKey;
using test::SampleData;
using test::settle;
using test::syncWait;
using test::waitUntil;

// Builds a bare folder for the pure tree functions: every folder gets account "a", and its name is
// the last slash-separated part of the path, so "A/B/C" is named "C". Parent and role stay empty
// unless given.
LocalFolder folderAt(int depth, qint64 id, const QString &path, std::optional<QString> parent = {},
                     FolderRole role = FolderRole::none)
{
    LocalFolder folder;
    folder.id = id;
    folder.accountId = QStringLiteral("a");
    folder.depth = depth;
    folder.path = path;
    folder.name = path.section(QLatin1Char('/'), -1);
    folder.parentPath = std::move(parent);
    folder.role = role;
    return folder;
}

// Flattens folders to their ids in order, so the result of shownFolders compares against an
// expected id list in one EXPECT_EQ.
QList<qint64> idsOf(const QList<LocalFolder> &folders)
{
    QList<qint64> ids;
    for (const LocalFolder &folder : folders)
        ids.append(folder.id);
    return ids;
}

// The tree is a flat list in order with depths. Collapsing a folder hides each later folder that
// is deeper than it, up to the next one at the same depth. Collapsing A (1) hides B and C and
// stops at D, which is also at depth 0. Collapsing B (2) hides only C. With A collapsed, also
// collapsing B changes nothing further.
TEST(FolderTree, CollapseHidesEverythingDownToTheNextFolderAtTheSameDepth)
{
    const QList<LocalFolder> folders = {
        folderAt(0, 1, QStringLiteral("A")),
        folderAt(1, 2, QStringLiteral("A/B"), QStringLiteral("A")),
        folderAt(2, 3, QStringLiteral("A/B/C"), QStringLiteral("A/B")),
        folderAt(0, 4, QStringLiteral("D")),
    };
    // Each case pairs the ids of the collapsed folders with the ids expected to stay, in tree
    // order.
    const struct {
        QSet<qint64> collapsed;
        QList<qint64> shown;
    } cases[] = {
        {{}, {1, 2, 3, 4}},
        {{1}, {1, 4}},
        {{2}, {1, 2, 4}},
        {{1, 2}, {1, 4}},
        {{3}, {1, 2, 3, 4}}, // a folder without subfolders cannot collapse
        {{4}, {1, 2, 3, 4}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(idsOf(shownFolders(folders, c.collapsed)), c.shown);
}

// The empty list is refused. Rows that all sit in the target (7) are refused. A list holding a row
// of account b is refused, even beside a row of account a. Rows of account a are accepted when at
// least one lies outside the target.
TEST(FolderTree, DropsNeedRowsOfTheFolderAccountNotAllInIt)
{
    const LocalFolder target = folderAt(0, 7, QStringLiteral("Projects"));
    // Only the account and the folder id are set; the rest of the row stays default.
    auto row = [](const QString &account, qint64 folderId) {
        MessageRow r;
        r.accountId = account;
        r.folderId = folderId;
        return r;
    };
    const QString a = QStringLiteral("a"), b = QStringLiteral("b");
    EXPECT_FALSE(canDropOn(target, {}));
    EXPECT_FALSE(canDropOn(target, {row(a, 7), row(a, 7)}));
    EXPECT_FALSE(canDropOn(target, {row(a, 1), row(b, 1)}));
    EXPECT_TRUE(canDropOn(target, {row(a, 7), row(a, 1)}));
}

// The spellings "\NoSelect" and "\Noselect" are both expected to count, so the attribute is
// matched without regard to case. A \Noselect folder loses "Mark all as read". A \Noselect sent
// folder has no items at all.
TEST(FolderTree, MenuItemsFollowTheRole)
{
    // English is set because the expected labels are compared as English strings.
    L10n::use(QLocale(QLocale::English));
    // Turns each item into "rest=label", where the rest is the key after its first dot. For
    // example, a key "x.menuRename" labelled "Rename" becomes "menuRename=Rename".
    auto keys = [](FolderRole role, QStringList attributes = {}) {
        LocalFolder folder = folderAt(0, 1, QStringLiteral("X"), {}, role);
        folder.attributes = attributes;
        QStringList out;
        for (const FolderMenuItem &item : folderMenuItems(folder))
            out.append(item.key.section(QLatin1Char('.'), 1) + QLatin1Char('=') + item.label);
        return out;
    };
    EXPECT_EQ(keys(FolderRole::inbox),
              (QStringList{"menuMarkAllRead=Mark all as read", "menuNewSubfolder=New subfolder"}));
    EXPECT_EQ(keys(FolderRole::trash),
              (QStringList{"menuMarkAllRead=Mark all as read", "menuEmpty=Empty Trash"}));
    EXPECT_EQ(keys(FolderRole::junk),
              (QStringList{"menuMarkAllRead=Mark all as read", "menuEmpty=Empty Spam"}));
    EXPECT_EQ(keys(FolderRole::none),
              (QStringList{"menuMarkAllRead=Mark all as read", "menuNewSubfolder=New subfolder",
                           "menuRename=Rename", "menuDelete=Delete folder"}));
    EXPECT_EQ(keys(FolderRole::none, {QStringLiteral("\\NoSelect")}),
              (QStringList{"menuNewSubfolder=New subfolder", "menuRename=Rename",
                           "menuDelete=Delete folder"}));
    EXPECT_TRUE(keys(FolderRole::sent, {QStringLiteral("\\Noselect")}).isEmpty());
}

// Drags in tests carry row ids under a test type; the real list's type is wired by the shell.
const QString kTestDragType = QStringLiteral("application/x-pelnor-test-rows");

// Puts one FolderPanel in a tall window over the sample mailbox. A drag reader lets tests offer
// message rows by id under the test MIME type.
class FolderPanelTest : public ::testing::Test
{
protected:
    // Animations are turned off so page changes finish at once. The services are provided to the
    // window before the panel is created under it.
    FolderPanelTest()
    {
        L10n::use(QLocale(QLocale::English));
        PageStack::setAnimationsEnabled(false);
        data.services.provideTo(&window);
        window.resize(320, 900);
        auto *column = new QVBoxLayout(&window);
        panel = new FolderPanel(data.services, &window);
        // MIME data without the test type gives nullopt, so the drag is not a message drag at all.
        // Otherwise the comma-separated ids are looked up in allRows, and unknown ids are skipped.
        // For example, "12,15" yields rows 12 and 15 if allRows holds them. With allRows empty,
        // the result is an empty list, not nullopt.
        panel->setDragReader([this](const QMimeData *mime) -> std::optional<QList<MessageRow>> {
            if (!mime->hasFormat(kTestDragType))
                return std::nullopt;
            QList<MessageRow> rows;
            for (const QByteArray &id : mime->data(kTestDragType).split(','))
                for (const MessageRow &row : allRows)
                    if (row.id == id.toLongLong())
                        rows.append(row);
            return rows;
        });
        column->addWidget(panel);
        window.show();
        // Waits for the window to appear, then settles so work queued by the first build runs
        // before any test looks.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
    }
    // Hides any transient bar still showing, before the window member is destroyed.
    ~FolderPanelTest() override { TransientBar::hideIn(&window); }

    // Gives a folder widget's object name as prefix plus folder id; with folder id 12 and the
    // default prefix this is "folders.folder.12". The other prefixes in the tests
    // ("folders.unread.", "folders.menu.", "folders.toggle.") name other widgets of the same
    // folder.
    QString folderKey(const Account &account, const QString &path, const char *prefix = "folders.folder.")
    {
        return QString::fromLatin1(prefix) + QString::number(data.folder(account, path).id);
    }
    FolderRow *row(const Account &account, const QString &path)
    {
        return byKey<FolderRow>(panel, folderKey(account, path));
    }
    // Rows made by a rebuild show once the posted show events are delivered.
    bool shown(const QString &key)
    {
        settle();
        // Several widgets may carry the same key; one visible widget is enough.
        for (QWidget *widget : panel->findChildren<QWidget *>(key))
            if (widget->isVisible())
                return true;
        return false;
    }
    // Polls until a visible menu with this key exists under the panel. The result stays nullptr if
    // none shows before waitUntil returns, which callers check with ASSERT_NE.
    QMenu *openMenu(const QString &key)
    {
        QMenu *found = nullptr;
        waitUntil([&] {
            for (QMenu *menu : panel->findChildren<QMenu *>(key))
                if (menu->isVisible())
                    found = menu;
            return found != nullptr;
        });
        return found;
    }
    // Searches the whole window, not only the panel. This lets a dialog be found and used after
    // the panel is deleted.
    QDialog *openDialog(const QString &key)
    {
        QDialog *found = nullptr;
        waitUntil([&] {
            for (QDialog *dialog : window.findChildren<QDialog *>(key))
                if (dialog->isVisible())
                    found = dialog;
            return found != nullptr;
        });
        return found;
    }
    // Returns the object names of the menu's actions in order, so tests check both which items
    // appear and their order.
    QStringList menuKeys(QMenu *menu)
    {
        QStringList keys;
        for (QAction *action : menu->actions())
            keys.append(action->objectName());
        return keys;
    }
    // Makes the authenticator fail with this kind and detail for exactly one sync of the account.
    // It then clears the failure so later syncs, such as "Try again", succeed.
    void recordError(const Account &account, MailErrorKind kind,
                     std::optional<QString> detail = std::nullopt)
    {
        data.authenticator.failure = MailException(kind, detail);
        syncWait(data.mailbox.syncAccount(account));
        data.authenticator.failure.reset();
        settle();
    }

    // Declared first, so it is built before the window and panel and destroyed after them. The
    // panel is a child of the window and goes with it.
    SampleData data;
    QWidget window;
    FolderPanel *panel;
    // The rows the drag reader can resolve; empty unless a test fills it.
    QList<MessageRow> allRows;
    // Counts emissions of closeDrawerRequested once a test connects to it.
    int drawerCloses = 0;
};

TEST_F(FolderPanelTest, AccountsShowTheirFoldersAndCollapseIntoTheirInboxSum)
{
    ASSERT_TRUE(shown(folderKey(data.anna, QStringLiteral("INBOX"))));
    ASSERT_TRUE(shown(folderKey(data.boris, QStringLiteral("INBOX"))));
    const LocalFolder inbox = data.folder(data.anna, QStringLiteral("INBOX"));
    // The inbox's unread badge shows exactly when the inbox has unread mail.
    EXPECT_EQ(inbox.unread > 0, shown(folderKey(data.anna, QStringLiteral("INBOX"), "folders.unread.")));

    // Collapsing is stored in the settings. It shows no loading row, leaves the other account
    // open, and puts the inbox's unread count on the header beside an "Expand" tooltip.
    QTest::mouseClick(byKey<QAbstractButton>(panel, folder_keys::accountToggle(data.anna.id)), Qt::LeftButton);
    waitUntil([&] { return !shown(folderKey(data.anna, QStringLiteral("INBOX"))); });
    EXPECT_TRUE(data.settings->isAccountCollapsed(data.anna.id));
    EXPECT_FALSE(shown(folder_keys::loading(data.anna.id)));
    EXPECT_TRUE(shown(folderKey(data.boris, QStringLiteral("INBOX"))));
    ASSERT_GT(inbox.unread, 0);
    EXPECT_EQ(byKey<QLabel>(panel, folder_keys::accountUnread(data.anna.id))->text(),
              QString::number(inbox.unread));
    EXPECT_EQ(byKey<QWidget>(panel, folder_keys::accountToggle(data.anna.id))->toolTip(), "Expand");

    // Expanding again brings back the folders and removes the unread sum from the header.
    QTest::mouseClick(byKey<QAbstractButton>(panel, folder_keys::accountToggle(data.anna.id)), Qt::LeftButton);
    waitUntil([&] { return shown(folderKey(data.anna, QStringLiteral("INBOX"))); });
    EXPECT_FALSE(hasKey(panel, folder_keys::accountUnread(data.anna.id)));
}

TEST_F(FolderPanelTest, ErrorBoxesByKindAlsoWhenCollapsed)
{
    // Per kind: whether a box with a retry button shows, and whether it also offers account
    // settings. A network error shows no box.
    const struct {
        MailErrorKind kind;
        bool box;
        bool settingsButton;
    } cases[] = {
        {MailErrorKind::authFailed, true, true},
        {MailErrorKind::imapDisabled, true, true},
        {MailErrorKind::server, true, false},
        {MailErrorKind::tls, true, false},
        {MailErrorKind::network, false, false},
    };
    const QString box = folder_keys::accountError(data.anna.id);
    const QString settingsKey = QStringLiteral("folders.accountErrorSettings.") + data.anna.id;
    // Each pass records a new error on the same account. A later kind replaces the earlier one, so
    // after tls the network case must show no box.
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        recordError(data.anna, c.kind);
        EXPECT_EQ(shown(box), c.box);
        EXPECT_EQ(shown(QStringLiteral("folders.accountRetry.") + data.anna.id), c.box);
        EXPECT_EQ(shown(settingsKey), c.settingsButton);
    }
    recordError(data.anna, MailErrorKind::authFailed);
    // Collapsing through the settings, not the button, also hides the folders. The error box stays
    // in the header.
    data.settings->toggleAccountCollapsed(data.anna.id);
    waitUntil([&] { return !shown(folderKey(data.anna, QStringLiteral("INBOX"))); });
    EXPECT_TRUE(shown(box));

    QString asked;
    QObject::connect(panel, &FolderPanel::accountSettingsRequested, [&](QString id) { asked = id; });
    QTest::mouseClick(byKey<QPushButton>(panel, settingsKey), Qt::LeftButton);
    EXPECT_EQ(asked, data.anna.id);

    // What the server said stands below the sentence, until a sync without it.
    recordError(data.anna, MailErrorKind::server, QStringLiteral("[SERVERBUG] Internal error"));
    // A server-supplied detail is added as a last line "\nDetails: …". The next error without a
    // detail drops it again.
    EXPECT_TRUE(byKey<StatusAlert>(panel, box)->message().endsWith(
        QStringLiteral("\nDetails: [SERVERBUG] Internal error")))
        << byKey<StatusAlert>(panel, box)->message().toStdString();
    recordError(data.anna, MailErrorKind::authFailed);
    EXPECT_FALSE(byKey<StatusAlert>(panel, box)->message().contains(QStringLiteral("Details")));

    // "Try again" syncs: with the login working again the box goes.
    QTest::mouseClick(byKey<QPushButton>(panel, QStringLiteral("folders.accountRetry.") + data.anna.id),
                      Qt::LeftButton);
    // recordError cleared the failure, so the retry's sync succeeds and the box goes.
    waitUntil([&] { return !shown(box); });
}

TEST_F(FolderPanelTest, TappingSelectsAndNoselectFoldersToggleOrStayStill)
{
    QObject::connect(panel, &FolderPanel::closeDrawerRequested, [&] { ++drawerCloses; });
    // A tap on a selectable folder selects it in the mailbox, marks the row selected and asks once
    // to close the drawer. The menu button shows on that row and not on Sent.
    QTest::mouseClick(row(data.anna, QStringLiteral("Projects")), Qt::LeftButton);
    waitUntil([&] { return data.mailbox.selectedFolderId() == data.folder(data.anna, QStringLiteral("Projects")).id; });
    waitUntil([&] { return row(data.anna, QStringLiteral("Projects"))->isSelected(); });
    EXPECT_EQ(drawerCloses, 1);
    EXPECT_TRUE(shown(folderKey(data.anna, QStringLiteral("Projects"), "folders.menu.")));
    EXPECT_FALSE(shown(folderKey(data.anna, QStringLiteral("Sent"), "folders.menu.")));

    // Lists is \Noselect with a subfolder: a tap collapses it, and it takes no drops.
    const QString child = folderKey(data.anna, QStringLiteral("Lists/Qt"));
    ASSERT_TRUE(shown(child));
    // Lists refuses drops. Tapping it collapses it and keeps Projects selected. Its toggle button
    // opens it again.
    EXPECT_FALSE(row(data.anna, QStringLiteral("Lists"))->takesDrops());
    QTest::mouseClick(row(data.anna, QStringLiteral("Lists")), Qt::LeftButton);
    waitUntil([&] { return !shown(child); });
    EXPECT_EQ(data.mailbox.selectedFolderId(), data.folder(data.anna, QStringLiteral("Projects")).id);
    QTest::mouseClick(byKey<QAbstractButton>(panel, folderKey(data.anna, QStringLiteral("Lists"), "folders.toggle.")),
                      Qt::LeftButton);
    waitUntil([&] { return shown(child); });

    // A \Noselect folder without subfolders does not react.
    data.addFolder(data.anna, QStringLiteral("Shared"), FolderRole::none, {QStringLiteral("\\Noselect")});
    waitUntil([&] { return shown(folderKey(data.anna, QStringLiteral("Shared"))); });
    QTest::mouseClick(row(data.anna, QStringLiteral("Shared")), Qt::LeftButton);
    // Nothing is expected to change, so there is no state to wait for; a settle is enough before
    // checking the selection.
    settle();
    EXPECT_EQ(data.mailbox.selectedFolderId(), data.folder(data.anna, QStringLiteral("Projects")).id);
}

TEST_F(FolderPanelTest, RenameAndCreateAskForTheNameAndDeleteAsksFirst)
{
    const LocalFolder projects = data.folder(data.anna, QStringLiteral("Projects"));
    // Opens the folder's context menu at a global point, as a right click would.
    panel->showFolderMenu(projects, panel->mapToGlobal(QPoint(10, 10)));
    QMenu *menu = openMenu(QStringLiteral("folders.folderMenuPopup"));
    ASSERT_NE(menu, nullptr);
    // Rename opens the name dialog filled with the current name and a "Save" button. selectAll
    // makes the typed "Work" replace the old name.
    byKey<QAction>(menu, QStringLiteral("folders.menuRename"))->trigger();
    QDialog *dialog = openDialog(QStringLiteral("folders.nameDialog"));
    ASSERT_NE(dialog, nullptr);
    auto *field = byKey<QLineEdit>(dialog, QStringLiteral("folders.nameField"));
    EXPECT_EQ(field->text(), "Projects");
    EXPECT_EQ(byKey<QPushButton>(dialog, QStringLiteral("folders.nameOk"))->text(), "Save");
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Work"));
    QTest::keyClick(field, Qt::Key_Return);
    // Renaming finishes asynchronously, so the test polls the mailbox's folders until one is at
    // path "Work".
    waitUntil([&] {
        for (const LocalFolder &folder : data.mailbox.foldersOf(data.anna.id))
            if (folder.path == QLatin1String("Work"))
                return true;
        return false;
    });

    // The account menu's "New folder": an empty field and "Create"; a refused name gets a bar.
    QTest::mouseClick(byKey<QAbstractButton>(panel, folder_keys::accountMenu(data.anna.id)), Qt::LeftButton);
    menu = openMenu(QStringLiteral("folders.accountMenuPopup"));
    ASSERT_NE(menu, nullptr);
    // The account menu holds, in order: check, new folder, settings.
    EXPECT_EQ(menuKeys(menu), (QStringList{"folders.accountCheck", folder_keys::accountNewFolder(data.anna.id),
                                           "folders.accountSettings"}));
    byKey<QAction>(menu, folder_keys::accountNewFolder(data.anna.id))->trigger();
    dialog = openDialog(QStringLiteral("folders.nameDialog"));
    ASSERT_NE(dialog, nullptr);
    field = byKey<QLineEdit>(dialog, QStringLiteral("folders.nameField"));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(byKey<QPushButton>(dialog, QStringLiteral("folders.nameOk"))->text(), "Create");
    QTest::keyClicks(field, QStringLiteral("Work"));
    QTest::mouseClick(byKey<QPushButton>(dialog, QStringLiteral("folders.nameOk")), Qt::LeftButton);
    // "Work" now exists after the rename, so creating it again is refused and a transient bar
    // reports it.
    waitUntil([&] { return TransientBar::current(&window) != nullptr; });
    EXPECT_EQ(TransientBar::current(&window)->text(), "A folder with this name already exists.");

    // Deleting: "Cancel" keeps the folder; the confirm button deletes it.
    const LocalFolder work = data.folder(data.anna, QStringLiteral("Work"));
    // The first pass cancels and the second confirms. The wait ends when presence differs from
    // yes. After cancel, the folder is present (true ≠ false), so the wait ends at once. After
    // confirm, it waits until "Work" is gone.
    for (const bool yes : {false, true}) {
        panel->showFolderMenu(work, panel->mapToGlobal(QPoint(10, 10)));
        menu = openMenu(QStringLiteral("folders.folderMenuPopup"));
        ASSERT_NE(menu, nullptr);
        byKey<QAction>(menu, QStringLiteral("folders.menuDelete"))->trigger();
        dialog = openDialog(QStringLiteral("confirm.dialog"));
        ASSERT_NE(dialog, nullptr);
        // The title quotes the folder name with typographic quotes.
        EXPECT_EQ(byKey<QLabel>(dialog, QStringLiteral("confirm.title"))->text(), "Delete the folder “Work”?");
        QTest::mouseClick(byKey<QPushButton>(dialog, yes ? QStringLiteral("actions.confirm")
                                                         : QStringLiteral("confirm.cancel")),
                          Qt::LeftButton);
        settle();
        bool present = false;
        waitUntil([&] {
            present = false;
            for (const LocalFolder &folder : data.mailbox.foldersOf(data.anna.id))
                present = present || folder.path == QLatin1String("Work");
            return present != yes;
        });
        EXPECT_EQ(present, !yes);
    }
}

TEST_F(FolderPanelTest, ThePanelGoneWhileTheDialogIsOpenActsOnNothing)
{
    const LocalFolder projects = data.folder(data.anna, QStringLiteral("Projects"));
    panel->showFolderMenu(projects, panel->mapToGlobal(QPoint(10, 10)));
    byKey<QAction>(openMenu(QStringLiteral("folders.folderMenuPopup")), QStringLiteral("folders.menuRename"))
        ->trigger();
    QDialog *dialog = openDialog(QStringLiteral("folders.nameDialog"));
    ASSERT_NE(dialog, nullptr);
    auto *field = byKey<QLineEdit>(dialog, QStringLiteral("folders.nameField"));
    // The dialog lives on under the window after the panel is deleted. Submitting it must create
    // or rename nothing.
    delete panel;
    panel = nullptr;
    field->setText(QStringLiteral("Gone"));
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    for (const LocalFolder &folder : data.mailbox.foldersOf(data.anna.id))
        EXPECT_NE(folder.path, QLatin1String("Gone"));
}

TEST_F(FolderPanelTest, ANewSubfolderGoesToTheAccountItsMenuWasOpenedIn)
{
    // While the dialog is open the user turns to the other account, then anna is removed: the
    // first name lands under anna's folder, the second nowhere.
    const LocalFolder projects = data.folder(data.anna, QStringLiteral("Projects"));
    const QString annaId = data.anna.id;
    // The first round keeps anna and expects "Projects/Plans". The second removes anna while the
    // dialog is open and expects "Projects/Late" nowhere.
    for (const QString &name : {QStringLiteral("Plans"), QStringLiteral("Late")}) {
        const bool removeAnna = name == QLatin1String("Late");
        panel->showFolderMenu(projects, panel->mapToGlobal(QPoint(10, 10)));
        byKey<QAction>(openMenu(QStringLiteral("folders.folderMenuPopup")), QStringLiteral("folders.menuNewSubfolder"))
            ->trigger();
        QDialog *dialog = openDialog(QStringLiteral("folders.nameDialog"));
        ASSERT_NE(dialog, nullptr);
        // Selecting boris's inbox while the dialog is open checks that the new subfolder still
        // goes to anna's Projects.
        syncWait(data.mailbox.select(data.folder(data.boris, QStringLiteral("INBOX"))));
        if (removeAnna)
            syncWait(data.accounts.remove(annaId));
        settle();
        auto *field = byKey<QLineEdit>(dialog, QStringLiteral("folders.nameField"));
        QTest::keyClicks(field, name);
        QTest::keyClick(field, Qt::Key_Return);
        const QString path = QStringLiteral("Projects/") + name;
        // Reads folder paths straight from the store, not through the mailbox service.
        auto pathsOf = [&](const QString &accountId) {
            QStringList paths;
            for (const LocalFolder &folder : syncWait(data.temp.store().folders(accountId)))
                paths.append(folder.path);
            return paths;
        };
        // Only the first round has a folder to wait for. The second settles and then checks that
        // nothing arrived.
        if (!removeAnna)
            waitUntil([&] { return pathsOf(annaId).contains(path); });
        settle();
        EXPECT_EQ(pathsOf(annaId).contains(path), !removeAnna) << name.toStdString();
        EXPECT_FALSE(pathsOf(data.boris.id).contains(path)) << name.toStdString();
    }
}

TEST_F(FolderPanelTest, DropsMoveAcceptedRowsAndClearTheSelection)
{
    // Filled with both accounts' inbox rows, so the drag reader resolves ids from either account.
    allRows = data.rowsIn(data.anna, QStringLiteral("INBOX")) + data.rowsIn(data.boris, QStringLiteral("INBOX"));
    const QList<MessageRow> anna = data.rowsIn(data.anna, QStringLiteral("INBOX"));
    const QList<MessageRow> boris = data.rowsIn(data.boris, QStringLiteral("INBOX"));
    ASSERT_FALSE(anna.isEmpty());
    ASSERT_FALSE(boris.isEmpty());
    // Builds MIME data holding the rows' ids joined by commas under the given type; the caller
    // owns it.
    auto mime = [](const QList<MessageRow> &rows, const QString &type) {
        auto *data = new QMimeData;
        QByteArrayList ids;
        for (const MessageRow &row : rows)
            ids.append(QByteArray::number(row.id));
        data->setData(type, ids.join(','));
        return data;
    };
    FolderRow *target = row(data.anna, QStringLiteral("Projects"));
    // Sends only an enter and returns whether it was accepted. The leave resets the row's hover
    // state before the next offer, and the payload is freed here.
    auto offer = [&](QMimeData *payload) {
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, payload, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        const bool accepted = enter.isAccepted();
        QDragLeaveEvent leave;
        QApplication::sendEvent(target, &leave);
        delete payload;
        return accepted;
    };
    // Rows from two accounts are refused. text/plain has no test type, so the reader returns
    // nullopt and the drop is refused. A single anna row is accepted.
    EXPECT_FALSE(offer(mime({anna.first(), boris.first()}, kTestDragType)));
    EXPECT_FALSE(offer(mime({anna.first()}, QStringLiteral("text/plain"))));
    EXPECT_TRUE(offer(mime({anna.first()}, kTestDragType)));

    // A selection is made first so the test can check that a drop clears it. The move itself is
    // asynchronous, so the row is reread until its folder is Projects.
    data.selection.toggle(anna.first());
    std::unique_ptr<QMimeData> payload(mime({anna.first()}, kTestDragType));
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, payload.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(target->dragHovering());
    QDropEvent drop(QPointF(5, 5), Qt::MoveAction, payload.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_FALSE(data.selection.active());
    const qint64 projects = data.folder(data.anna, QStringLiteral("Projects")).id;
    waitUntil([&] { return data.reread({anna.first()}).value(0).folderId == projects; });
}

} // namespace
} // namespace pelnor
