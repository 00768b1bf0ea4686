#pragma once
// The left pane of the main window: for every account a header that collapses it, the account's
// last sync error with its remedies, and its folder tree with unread counts. Rows select a folder
// for the list, take messages dragged from the list (a move) and carry the folder menu. The pane
// is built again on every change of the mailbox and of the settings; menus and dialogs belong to
// the pane, not to the rows, so a rebuild while one is open keeps it.

#include "mail/account.h"
#include "store/local_folder.h"
#include "store/message_row.h"
#include "ui/folders/folder_row.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QMimeData;
class QScrollArea;
class QVBoxLayout;

namespace pelnor {

class AppSettings;
class IconButton;
class MailboxService;
class UiServices;

// The message rows a drag carries when it is the message list's own; none for any other drag.
using MessageDragReader = std::function<std::optional<QList<MessageRow>>(const QMimeData *)>;

namespace folder_keys {
QString loading(const QString &accountId);
QString accountError(const QString &accountId);
QString accountMenu(const QString &accountId);
QString accountUnread(const QString &accountId);
QString accountToggle(const QString &accountId);
QString accountNewFolder(const QString &accountId);
} // namespace folder_keys

// One entry of a folder's menu.
struct FolderMenuItem {
    QString key;
    QString label;
    QString value; // "markAllRead", "empty", "newSubfolder", "rename", "delete"
};

// The items of the folder's menu, in the menu's order and the current language.
QList<FolderMenuItem> folderMenuItems(const LocalFolder &folder);
// Rows may be dropped on the folder: some rows, all of its account, not all in it already.
bool canDropOn(const LocalFolder &folder, const QList<MessageRow> &rows);
// Whether another folder of the list lies directly under this one.
bool hasSubfolders(const LocalFolder &folder, const QList<LocalFolder> &folders);
// The folders shown in tree order: everything below a collapsed folder is hidden.
QList<LocalFolder> shownFolders(const QList<LocalFolder> &folders, const QSet<qint64> &collapsed);

class FolderPanel : public QWidget
{
    Q_OBJECT
public:
    explicit FolderPanel(UiServices &services, QWidget *parent = nullptr);

    // How a drop is read; without one, no row takes drops.
    void setDragReader(MessageDragReader reader);
    const MessageDragReader &dragReader() const { return m_dragReader; }

    // The folder menu of the folder at a position of the screen (also a long press or a
    // right-click on its row); nothing opens when no item applies.
    void showFolderMenu(const LocalFolder &folder, const QPoint &globalPos);

Q_SIGNALS:
    // A drawer around the panel closes: a folder was chosen, or another page opens.
    void closeDrawerRequested();
    // "Add mailbox": the add-account page opens (after closeDrawerRequested).
    void addAccountRequested();
    // "Mailbox settings" of an account that still exists.
    void accountSettingsRequested(QString accountId);

protected:
    void changeEvent(QEvent *event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void addAccountSection(const Account &account, bool first);
    void addFolderRows(const Account &account, const QList<LocalFolder> &folders);
    void addDivider();
    void showAccountMenu(const Account &account, IconButton *anchor);
    void select(const LocalFolder &folder);
    void onMenu(const LocalFolder &folder, const QString &value);
    void createFolder(const Account &account, std::optional<QString> parentPath);
    void openAccountSettings(const QString &accountId);
    void syncAccount(const QString &accountId);

    MailboxService *m_mailbox;
    AppSettings *m_settings;
    MessageDragReader m_dragReader;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_column = nullptr;
    bool m_rebuildPending = false;
};

} // namespace pelnor
