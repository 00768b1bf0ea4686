/*
 * Builds and rebuilds the folder pane from MailboxService and AppSettings. Every change of either,
 * a language change or a new drag reader goes through scheduleRebuild, which runs at most one
 * rebuild on the next event-loop turn. The rebuild discards every widget of the column and adds,
 * for each account in the mailbox's order, a header with a collapse toggle and a menu button, an
 * alert for a non-network error, a loading row and the visible folder rows, then the add-mailbox
 * button. Free functions decide which folders show under collapsed parents and whether dragged
 * rows may land on a folder. Focus and scroll position carry across a rebuild by object name and
 * scroll value.
 */
#include "ui/folders/folder_panel.h"

#include "accounts/provider_catalog.h"
#include "l10n/folder_texts.h"
#include "l10n/l10n.h"
#include "l10n/status_texts.h"
#include "l10n/ui_texts.h"
#include "settings/app_settings.h"
#include "sync/mailbox_service.h"
#include "sync/sync_engine.h"
#include "ui/common/divider.h"
#include "ui/common/elided_label.h"
#include "ui/common/icon_button.h"
#include "ui/common/icons.h"
#include "ui/common/keys.h"
#include "ui/common/mail_error_text.h"
#include "ui/common/owned_task.h"
#include "ui/common/progress.h"
#include "ui/common/status_alert.h"
#include "ui/context/ui_services.h"
#include "ui/theme/app_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace pelnor {

namespace folder_keys {
// Each key is a fixed prefix followed by the account id; for example, id "a1" gives
// "folders.loading.a1", so every account's widgets get distinct names.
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

// fromRgba keeps the alpha byte of the value, so theme colours with transparency keep it.
QColor rgb(QRgb value) { return QColor::fromRgba(value); }

// A button that looks like a flat area: the account header's collapse toggle.
class AccountToggle final : public QAbstractButton
{
public:
    // StrongFocus lets both Tab and a click give the toggle focus, which makes it paint its focus
    // background.
    explicit AccountToggle(QWidget *parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    // Once a layout has been set on the button (addAccountSection sets one), the button sizes
    // itself by that layout; the fixed sizes apply only when there is no layout.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(100, 40); }
    QSize minimumSizeHint() const override
    {
        return layout() ? layout()->minimumSize() : QSize(40, 40);
    }

protected:
    // Paints nothing at rest. With focus it fills with the theme's focus colour, and under the
    // mouse with black at alpha 10; focus wins over hover. The fill is a rectangle inset by 2
    // pixels with 8-pixel corners.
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

// Worked cases for a folder F of account A: rows from A, some in F and some in G, give true,
// because the G rows would move; rows all in F give false; any row of another account gives false
// at once; no rows gives false.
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

// Only direct children count: a folder matches when its parentPath equals this folder's path. The
// whole list is scanned, so each call costs time linear in the number of folders.
bool hasSubfolders(const LocalFolder &folder, const QList<LocalFolder> &folders)
{
    for (const LocalFolder &other : folders) {
        if (other.parentPath && *other.parentPath == folder.path)
            return true;
    }
    return false;
}

// Relies on tree order, where each folder is followed by its descendants at greater depth.
// hiddenBelow holds the depth of the last shown collapsed folder that has children; deeper folders
// are skipped until one appears at that depth or shallower.
QList<LocalFolder> shownFolders(const QList<LocalFolder> &folders, const QSet<qint64> &collapsed)
{
    QList<LocalFolder> shown;
    std::optional<int> hiddenBelow;
    for (const LocalFolder &folder : folders) {
        // Example: A(depth 0), B(depth 1, collapsed, with a child), C(depth 2), D(depth 1). C is
        // skipped because 2 > 1, and D is shown because depth 1 is not deeper.
        if (hiddenBelow && folder.depth > *hiddenBelow)
            continue;
        shown.append(folder);
        // A collapsed id on a folder without subfolders hides nothing.
        const bool isCollapsed = collapsed.contains(folder.id) && hasSubfolders(folder, folders);
        // Each shown folder resets the state, because reaching it means the earlier collapsed
        // subtree has ended.
        hiddenBelow = isCollapsed ? std::optional<int>(folder.depth) : std::nullopt;
    }
    return shown;
}

// --- FolderPanel -------------------------------------------------------------------------------

FolderPanel::FolderPanel(UiServices &services, QWidget *parent)
    : QWidget(parent),
      m_mailbox(&services.get<MailboxService>()),
      m_settings(&services.get<AppSettings>()),
      m_scroll(new QScrollArea(this)),
      m_content(new QWidget)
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
    // The viewport draws no background of its own, so the content widget's surface colour is what
    // shows.
    m_scroll->viewport()->setAutoFillBackground(false);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 8, 0, 12);
    m_column->setSpacing(0);
    m_scroll->setWidget(m_content);
    // Any change of the mailbox or of the settings, which hold the collapsed accounts, leads to
    // one rebuild. Even the first build is scheduled rather than run inside the constructor.
    connect(m_mailbox, &MailboxService::changed, this, &FolderPanel::scheduleRebuild);
    connect(m_settings, &AppSettings::changed, this, &FolderPanel::scheduleRebuild);
    scheduleRebuild();
}

// Schedules a rebuild so that every row is created again after the reader has changed.
void FolderPanel::setDragReader(MessageDragReader reader)
{
    m_dragReader = std::move(reader);
    scheduleRebuild();
}

void FolderPanel::scheduleRebuild()
{
    // Changes come in bursts during a sync, and a rebuild must never delete the row whose click
    // is being handled.
    if (m_rebuildPending)
        return;
    // Several changes that arrive before the next event-loop turn collapse into a single rebuild.
    m_rebuildPending = true;
    // With the panel as context, the timer is dropped if the panel is destroyed first. The flag is
    // cleared before rebuild runs, so a change raised during the rebuild schedules another one.
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        rebuild();
    });
}

void FolderPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Texts are read from L10n::current only while building, so a language change needs a full
    // rebuild.
    if (event->type() == QEvent::LanguageChange)
        scheduleRebuild();
}

void FolderPanel::rebuild()
{
    // Keyboard focus and the scroll position survive the rebuild.
    const QWidget *focused = QApplication::focusWidget();
    // Focus is remembered only if it lies inside the pane's content, and only by object name; a
    // focused widget without a name gives an empty key, and focus is then not restored.
    const QString focusKey =
        focused && m_content->isAncestorOf(focused) ? focused->objectName() : QString();
    const int scrolled = m_scroll->verticalScrollBar()->value();

    // Every item is taken out of the column, spacers included. Each widget is hidden at once and
    // loses its object name, so the later findChild cannot match a dying widget. Deletion is
    // deferred because one of these widgets may be the sender of the click now being handled.
    while (QLayoutItem *item = m_column->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setObjectName(QString());
            widget->deleteLater();
        }
        delete item;
    }

    // Only the first account gets no divider above its section.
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
    // The stretch keeps the sections at the top when they are shorter than the viewport.
    m_column->addStretch(1);

    // Restoring waits one more event-loop turn, after the new widgets have been added. Focus
    // returns only to a visible widget carrying the remembered name.
    QTimer::singleShot(0, this, [this, scrolled, focusKey] {
        m_scroll->verticalScrollBar()->setValue(scrolled);
        if (!focusKey.isEmpty()) {
            if (auto *again = m_content->findChild<QWidget *>(focusKey); again && again->isVisible())
                again->setFocus(Qt::OtherFocusReason);
        }
    });
}

// Adds a divider padded by 12 pixels at the sides and 8 pixels above and below.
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
    // Whether an account is collapsed comes from AppSettings, while folder collapse comes from the
    // mailbox service.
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
    // A display name that is empty or only whitespace falls back to the email address, and the
    // same text names the toggle for accessibility.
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
    // A collapsed header shows the unread count summed over folders with the inbox role; for
    // example, an inbox with 3 unread shows "3", while a sum of zero adds no label.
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
    // A click only flips the stored setting; the settings' change signal then schedules the
    // rebuild that redraws the section.
    connect(toggle, &QAbstractButton::clicked, this, [this, accountId] {
        if (m_settings)
            m_settings->toggleAccountCollapsed(accountId);
    });
    headerLayout->addWidget(toggle, 1);
    auto *menuButton = new IconButton(IconName::more, l10n.text(texts::foldersMailboxMenu),
                                      rgb(theme::kOnSurfaceVariant), header);
    setKey(menuButton, folder_keys::accountMenu(account.id));
    // The clicked button also serves as the anchor the account menu pops up from.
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
        // Retry starts a fresh sync of the account through syncAccount.
        connect(retry, &QPushButton::clicked, this, [this, accountId] { syncAccount(accountId); });
        actions.append(retry);
        // Only sign-in failures and disabled IMAP add a button leading to the account's settings.
        if (kind == MailErrorKind::authFailed || kind == MailErrorKind::imapDisabled) {
            auto *settings = new QPushButton(l10n.text(texts::foldersMailboxSettings));
            setKey(settings, QStringLiteral("folders.accountErrorSettings.") + account.id);
            AppTheme::setVariant(settings, QStringLiteral("text"));
            connect(settings, &QPushButton::clicked, this,
                    [this, accountId] { openAccountSettings(accountId); });
            actions.append(settings);
        }
        // The message depends on the error kind and on whether the provider needs an app password;
        // a non-empty detail text from the mailbox follows on a new line.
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
        // The alert is first created on the content widget and then moved into its padded holder.
        box->setParent(holder);
        m_column->addWidget(holder);
    }

    // The loading row needs an expanded account with no folders yet and no recorded error at all.
    // Because error is checked against the whole map here, a network error also suppresses the
    // row.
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
    // The collapse state and the selected folder are read once for all rows of the account.
    const QSet<qint64> collapsed = m_mailbox->collapsedFolderIds();
    const std::optional<qint64> selectedId = m_mailbox->selectedFolderId();
    for (const LocalFolder &folder : shownFolders(folders, collapsed)) {
        const bool children = hasSubfolders(folder, folders);
        // A row is drawn as collapsed only when it has children and its id is in the collapsed
        // set.
        auto *row = new FolderRow(this, folder, selectedId == folder.id, children,
                                  children && collapsed.contains(folder.id), m_content);
        const qint64 id = folder.id;
        connect(row, &FolderRow::toggleRequested, this, [this, id] {
            if (m_mailbox)
                m_mailbox->toggleCollapsed(id);
        });
        // A tap selects a folder that can be opened. On a no-select folder with children it
        // toggles the folder instead, and a no-select folder without children gets no tap handler
        // and an arrow cursor.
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

// The drawer is asked to close first, and then the selection runs asynchronously. The coroutine
// captures the mailbox pointer and a copy of the folder, not the panel.
void FolderPanel::select(const LocalFolder &folder)
{
    Q_EMIT closeDrawerRequested();
    MailboxService *mailbox = m_mailbox;
    launchOwned(this, [mailbox, folder]() -> QCoro::Task<void> { co_await mailbox->select(folder); });
}

} // namespace pelnor
