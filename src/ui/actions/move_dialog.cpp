/*
 * Builds the modal "Move to" dialog and runs it. Each offered folder gets a list item drawn by a
 * mouse-transparent line widget with its role icon and an eliding name, indented by depth among
 * the listed folders. Each item stores its folder's index in m_folders. A click or activation on
 * an enabled item copies that folder into m_chosen and accepts. pick creates the dialog over the
 * context's window, narrows it to fit, awaits it, and returns the chosen folder only when the
 * result is Accepted.
 */
#include "ui/actions/move_dialog.h"

#include "l10n/l10n.h"
#include "l10n/ui_texts.h"
#include "ui/common/dialogs.h"
#include "ui/common/display_formats.h"
#include "ui/common/elided_label.h"
#include "ui/common/icons.h"
#include "ui/common/keys.h"
#include "ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace pelnor {

namespace {

// Holds the folder's index in m_folders, which choose reads back.
constexpr int kFolderIndexRole = Qt::UserRole + 2;
constexpr int kLineHeight = 40;
// Narrower than its width the list still shows the icon and a few letters of each name.
constexpr int kMinListWidth = 200;
// The space pick keeps free on each side when it narrows the dialog to the window.
constexpr int kWindowMargin = 8;

// Asks for its full width but, in a window narrower than the dialog, takes what there is; the
// lines elide their names.
class FolderList final : public QListWidget
{
public:
    using QListWidget::QListWidget;
    // Width fixed at kListWidth; height as QListWidget computes it.
    QSize sizeHint() const override { return {MoveDialog::kListWidth, QListWidget::sizeHint().height()}; }
};

// The depth counted over the listed folders only: a folder whose parent is not offered (a
// \Noselect parent) would otherwise look like a child of whichever line stands above it.
int listedDepth(const LocalFolder &folder, const QSet<QString> &listedPaths)
{
    // Folders at the top level, or without a delimiter, get depth 0.
    if (folder.delimiter.isEmpty() || folder.depth == 0)
        return 0;
    const QStringList parts = folder.path.split(folder.delimiter);
    int depth = 0;
    // Each proper prefix of the path counts only if it is listed; e.g. A/B/C with A listed and A/B
    // not gives depth 1. Starting at 1 keeps the prefix non-empty.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (listedPaths.contains(parts.mid(0, i).join(folder.delimiter)))
            ++depth;
    }
    // Never deeper than the folder's stored depth.
    return qMin(depth, folder.depth);
}

} // namespace

