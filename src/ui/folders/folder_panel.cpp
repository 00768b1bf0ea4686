#include "ui/folders/folder_panel.h"

#include "accounts/provider_catalog.h"
#include "l10n/folder_texts.h"
#include "l10n/l10n.h"
#include "l10n/status_texts.h"
#include "l10n/ui_texts.h"
#include "settings/app_settings.h"
#include "sync/mail_actions.h"
#include "sync/mailbox_service.h"
#include "sync/sync_engine.h"
#include "ui/actions/message_actions_ui.h"
#include "ui/common/dialogs.h"
#include "ui/common/display_formats.h"
#include "ui/common/divider.h"
#include "ui/common/elided_label.h"
#include "ui/common/icon_button.h"
#include "ui/common/icons.h"
#include "ui/common/keys.h"
#include "ui/common/mail_error_text.h"
#include "ui/common/message_selection.h"
#include "ui/common/owned_task.h"
#include "ui/common/progress.h"
#include "ui/common/status_alert.h"
#include "ui/context/ui_services.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleHints>
#include <QTimer>
#include <QVBoxLayout>

namespace pelnor {

namespace folder_keys {
QString loading(const QString &accountId) { return QStringLiteral("folders.loading.") + accountId; }
QString accountError(const QString &accountId)
{
    return QStringLiteral("folders.accountError.") + accountId;
}
QString accountMenu(const QString &accountId)
{
    return QStringLiteral("folders.accountMenu.") + accountId;
}
QString accountUnread(const QString &accountId)
{
    return QStringLiteral("folders.accountUnread.") + accountId;
}
QString accountToggle(const QString &accountId)
{
    return QStringLiteral("folders.accountToggle.") + accountId;
}
QString accountNewFolder(const QString &accountId)
{
    return QStringLiteral("folders.accountNewFolder.") + accountId;
}
} // namespace folder_keys

namespace {

QString idText(qint64 id) { return QString::number(id); }

QColor rgb(QRgb value) { return QColor::fromRgba(value); }

// The name dialog: a title, one field holding the initial name, "Cancel" and "Save" (renaming)
// or "Create". The text comes back as typed, also when empty; none when cancelled.
QCoro::Task<std::optional<QString>> askFolderName(QWidget *context, QString title, QString initialName)
{
    const AppLocalizations &l10n = L10n::current();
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
    label->setBuddy(field);
    field->setAccessibleName(label->text());
    parts.content->addWidget(field);
    QPushButton *ok = parts.accept;
    setKey(ok, QStringLiteral("folders.nameOk"));
    parts.cancel->setAutoDefault(false);
    ok->setAutoDefault(false);

    auto name = std::make_shared<std::optional<QString>>();
    auto take = [dialog, field, name] {
        *name = field->text();
        dialog->accept();
    };
    QObject::connect(ok, &QPushButton::clicked, dialog, take);
    QObject::connect(field, &QLineEdit::returnPressed, dialog, take);
    field->setFocus();
    field->selectAll();
    const int code = co_await openAndWait(dialog);
    if (code != QDialog::Accepted)
        co_return std::nullopt;
    co_return *name;
}

// A button that looks like a flat area: the account header's collapse toggle.
class AccountToggle final : public QAbstractButton
{
public:
    explicit AccountToggle(QWidget *parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(100, 40); }
    QSize minimumSizeHint() const override
    {
        return layout() ? layout()->minimumSize() : QSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!hasFocus() && !underMouse())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(hasFocus() ? rgb(theme::kFocus) : QColor(0, 0, 0, 10));
        painter.drawRoundedRect(rect().adjusted(2, 2, -2, -2), 8, 8);
    }
};

} // namespace

