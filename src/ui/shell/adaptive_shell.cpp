/*
 * Lays out a header, a body and the status bar in one column, and places the folder, list and
 * message panes inside the body by hand for the layout that the shell's width selects. arrange()
 * chooses the header's leading button (folders or back), moves the folder pane between the body
 * and the drawer sheet, and sets what is visible. placeBody() then sets the geometry, and it also
 * runs on every resize of the body through the event filter. The drawer is a translucent scrim
 * over the body; the filter closes it on a press outside its sheet or on Escape. A resize or
 * setMessageOpen runs arrange(); openDrawer, closeDrawer and handleBack read the current layout
 * and the open-message flag.
 */
#include "ui/shell/adaptive_shell.h"

#include "l10n/l10n.h"
#include "l10n/shell_texts.h"
#include "l10n/ui_texts.h"
#include "ui/common/app_header.h"
#include "ui/common/divider.h"
#include "ui/common/icon_button.h"
#include "ui/common/keys.h"
#include "ui/theme/app_theme.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace pelnor {

namespace {

// The drawer's dimmed backdrop; the sheet with the folder pane stands on its left edge.
class Scrim final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // An alpha of 0x66 out of 0xFF leaves the panes below visible but dimmed.
        painter.fillRect(rect(), QColor(0x18, 0x2B, 0x3A, 0x66));
    }
};

} // namespace

