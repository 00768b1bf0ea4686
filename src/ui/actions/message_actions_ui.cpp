/*
 * Turns a screen's request to move, delete, mark or file messages into MailActions calls, adding
 * confirmations, error bars and undo. Every operation runs through guard, which awaits it, turns a
 * MailActionException or MailException into a localized TransientBar over the screen, and reports
 * true or false. Moves also go through move, which collects the UndoToken from its run lambda and,
 * when the token is not empty, shows a bar with an Undo action. The widget is held in a QPointer
 * across each co_await, so a screen closed in the meantime gets no bar and no further steps. Bar
 * texts are lambdas that read L10n::current() each time they are called.
 */
#include "ui/actions/message_actions_ui.h"

#include "common/detach.h"
#include "l10n/l10n.h"
#include "l10n/ui_texts.h"
#include "sync/mail_actions.h"
#include "sync/mailbox_service.h"
#include "sync/sync_engine.h"
#include "ui/actions/move_dialog.h"
#include "ui/common/dialogs.h"
#include "ui/common/display_formats.h"
#include "ui/common/mail_error_text.h"
#include "ui/common/transient_bar.h"
#include "ui/context/ui_services.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace pelnor {

namespace {

// Both confirmations below, delete forever and empty folder, pass this same key.
const QString kConfirmKey = QStringLiteral("actions.confirm");

// Undo failures are not reported, but never reach the event loop either.
QCoro::Task<void> undoQuietly(MailActions *actions, UndoToken token)
{
    try {
        co_await actions->undo(token);
    } catch (...) {
    }
}

// True for an empty list; toggleRead and toggleFlag return before calling it with no rows.
bool allHave(const QList<MessageRow> &rows, MailFlag flag)
{
    for (const MessageRow &row : rows) {
        if (!row.flags.contains(flag))
            return false;
    }
    return true;
}

// The title of a role folder in the language current when it is read.
std::function<QString()> roleLabel(FolderRole role)
{
    return [role] { return roleTitle(L10n::current(), role); };
}

} // namespace

// noFolder and systemFolder share one text, and the return after the switch covers any value
// outside the listed cases.
QString MessageActionsUi::problemText(const AppLocalizations &l10n, const MailActionException &error)
{
    switch (error.problem()) {
    case MailActionProblem::noFolder:
    case MailActionProblem::systemFolder:
        return l10n.text(texts::actionNoFolder);
    case MailActionProblem::invalidName:
        return l10n.text(texts::actionInvalidName);
    case MailActionProblem::exists:
        return l10n.text(texts::actionExists);
    }
    return l10n.text(texts::actionNoFolder);
}

// A linear search over the account's folders. A row whose folder is not among them gives none, so
// deleteMessages treats that row as outside Trash.
FolderRole MessageActionsUi::roleOf(const MailboxService &mailbox, const MessageRow &row)
{
    for (const LocalFolder &folder : mailbox.foldersOf(row.accountId)) {
        if (folder.id == row.folderId)
            return folder.role;
    }
    return FolderRole::none;
}

// True when the operation completes. A refused action or a mail error shows a bar and gives false.
// Any other exception passes to the caller.
QCoro::Task<bool> MessageActionsUi::guard(QWidget *context, Operation operation)
{
    // The screen may be destroyed while the operation is awaited; then no services are looked up
    // and no bar is shown.
    QPointer<QWidget> screen(context);
    BarText sentence;
    try {
        co_await operation();
        co_return true;
    } catch (const MailActionException &error) {
        // The exception is captured by copy, so the text is built from it each time the bar reads
        // it.
        sentence = [error] { return problemText(L10n::current(), error); };
    } catch (const MailException &error) {
        MailErrorKind kind = error.kind();
        // The mailbox service may map the raw kind to the kind to show; without a live screen the
        // raw kind is used.
        if (const UiServices *services = screen ? UiServices::find(screen) : nullptr)
            kind = services->get<MailboxService>().shownKind(kind);
        sentence = [kind] { return mailErrorText(L10n::current(), kind); };
    }
    if (screen)
        TransientBar::show(screen, sentence);
    co_return false;
}

