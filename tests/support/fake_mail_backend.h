#pragma once
// An in-memory IMAP server for engine tests. FakeMailServer holds the folders and messages and a
// log of every operation; each FakeMailBackend it makes is one connection to it. Failures can be
// injected per operation name ("connect", "fetchBody", "move", ...).

#include "mail/mail_backend.h"

#include <QMap>
#include <QPointer>
#include <QStringList>

#include <deque>
#include <memory>
#include <optional>

namespace pelnor::test {

struct FakeMessage {
    MessageHeader header;
    MessageContent content;
    QByteArray raw;                              // what append received
    QMap<QString, QByteArray> parts;             // part id -> decoded bytes
    qint64 modSeq = 0;                           // its last change, while the folder keeps them
};

struct FakeFolder {
    RemoteFolder info;
    qint64 uidValidity = 1;
    qint64 uidNext = 1;
    std::optional<qint64> highestModSeq;         // set: the folder keeps modification sequences
    QMap<qint64, FakeMessage> messages;          // by uid
    QList<std::pair<qint64, qint64>> expunged;   // (uid, modseq of the expunge)
};

class FakeIdleStream;

class FakeMailServer : public std::enable_shared_from_this<FakeMailServer>
{
public:
    static std::shared_ptr<FakeMailServer> create();

    // Folders and messages. addFolder replaces an existing folder of that path.
    FakeFolder &addFolder(const QString &path, FolderRole role = FolderRole::none,
                          QStringList attributes = {}, const QString &delimiter = QStringLiteral("/"));
    FakeFolder *folder(const QString &path);
    // Adds a message with the next uid of the folder (header.uid is set) and returns the uid.
    qint64 addMessage(const QString &path, MessageHeader header, MessageContent content = {});
    // Changes as another connection would make them (modification sequences move on).
    void changeFlags(const QString &path, qint64 uid, MailFlags flags);
    void expunge(const QString &path, qint64 uid);

    // Every operation of every connection, in order, as "op arg1 arg2" (see the .cpp).
    QStringList log;
    // The next call of that operation throws the error (one entry per call, in order). With
    // arguments, only a call whose logged arguments start with them throws (and uses the entry).
    void failNext(const QString &operation, MailException error, const QString &arguments = {});
    // Every call of that operation throws until cleared.
    void failAlways(const QString &operation, std::optional<MailException> error);
    // Capabilities that change the fake's behaviour: IDLE on by default.
    bool supportsIdle = true;
    // Whether append reports the new message's uid (UIDPLUS).
    bool reportsAppendUid = true;
    // What the fake reports after connect: none (the default), condstore or qresync.
    ChangeTracking tracking = ChangeTracking::none;
    // How many backends are connected right now.
    int openConnections = 0;
    int connectCount = 0;
    // Milliseconds each call of that operation waits before it runs (0: completes at once).
    QMap<QString, int> latency;

    // Pushes an IDLE event to every stream that is listening on the path.
    void emitIdle(const QString &path, IdleEvent event);
    MailBackendFactory factory();

    // Used by the backend.
    void maybeFail(const QString &operation, const QString &arguments = {});
    QList<QPointer<FakeIdleStream>> streams;
    // The next modification sequence of the folder; 0 when it keeps none.
    static qint64 nextModSeq(FakeFolder &folder);
    static void recordExpunge(FakeFolder &folder, qint64 uid);

private:
    FakeMailServer() = default;
    QMap<QString, std::deque<std::pair<MailException, QString>>> m_failNext;
    QMap<QString, MailException> m_failAlways;
    QMap<QString, FakeFolder> m_folders;
    friend class FakeMailBackend;
};

class FakeIdleStream : public IdleStream
{
    Q_OBJECT
public:
    FakeIdleStream(std::shared_ptr<FakeMailServer> server, QString path, bool supported);
    void listen() override;
    QCoro::Task<void> cancel() override;
    void push(const IdleEvent &event) { Q_EMIT eventReceived(event); }
    void fail(const MailException &error) { Q_EMIT errorOccurred(error); }

    const QString path;
    bool listening = false;
    bool cancelled = false;

private:
    std::shared_ptr<FakeMailServer> m_server;
    bool m_supported;
};

class FakeMailBackend : public MailBackend
{
public:
    explicit FakeMailBackend(std::shared_ptr<FakeMailServer> server);
    ~FakeMailBackend() override;

    bool isConnected() const { return m_connected; }
    std::optional<Credentials> credentials;

    QCoro::Task<void> connect(ServerConfig imap, Credentials credentials) override;
    QCoro::Task<void> disconnect() override;
    QCoro::Task<QList<RemoteFolder>> listFolders() override;
    QCoro::Task<FolderStatus> selectFolder(QString path) override;
    QCoro::Task<QList<MessageHeader>> fetchLatest(QString path, int count) override;
    QCoro::Task<QList<MessageHeader>> fetchHeaders(QString path, qint64 fromUid,
                                                   std::optional<qint64> toUid) override;
    QCoro::Task<QList<MessageHeader>> fetchOlder(QString path, qint64 belowUid, int count) override;
    QCoro::Task<QHash<qint64, MailFlags>> fetchFlags(QString path, QList<qint64> uids) override;
    QCoro::Task<MessageContent> fetchBody(QString path, qint64 uid) override;
    QCoro::Task<QByteArray> fetchHeader(QString path, qint64 uid) override;
    QCoro::Task<QByteArray> fetchAttachment(QString path, qint64 uid, QString partId) override;
    QCoro::Task<void> setFlags(QString path, QList<qint64> uids, MailFlags add,
                               MailFlags remove) override;
    QCoro::Task<void> move(QString path, QList<qint64> uids, QString targetPath) override;
    QCoro::Task<void> deletePermanently(QString path, QList<qint64> uids) override;
    QCoro::Task<std::optional<qint64>> append(QString path, QByteArray message,
                                              MailFlags flags) override;
    QCoro::Task<QList<qint64>> search(QString path, SearchQuery query) override;
    QCoro::Task<void> createFolder(QString path) override;
    QCoro::Task<void> renameFolder(QString oldPath, QString newPath) override;
    QCoro::Task<void> deleteFolder(QString path) override;
    std::unique_ptr<IdleStream> idle(QString path) override;
    // While connected.
    bool prepareForReuse() override;
    ChangeTracking changeTracking() const override;
    QCoro::Task<ResyncedFolder> resyncFolder(QString path, qint64 uidValidity, qint64 modSeq) override;
    QCoro::Task<QHash<qint64, MailFlags>> fetchFlagsChangedSince(QString path, qint64 modSeq) override;

private:
    QCoro::Task<void> begin(QString operation, QString arguments = {});
    FakeFolder &folderOrThrow(const QString &path);
    std::shared_ptr<FakeMailServer> m_server;
    bool m_connected = false;
};

// "1,2,3" for logs.
QString joinUids(const QList<qint64> &uids);

} // namespace pelnor::test