AdaptiveShell::AdaptiveShell(QWidget *statusBar, QWidget *folderPane, QWidget *listPane,
                             QWidget *messagePane, QWidget *parent)
    : QWidget(parent),
      m_header(new AppHeader(this)),
      m_body(new QWidget(this)),
      m_statusBar(statusBar),
      m_folderPane(folderPane),
      m_listPane(listPane),
      m_messagePane(messagePane)
{
    setKey(this, QStringLiteral("shell"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    // Only the body has stretch, so the header and status bar keep their size hints and the body
    // takes every change in height.
    column->addWidget(m_body, 1);
    statusBar->setParent(this);
    column->addWidget(statusBar);
    m_body->setObjectName(QStringLiteral("shell.body"));
    // The body has no layout of its own, so this filter is what repositions the panes when the
    // body is resized.
    m_body->installEventFilter(this);

    // Both dividers are 1 pixel wide in placeBody; arrange decides which of them show in each
    // layout.
    m_leftDivider = makeDivider(m_body, Qt::Vertical);
    m_rightDivider = makeDivider(m_body, Qt::Vertical);
    listPane->setParent(m_body);
    messagePane->setParent(m_body);

    // The scrim is a sibling of the panes in the body, so openDrawer and placeBody raise it to put
    // it above them.
    m_drawer = new Scrim(m_body);
    setKey(m_drawer, QStringLiteral("shell.drawer"));
    // Lies over the panes by design (the layout check leaves floating widgets out of its overlaps).
    m_drawer->setProperty("floats", true);
    // Hidden until openDrawer; drawerOpen() reports this visibility.
    m_drawer->hide();
    // The filter sees presses and keys that reach the scrim, which is how a press outside the
    // sheet or Escape closes the drawer.
    m_drawer->installEventFilter(this);
    m_drawerSheet = new QWidget(m_drawer);
    m_drawerSheet->setAttribute(Qt::WA_StyledBackground);
    // WA_StyledBackground lets a plain QWidget paint a style sheet background, and the object-name
    // selector keeps the rule off the sheet's children, including the folder pane.
    m_drawerSheet->setStyleSheet(
        QStringLiteral("QWidget#shellDrawerSheet { background: %1; }").arg(QColor::fromRgba(theme::kSurface).name()));
    m_drawerSheet->setObjectName(QStringLiteral("shellDrawerSheet"));
    // arrange adds the folder pane to this layout when the pane moves into the drawer, so it must
    // exist before the first arrange.
    auto *sheetColumn = new QVBoxLayout(m_drawerSheet);
    sheetColumn->setContentsMargins(0, 0, 0, 0);
    // The folder pane starts in the body; the first arrange moves it into the sheet unless the
    // layout is threePane.
    folderPane->setParent(m_body);

    const QColor onHeader = QColor::fromRgba(0xFFFFFFFF);
    // Neither button gets a parent here; both are parented to the shell and hidden below, and
    // arrange gives the right one to the header.
    m_foldersButton = new IconButton(IconName::menu, QString(), onHeader);
    setKey(m_foldersButton, QStringLiteral("shell.folders"));
    connect(m_foldersButton, &IconButton::clicked, this, &AdaptiveShell::openDrawer);
    m_backButton = new IconButton(IconName::back, QString(), onHeader);
    setKey(m_backButton, QStringLiteral("shell.back"));
    // With no callback set, a click on back does nothing.
    connect(m_backButton, &IconButton::clicked, this, [this] {
        if (m_onBack)
            m_onBack();
    });
    // The header owns whichever is shown; the other waits here.
    m_foldersButton->setParent(this);
    m_backButton->setParent(this);
    m_foldersButton->hide();
    m_backButton->hide();
    // Tooltips are set before the first arrangement, and arrange runs once here so the header, the
    // folder pane's home and visibility match the starting width.
    retranslate();
    arrange();
}

void AdaptiveShell::setActions(const QList<QWidget *> &actions)
{
    m_header->setActions(actions);
}

void AdaptiveShell::setMessageOpen(bool open)
{
    // An unchanged value returns early, so repeated mailbox notifications do not rearrange.
    if (m_messageOpen == open)
        return;
    m_messageOpen = open;
    arrange();
}

bool AdaptiveShell::drawerOpen() const
{
    return m_drawer->isVisible();
}

void AdaptiveShell::openDrawer()
{
    const ShellLayout layout = layoutNow();
    // threePane has no drawer because the folder pane already sits in the body, and an open
    // message in stack shows back rather than the folders button.
    if (layout == ShellLayout::threePane || (layout == ShellLayout::stack && m_messageOpen))
        return;
    // The scrim covers the whole body, goes above its sibling panes and hands keyboard focus to
    // the folder pane inside it.
    m_drawer->setGeometry(m_body->rect());
    m_drawer->show();
    m_drawer->raise();
    m_folderPane->setFocus(Qt::PopupFocusReason);
}

void AdaptiveShell::closeDrawer()
{
    if (!m_drawer->isVisible())
        return;
    m_drawer->hide();
    // Focus goes back to the folders button only when that button is the header's visible leading
    // control.
    if (m_foldersButton->isVisible())
        m_foldersButton->setFocus(Qt::OtherFocusReason);
}

bool AdaptiveShell::handleBack()
{
    // Only the one-pane layout with an open message handles back; true is returned even when no
    // callback is set.
    if (layoutNow() != ShellLayout::stack || !m_messageOpen)
        return false;
    if (m_onBack)
        m_onBack();
    return true;
}

AdaptiveShell *AdaptiveShell::around(const QWidget *widget)
{
    // The walk starts at the widget itself, so a shell passed in returns itself; the nearest
    // enclosing shell wins.
    for (const QWidget *at = widget; at; at = at->parentWidget()) {
        if (auto *shell = qobject_cast<AdaptiveShell *>(const_cast<QWidget *>(at)))
            return shell;
    }
    return nullptr;
}

void AdaptiveShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The layout depends on the shell's own width, so every resize may change the arrangement.
    arrange();
}

void AdaptiveShell::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void AdaptiveShell::retranslate()
{
    const AppLocalizations &l10n = L10n::current();
    m_foldersButton->setTip(l10n.text(texts::shellFolders));
    m_backButton->setTip(l10n.text(texts::back));
}

bool AdaptiveShell::eventFilter(QObject *watched, QEvent *event)
{
    // The resize is not consumed; it also goes on to the base handler.
    if (watched == m_body && event->type() == QEvent::Resize) {
        placeBody();
    } else if (watched == m_drawer) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto *press = static_cast<QMouseEvent *>(event);
            // The sheet's geometry is in the scrim's coordinates, the same as the press position,
            // so they compare directly; a press that reaches the scrim from inside the sheet
            // leaves it open.
            if (!m_drawerSheet->geometry().contains(press->position().toPoint())) {
                closeDrawer();
                return true;
            }
        } else if (event->type() == QEvent::KeyPress
                   && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            closeDrawer();
            return true;
        } else if (event->type() == QEvent::ShortcutOverride
                   && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            // Escape belongs to the open drawer before any shortcut of the window.
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AdaptiveShell::arrange()
{
    const ShellLayout layout = layoutNow();
    // True only in the one-pane layout while a message is shown.
    const bool stackOpen = layout == ShellLayout::stack && m_messageOpen;
    m_header->setCompact(layout == ShellLayout::stack);

    QWidget *leading = nullptr;
    // threePane has no leading button; twoPane, or stack with no message, gets folders; stack with
    // a message gets back.
    if (layout != ShellLayout::threePane)
        leading = stackOpen ? static_cast<QWidget *>(m_backButton) : m_foldersButton;
    if (m_header->leading() != leading) {
        // The button that leaves the header is kept for the next arrangement.
        if (QWidget *old = m_header->takeLeading()) {
            old->setParent(this);
            old->hide();
        }
        m_header->setLeading(leading);
        if (leading)
            leading->show();
    }

    // The folder pane lives in the body beside the list, or in the drawer.
    QWidget *folderHome = layout == ShellLayout::threePane ? m_body : m_drawerSheet;
    if (m_folderPane->parentWidget() != folderHome) {
        // Focus is checked before the move because setParent hides the pane, which would drop the
        // focus without passing it on.
        const bool focused = m_folderPane->isAncestorOf(focusWidget());
        m_folderPane->setParent(folderHome);
        if (folderHome == m_drawerSheet)
            m_drawerSheet->layout()->addWidget(m_folderPane);
        // setParent leaves a reparented widget hidden, so it must be shown again in its new home.
        m_folderPane->show();
        if (focused)
            m_listPane->setFocus(Qt::OtherFocusReason);
    }
    // In both cases the header has no folders button, so an open drawer could not be reached
    // again.
    if (layout == ShellLayout::threePane || stackOpen)
        m_drawer->hide();

    // threePane shows everything; twoPane shows list, message and right divider; stack shows the
    // list or, while a message is open, the message alone.
    m_listPane->setVisible(!stackOpen);
    m_messagePane->setVisible(layout != ShellLayout::stack || m_messageOpen);
    m_leftDivider->setVisible(layout == ShellLayout::threePane);
    m_rightDivider->setVisible(layout != ShellLayout::stack);
    m_arranged = layout;
    placeBody();
}

void AdaptiveShell::placeBody()
{
    const QRect area = m_body->rect();
    const int w = area.width();
    const int h = area.height();
    const ShellLayout layout = layoutNow();
    if (layout == ShellLayout::threePane) {
        // With 264 and 380: folders 0–263, divider at 264, list 265–644, divider at 645, message
        // from 646; at width 1200 the message is 554 wide, and it is never negative.
        m_folderPane->setGeometry(0, 0, kFolderWidth, h);
        m_leftDivider->setGeometry(kFolderWidth, 0, 1, h);
        m_listPane->setGeometry(kFolderWidth + 1, 0, kListWidth, h);
        const int messageLeft = kFolderWidth + 1 + kListWidth + 1;
        m_rightDivider->setGeometry(messageLeft - 1, 0, 1, h);
        m_messagePane->setGeometry(messageLeft, 0, std::max(0, w - messageLeft), h);
    } else if (layout == ShellLayout::twoPane) {
        // The list gets two fifths of the width after the divider; at width 801 the list is 320,
        // the divider at 320 and the message 480 wide from 321.
        const int listWidth = (w - 1) * 2 / 5;
        m_listPane->setGeometry(0, 0, listWidth, h);
        m_rightDivider->setGeometry(listWidth, 0, 1, h);
        m_messagePane->setGeometry(listWidth + 1, 0, std::max(0, w - listWidth - 1), h);
    } else {
        // Both fill the body; arrange's visibility decides which one is seen.
        m_listPane->setGeometry(area);
        m_messagePane->setGeometry(area);
    }
    m_drawer->setGeometry(area);
    // The sheet is the folder width, or the body width if that is smaller: a body 200 wide gives a
    // 200-wide sheet.
    m_drawerSheet->setGeometry(0, 0, std::min(kFolderWidth, w), h);
    // An open drawer is raised again so it stays above the panes after they move.
    if (m_drawer->isVisible())
        m_drawer->raise();
}

} // namespace pelnor