QList<FolderMenuItem> folderMenuItems(const LocalFolder &folder)
{
    const AppLocalizations &l10n = L10n::current();
    QList<FolderMenuItem> items;
    if (!SyncEngine::isNoSelect(folder))
        items.append({QStringLiteral("folders.menuMarkAllRead"), l10n.text(texts::foldersMarkAllRead),
                      QStringLiteral("markAllRead")});
    if (folder.role == FolderRole::trash)
        items.append({QStringLiteral("folders.menuEmpty"), l10n.text(texts::foldersEmptyTrash),
                      QStringLiteral("empty")});
    if (folder.role == FolderRole::junk)
        items.append({QStringLiteral("folders.menuEmpty"), l10n.text(texts::foldersEmptySpam),
                      QStringLiteral("empty")});
    if (folder.role == FolderRole::none || folder.role == FolderRole::inbox)
        items.append({QStringLiteral("folders.menuNewSubfolder"),
                      l10n.text(texts::foldersNewSubfolder), QStringLiteral("newSubfolder")});
    if (folder.role == FolderRole::none) {
        items.append({QStringLiteral("folders.menuRename"), l10n.text(texts::foldersRename),
                      QStringLiteral("rename")});
        items.append({QStringLiteral("folders.menuDelete"), l10n.text(texts::foldersDeleteFolder),
                      QStringLiteral("delete")});
    }
    return items;
}

bool canDropOn(const LocalFolder &folder, const QList<MessageRow> &rows)
{
    if (rows.isEmpty())
        return false;
    bool someElsewhere = false;
    for (const MessageRow &row : rows) {
        if (row.accountId != folder.accountId)
            return false;
        someElsewhere = someElsewhere || row.folderId != folder.id;
    }
    return someElsewhere;
}

bool hasSubfolders(const LocalFolder &folder, const QList<LocalFolder> &folders)
{
    for (const LocalFolder &other : folders) {
        if (other.parentPath && *other.parentPath == folder.path)
            return true;
    }
    return false;
}

QList<LocalFolder> shownFolders(const QList<LocalFolder> &folders, const QSet<qint64> &collapsed)
{
    QList<LocalFolder> shown;
    std::optional<int> hiddenBelow;
    for (const LocalFolder &folder : folders) {
        if (hiddenBelow && folder.depth > *hiddenBelow)
            continue;
        shown.append(folder);
        const bool isCollapsed = collapsed.contains(folder.id) && hasSubfolders(folder, folders);
        hiddenBelow = isCollapsed ? std::optional<int>(folder.depth) : std::nullopt;
    }
    return shown;
}

// --- FolderPanel -------------------------------------------------------------------------------

FolderPanel::FolderPanel(QWidget *parent)
    : QWidget(parent), m_scroll(new QScrollArea(this)), m_content(new QWidget)
{
    setKey(this, QStringLiteral("folders.panel"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scroll);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content->setObjectName(QStringLiteral("folders.content"));
    // One white surface; the style sheet would otherwise give the page background.
    m_content->setAttribute(Qt::WA_StyledBackground);
    m_content->setProperty("folderSurface", true);
    m_content->setStyleSheet(QStringLiteral("QWidget[folderSurface=\"true\"] { background: %1; }")
                                 .arg(rgb(theme::kSurface).name()));
    m_scroll->viewport()->setAutoFillBackground(false);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 8, 0, 12);
    m_column->setSpacing(0);
    m_scroll->setWidget(m_content);
    scheduleRebuild();
}

void FolderPanel::setDragReader(MessageDragReader reader)
{
    m_dragReader = std::move(reader);
    scheduleRebuild();
}

bool FolderPanel::follow()
{
    if (m_mailbox)
        return true;
    UiServices *services = UiServices::find(this);
    if (!services)
        return false;
    m_mailbox = &services->get<MailboxService>();
    m_settings = &services->get<AppSettings>();
    connect(m_mailbox, &MailboxService::changed, this, &FolderPanel::scheduleRebuild);
    connect(m_settings, &AppSettings::changed, this, &FolderPanel::scheduleRebuild);
    return true;
}

