// The folder panel's menus, an account's and a folder's, and the dialogs they open.
#include "ui/folders/folder_panel.h"

#include "l10n/folder_texts.h"
#include "l10n/l10n.h"
#include "sync/mail_actions.h"
#include "sync/mailbox_service.h"
#include "sync/sync_engine.h"
#include "ui/actions/message_actions_ui.h"
#include "ui/common/dialogs.h"
#include "ui/common/icon_button.h"
#include "ui/common/keys.h"
#include "ui/common/owned_task.h"
#include "ui/context/ui_services.h"
#include "ui/theme/app_theme.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace pelnor {

namespace {

// The name dialog: a title, one field holding the initial name, "Cancel" and "Save" (renaming)
// or "Create". The text comes back as typed, also when empty; none when cancelled.
QCoro::Task<std::optional<QString>> askFolderName(QWidget *context, QString title, QString initialName)
{
    const AppLocalizations &l10n = L10n::current();
    // The accept label depends only on initialName: createFolder passes an empty name and gets
    // "Create", while a rename passes the folder's current name and gets "Save".
    const DialogParts parts = makeDialog(
        context, QStringLiteral("folders.nameDialog"), title,
        l10n.text(initialName.isEmpty() ? texts::foldersCreate : texts::foldersSave),
        QStringLiteral("filled"));
    QDialog *dialog = parts.dialog;
    auto *label = new QLabel(l10n.text(texts::foldersFolderName), dialog);
    AppTheme::light().applyStyle(label, TextStyle::labelMedium);
    parts.content->addWidget(label);
    auto *field = new QLineEdit(initialName, dialog);
    setKey(field, QStringLiteral("folders.nameField"));
    field->setMinimumWidth(300);
    // The buddy link lets the label's mnemonic move focus to the field, and the accessible name
    // lets a screen reader announce the label text for the field.
    label->setBuddy(field);
    field->setAccessibleName(label->text());
    parts.content->addWidget(field);
    QPushButton *ok = parts.accept;
    setKey(ok, QStringLiteral("folders.nameOk"));
    // Neither button is auto-default, so Return in the field reaches the dialog only through the
    // returnPressed connection below and not also as a click on a default button.
    parts.cancel->setAutoDefault(false);
    ok->setAutoDefault(false);

    // The text is kept in shared storage because the lambda is copied into two connections and the
    // coroutine reads the value after the dialog has closed; it stays empty when the dialog ends
    // any way other than through take.
    auto name = std::make_shared<std::optional<QString>>();
    // The text is stored before accept(), so by the time openAndWait resumes with Accepted the
    // name is already set.
    auto take = [dialog, field, name] {
        *name = field->text();
        dialog->accept();
    };
    // Both the accept click and Return in the field run take; with the dialog as context, the
    // connections end when the dialog goes.
    QObject::connect(ok, &QPushButton::clicked, dialog, take);
    QObject::connect(field, &QLineEdit::returnPressed, dialog, take);
    field->setFocus();
    field->selectAll();
    // Any result other than Accepted, such as Cancel or closing the window, yields no name.
    const int code = co_await openAndWait(dialog);
    if (code != QDialog::Accepted)
        co_return std::nullopt;
    // The text is returned untrimmed and may be empty; an acceptance that did not pass through
    // take returns an empty optional, just like a cancel.
    co_return *name;
}

} // namespace

