#pragma once
// The IMAP implementation of MailBackend: one connection to one account's server.

#include "mail/imap/imap_client.h"
#include "mail/mail_backend.h"

#include <QPointer>
#include <QSslCertificate>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pelnor {

struct ImapBackendOptions {
    // Trusted besides the system's roots (tests bring their own authority).
    QList<QSslCertificate> extraRootCertificates;
    // How often a live IDLE is ended and started again.
    std::chrono::milliseconds idleRenewal{std::chrono::minutes(25)};
    // How much the server may send; the defaults unless a test wants small ones.
    ImapInputLimits inputLimits;
    // The time the connection's time-outs are measured in; the system's when absent.
    std::shared_ptr<ImapClock> clock;
};

class ImapMailBackend : public MailBackend
{
public:
    explicit ImapMailBackend(std::chrono::milliseconds timeout = kDefaultMailTimeout,
                             ImapBackendOptions options = {});
    ~ImapMailBackend() override;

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
    // Logged in, usable and not in IDLE. The selection stays for the next task, which selects
    // again only for another mailbox (or for fresh numbers); an unfit connection forgets it.
    bool prepareForReuse() override;
    // The mailbox selected on this connection, and whether it came from an earlier task.
    const std::optional<QString> &selectedPath() const { return m_selectedPath; }
    bool selectionCarried() const { return m_selectionCarried; }
    // The SELECTs the folder operations sent on this backend.
    int selectsSent() const { return m_selectsSent; }

    QStringList takeUnreadableMessages() override;

    // Names whose bytes decode to another path than the folder's are left out (a row renamed
    // by an older build, say).
    void useMailboxNames(const QList<RemoteFolder> &folders) override;
    QCoro::Task<std::optional<FolderNamespace>> personalNamespace() override;

    // The bytes that name `path` on the wire: the name as listed when the connection knows it;
    // below a listed folder, that folder's bytes followed by the rest encoded; else the path
    // encoded in modified UTF-7 (a folder the program names itself).
    QByteArray mailboxName(const QString &path) const;

    // qresync once ENABLE QRESYNC succeeded after the login; condstore when the server
    // announces CONDSTORE or QRESYNC without it.
    ChangeTracking changeTracking() const override;
    QCoro::Task<ResyncedFolder> resyncFolder(QString path, qint64 uidValidity, qint64 modSeq) override;
    QCoro::Task<QHash<qint64, MailFlags>> fetchFlagsChangedSince(QString path, qint64 modSeq) override;

    // The connection, for callers that need the protocol itself (tests, benchmarks).
    ImapClient *client() const { return m_client.data(); }

    // Header items of every header fetch.
    static constexpr const char *kHeaderItems = "(UID FLAGS RFC822.SIZE ENVELOPE BODYSTRUCTURE)";
    // The same without the body structure, for messages whose answer could not be read.
    static constexpr const char *kPlainHeaderItems = "(UID FLAGS RFC822.SIZE ENVELOPE)";

private:
    friend class ImapIdleStream;

    ImapClient *requireClient() const;
    void forgetSelection();
    void recordSelection(const QString &path, const ImapMailboxStatus &status);
    bool wantsCondstore() const;