void FolderPanel::scheduleRebuild()
{
    // Changes come in bursts during a sync, and a rebuild must never delete the row whose click
    // is being handled.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        rebuild();
    });
}

void FolderPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_mailbox)
        scheduleRebuild();
}

void FolderPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        scheduleRebuild();
}

void FolderPanel::rebuild()
{
    if (!follow())
        return;
    // Keyboard focus and the scroll position survive the rebuild.
    const QWidget *focused = QApplication::focusWidget();
    const QString focusKey =
        focused && m_content->isAncestorOf(focused) ? focused->objectName() : QString();
    const int scrolled = m_scroll->verticalScrollBar()->value();

    while (QLayoutItem *item = m_column->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setObjectName(QString());
            widget->deleteLater();
        }
        delete item;
    }

    const QList<Account> accounts = m_mailbox->accountList();
    for (int i = 0; i < accounts.size(); ++i)
        addAccountSection(accounts[i], i == 0);

    addDivider();
    auto *add = new QPushButton(appIcon(IconName::add, rgb(theme::kSecondary)),
                                L10n::current().text(texts::foldersAddMailbox), m_content);
    setKey(add, QStringLiteral("folders.addAccount"));
    AppTheme::setVariant(add, QStringLiteral("outlined"));
    add->setFont(AppTheme::light().font(TextStyle::labelLarge));
    connect(add, &QPushButton::clicked, this, [this] {
        Q_EMIT closeDrawerRequested();
        Q_EMIT addAccountRequested();
    });
    auto *addRow = new QWidget(m_content);
    auto *addLayout = new QHBoxLayout(addRow);
    addLayout->setContentsMargins(12, 4, 12, 0);
    addLayout->addWidget(add);
    addLayout->addStretch(1);
    m_column->addWidget(addRow);
    m_column->addStretch(1);

    QTimer::singleShot(0, this, [this, scrolled, focusKey] {
        m_scroll->verticalScrollBar()->setValue(scrolled);
        if (!focusKey.isEmpty()) {
            if (auto *again = m_content->findChild<QWidget *>(focusKey); again && again->isVisible())
                again->setFocus(Qt::OtherFocusReason);
        }
    });
}

void FolderPanel::addDivider()
{
    auto *holder = new QWidget(m_content);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->addWidget(makeDivider(holder));
    m_column->addWidget(holder);
}