// Items are appended in a fixed order: mark all read, empty, new subfolder, rename, delete. Worked
// cases: a selectable trash gives two items (mark all read, empty trash); a selectable inbox gives
// mark all read and new subfolder; a selectable folder without a role gives four items; a
// no-select folder with a role other than none, inbox, trash or junk gives none.
QList<FolderMenuItem> folderMenuItems(const LocalFolder &folder)
{
    const AppLocalizations &l10n = L10n::current();
    QList<FolderMenuItem> items;
    // A folder that SyncEngine reports as no-select cannot be opened, so it gets no mark-all-read
    // item.
    if (!SyncEngine::isNoSelect(folder))
        items.append({QStringLiteral("folders.menuMarkAllRead"), l10n.text(texts::foldersMarkAllRead),
                      QStringLiteral("markAllRead")});
    // Trash and junk share the key and the "empty" value, and only the label differs, so onMenu
    // treats both the same way.
    if (folder.role == FolderRole::trash)
        items.append({QStringLiteral("folders.menuEmpty"), l10n.text(texts::foldersEmptyTrash),
                      QStringLiteral("empty")});
    if (folder.role == FolderRole::junk)
        items.append({QStringLiteral("folders.menuEmpty"), l10n.text(texts::foldersEmptySpam),
                      QStringLiteral("empty")});
    // Subfolders can be created under plain folders and under the inbox, but not under any other
    // special folder.
    if (folder.role == FolderRole::none || folder.role == FolderRole::inbox)
        items.append({QStringLiteral("folders.menuNewSubfolder"),
                      l10n.text(texts::foldersNewSubfolder), QStringLiteral("newSubfolder")});
    // Rename and delete are offered only for folders without a role, so special folders can be
    // neither renamed nor deleted from this menu.
    if (folder.role == FolderRole::none) {
        items.append({QStringLiteral("folders.menuRename"), l10n.text(texts::foldersRename),
                      QStringLiteral("rename")});
        items.append({QStringLiteral("folders.menuDelete"), l10n.text(texts::foldersDeleteFolder),
                      QStringLiteral("delete")});
    }
    return items;
}

// Does nothing for an unknown account id or a missing mailbox service. The account is copied and
// the mailbox pointer captured, so the coroutine does not read the panel after it suspends; the
// panel is passed to launchOwned as the owner.
void FolderPanel::syncAccount(const QString &accountId)
{
    if (!m_mailbox)
        return;
    const std::optional<Account> account = m_mailbox->accountById(accountId);
    if (!account)
        return;
    MailboxService *mailbox = m_mailbox;
    const Account target = *account;
    launchOwned(this, [mailbox, target]() -> QCoro::Task<void> {
        co_await mailbox->syncAccount(target);
    });
}

// Nothing is emitted for an account the mailbox no longer knows. Otherwise the drawer is asked to
// close before the settings page is requested, and listeners see the signals in that order.
void FolderPanel::openAccountSettings(const QString &accountId)
{
    if (!m_mailbox || !m_mailbox->accountById(accountId))
        return;
    Q_EMIT closeDrawerRequested();
    Q_EMIT accountSettingsRequested(accountId);
}

