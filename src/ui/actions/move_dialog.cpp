#include "ui/actions/move_dialog.h"

#include "app/theme/app_theme.h"
#include "l10n/l10n.h"
#include "l10n/ui_texts.h"
#include "ui/common/dialogs.h"
#include "ui/common/display_formats.h"
#include "ui/common/icons.h"
#include "ui/common/keys.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace pelnor {

namespace {

constexpr int kIndentRole = Qt::UserRole + 1;
constexpr int kFolderIndexRole = Qt::UserRole + 2;
constexpr int kLineHeight = 40;

// Shifts each line right by its indent; the text is cut with an ellipsis in what is left.
class IndentDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem shifted = option;
        const int indent = index.data(kIndentRole).toInt();
        // The hover and selection background still spans the whole line.
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        background.icon = QIcon();
        QStyledItemDelegate::paint(painter, background, QModelIndex());
        shifted.rect.setLeft(option.rect.left() + indent);
        shifted.state &= ~(QStyle::State_MouseOver | QStyle::State_Selected | QStyle::State_HasFocus);
        QStyledItemDelegate::paint(painter, shifted, index);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(qMax(size.height(), kLineHeight));
        return size;
    }
};

} // namespace

MoveDialog::MoveDialog(QList<LocalFolder> folders, qint64 currentFolderId, QWidget *parent)
    : QDialog(parent), m_folders(std::move(folders))
{
    const AppTheme &theme = AppTheme::light();
    const AppLocalizations &l10n = L10n::current();
    setObjectName(QStringLiteral("actions.moveDialog"));
    setWindowTitle(l10n.text(texts::moveDialogTitle));
    setWindowModality(Qt::WindowModal);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 20, 0, 12);
    column->setSpacing(8);
    auto *title = new QLabel(l10n.text(texts::moveDialogTitle), this);
    theme.applyStyle(title, TextStyle::titleLarge);
    title->setContentsMargins(24, 0, 24, 4);
    column->addWidget(title);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("actions.moveList"));
    m_list->setFixedWidth(kListWidth);
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setWordWrap(false);
    m_list->setUniformItemSizes(true);
    m_list->setIconSize(QSize(20, 20));
    m_list->setItemDelegate(new IndentDelegate(m_list));
    m_list->setFont(theme.font(TextStyle::bodyMedium));
    m_list->setMouseTracking(true);
    const QColor iconColor = QColor::fromRgba(theme::kOnSurfaceVariant);
    for (int i = 0; i < m_folders.size(); ++i) {
        const LocalFolder &folder = m_folders[i];
        auto *item = new QListWidgetItem(appIcon(folderRoleIcon(folder.role), iconColor),
                                         folderTitle(l10n, folder), m_list);
        item->setData(kKeyRole, QStringLiteral("actions.moveTarget.%1").arg(folder.id));
        item->setData(kIndentRole, 16 + 16 * folder.depth);
        item->setData(kFolderIndexRole, i);
        item->setToolTip(folder.path);
        if (folder.id == currentFolderId)
            item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    }
    const int rows = static_cast<int>(m_folders.size());
    m_list->setMinimumHeight(qMin(rows, 6) * kLineHeight + 4);
    m_list->setMaximumHeight(qMax(rows, 1) * kLineHeight + 4);
    column->addWidget(m_list, 1);
    auto choose = [this](QListWidgetItem *item) {
        if (!item || !(item->flags() & Qt::ItemIsEnabled))
            return;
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
    QPointer<MoveDialog> dialog = new MoveDialog(std::move(folders), currentFolderId, context->window());
    const int code = co_await openAndWait(dialog);
    if (!dialog)
        co_return std::nullopt;
    const std::optional<LocalFolder> chosen = dialog->chosen();
    dialog->deleteLater();
    if (code != QDialog::Accepted)
        co_return std::nullopt;
    co_return chosen;
}

} // namespace pelnor