void FolderPanel::addAccountSection(const Account &account, bool first)
{
    if (!first)
        addDivider();
    const AppLocalizations &l10n = L10n::current();
    const AppTheme &theme = AppTheme::light();
    const bool collapsed = m_settings->isAccountCollapsed(account.id);
    const QList<LocalFolder> folders = m_mailbox->foldersOf(account.id);

    // Header: the collapse toggle with chevron, name and (collapsed) inbox sum; the menu button.
    auto *header = new QWidget(m_content);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(4, 0, 4, 0);
    headerLayout->setSpacing(0);
    auto *toggle = new AccountToggle(header);
    setKey(toggle, folder_keys::accountToggle(account.id));
    const QString tip = l10n.text(collapsed ? texts::foldersExpand : texts::foldersCollapse);
    toggle->setToolTip(tip);
    const QString name = account.displayName.trimmed().isEmpty() ? account.email : account.displayName;
    toggle->setAccessibleName(name);
    toggle->setAccessibleDescription(tip);
    auto *toggleLayout = new QHBoxLayout(toggle);
    toggleLayout->setContentsMargins(8, 8, 8, 8);
    toggleLayout->setSpacing(8);
    auto *chevron = new QLabel(toggle);
    chevron->setPixmap(iconPixmap(collapsed ? IconName::chevronRight : IconName::expandMore,
                                  rgb(theme::kOnSurfaceVariant), 20, devicePixelRatioF()));
    chevron->setFixedSize(20, 20);
    toggleLayout->addWidget(chevron);
    auto *title = new ElidedLabel(name, toggle);
    title->setFont(theme.font(TextStyle::titleSmall));
    theme.applyStyle(title, TextStyle::titleSmall);
    toggleLayout->addWidget(title, 1);
    if (collapsed) {
        int sum = 0;
        for (const LocalFolder &folder : folders)
            sum += folder.role == FolderRole::inbox ? folder.unread : 0;
        if (sum > 0) {
            auto *count = new QLabel(QString::number(sum), toggle);
            setKey(count, folder_keys::accountUnread(account.id));
            QFont font = theme.font(TextStyle::labelLarge);
            font.setBold(true);
            count->setFont(font);
            count->setStyleSheet(QStringLiteral("color: %1;").arg(rgb(theme::kSecondary).name()));
            toggleLayout->addWidget(count);
        }
    }
    const QString accountId = account.id;
    connect(toggle, &QAbstractButton::clicked, this, [this, accountId] {
        if (m_settings)
            m_settings->toggleAccountCollapsed(accountId);
    });
    headerLayout->addWidget(toggle, 1);
    auto *menuButton = new IconButton(IconName::more, l10n.text(texts::foldersMailboxMenu),
                                      rgb(theme::kOnSurfaceVariant), header);
    setKey(menuButton, folder_keys::accountMenu(account.id));
    connect(menuButton, &IconButton::clicked, this,
            [this, account, menuButton] { showAccountMenu(account, menuButton); });
    headerLayout->addWidget(menuButton);
    m_column->addWidget(header);

    // The recorded error; network errors are the offline notice's and the status bar's.
    const QMap<QString, MailErrorKind> errors = m_mailbox->errors();
    const auto error = errors.constFind(account.id);
    if (error != errors.constEnd() && *error != MailErrorKind::network) {
        const MailErrorKind kind = *error;
        QList<QAbstractButton *> actions;
        auto *retry = new QPushButton(l10n.text(texts::tryAgain));
        setKey(retry, QStringLiteral("folders.accountRetry.") + account.id);
        AppTheme::setVariant(retry, QStringLiteral("outlined"));
        connect(retry, &QPushButton::clicked, this, [this, accountId] { syncAccount(accountId); });
        actions.append(retry);
        if (kind == MailErrorKind::authFailed || kind == MailErrorKind::imapDisabled) {
            auto *settings = new QPushButton(l10n.text(texts::foldersMailboxSettings));
            setKey(settings, QStringLiteral("folders.accountErrorSettings.") + account.id);
            AppTheme::setVariant(settings, QStringLiteral("text"));
            connect(settings, &QPushButton::clicked, this,
                    [this, accountId] { openAccountSettings(accountId); });
            actions.append(settings);
        }
        QString message = mailErrorText(l10n, kind, ProviderLookup::needsAppPassword(account));
        const QString detail = m_mailbox->errorText(account.id);
        if (!detail.isEmpty())
            message += u'\n' + l10n.text(texts::foldersErrorDetail, {{QStringLiteral("detail"), detail}});
        auto *box = new StatusAlert(PnStatusTone::error(), IconName::errorOutline, message,
                                    actions, std::nullopt, m_content);
        setKey(box, folder_keys::accountError(account.id));
        auto *holder = new QWidget(m_content);
        auto *holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(8, 4, 8, 8);
        holderLayout->addWidget(box);
        box->setParent(holder);
        m_column->addWidget(holder);
    }

    if (folders.isEmpty() && error == errors.constEnd() && !collapsed) {
        auto *loading = new QWidget(m_content);
        setKey(loading, folder_keys::loading(account.id));
        auto *row = new QHBoxLayout(loading);
        row->setContentsMargins(16, 8, 8, 8);
        row->setSpacing(12);
        row->addWidget(new Spinner(16, loading));
        auto *text = new QLabel(l10n.text(texts::foldersLoading), loading);
        theme.applyStyle(text, TextStyle::bodyMedium);
        row->addWidget(text, 1);
        m_column->addWidget(loading);
    }
    if (!collapsed)
        addFolderRows(account, folders);
}

