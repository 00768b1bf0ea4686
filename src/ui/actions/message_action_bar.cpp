/*
 * Builds the buttons from the current message rows and the mailbox service. It lays them out
 * either wrapped across lines or in one row with an overflow menu. rebuild is the single path that
 * clears and recreates the buttons: it runs on new rows, a mode switch, a language change, each
 * mailbox change and the first show, and leaves the bar empty until follow finds UiServices. The
 * buttons offered depend on the rows' shared folder role, on whether each account has an archive
 * folder, and on the rows' read and flag state. In one-row mode, fitRow hides the buttons that do
 * not fit after each resize and rebuild, and showOverflow lists the hidden ones as menu actions.
 */
#include "ui/actions/message_action_bar.h"

#include "l10n/l10n.h"
#include "l10n/list_texts.h"
#include "l10n/ui_texts.h"
#include "store/mail_store.h"
#include "sync/mailbox_service.h"
#include "ui/actions/message_actions_ui.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icon_button.h"
#include "ui/common/keys.h"
#include "ui/common/owned_task.h"
#include "ui/context/ui_services.h"
#include "ui/theme/app_theme.h"

#include <QEvent>
#include <QMenu>
#include <QSet>

namespace pelnor {

namespace {

// A button's width as the layout gives it: its hint within its minimum and maximum.
int laidWidth(const QWidget *button)
{
    // This matches the width the layout actually gives the button, so fitting sums agree with the
    // real placement.
    return qBound(button->minimumWidth(), button->sizeHint().width(), button->maximumWidth());
}

} // namespace

MessageActionBar::MessageActionBar(QWidget *parent) : QWidget(parent), m_flow(new FlowLayout(this, 4, 4))
{
    setKey(this, QStringLiteral("actions.bar"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height-for-width lets the bar grow taller as wrapped buttons spill onto more lines.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void MessageActionBar::setMessages(QList<MessageRow> rows)
{
    m_rows = std::move(rows);
    rebuild();
}

bool MessageActionBar::follow()
{
    // The service is connected only once. m_mailbox is a QPointer, so if the service goes away,
    // the next call looks it up again.
    if (m_mailbox)
        return true;
    UiServices *services = UiServices::find(this);
    // Without UiServices, rebuild leaves the bar empty. showEvent retries later.
    if (!services)
        return false;
    m_mailbox = &services->get<MailboxService>();
    connect(m_mailbox, &MailboxService::changed, this, &MessageActionBar::rebuild);
    return true;
}

QStringList MessageActionBar::buttonKeys() const
{
    QStringList keys;
    for (const IconButton *button : m_buttons)
        keys.append(button->objectName());
    return keys;
}

QStringList MessageActionBar::overflowKeys() const
{
    QStringList keys;
    // Hidden buttons count as overflow only in one-row mode.
    if (!m_oneRow)
        return keys;
    for (const IconButton *button : m_buttons) {
        if (button->isHidden())
            keys.append(button->objectName());
    }
    return keys;
}

void MessageActionBar::setOneRow(bool oneRow)
{
    // Setting the same mode again does not rebuild.
    if (oneRow == m_oneRow)
        return;
    m_oneRow = oneRow;
    rebuild();
}

int MessageActionBar::heightForWidth(int width) const
{
    // In wrap mode the flow layout decides. In one-row mode the height is the tallest button's
    // bounded height plus the vertical margins, whatever the width.
    if (!m_oneRow)
        return m_flow->heightForWidth(width);
    const QMargins m = m_flow->contentsMargins();
    int height = 0;
    for (const IconButton *button : m_buttons)
        height = qMax(height, qBound(button->minimumHeight(), button->sizeHint().height(), button->maximumHeight()));
    return height + m.top() + m.bottom();
}

int MessageActionBar::rowWidth() const
{
    int width = 0;
    for (const IconButton *button : m_buttons)
        width += laidWidth(button) + (width > 0 ? m_flow->horizontalSpacing() : 0);
    return width;
}

QSize MessageActionBar::sizeHint() const
{
    if (!m_oneRow)
        return QWidget::sizeHint();
    const QMargins m = m_flow->contentsMargins();
    // heightForWidth ignores the width in one-row mode, so 0 is enough here.
    return {rowWidth() + m.left() + m.right(), heightForWidth(0)};
}

QSize MessageActionBar::minimumSizeHint() const
{
    if (!m_oneRow || !m_more)
        return QWidget::minimumSizeHint();
    const QMargins m = m_flow->contentsMargins();
    // In one-row mode the bar may shrink to the "more" button alone, because every other button
    // can go into its menu.
    return {laidWidth(m_more) + m.left() + m.right(), heightForWidth(0)};
}

void MessageActionBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitRow();
}

void MessageActionBar::fitRow()
{
    if (!m_oneRow || !m_more)
        return;
    const int spacing = m_flow->horizontalSpacing();
    const QMargins m = m_flow->contentsMargins();
    const int room = contentsRect().width() - m.left() - m.right();
    const int all = rowWidth();
    const bool overflow = all > room;
    // Buttons keep their order: the first that does not fit and all after it go to the menu.
    const int free = overflow ? room - laidWidth(m_more) - spacing : room;
    int used = 0;
    bool fits = true;
    for (IconButton *button : std::as_const(m_buttons)) {
        const int next = used + (used > 0 ? spacing : 0) + laidWidth(button);
        // Once fits turns false it stays false, so a narrower later button cannot jump ahead of a
        // wider one.
        fits = fits && next <= free;
        if (fits)
            used = next;
        button->setHidden(!fits);
    }
    // m_more is not in m_buttons, so only this line shows or hides it.
    m_more->setHidden(!overflow);
}

void MessageActionBar::showOverflow()
{
    if (!m_more)
        return;
    // The menu is built fresh on each click from the buttons hidden at that moment, and it deletes
    // itself when closed.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    setKey(menu, QStringLiteral("actions.moreMenu"));
    for (IconButton *button : std::as_const(m_buttons)) {
        if (!button->isHidden())
            continue;
        QAction *action = menu->addAction(button->icon(), button->toolTip());
        setKey(action, button->objectName());
        // An action clicks its hidden button, so the menu runs exactly the button's handler.
        connect(action, &QAction::triggered, button, &QToolButton::click);
    }
    menu->popup(m_more->mapToGlobal(QPoint(0, m_more->height())));
}

void MessageActionBar::rebuild()
{
    m_buttons.clear();
    // Emptying the layout also removes the previous "more" button. In one-row mode a new one
    // replaces it below.
    while (QLayoutItem *item = m_flow->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            // Out of the bar at once (lookups by key, sizes), deleted later: it may be the
            // button whose click led here.
            widget->setObjectName(QString());
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    // With no rows or no services the bar stays empty, and updateGeometry lets the parent layout
    // shrink it.
    if (m_rows.isEmpty() || !follow()) {
        updateGeometry();
        return;
    }

    std::optional<FolderRole> common;
    bool mixed = false;
    QSet<QString> accounts;
    bool allRead = true;
    bool allFlagged = true;
    for (const MessageRow &row : std::as_const(m_rows)) {
        const FolderRole role = MessageActionsUi::roleOf(*m_mailbox, row);
        // Any row whose role differs from the one before marks the selection as mixed.
        if (common && *common != role)
            mixed = true;
        common = role;
        accounts.insert(row.accountId);
        allRead = allRead && row.flags.contains(MailFlag::seen);
        allFlagged = allFlagged && row.flags.contains(MailFlag::flagged);
    }
    // Mixed roles count as none, so a selection from trash and junk together gets the buttons of a
    // plain folder.
    const FolderRole role = mixed ? FolderRole::none : common.value_or(FolderRole::none);
    bool archivable = true;
    // Archive is offered only when every account in the selection has a folder with the archive
    // role.
    for (const QString &accountId : std::as_const(accounts)) {
        bool has = false;
        for (const LocalFolder &folder : m_mailbox->foldersOf(accountId))
            has = has || folder.role == FolderRole::archive;
        archivable = archivable && has;
    }
    auto roleIs = [role](std::initializer_list<FolderRole> roles) {
        return std::find(roles.begin(), roles.end(), role) != roles.end();
    };

    const AppLocalizations &l10n = L10n::current();
    if (role == FolderRole::trash)
        addButton(QStringLiteral("actions.restore"), IconName::restore, l10n.text(texts::actionRestore),
                  false, true, MessageActionsUi::restore);
    if (role == FolderRole::junk)
        addButton(QStringLiteral("actions.notSpam"), IconName::notSpam, l10n.text(texts::actionNotSpam),
                  false, true, MessageActionsUi::notSpam);
    if (!roleIs({FolderRole::trash, FolderRole::junk, FolderRole::sent, FolderRole::drafts}))
        addButton(QStringLiteral("actions.spam"), IconName::spam, l10n.text(texts::actionSpam), false,
                  true, MessageActionsUi::spam);
    if (archivable
        && !roleIs({FolderRole::trash, FolderRole::archive, FolderRole::sent, FolderRole::drafts}))
        addButton(QStringLiteral("actions.archive"), IconName::archive,
                  l10n.text(texts::actionArchive), false, true, MessageActionsUi::archive);
    // The button offers "mark unread" only when every row is already read. A single unread row
    // makes it "mark read"; the flag button works the same way.
    addButton(QStringLiteral("actions.toggleRead"), allRead ? IconName::markUnread : IconName::markRead,
              l10n.text(allRead ? texts::actionMarkUnread : texts::actionMarkRead), false, false,
              [](QWidget *context, QList<MessageRow> rows) {
                  return MessageActionsUi::toggleRead(context, std::move(rows));
              });
    addButton(QStringLiteral("actions.toggleFlag"), allFlagged ? IconName::flag : IconName::flagOutline,
              l10n.text(allFlagged ? texts::actionUnflag : texts::actionFlag), false, false,
              MessageActionsUi::toggleFlag);
    // Move appears only when all rows belong to one account.
    if (accounts.size() == 1 && role != FolderRole::trash)
        addButton(QStringLiteral("actions.move"), IconName::moveTo, l10n.text(texts::actionMove),
                  false, true, MessageActionsUi::pickAndMove);
    if (role != FolderRole::trash)
        addButton(QStringLiteral("actions.delete"), IconName::trash, l10n.text(texts::actionDelete),
                  true, true, MessageActionsUi::deleteMessages);
    if (role == FolderRole::trash)
        addButton(QStringLiteral("actions.deleteForever"), IconName::deleteForever,
                  l10n.text(texts::actionDeleteForever), true, true, MessageActionsUi::deleteForever);
    if (m_oneRow) {
        // Added after all the buttons, so it sits at the end of the row. rowWidth and buttonKeys
        // leave it out.
        m_more = new IconButton(IconName::more, l10n.text(texts::listMoreActions),
                                QColor::fromRgba(theme::kOnSurfaceVariant), this);
        setKey(m_more, QStringLiteral("actions.more"));
        m_flow->addWidget(m_more);
        connect(m_more, &IconButton::clicked, this, &MessageActionBar::showOverflow);
        fitRow();
    }
    updateGeometry();
}

void MessageActionBar::addButton(const QString &key, IconName icon, const QString &tip, bool danger,
                                 bool closes, Run run)
{
    const QColor color = QColor::fromRgba(danger ? theme::kError : theme::kOnSurfaceVariant);
    auto *button = new IconButton(icon, tip, color, this);
    setKey(button, key);
    m_flow->addWidget(button);
    m_buttons.append(button);
    connect(button, &IconButton::clicked, this, [this, run, closes] {
        QPointer<MessageActionBar> self(this);
        // The rows are captured at click time, so the action works on what was clicked even if the
        // bar gets new rows meanwhile.
        const QList<MessageRow> rows = m_rows;
        launchOwned(this, [self, run, closes, rows]() -> QCoro::Task<void> {
            const bool done = co_await run(self, rows);
            // The bar may be destroyed during the await, and self guards every use after it.
            if (!self)
                co_return;
            // A closing action calls onDone only when it reports success. It never reloads rows,
            // since the bar is expected to close.
            if (closes) {
                if (done && self->m_onDone)
                    self->m_onDone();
                co_return;
            }
            // The read and flag buttons show the rows' new state.
            if (!done)
                co_return;
            UiServices *services = UiServices::find(self);
            if (!services)
                co_return;
            QList<qint64> ids;
            for (const MessageRow &row : rows)
                ids.append(row.id);
            const QList<MessageRow> fresh = co_await services->get<MailStore>().messagesByIds(ids);
            // self is checked again after the second await. Fresh rows replace the shown ones only
            // while the selection is unchanged, so a newer selection is never overwritten.
            if (self && self->m_rows == rows)
                self->setMessages(fresh);
        });
    });
}

void MessageActionBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Every button is recreated, so tooltips and menu texts switch to the new language.
    if (event->type() == QEvent::LanguageChange)
        rebuild();
}

void MessageActionBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Rows given before the bar joined its screen.
    if (!m_mailbox && !m_rows.isEmpty())
        rebuild();
}

} // namespace pelnor
