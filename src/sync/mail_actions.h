#pragma once
// The one entry for every change the user makes to messages and folders. Each operation works
// on the rows as stored now, changes the store at once, queues the server's part, starts a
// flush of the account's queue in the background and awaits the folder reload; the server
// catches up through the queue.
//
// A message moved locally carries a placeholder uid until its queued move has run. Moving it
// again, or deleting it, acts on its real place on the server (its origin), which only that
// queued move knows: the queued move gives up the message, and the new action runs at the queued
// move's place (see move_placement.h). A queued move that a drain of this process is running is
// left alone until that run has ended.

#include "accounts/authenticator.h"
#include "mail/account.h"
#include "mail/mail_backend.h"
#include "store/local_folder.h"
#include "store/mail_store.h"
#include "store/message_row.h"
#include "sync/folders_by_id.h"
#include "sync/mail_action_exception.h"
#include "sync/pending_queue.h"
#include "sync/undo_token.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace pelnor {

class MailActions : public QObject
{
    Q_OBJECT

public:
    // Called after every change, awaited; the composition root passes the folder reload.
    using ChangedHook = std::function<QCoro::Task<void>()>;

    // The store, authenticator and queue must outlive this object. backends makes the
    // connections of flush.
    MailActions(MailStore &store, MailBackendFactory backends, Authenticator &authenticator,
                PendingQueue &queue, ChangedHook onChanged = {}, QObject *parent = nullptr);
    ~MailActions() override;

    // Rows may belong to any accounts and folders; they are read again first, and rows that no
    // longer exist are ignored.
    QCoro::Task<void> markRead(QList<MessageRow> rows, bool on);
    QCoro::Task<void> markFlagged(QList<MessageRow> rows, bool on);

    // Moves the rows of the target's account into it; rows of other accounts are ignored.
    QCoro::Task<UndoToken> moveTo(QList<MessageRow> rows, LocalFolder target);
    // Into the first folder in tree order of each row's account with the role trash, archive,
    // junk or inbox. Refused with noFolder, before any change, when an account has none.
    QCoro::Task<UndoToken> moveToTrash(QList<MessageRow> rows);
    QCoro::Task<UndoToken> archive(QList<MessageRow> rows);
    QCoro::Task<UndoToken> moveToSpam(QList<MessageRow> rows);
    QCoro::Task<UndoToken> restore(QList<MessageRow> rows);
    // Moves the token's rows that still exist back into their folders, where those still exist.
    QCoro::Task<void> undo(UndoToken token);

    // Removes the rows and deletes them on the server, at their origins.
    QCoro::Task<void> deleteForever(QList<MessageRow> rows);
    // Marks the folder's messages read, here and on the server up to the highest uid known here.
    QCoro::Task<void> markAllRead(LocalFolder folder);
    // Removes every message of a Trash or Spam folder; systemFolder for any other.
    QCoro::Task<void> emptyFolder(LocalFolder folder);

    // A folder at the top level, or below parentPath.
    QCoro::Task<void> createFolder(Account account, std::optional<QString> parentPath, QString name);
    // A new last path segment; the subfolders follow.
    QCoro::Task<void> renameFolder(LocalFolder folder, QString name);
    // The folder with all its subfolders and their messages.
    QCoro::Task<void> deleteFolder(LocalFolder folder);

    // Carries the account's queue to its server now, inside the account's chain of drains; opens
    // no connection when nothing is queued. Mail errors are left to the queue's records.
    QCoro::Task<void> flush(QString accountId);

Q_SIGNALS:
    // Once per operation that changed something, on a later turn of the event loop.
    void changes();

private:
    struct Origin;
    using Origins = QHash<qint64, Origin>;
    using Folders = FoldersById;
    using Targets = QHash<qint64, LocalFolder>; // message row id -> target
    class Turns;

    QCoro::Task<QList<MessageRow>> reread(QList<MessageRow> rows);
    QCoro::Task<std::optional<LocalFolder>> storedFolder(LocalFolder folder);
    QCoro::Task<void> setFlag(QList<MessageRow> rows, MailFlag flag, bool on);
    QCoro::Task<UndoToken> moveToRole(QList<MessageRow> rows, FolderRole role);
    // Moves each row that has a target there; returns the accounts where something changed.
    QCoro::Task<QStringList> moveRows(QList<MessageRow> rows, Targets targets);
    QCoro::Task<bool> moveAccountRows(QString accountId, QList<MessageRow> rows, Targets targets);
    // Deletes rows of one account, here and at their origins; the account's turn is held.
    QCoro::Task<void> deleteAccountRows(QString accountId, QList<MessageRow> rows);
    // The origins of the rows; queued moves give up the rows that they hold.
    QCoro::Task<Origins> takeOrigins(QString accountId, QList<MessageRow> rows, Folders folders);
    // Replaces a queued action unless it is gone; waits first while a drain here runs it.
    QCoro::Task<bool> replaceQueued(qint64 actionId, QList<PendingAction> replacements);
    // Replaces an action claimed (or found busy) by this caller; on failure a claim is released.
    QCoro::Task<void> replaceClaimed(qint64 actionId, ClaimResult claim,
                                     QList<PendingAction> replacements);
    QCoro::Task<qint64> enqueue(QString accountId, PendingActionKind kind, Json payload);
    // Flushes in the background, signals the change and awaits the hook.
    QCoro::Task<void> changed(QStringList accountIds);
    QCoro::Task<void> flushQuietly(QString accountId);

    MailStore &m_store;
    MailBackendFactory m_backends;
    Authenticator &m_authenticator;
    PendingQueue &m_queue;
    ChangedHook m_onChanged;
    // The changes of one account are made one at a time, so that two of them never rewrite the
    // same queued move.
    std::unique_ptr<Turns> m_turns;
};

} // namespace pelnor
