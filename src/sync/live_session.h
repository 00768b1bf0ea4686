#pragma once
// One account's live connection: IMAP IDLE on its inbox, where every server event starts a sync
// of the account. Syncs are coalesced: one runs at a time, and events during it cause exactly one
// more. When the connection cannot be opened or breaks, the account is synced on the poll
// interval (at once, too, when it breaks) and IDLE is tried again after the reconnect delay; a server without IDLE is polled for
// as long as the session lasts.
//
// MailboxService owns the sessions; the session asks it (through Context) for the account, the
// folder to watch and the tracked sync. Everything runs on the one event loop.

#include "accounts/authenticator.h"
#include "mail/account.h"
#include "mail/mail_backend.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pelnor {

class LiveSession : public QObject, public std::enable_shared_from_this<LiveSession>
{
    Q_OBJECT
public:
    struct Context {
        // The account as the account list has it now; none once it is gone.
        std::function<std::optional<Account>(const QString &accountId)> account;
        // The path of the folder to wait on.
        std::function<QString(const QString &accountId)> watchedFolder;
        // The folders' names as the server listed them (optional): the folder is selected by them.
        std::function<QList<RemoteFolder>(const QString &accountId)> mailboxNames;
        // A sync of the whole account that records its own outcome and never fails.
        std::function<QCoro::Task<void>(Account account)> sync;
        MailBackendFactory backends;
        // Must outlive the session.
        Authenticator *authenticator = nullptr;
        std::chrono::milliseconds pollInterval{std::chrono::seconds(60)};
        std::chrono::milliseconds reconnectDelay{std::chrono::seconds(300)};
    };

    static std::shared_ptr<LiveSession> create(QString accountId, QString key, Context context);
    ~LiveSession() override;

    // The IMAP server as "host:port/security", "|", the login: an edit that keeps it keeps the
    // session.
    static QString keyOf(const Account &account);

    const QString &accountId() const { return m_accountId; }
    const QString &key() const { return m_key; }
    bool isClosed() const { return m_closed; }

    // Connects and starts IDLE in the background.
    void start();
    // Final: nothing starts afterwards. Stops IDLE, drops the connection and waits for a running
    // sync to end (without stopping it). Never fails.
    QCoro::Task<void> close();
    // For an owner that goes away without waiting: as close, but at once and without waiting
    // for anything.
    void abandon();

private:
    LiveSession(QString accountId, QString key, Context context);

    QCoro::Task<void> runIdle();
    void listen(std::unique_ptr<IdleStream> stream);
    QCoro::Task<void> idleBroke();
    QCoro::Task<void> idleEnded();
    void fallBack(bool retry);
    void retryIdle();
    void liveSync();
    QCoro::Task<void> syncLoop();
    QCoro::Task<void> stopIdle();
    QCoro::Task<void> dropBackend();

    const QString m_accountId;
    const QString m_key;
    Context m_context;
    std::shared_ptr<MailBackend> m_backend;
    std::unique_ptr<IdleStream> m_stream;
    // Counts subscriptions, so that a queued signal of an earlier stream is recognised and dropped.
    quint64 m_streamGeneration = 0;
    QTimer m_pollTimer;
    QTimer m_retryTimer;
    std::shared_ptr<QCoro::Task<void>> m_running;
    bool m_again = false;
    bool m_closed = false;
};

} // namespace pelnor
