/*
 * Builds and drives one row of the folder tree. The row is a checkable button whose look follows
 * the mailbox's selection, and it holds a folder icon, an elided name, an unread count, a menu
 * button and, for folders with children, an expand toggle. Hover and selection decide, through
 * updateMenuButton, whether the menu button or a trailing gap ends the row. A left press starts a
 * press-and-hold timer; if it fires while the button is still down, the folder menu opens and the
 * click that follows does not emit tapped. Drags are checked through the panel's drag reader and
 * canDropOn, and a drop clears the message selection and launches the move as a task.
 */
#include "ui/folders/folder_row.h"

#include "l10n/folder_texts.h"
#include "l10n/l10n.h"
#include "sync/sync_engine.h"
#include "ui/actions/message_actions_ui.h"
#include "ui/common/display_formats.h"
#include "ui/common/elided_label.h"
#include "ui/common/icon_button.h"
#include "ui/common/icons.h"
#include "ui/common/keys.h"
#include "ui/common/message_selection.h"
#include "ui/common/owned_task.h"
#include "ui/context/ui_services.h"
#include "ui/folders/folder_panel.h"
#include "ui/theme/app_theme.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QStyleHints>
#include <QTimer>

namespace pelnor {

namespace {

// Formats a folder id for the keys set on the row and its children; id 42 gives the key
// folders.folder.42.
QString idText(qint64 id) { return QString::number(id); }

// Converts a theme colour value to a QColor and keeps its alpha channel.
QColor rgb(QRgb value) { return QColor::fromRgba(value); }

} // namespace

// The selected, hasChildren and collapsed arguments are read only here, so the icon colour, check
// state and toggle chosen from them stay as built for the row's life.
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
    // The check state starts as the mailbox selection; the clicked handler below puts it back
    // after every click.
    setChecked(m_selected);
    setFocusPolicy(Qt::StrongFocus);
    // Rows keep their height in a short pane; the pane scrolls instead.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Folders that SyncEngine reports as no-select never accept drops, so their rows receive no
    // drag events at all.
    setAcceptDrops(m_takesDrops);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    const QString title = folderTitle(l10n, m_folder);
    // The accessible name adds the unread count: a folder titled Inbox with 3 unread reads "Inbox,
    // 3", and with none it reads as the bare title.
    setAccessibleName(m_folder.unread > 0 ? title + QStringLiteral(", ") + QString::number(m_folder.unread)
                                          : title);

    auto *layout = new QHBoxLayout(this);
    // The left margin indents by tree depth: depth 0 gives 12 px, and depth 2 gives 2*16+12 = 44
    // px.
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
    // Stretch 1 gives the name all the spare width, so it is the part that elides when the row is
    // narrow.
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
    // The menu opens just below the button's left edge. Because m_panel is a QPointer, the check
    // skips the call once the panel has been destroyed.
    connect(m_menuButton, &IconButton::clicked, this, [this] {
        if (m_panel)
            m_panel->showFolderMenu(m_folder, m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height())));
    });
    layout->addWidget(m_menuButton);
    // The toggle only emits toggleRequested; the row never changes its own collapsed state, and
    // its icon and tip show the state it was built with.
    if (hasChildren) {
        m_expandButton = new IconButton(collapsed ? IconName::chevronRight : IconName::expandMore,
                                        l10n.text(collapsed ? texts::foldersExpand : texts::foldersCollapse),
                                        rgb(theme::kOnSurfaceVariant), this);
        setKey(m_expandButton, QStringLiteral("folders.toggle.") + idText(m_folder.id));
        connect(m_expandButton, &IconButton::clicked, this, &FolderRow::toggleRequested);
        layout->addWidget(m_expandButton);
    }
    // A fixed 8 px gap holds the right edge when neither the menu button nor an expand button ends
    // the row.
    m_endGap = new QWidget(this);
    m_endGap->setFixedWidth(8);
    layout->addWidget(m_endGap);
    // This needs m_menuButton, m_expandButton and m_endGap to be set up first, because it reads
    // all three.
    updateMenuButton();

    m_pressTimer = new QTimer(this);
    m_pressTimer->setSingleShot(true);
    m_pressTimer->setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    connect(m_pressTimer, &QTimer::timeout, this, &FolderRow::longPress);
    // mouseReleaseEvent clears m_longPressed only after the base class has emitted clicked, so the
    // flag is still set here. A press that opened the menu therefore does not also emit tapped.
    connect(this, &QAbstractButton::clicked, this, [this] {
        setChecked(m_selected); // the look follows the mailbox, not the click
        if (m_longPressed)
            return;
        Q_EMIT tapped();
    });
}

QSize FolderRow::sizeHint() const
{
    // The width comes from the layout's contents, or 200 when there is no layout; the height is
    // always kHeight.
    return QSize(layout() ? layout()->sizeHint().width() : 200, kHeight);
}

void FolderRow::updateMenuButton()
{
    const bool menuShown = m_selected || m_hovered;
    m_menuButton->setVisible(menuShown);
    // The gap shows only when nothing else ends the row, meaning the menu is hidden and there is
    // no expand button.
    m_endGap->setVisible(!menuShown && !m_expandButton);
    setFixedHeight(kHeight);
}

void FolderRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A drag that may drop here paints the row with the selected fill, so the target stands out
    // while hovered.
    if (m_selected || m_dragOver)
        painter.fillRect(rect(), rgb(theme::kPrimaryContainer));
    else if (m_hovered)
        painter.fillRect(rect(), QColor(0, 0, 0, 8));
    // The focus tint is painted over the fill, so a focused row that is selected or hovered shows
    // both.
    if (hasFocus())
        painter.fillRect(rect(), rgb(theme::kFocus));
    // A 3 px bar in the secondary colour marks the selected row along its left edge.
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
    // Every press starts without the long-press flag, so an earlier hold cannot swallow this
    // click.
    m_longPressed = false;
    if (event->button() == Qt::LeftButton)
        m_pressTimer->start();
    QAbstractButton::mousePressEvent(event);
}

void FolderRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Stopping the timer here means a release before the hold interval never reaches longPress.
    m_pressTimer->stop();
    QAbstractButton::mouseReleaseEvent(event);
    m_longPressed = false;
}

void FolderRow::longPress()
{
    // When the pointer has left the button, the button is no longer down, so a timer that fires
    // then opens nothing.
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
    // The event is accepted even without a panel, so it does not travel on to the parent.
    event->accept();
}

// Returns the dragged rows only when all of these hold: the folder takes drops, the panel still
// exists and has a drag reader, the reader decodes the data, and canDropOn allows those rows here.
// Any other case gives nullopt.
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
    // Only a drag accepted at enter is accepted on move, so the payload is decoded once per entry
    // and not on every move.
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
    // The highlight is cleared first, whether or not the drop is then taken.
    m_dragOver = false;
    update();
    // The payload is decoded again at drop time, because the rows to move come from this decode.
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
    // The task captures copies of the panel pointer, the folder and the rows, and nothing of the
    // row widget itself.
    QPointer<FolderPanel> panel = m_panel;
    const LocalFolder target = m_folder;
    const QList<MessageRow> moved = *rows;
    launchOwned(panel, [panel, moved, target]() -> QCoro::Task<void> {
        co_await MessageActionsUi::moveTo(panel, moved, target);
    });
}

} // namespace pelnor
