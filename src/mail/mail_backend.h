#pragma once
// One IMAP connection to one account's server. Every server task makes its own backend,
// connects, works and disconnects; only live IDLE sessions keep theirs open.

#include "mail/account.h"
#include "mail/models.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace pelnor {

// A single-listener stream of IDLE events. Nothing happens until listen(); the stream never ends
// by itself after it has started, except when the server offers no IDLE, where listen() ends it
// at once. Its listener decides when to cancel.
class IdleStream : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~IdleStream() override = default;

    virtual void listen() = 0;
    // Stops listening; never fails.
    virtual QCoro::Task<void> cancel() = 0;

Q_SIGNALS:
    void eventReceived(const pelnor::IdleEvent &event);
    // A failure while starting or renewing IDLE; the stream stays open.
    void errorOccurred(const pelnor::MailException &error);
    void ended();
};

// How a server lets a client learn a folder's changes without reading every message again.
enum class ChangeTracking {
    none,      // neither CONDSTORE nor QRESYNC
    condstore, // modification sequences: the flags changed since a HIGHESTMODSEQ
    qresync,   // QRESYNC enabled: SELECT also reports the uids expunged since then
};

// The highest uid a server may give (RFC 3501: a 32-bit number); no command asks past it.
inline constexpr qint64 kMaxImapUid = 4294967295;

// A closed range of uids.
struct UidRange {
    qint64 first = 0;
    qint64 last = 0;

    bool operator==(const UidRange &) const = default;
};

// What the server reported about a folder since a state the client knew.
struct FolderChanges {
    QHash<qint64, MailFlags> flags; // messages whose flags changed, new ones included
    QList<UidRange> vanished;       // uids expunged since; may name uids the client never had

    bool operator==(const FolderChanges &) const = default;
};

struct ResyncedFolder {
    FolderStatus status;
    // Present only when the server answered for the known state: QRESYNC enabled, the same
    // UIDVALIDITY, and a folder that keeps modification sequences.
    std::optional<FolderChanges> changes;
};

class MailBackend
{
public:
    virtual ~MailBackend() = default;

    // Logged in when it completes. Connecting a connected backend disconnects it first.
    virtual QCoro::Task<void> connect(ServerConfig imap, Credentials credentials) = 0;
    // Never fails; the backend can be connected again afterwards.
    virtual QCoro::Task<void> disconnect() = 0;

    virtual QCoro::Task<QList<RemoteFolder>> listFolders() = 0;
    virtual QCoro::Task<FolderStatus> selectFolder(QString path) = 0;
    // The newest messages by sequence number, sorted by UID.
    virtual QCoro::Task<QList<MessageHeader>> fetchLatest(QString path, int count) = 0;
    virtual QCoro::Task<QList<MessageHeader>> fetchHeaders(QString path, qint64 fromUid,
                                                           std::optional<qint64> toUid) = 0;
    // The highest UIDs below `belowUid`, sorted by UID.
    virtual QCoro::Task<QList<MessageHeader>> fetchOlder(QString path, qint64 belowUid, int count) = 0;
    virtual QCoro::Task<QHash<qint64, MailFlags>> fetchFlags(QString path, QList<qint64> uids) = 0;
    virtual QCoro::Task<MessageContent> fetchBody(QString path, qint64 uid) = 0;
    // The message's header block as stored, up to and including the blank line that ends it.
    virtual QCoro::Task<QByteArray> fetchHeader(QString path, qint64 uid)
    {
        Q_UNUSED(path);
        Q_UNUSED(uid);
        throw MailException(MailErrorKind::server, QStringLiteral("no header fetch"));
        co_return QByteArray();
    }
    virtual QCoro::Task<QByteArray> fetchAttachment(QString path, qint64 uid, QString partId) = 0;
    virtual QCoro::Task<void> setFlags(QString path, QList<qint64> uids, MailFlags add,
                                       MailFlags remove) = 0;
    virtual QCoro::Task<void> move(QString path, QList<qint64> uids, QString targetPath) = 0;
    virtual QCoro::Task<void> deletePermanently(QString path, QList<qint64> uids) = 0;
    // The new message's UID when the server reports it.
    virtual QCoro::Task<std::optional<qint64>> append(QString path, QByteArray message,
                                                      MailFlags flags) = 0;
    // UIDs, ascending.
    virtual QCoro::Task<QList<qint64>> search(QString path, SearchQuery query) = 0;
    virtual QCoro::Task<void> createFolder(QString path) = 0;
    virtual QCoro::Task<void> renameFolder(QString oldPath, QString newPath) = 0;
    virtual QCoro::Task<void> deleteFolder(QString path) = 0;

    virtual std::unique_ptr<IdleStream> idle(QString path) = 0;

    // Readies a connected backend for another task; false when the connection is not fit to be
    // handed on. The selected mailbox may stay selected for that task. Backends that cannot tell
    // are never handed on.
    virtual bool prepareForReuse() { return false; }

    // The messages that header fetches since the last call left out because the server's
    // answer for them could not be read even without their body structure, each named
    // ("uid 7: why"). The call empties the list.
    virtual QStringList takeUnreadableMessages() { return {}; }

    // Mailbox names as the server listed them earlier (the folder rows keep them), so that a
    // connection that has not listed the folders itself names each one with the server's own
    // bytes. Forgotten at connect; a LIST on the connection replaces them.
    virtual void useMailboxNames(const QList<RemoteFolder> &folders) { Q_UNUSED(folders); }
    // The server's personal namespace, asked once per connection where the server offers
    // NAMESPACE; absent without it.
    virtual QCoro::Task<std::optional<FolderNamespace>> personalNamespace()
    {
        co_return std::nullopt;
    }

    // What the connected server offers; known once connect has completed.
    virtual ChangeTracking changeTracking() const { return ChangeTracking::none; }
    // A fresh SELECT that asks for the changes since the given UIDVALIDITY and HIGHESTMODSEQ.
    // Without QRESYNC it is selectFolder and reports no changes.
    virtual QCoro::Task<ResyncedFolder> resyncFolder(QString path, qint64 uidValidity, qint64 modSeq)
    {
        Q_UNUSED(uidValidity);
        Q_UNUSED(modSeq);
        const FolderStatus status = co_await selectFolder(path);
        ResyncedFolder result;
        result.status = status;
        co_return result;
    }
    // The flags of the folder's messages changed since modSeq (CONDSTORE's CHANGEDSINCE).
    virtual QCoro::Task<QHash<qint64, MailFlags>> fetchFlagsChangedSince(QString path, qint64 modSeq)
    {
        Q_UNUSED(path);
        Q_UNUSED(modSeq);
        throw MailException(MailErrorKind::server, QStringLiteral("CONDSTORE not offered"));
        co_return {};
    }
};

inline constexpr std::chrono::seconds kDefaultMailTimeout{30};

// Makes a fresh, unconnected backend with the given time-out.
using MailBackendFactory = std::function<std::unique_ptr<MailBackend>(std::chrono::seconds timeout)>;

} // namespace pelnor
