/*
 * Builds the mail panes (the folder panel, a list column with the outbox bar above the message
 * list, the message view and the status bar) and hands them to an AdaptiveShell, whose header gets
 * write, add, refresh and settings actions. MailboxService::changed drives follow(), which opens
 * or closes the message in the frame and enables refresh. Header actions, the folder panel's
 * requests and the view's reply, forward and draft signals go to mail_pages or to the mailbox.
 * placeActions() decides on each resize and language change whether the labelled actions fit in
 * their wide form.
 */
#include "ui/shell/mail_shell.h"

#include "l10n/folder_texts.h"
#include "l10n/l10n.h"
#include "l10n/shell_texts.h"
#include "sync/mailbox_service.h"
#include "ui/common/app_header.h"
#include "ui/common/keys.h"
#include "ui/common/owned_task.h"
#include "ui/common/shell_layout.h"
#include "ui/compose/outbox_bar.h"
#include "ui/context/ui_services.h"
#include "ui/folders/folder_panel.h"
#include "ui/list/message_drag.h"
#include "ui/list/message_list.h"
#include "ui/shell/adaptive_shell.h"
#include "ui/shell/header_action.h"
#include "ui/shell/mail_pages.h"
#include "ui/shell/status_bar.h"
#include "ui/view/message_view.h"

#include <QEvent>
#include <QHash>
#include <QVBoxLayout>

