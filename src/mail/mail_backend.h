#pragma once
// One IMAP connection to one account's server. Every server task makes its own backend,
// connects, works and disconnects; only live IDLE sessions keep theirs open.

#include "accounts/account.h"
#include "mail/models.h"

#include <QCoroTask>
#include <QObject>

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
};

inline constexpr std::chrono::seconds kDefaultMailTimeout{30};

// Makes a fresh, unconnected backend with the given time-out.
using MailBackendFactory = std::function<std::unique_ptr<MailBackend>(std::chrono::seconds timeout)>;

} // namespace pelnor