    QCoro::Task<void> doConnect(ServerConfig imap, Credentials credentials);
    QCoro::Task<ImapMailboxStatus> selectStep(QString path, bool force);
    QCoro::Task<QList<RemoteFolder>> doListFolders();
    QCoro::Task<FolderStatus> doSelectFolder(QString path);
    QCoro::Task<QList<MessageHeader>> doFetchLatest(QString path, int count);
    QCoro::Task<QList<MessageHeader>> doFetchHeaders(QString path, qint64 fromUid,
                                                     std::optional<qint64> toUid);
    QCoro::Task<QList<MessageHeader>> doFetchOlder(QString path, qint64 belowUid, int count);
    QCoro::Task<QList<MessageHeader>> fetchHeadersOf(QList<qint64> uids);
    // The headers of the messages of `set` that the server has; `answered` (when given) grows by
    // how many of them answered, readable or not.
    QCoro::Task<QList<MessageHeader>> fetchHeadersIn(ImapSequenceSet set, qsizetype *answered);
    struct HeaderCollector;
    QCoro::Task<void> rereadUnreadable(std::shared_ptr<HeaderCollector> collector,
                                       std::function<bool(qint64 uid, qint64 sequence)> wanted);
    QCoro::Task<QHash<qint64, MailFlags>> doFetchFlags(QString path, QList<qint64> uids);
    QCoro::Task<MessageContent> doFetchBody(QString path, qint64 uid);
    QCoro::Task<QByteArray> doFetchHeader(QString path, qint64 uid);
    QCoro::Task<QByteArray> doFetchAttachment(QString path, qint64 uid, QString partId);
    // The Content-Transfer-Encoding of a part as its own header gives it, lower-cased; empty
    // when the server sends none.
    QCoro::Task<QByteArray> partEncoding(qint64 uid, QByteArray section);
    QCoro::Task<void> doSetFlags(QString path, QList<qint64> uids, MailFlags add, MailFlags remove);
    QCoro::Task<void> doMove(QString path, QList<qint64> uids, QString targetPath);
    QCoro::Task<void> doDeletePermanently(QString path, QList<qint64> uids);
    QCoro::Task<void> expungeStep(QList<qint64> uids);
    QCoro::Task<std::optional<qint64>> doAppend(QString path, QByteArray message, MailFlags flags);
    QCoro::Task<QList<qint64>> doSearch(QString path, SearchQuery query);
    QCoro::Task<void> doCreateFolder(QString path);
    QCoro::Task<void> doRenameFolder(QString oldPath, QString newPath);
    QCoro::Task<void> doDeleteFolder(QString path);
    QCoro::Task<QByteArray> findMailbox(QString path);
    QCoro::Task<std::optional<FolderNamespace>> doPersonalNamespace();
    void rememberListed(const QList<ImapListResponse> &entries);
    void renameKnown(const QString &oldPath, const QByteArray &oldName, const QString &newPath,
                     const QByteArray &newName);
    QCoro::Task<ResyncedFolder> doResyncFolder(QString path, qint64 uidValidity, qint64 modSeq);
    QCoro::Task<QHash<qint64, MailFlags>> doFetchFlagsChangedSince(QString path, qint64 modSeq);

    template<typename T>
    QCoro::Task<T> guard(QCoro::Task<T> body);

    std::chrono::milliseconds m_timeout;
    ImapBackendOptions m_options;
    QPointer<ImapClient> m_client;
    std::optional<QString> m_selectedPath;
    std::optional<ImapMailboxStatus> m_selectedMailbox;
    // The selection was made by an earlier task of a kept connection: its EXISTS count is as
    // old as that task's last answer.
    bool m_selectionCarried = false;
    int m_selectsSent = 0;
    std::optional<QString> m_password;
    QStringList m_unreadable;
    struct ListedName {
        QByteArray name;
        QString delimiter;
    };
    // Decoded path -> the name as listed, for this connection.
    QHash<QString, ListedName> m_mailboxNames;
    // Asked once per connection: outer optional set once asked.
    std::optional<std::optional<FolderNamespace>> m_namespace;
    // Lets an IDLE stream tell whether its backend is still there.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

// A factory of fresh, unconnected IMAP backends.
MailBackendFactory imapMailBackendFactory(ImapBackendOptions options = {});

// The MessageHeader of one FETCH answer with ENVELOPE and BODYSTRUCTURE.
MessageHeader messageHeaderFromFetch(const ImapFetchResponse &fetched);
// Sets the fields that `fetched` carries, so that a later FETCH response for the same message
// overrides what an earlier one gave, as if the two had been merged first.
void applyFetchToHeader(MessageHeader &header, const ImapFetchResponse &fetched);

} // namespace pelnor