// The menu is built afresh on every click and deletes itself when closed (WA_DeleteOnClose), so no
// menu state carries over between openings.
void FolderPanel::showAccountMenu(const Account &account, IconButton *anchor)
{
    const AppLocalizations &l10n = L10n::current();
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    setKey(menu, QStringLiteral("folders.accountMenuPopup"));
    const QString accountId = account.id;
    QAction *check = menu->addAction(l10n.text(texts::foldersCheckMail));
    setKey(check, QStringLiteral("folders.accountCheck"));
    // Check mail captures only the id, so the account is looked up again when the item is chosen;
    // New folder carries a copy of the account as it was when the menu opened.
    connect(check, &QAction::triggered, this, [this, accountId] { syncAccount(accountId); });
    QAction *create = menu->addAction(l10n.text(texts::foldersNewFolder));
    setKey(create, folder_keys::accountNewFolder(accountId));
    connect(create, &QAction::triggered, this,
            [this, account] { createFolder(account, std::nullopt); });
    QAction *settings = menu->addAction(l10n.text(texts::foldersMailboxSettings));
    setKey(settings, QStringLiteral("folders.accountSettings"));
    connect(settings, &QAction::triggered, this,
            [this, accountId] { openAccountSettings(accountId); });
    // The popup opens at the anchor button's bottom-left corner, mapped to screen coordinates.
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

void FolderPanel::showFolderMenu(const LocalFolder &folder, const QPoint &globalPos)
{
    // When no item applies, the call returns before any menu is created.
    const QList<FolderMenuItem> items = folderMenuItems(folder);
    if (items.isEmpty())
        return;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    setKey(menu, QStringLiteral("folders.folderMenuPopup"));
    for (const FolderMenuItem &item : items) {
        QAction *action = menu->addAction(item.label);
        setKey(action, item.key);
        const QString value = item.value;
        // Each action keeps its own copy of the folder and of the value string, so its handler
        // does not depend on the row that opened the menu.
        connect(action, &QAction::triggered, this, [this, folder, value] { onMenu(folder, value); });
    }
    menu->popup(globalPos);
}

void FolderPanel::onMenu(const LocalFolder &folder, const QString &value)
{
    // The MailActions service is looked up once per menu choice, and of throws if the panel lies
    // outside every provided tree. The service pointer and the QPointer to the panel are captured,
    // so each coroutine can check after a dialog whether the panel still exists.
    MailActions *actions = &UiServices::of(this).get<MailActions>();
    QPointer<FolderPanel> self(this);
    if (value == QLatin1String("markAllRead")) {
        // Mark all read runs through MessageActionsUi::guard with the panel as its context.
        launchOwned(this, [self, actions, folder]() -> QCoro::Task<void> {
            MessageActionsUi::Operation operation = [actions, folder]() -> QCoro::Task<void> {
                co_await actions->markAllRead(folder);
            };
            co_await MessageActionsUi::guard(self, operation);
        });
    } else if (value == QLatin1String("empty")) {
        launchOwned(this, [self, folder]() -> QCoro::Task<void> {
            co_await MessageActionsUi::emptyFolder(self, folder);
        });
    } else if (value == QLatin1String("newSubfolder")) {
        // The account is read now, so whatever happens to the accounts while the name dialog is
        // open, the folder goes where the menu was opened.
        if (const std::optional<Account> account = m_mailbox->accountById(folder.accountId))
            createFolder(*account, folder.path);
    } else if (value == QLatin1String("rename")) {
        launchOwned(this, [self, actions, folder]() -> QCoro::Task<void> {
            const QString title = L10n::current().text(texts::foldersRename);
            // The dialog is preset with the current name; nothing happens if it is cancelled or if
            // the panel was destroyed while it was open.
            const std::optional<QString> name = co_await askFolderName(self, title, folder.name);
            if (!name || !self)
                co_return;
            const QString chosen = *name;
            MessageActionsUi::Operation operation = [actions, folder, chosen]() -> QCoro::Task<void> {
                co_await actions->renameFolder(folder, chosen);
            };
            co_await MessageActionsUi::guard(self, operation);
        });
    } else if (value == QLatin1String("delete")) {
        launchOwned(this, [self, actions, folder]() -> QCoro::Task<void> {
            const AppLocalizations &l10n = L10n::current();
            const QString title =
                l10n.text(texts::foldersDeleteTitle, {{QStringLiteral("name"), folder.name}});
            // Deletion goes ahead only when the user confirms and the panel still exists after the
            // confirmation.
            const bool yes = co_await confirm(self, title, l10n.text(texts::foldersDeleteText),
                                              l10n.text(texts::foldersDeleteFolder),
                                              QStringLiteral("actions.confirm"), true);
            if (!yes || !self)
                co_return;
            MessageActionsUi::Operation operation = [actions, folder]() -> QCoro::Task<void> {
                co_await actions->deleteFolder(folder);
            };
            co_await MessageActionsUi::guard(self, operation);
        });
    }
}

// A nullopt parentPath creates a top-level folder in the account, and a path creates the folder
// under that parent; the dialog title follows the same choice.
void FolderPanel::createFolder(const Account &account, std::optional<QString> parentPath)
{
    MailActions *actions = &UiServices::of(this).get<MailActions>();
    QPointer<FolderPanel> self(this);
    launchOwned(this, [self, actions, account, parentPath]() -> QCoro::Task<void> {
        const AppLocalizations &l10n = L10n::current();
        const QString title = l10n.text(parentPath ? texts::foldersNewSubfolder : texts::foldersNewFolder);
        // The name field starts empty, so the dialog's button reads "Create".
        const std::optional<QString> name = co_await askFolderName(self, title, QString());
        if (!name || !self || !self->m_mailbox)
            co_return;
        // An account removed while the dialog was open gets no folder: its store is going, and
        // a queued creation would have no server to reach.
        if (!self->m_mailbox->accountById(account.id))
            co_return;
        // The account and the chosen name are copied into the operation before it is handed to
        // guard.
        const Account target = account;
        const QString chosen = *name;
        MessageActionsUi::Operation operation = [actions, target, parentPath, chosen]() -> QCoro::Task<void> {
            co_await actions->createFolder(target, parentPath, chosen);
        };
        co_await MessageActionsUi::guard(self, operation);
    });
}

} // namespace pelnor