namespace pelnor {

namespace {

// Rows dragged from this process's list, as the list shows them now; ids it no longer shows are
// left out (the move reads every row again by id anyway).
MessageDragReader listDragReader(MessageList *list)
{
    // The guard lets the reader outlive the list; without ids in the data or without the list it
    // returns nullopt.
    QPointer<MessageList> guard(list);
    return [guard](const QMimeData *mime) -> std::optional<QList<MessageRow>> {
        const std::optional<QList<qint64>> ids = messageRowsFromMime(mime);
        if (!ids || !guard)
            return std::nullopt;
        // Shown rows are indexed by id so each dragged id is looked up once, and the result
        // follows the order of the ids; an id given twice appears twice.
        QHash<qint64, MessageRow> shown;
        for (const MessageRow &row : guard->shownRows())
            shown.insert(row.id, row);
        QList<MessageRow> rows;
        for (const qint64 id : *ids) {
            const auto found = shown.constFind(id);
            if (found != shown.constEnd())
                rows.append(*found);
        }
        return rows;
    };
}

} // namespace

MailShell::MailShell(UiServices &services, QWidget *parent)
    : QWidget(parent), m_services(services), m_mailbox(services.get<MailboxService>())
{
    setKey(this, QStringLiteral("mailShell"));
    // The context reaches the panes before they look for it.
    services.provideTo(this);

    m_folders = new FolderPanel(services);
    m_listPane = new QWidget;
    setKey(m_listPane, QStringLiteral("shell.listPane"));
    auto *listColumn = new QVBoxLayout(m_listPane);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    m_outbox = new OutboxBar(services, m_listPane);
    listColumn->addWidget(m_outbox);
    m_list = new MessageList(services, m_listPane);
    listColumn->addWidget(m_list, 1);
    m_view = new MessageView;
    m_status = new StatusBar;
    // The frame reparents the four widgets it is given.
    m_frame = new AdaptiveShell(m_status, m_folders, m_listPane, m_view, this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_frame);

    m_write = new HeaderAction(IconName::edit, true);
    setKey(m_write, QStringLiteral("compose.new"));
    m_add = new HeaderAction(IconName::add, true);
    setKey(m_add, QStringLiteral("addAccountHeader"));
    // false keeps refresh icon-only in every form.
    m_refresh = new HeaderAction(IconName::refresh, false);
    setKey(m_refresh, QStringLiteral("refresh"));
    m_frame->setActions({m_write, m_add, m_refresh, mail_pages::settingsButton()});

    connect(m_write, &HeaderAction::clicked, this, [this] { mail_pages::newMessage(this); });
    connect(m_add, &HeaderAction::clicked, this, &MailShell::openAddAccount);
    MailboxService *mailbox = &m_mailbox;
    // Only the mailbox pointer is captured by the task, and launchOwned ties the task to this
    // shell.
    connect(m_refresh, &HeaderAction::clicked, this, [this, mailbox] {
        launchOwned(this, [mailbox]() -> QCoro::Task<void> { co_await mailbox->refresh(); });
    });

    // Back closes the message in the mailbox; the changed signal then runs follow(), which closes
    // it in the frame.
    m_frame->setOnBack([mailbox] { mailbox->closeMessage(); });
    connect(m_folders, &FolderPanel::closeDrawerRequested, m_frame, &AdaptiveShell::closeDrawer);
    connect(m_folders, &FolderPanel::addAccountRequested, this, &MailShell::openAddAccount);
    connect(m_folders, &FolderPanel::accountSettingsRequested, this,
            &MailShell::openAccountSettings);
    // The folder panel reads dropped rows through this list.
    m_folders->setDragReader(listDragReader(m_list));

    connect(m_view, &MessageView::replyRequested, this,
            [this](MessageRow row, bool all) { mail_pages::reply(this, row, all); });
    connect(m_view, &MessageView::forwardRequested, this,
            [this](MessageRow row) { mail_pages::forward(this, row); });
    connect(m_view, &MessageView::editDraftRequested, this,
            [this](MessageRow row) { mail_pages::editDraft(this, row); });

    connect(&m_mailbox, &MailboxService::changed, this, &MailShell::follow);
    retranslate();
    // Run after retranslate because the fit depends on the label widths; follow() then matches the
    // frame to the mailbox's current state.
    placeActions();
    follow();

    // Once in the life of the process, however often the shell is made again.
    if (!m_mailbox.isStarted())
        launchOwned(this, [mailbox]() -> QCoro::Task<void> { co_await mailbox->start(); });
}

MailShell::~MailShell() = default;

bool MailShell::handleBack()
{
    return m_frame->handleBack();
}

void MailShell::openAddAccount()
{
    m_frame->closeDrawer();
    QWidget *context = this;
    launchOwned(this, [context]() { return mail_pages::addAccount(context); });
}

void MailShell::openAccountSettings(const QString &accountId)
{
    const std::optional<Account> account = m_mailbox.accountById(accountId);
    // An unknown id does nothing and leaves the drawer as it was.
    if (!account)
        return;
    m_frame->closeDrawer();
    QWidget *context = this;
    // The account is copied into the task, which keeps it until the page is pushed.
    const Account target = *account;
    launchOwned(this, [context, target]() { return mail_pages::editAccount(context, target); });
}

void MailShell::follow()
{
    m_frame->setMessageOpen(m_mailbox.openRow().has_value());
    // Refresh is enabled only while busy() is below 1.
    m_refresh->setEnabled(m_mailbox.busy() < 1);
}

void MailShell::placeActions()
{
    // Both labelled actions are made wide first so the header measures its room with them at full
    // width; if the room left for the brand is smaller than the logo, both go back to icons.
    bool wide = ShellLayout::forWidth(width()) != ShellLayout::stack;
    // Labels only where they leave the logo its width (a German "Postfach hinzufügen" at 600
    // pixels would shrink it to a smudge); else the icons with their tooltips.
    if (wide) {
        m_write->setWide(true);
        m_add->setWide(true);
        const AppHeader *header = m_frame->header();
        wide = header->brandRoom(width()) >= header->logoWidth();
    }
    m_write->setWide(wide);
    m_add->setWide(wide);
}

void MailShell::retranslate()
{
    const AppLocalizations &l10n = L10n::current();
    m_write->setLabel(l10n.text(texts::shellWrite));
    m_add->setLabel(l10n.text(texts::foldersAddMailbox));
    m_refresh->setLabel(l10n.text(texts::foldersCheckMail));
}

void MailShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new width can change the layout or the room for the logo.
    placeActions();
}

void MailShell::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        // New labels change the actions' widths, so the fit is checked again.
        placeActions();
    }
}

} // namespace pelnor