// Succeeds only when guard does. The undo bar appears only when the token is non-empty and the
// screen still exists.
QCoro::Task<bool> MessageActionsUi::move(QWidget *context, QList<MessageRow> rows, Move run,
                                         std::function<QString()> label)
{
    if (rows.isEmpty() || !context)
        co_return false;
    QPointer<QWidget> screen(context);
    MailActions *actions = &UiServices::of(context).get<MailActions>();
    // Shared, so the operation lambda copied into the std::function can write the token this
    // coroutine reads after guard returns.
    auto token = std::make_shared<UndoToken>();
    Operation operation = [actions, run, token]() -> QCoro::Task<void> {
        *token = co_await run(*actions);
    };
    const bool done = co_await guard(context, operation);
    if (done && !token->isEmpty() && screen) {
        // The count is the size of the token's previousFolders, fixed now, while label() is
        // evaluated again each time the text is drawn.
        const QString count = QString::number(token->previousFolders.size());
        const BarText text = [label, count] {
            return L10n::current().text(texts::movedTo, {{QStringLiteral("label"), label()},
                                                         {QStringLiteral("count"), count}});
        };
        const BarText undoLabel = [] { return L10n::current().text(texts::undo); };
        // The Undo action keeps its own copy of the token, independent of the shared slot.
        const UndoToken undo = *token;
        // The screen's current bar is hidden before the undo bar is shown.
        TransientBar::hideIn(screen);
        TransientBar::show(screen, text,
                           TransientAction{undoLabel,
                                           [actions, undo] {
                                               // Detached so the bar's callback does not wait;
                                               // undoQuietly keeps undo failures from escaping.
                                               detach(undoQuietly(actions, undo));
                                           }},
                           TransientBar::kUndoMs);
    }
    co_return done;
}

QCoro::Task<bool> MessageActionsUi::moveTo(QWidget *context, QList<MessageRow> rows,
                                           LocalFolder target)
{
    const std::function<QString()> label = [target] { return folderTitle(L10n::current(), target); };
    Move run = [rows, target](MailActions &actions) { return actions.moveTo(rows, target); };
    const bool done = co_await move(context, rows, run, label);
    co_return done;
}

QCoro::Task<bool> MessageActionsUi::deleteMessages(QWidget *context, QList<MessageRow> rows)
{
    if (rows.isEmpty() || !context)
        co_return false;
    const MailboxService &mailbox = UiServices::of(context).get<MailboxService>();
    bool allTrash = true;
    // allTrash stays true only if every row's folder has the trash role. One row elsewhere, or
    // with an unknown folder, sends the whole selection to Trash instead.
    for (const MessageRow &row : rows) {
        if (roleOf(mailbox, row) != FolderRole::trash)
            allTrash = false;
    }
    if (allTrash) {
        const bool done = co_await deleteForever(context, rows);
        co_return done;
    }
    Move run = [rows](MailActions &actions) { return actions.moveToTrash(rows); };
    const bool done = co_await move(context, rows, run, roleLabel(FolderRole::trash));
    co_return done;
}

QCoro::Task<bool> MessageActionsUi::deleteForever(QWidget *context, QList<MessageRow> rows)
{
    if (rows.isEmpty() || !context)
        co_return false;
    QPointer<QWidget> screen(context);
    MailActions *actions = &UiServices::of(context).get<MailActions>();
    // The texts are built once, before the dialog; e.g. three rows fill count with "3".
    const AppLocalizations &l10n = L10n::current();
    const QString text = l10n.text(texts::deleteForeverText,
                                   {{QStringLiteral("count"), QString::number(rows.size())}});
    const bool confirmed = co_await confirm(context, l10n.text(texts::deleteForeverTitle), text,
                                            l10n.text(texts::actionDeleteForever), kConfirmKey, true);
    // If the screen closed while the dialog was open, nothing is deleted.
    if (!confirmed || !screen)
        co_return false;
    Operation operation = [actions, rows]() -> QCoro::Task<void> {
        co_await actions->deleteForever(rows);
    };
    const bool done = co_await guard(screen, operation);
    co_return done;
}