void FolderPanel::addFolderRows(const Account &account, const QList<LocalFolder> &folders)
{
    Q_UNUSED(account);
    const QSet<qint64> collapsed = m_mailbox->collapsedFolderIds();
    const std::optional<qint64> selectedId = m_mailbox->selectedFolderId();
    for (const LocalFolder &folder : shownFolders(folders, collapsed)) {
        const bool children = hasSubfolders(folder, folders);
        auto *row = new FolderRow(this, folder, selectedId == folder.id, children,
                                  children && collapsed.contains(folder.id), m_content);
        const qint64 id = folder.id;
        connect(row, &FolderRow::toggleRequested, this, [this, id] {
            if (m_mailbox)
                m_mailbox->toggleCollapsed(id);
        });
        if (!SyncEngine::isNoSelect(folder)) {
            connect(row, &FolderRow::tapped, this, [this, folder] { select(folder); });
        } else if (children) {
            connect(row, &FolderRow::tapped, this, [this, id] {
                if (m_mailbox)
                    m_mailbox->toggleCollapsed(id);
            });
        } else {
            row->setCursor(Qt::ArrowCursor);
        }
        m_column->addWidget(row);
    }
}

void FolderPanel::select(const LocalFolder &folder)
{
    Q_EMIT closeDrawerRequested();
    MailboxService *mailbox = m_mailbox;
    launchOwned(this, [mailbox, folder]() -> QCoro::Task<void> { co_await mailbox->select(folder); });
}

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

void FolderPanel::openAccountSettings(const QString &accountId)
{
    if (!m_mailbox || !m_mailbox->accountById(accountId))
        return;
    Q_EMIT closeDrawerRequested();
    Q_EMIT accountSettingsRequested(accountId);
}

void FolderPanel::showAccountMenu(const Account &account, IconButton *anchor)
{
    const AppLocalizations &l10n = L10n::current();
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    setKey(menu, QStringLiteral("folders.accountMenuPopup"));
    const QString accountId = account.id;
    QAction *check = menu->addAction(l10n.text(texts::foldersCheckMail));
    setKey(check, QStringLiteral("folders.accountCheck"));
    connect(check, &QAction::triggered, this, [this, accountId] { syncAccount(accountId); });
    QAction *create = menu->addAction(l10n.text(texts::foldersNewFolder));
    setKey(create, folder_keys::accountNewFolder(accountId));
    connect(create, &QAction::triggered, this,
            [this, account] { createFolder(account, std::nullopt); });
    QAction *settings = menu->addAction(l10n.text(texts::foldersMailboxSettings));
    setKey(settings, QStringLiteral("folders.accountSettings"));
    connect(settings, &QAction::triggered, this,
            [this, accountId] { openAccountSettings(accountId); });
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

void FolderPanel::showFolderMenu(const LocalFolder &folder, const QPoint &globalPos)
{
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
        connect(action, &QAction::triggered, this, [this, folder, value] { onMenu(folder, value); });
    }
    menu->popup(globalPos);
}