MoveDialog::MoveDialog(QList<LocalFolder> folders, qint64 currentFolderId, QWidget *parent)
    : QDialog(parent), m_folders(std::move(folders))
{
    const AppTheme &theme = AppTheme::light();
    const AppLocalizations &l10n = L10n::current();
    setObjectName(QStringLiteral("actions.moveDialog"));
    setWindowTitle(l10n.text(texts::moveDialogTitle));
    setWindowModality(Qt::WindowModal);
    applyDialogFrame(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 20, 0, 12);
    column->setSpacing(8);
    auto *title = new QLabel(l10n.text(texts::moveDialogTitle), this);
    theme.applyStyle(title, TextStyle::titleLarge);
    title->setContentsMargins(24, 0, 24, 4);
    column->addWidget(title);

    m_list = new FolderList(this);
    m_list->setObjectName(QStringLiteral("actions.moveList"));
    m_list->setMinimumWidth(kMinListWidth);
    m_list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setWordWrap(false);
    m_list->setUniformItemSizes(true);
    m_list->setIconSize(QSize(20, 20));
    m_list->setFont(theme.font(TextStyle::bodyMedium));
    m_list->setMouseTracking(true);
    const QColor iconColor = QColor::fromRgba(theme::kOnSurfaceVariant);
    QSet<QString> listedPaths;
    // All paths are collected first, so a child sees a parent that is listed after it.
    for (const LocalFolder &folder : std::as_const(m_folders))
        listedPaths.insert(folder.path);
    for (int i = 0; i < m_folders.size(); ++i) {
        const LocalFolder &folder = m_folders[i];
        const QString title = folderTitle(l10n, folder);
        auto *item = new QListWidgetItem(m_list);
        // The row's widget draws it; the item keeps the title for readers and lookups.
        item->setData(Qt::AccessibleTextRole, title);
        item->setData(Qt::UserRole, title);
        item->setData(kKeyRole, QStringLiteral("actions.moveTarget.%1").arg(folder.id));
        item->setData(kFolderIndexRole, i);
        // As wide as the list is: a line never reaches past a narrowed list.
        item->setSizeHint(QSize(1, kLineHeight));
        item->setToolTip(folder.path);
        // The current folder stays listed but loses its enabled and selectable flags, so choose
        // ignores it; its line widget is disabled as well.
        const bool current = folder.id == currentFolderId;
        if (current)
            item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
        auto *line = new QWidget;
        // Mouse events pass through to the list, so clicks and hover reach the item beneath.
        line->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *row = new QHBoxLayout(line);
        // A base of 16 px plus 16 px per listed level; e.g. depth 2 starts at 48 px.
        row->setContentsMargins(16 + 16 * listedDepth(folder, listedPaths), 0, 12, 0);
        row->setSpacing(16);
        auto *icon = new QLabel(line);
        icon->setFixedSize(20, 20);
        icon->setPixmap(iconPixmap(folderRoleIcon(folder.role), iconColor, 20, devicePixelRatioF()));
        row->addWidget(icon);
        auto *name = new ElidedLabel(title, line);
        name->setFont(theme.font(TextStyle::bodyMedium));
        row->addWidget(name, 1);
        line->setEnabled(!current);
        m_list->setItemWidget(item, line);
    }
    const int rows = static_cast<int>(m_folders.size());
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // At least min(rows, 10) lines tall and at most one line per folder. For example, 25 folders
    // give 404 to 1004 px, and none gives 4 to 44 px.
    m_list->setMinimumHeight(qMin(rows, 10) * kLineHeight + 4);
    m_list->setMaximumHeight(qMax(rows, 1) * kLineHeight + 4);
    column->addWidget(m_list, 1);
    auto choose = [this](QListWidgetItem *item) {
        if (!item || !(item->flags() & Qt::ItemIsEnabled))
            return;
        // QList::value returns a default LocalFolder for an index out of range.
        m_chosen = m_folders.value(item->data(kFolderIndexRole).toInt());
        accept();
    };
    connect(m_list, &QListWidget::itemClicked, this, choose);
    connect(m_list, &QListWidget::itemActivated, this, choose);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(24, 0, 16, 0);
    buttons->addStretch(1);
    auto *cancel = new QPushButton(l10n.text(texts::cancel), this);
    setKey(cancel, QStringLiteral("actions.moveCancel"));
    cancel->setFont(theme.font(TextStyle::labelLarge));
    // Not auto-default, so Enter does not fall through to Cancel.
    cancel->setAutoDefault(false);
    AppTheme::setVariant(cancel, QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    column->addLayout(buttons);
}

QCoro::Task<std::optional<LocalFolder>> MoveDialog::pick(QWidget *context, QList<LocalFolder> folders,
                                                         qint64 currentFolderId)
{
    if (!context)
        co_return std::nullopt;
    // A QPointer, because the dialog is a child of the window and can be destroyed during the
    // wait.
    QPointer<MoveDialog> dialog = new MoveDialog(std::move(folders), currentFolderId, context->window());
    // Within a window narrower than the dialog would be, as far as its minimum allows.
    const int room = context->window()->width() - 2 * kWindowMargin;
    const QSize wanted = dialog->sizeHint();
    if (wanted.width() > room)
        dialog->resize(qMax(room, dialog->minimumSizeHint().width()), wanted.height());
    const int code = co_await openAndWait(dialog);
    // The dialog was destroyed with its window during the wait; no folder is returned.
    if (!dialog)
        co_return std::nullopt;
    // Read before deleteLater; it counts only when the dialog was accepted.
    const std::optional<LocalFolder> chosen = dialog->chosen();
    dialog->deleteLater();
    if (code != QDialog::Accepted)
        co_return std::nullopt;
    co_return chosen;
}

} // namespace pelnor