QCoro::Task<bool> MessageActionsUi::emptyFolder(QWidget *context, LocalFolder folder)
{
    if (!context)
        co_return false;
    QPointer<QWidget> screen(context);
    MailActions *actions = &UiServices::of(context).get<MailActions>();
    const AppLocalizations &l10n = L10n::current();
    const QString title =
        l10n.text(texts::emptyFolderTitle, {{QStringLiteral("title"), folderTitle(l10n, folder)}});
    // The confirm button reads "empty Trash" for a trash folder and "empty Spam" for any other
    // role.
    const QString label =
        l10n.text(folder.role == FolderRole::trash ? texts::emptyTrash : texts::emptySpam);
    const bool confirmed = co_await confirm(context, title, l10n.text(texts::emptyFolderText), label,
                                            kConfirmKey, true);
    if (!confirmed || !screen)
        co_return false;
    Operation operation = [actions, folder]() -> QCoro::Task<void> {
        co_await actions->emptyFolder(folder);
    };
    const bool done = co_await guard(screen, operation);
    co_return done;
}

QCoro::Task<bool> MessageActionsUi::archive(QWidget *context, QList<MessageRow> rows)
{
    Move run = [rows](MailActions &actions) { return actions.archive(rows); };
    const bool done = co_await move(context, rows, run, roleLabel(FolderRole::archive));
    co_return done;
}

QCoro::Task<bool> MessageActionsUi::spam(QWidget *context, QList<MessageRow> rows)
{
    Move run = [rows](MailActions &actions) { return actions.moveToSpam(rows); };
    const bool done = co_await move(context, rows, run, roleLabel(FolderRole::junk));
    co_return done;
}

// Identical to restore: it calls actions.restore and labels the bar with the inbox title.
QCoro::Task<bool> MessageActionsUi::notSpam(QWidget *context, QList<MessageRow> rows)
{
    Move run = [rows](MailActions &actions) { return actions.restore(rows); };
    const bool done = co_await move(context, rows, run, roleLabel(FolderRole::inbox));
    co_return done;
}

QCoro::Task<bool> MessageActionsUi::restore(QWidget *context, QList<MessageRow> rows)
{
    Move run = [rows](MailActions &actions) { return actions.restore(rows); };
    const bool done = co_await move(context, rows, run, roleLabel(FolderRole::inbox));
    co_return done;
}

QCoro::Task<bool> MessageActionsUi::toggleRead(QWidget *context, QList<MessageRow> rows,
                                               std::optional<bool> read)
{
    // An empty selection counts as success here, unlike the move paths, which return false for it.
    if (rows.isEmpty())
        co_return true;
    if (!context)
        co_return false;
    MailActions *actions = &UiServices::of(context).get<MailActions>();
    // Without `read`, two rows with one seen give on = true, and two seen rows give false.
    const bool on = read.value_or(!allHave(rows, MailFlag::seen));
    Operation operation = [actions, rows, on]() -> QCoro::Task<void> {
        co_await actions->markRead(rows, on);
    };
    const bool done = co_await guard(context, operation);
    co_return done;
}

QCoro::Task<bool> MessageActionsUi::toggleFlag(QWidget *context, QList<MessageRow> rows)
{
    if (rows.isEmpty())
        co_return true;
    if (!context)
        co_return false;
    MailActions *actions = &UiServices::of(context).get<MailActions>();
    // Flags every row unless all are flagged already; in that case it unflags them all.
    const bool on = !allHave(rows, MailFlag::flagged);
    Operation operation = [actions, rows, on]() -> QCoro::Task<void> {
        co_await actions->markFlagged(rows, on);
    };
    const bool done = co_await guard(context, operation);
    co_return done;
}

QCoro::Task<bool> MessageActionsUi::pickAndMove(QWidget *context, QList<MessageRow> rows)
{
    if (rows.isEmpty() || !context)
        co_return false;
    QPointer<QWidget> screen(context);
    const MailboxService &mailbox = UiServices::of(context).get<MailboxService>();
    QList<LocalFolder> offered;
    // Only the first row's account supplies folders, and folders SyncEngine reports as no-select
    // are left out.
    for (const LocalFolder &folder : mailbox.foldersOf(rows.first().accountId)) {
        if (!SyncEngine::isNoSelect(folder))
            offered.append(folder);
    }
    const std::optional<LocalFolder> chosen =
        co_await MoveDialog::pick(context, offered, rows.first().folderId);
    // A cancelled dialog or a closed screen gives false, and nothing is moved.
    if (!chosen || !screen)
        co_return false;
    const bool done = co_await moveTo(screen, rows, *chosen);
    co_return done;
}

} // namespace pelnor