void FolderPanel::onMenu(const LocalFolder &folder, const QString &value)
{
    if (!follow())
        return;
    MailActions *actions = &UiServices::of(this).get<MailActions>();
    QPointer<FolderPanel> self(this);
    if (value == QLatin1String("markAllRead")) {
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

void FolderPanel::createFolder(const Account &account, std::optional<QString> parentPath)
{
    if (!follow())
        return;
    MailActions *actions = &UiServices::of(this).get<MailActions>();
    QPointer<FolderPanel> self(this);
    launchOwned(this, [self, actions, account, parentPath]() -> QCoro::Task<void> {
        const AppLocalizations &l10n = L10n::current();
        const QString title = l10n.text(parentPath ? texts::foldersNewSubfolder : texts::foldersNewFolder);
        const std::optional<QString> name = co_await askFolderName(self, title, QString());
        if (!name || !self || !self->m_mailbox)
            co_return;
        // An account removed while the dialog was open gets no folder: its store is going, and
        // a queued creation would have no server to reach.
        if (!self->m_mailbox->accountById(account.id))
            co_return;
        const Account target = account;
        const QString chosen = *name;
        MessageActionsUi::Operation operation = [actions, target, parentPath, chosen]() -> QCoro::Task<void> {
            co_await actions->createFolder(target, parentPath, chosen);
        };
        co_await MessageActionsUi::guard(self, operation);
    });
}

// --- FolderRow ---------------------------------------------------------------------------------

FolderRow::FolderRow(FolderPanel *panel, LocalFolder folder, bool selected, bool hasChildren,
                     bool collapsed, QWidget *parent)
    : QAbstractButton(parent),
      m_panel(panel),
      m_folder(std::move(folder)),
      m_selected(selected),
      m_takesDrops(!SyncEngine::isNoSelect(m_folder))
{
    const AppLocalizations &l10n = L10n::current();
    const AppTheme &theme = AppTheme::light();
    setKey(this, QStringLiteral("folders.folder.") + idText(m_folder.id));
    setCheckable(true);
    setChecked(m_selected);
    setFocusPolicy(Qt::StrongFocus);
    // Rows keep their height in a short pane; the pane scrolls instead.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAcceptDrops(m_takesDrops);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    const QString title = folderTitle(l10n, m_folder);
    setAccessibleName(m_folder.unread > 0 ? title + QStringLiteral(", ") + QString::number(m_folder.unread)
                                          : title);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(m_folder.depth * 16 + 12, 0, 8, 0);
    layout->setSpacing(0);
    auto *icon = new QLabel(this);
    icon->setFixedSize(20, 20);
    icon->setPixmap(iconPixmap(folderRoleIcon(m_folder.role),
                               rgb(m_selected ? theme::kOnSurface : theme::kOnSurfaceVariant), 20,
                               devicePixelRatioF()));
    layout->addWidget(icon);
    layout->addSpacing(12);
    auto *name = new ElidedLabel(title, this);
    QFont nameFont = theme.font(TextStyle::bodyMedium);
    nameFont.setBold(m_folder.unread > 0);
    name->setFont(nameFont);
    layout->addWidget(name, 1);
    if (m_folder.unread > 0) {
        auto *count = new QLabel(QString::number(m_folder.unread), this);
        setKey(count, QStringLiteral("folders.unread.") + idText(m_folder.id));
        QFont countFont = theme.font(TextStyle::labelLarge);
        countFont.setBold(true);
        count->setFont(countFont);
        count->setStyleSheet(QStringLiteral("color: %1;").arg(rgb(theme::kSecondary).name()));
        layout->addSpacing(8);
        layout->addWidget(count);
    }
    m_menuButton = new IconButton(IconName::more, l10n.text(texts::foldersFolderMenu),
                                  rgb(theme::kOnSurfaceVariant), this);
    setKey(m_menuButton, QStringLiteral("folders.menu.") + idText(m_folder.id));
    connect(m_menuButton, &IconButton::clicked, this, [this] {
        if (m_panel)
            m_panel->showFolderMenu(m_folder, m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height())));
    });
    layout->addWidget(m_menuButton);
    if (hasChildren) {
        m_expandButton = new IconButton(collapsed ? IconName::chevronRight : IconName::expandMore,
                                        l10n.text(collapsed ? texts::foldersExpand : texts::foldersCollapse),
                                        rgb(theme::kOnSurfaceVariant), this);
        setKey(m_expandButton, QStringLiteral("folders.toggle.") + idText(m_folder.id));
        connect(m_expandButton, &IconButton::clicked, this, &FolderRow::toggleRequested);
        layout->addWidget(m_expandButton);
    }
    m_endGap = new QWidget(this);
    m_endGap->setFixedWidth(8);
    layout->addWidget(m_endGap);
    updateMenuButton();

    m_pressTimer = new QTimer(this);
    m_pressTimer->setSingleShot(true);
    m_pressTimer->setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    connect(m_pressTimer, &QTimer::timeout, this, &FolderRow::longPress);
    connect(this, &QAbstractButton::clicked, this, [this] {
        setChecked(m_selected); // the look follows the mailbox, not the click
        if (m_longPressed)
            return;
        Q_EMIT tapped();
    });
}

