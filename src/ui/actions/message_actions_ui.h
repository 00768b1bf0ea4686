#pragma once
// The one place where screens turn a wish to move, delete, mark or file messages into mail
// actions: confirmations where the server loses data, one transient bar for a refused or failed
// action, and "Undo" for five seconds after every move.
//
// Each operation takes the calling screen's widget (for the services, the dialogs and the bar)
// and gives true when the action ran to the end, false when it was refused, cancelled or failed
// with a reported error. Failures that are neither refused actions nor mail errors reach the
// caller; the owners of button, key and drop tasks (launchOwned) catch those.

#include "mail/models.h"
#include "store/local_folder.h"
#include "store/message_row.h"
#include "sync/mail_action_exception.h"
#include "sync/undo_token.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace pelnor {

class AppLocalizations;
class MailActions;
class MailboxService;

class MessageActionsUi
{
public:
    using Operation = std::function<QCoro::Task<void>()>;

    static QCoro::Task<bool> guard(QWidget *context, Operation operation);

    static QCoro::Task<bool> moveTo(QWidget *context, QList<MessageRow> rows, LocalFolder target);
    // Rows all in Trash are deleted for good (with the confirmation); others move to the Trash.
    static QCoro::Task<bool> deleteMessages(QWidget *context, QList<MessageRow> rows);
    static QCoro::Task<bool> deleteForever(QWidget *context, QList<MessageRow> rows);
    static QCoro::Task<bool> emptyFolder(QWidget *context, LocalFolder folder);
    static QCoro::Task<bool> archive(QWidget *context, QList<MessageRow> rows);
    static QCoro::Task<bool> spam(QWidget *context, QList<MessageRow> rows);
    static QCoro::Task<bool> notSpam(QWidget *context, QList<MessageRow> rows);
    static QCoro::Task<bool> restore(QWidget *context, QList<MessageRow> rows);
    // Without `read`: read unless every row is read already.
    static QCoro::Task<bool> toggleRead(QWidget *context, QList<MessageRow> rows,
                                        std::optional<bool> read = std::nullopt);
    static QCoro::Task<bool> toggleFlag(QWidget *context, QList<MessageRow> rows);
    static QCoro::Task<bool> pickAndMove(QWidget *context, QList<MessageRow> rows);

    static QString problemText(const AppLocalizations &l10n, const MailActionException &error);
    // The role of the row's folder among the loaded folders of its account; none when unknown.
    static FolderRole roleOf(const MailboxService &mailbox, const MessageRow &row);

private:
    using Move = std::function<QCoro::Task<UndoToken>(MailActions &actions)>;
    // `label` names the target in the current language.
    static QCoro::Task<bool> move(QWidget *context, QList<MessageRow> rows, Move run,
                                  std::function<QString()> label);
};

} // namespace pelnor