QSize FolderRow::sizeHint() const
{
    return QSize(layout() ? layout()->sizeHint().width() : 200, kHeight);
}

void FolderRow::updateMenuButton()
{
    const bool menuShown = m_selected || m_hovered;
    m_menuButton->setVisible(menuShown);
    m_endGap->setVisible(!menuShown && !m_expandButton);
    setFixedHeight(kHeight);
}

void FolderRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_selected || m_dragOver)
        painter.fillRect(rect(), rgb(theme::kPrimaryContainer));
    else if (m_hovered)
        painter.fillRect(rect(), QColor(0, 0, 0, 8));
    if (hasFocus())
        painter.fillRect(rect(), rgb(theme::kFocus));
    if (m_selected)
        painter.fillRect(QRect(0, 0, 3, height()), rgb(theme::kSecondary));
}

void FolderRow::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    updateMenuButton();
    update();
}

void FolderRow::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    updateMenuButton();
    update();
}

void FolderRow::mousePressEvent(QMouseEvent *event)
{
    m_longPressed = false;
    if (event->button() == Qt::LeftButton)
        m_pressTimer->start();
    QAbstractButton::mousePressEvent(event);
}

void FolderRow::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressTimer->stop();
    QAbstractButton::mouseReleaseEvent(event);
    m_longPressed = false;
}

void FolderRow::longPress()
{
    if (!isDown())
        return;
    m_longPressed = true;
    if (m_panel)
        m_panel->showFolderMenu(m_folder, mapToGlobal(rect().center()));
}

void FolderRow::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_panel)
        m_panel->showFolderMenu(m_folder, event->globalPos());
    event->accept();
}

std::optional<QList<MessageRow>> FolderRow::acceptable(const QMimeData *data) const
{
    if (!m_takesDrops || !m_panel || !m_panel->dragReader() || !data)
        return std::nullopt;
    std::optional<QList<MessageRow>> rows = m_panel->dragReader()(data);
    if (!rows || !canDropOn(m_folder, *rows))
        return std::nullopt;
    return rows;
}

void FolderRow::dragEnterEvent(QDragEnterEvent *event)
{
    if (!acceptable(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    m_dragOver = true;
    update();
}

void FolderRow::dragMoveEvent(QDragMoveEvent *event)
{
    if (!m_dragOver) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void FolderRow::dragLeaveEvent(QDragLeaveEvent *event)
{
    QAbstractButton::dragLeaveEvent(event);
    m_dragOver = false;
    update();
}

void FolderRow::dropEvent(QDropEvent *event)
{
    m_dragOver = false;
    update();
    const std::optional<QList<MessageRow>> rows = acceptable(event->mimeData());
    if (!rows) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    UiServices *services = UiServices::find(this);
    if (!services || !m_panel)
        return;
    // The list shows the rows as gone at once; a kept selection would name rows elsewhere.
    services->get<MessageSelection>().clear();
    QPointer<FolderPanel> panel = m_panel;
    const LocalFolder target = m_folder;
    const QList<MessageRow> moved = *rows;
    launchOwned(panel, [panel, moved, target]() -> QCoro::Task<void> {
        co_await MessageActionsUi::moveTo(panel, moved, target);
    });
}

} // namespace pelnor
