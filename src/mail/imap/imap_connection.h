#pragma once
// The socket side of an IMAP session: TCP or TLS, the greeting, STARTTLS, tagged commands with
// synchronising literals, one command in flight, and every time limit. It hands each complete
// response to its observer and the commands' answers to their callers; it knows nothing of
// what the commands mean.

#include "mail/imap/imap_clock.h"
#include "mail/imap/imap_command.h"
#include "mail/imap/imap_response.h"
#include "mail/imap/imap_tokenizer.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslError>
#include <QSslSocket>

#include <chrono>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace pelnor {

struct ImapTimeouts {
    std::chrono::milliseconds connect{30000};
    std::chrono::milliseconds greeting{30000};
    std::chrono::milliseconds write{30000};
    std::chrono::milliseconds response{60000};
    std::chrono::milliseconds logout{5000};
    // Commands whose answer has no limit still fail when nothing at all moves on the
    // connection for this long; IDLE is exempt.
    std::chrono::milliseconds stall{120000};

    // The limits of a backend whose base time-out is `base`.
    static ImapTimeouts fromBase(std::chrono::milliseconds base);
};

struct ImapCommandResult {
    ImapStatusResponse completion;
    QList<ImapResponse> untagged;
};

class ImapConnection : public QObject
{
    Q_OBJECT
public:
    // Without a clock, time is the system's.
    ImapConnection(ImapTimeouts timeouts, QList<QSslCertificate> extraRootCertificates,
                   ImapInputLimits limits = ImapInputLimits(),
                   std::shared_ptr<ImapClock> clock = nullptr, QObject *parent = nullptr);
    ~ImapConnection() override;

    const ImapTimeouts &timeouts() const { return m_timeouts; }
    const ImapInputLimits &inputLimits() const { return m_limits; }

    // Connects (with TLS from the start when `tls`) and returns the server's greeting.
    QCoro::Task<ImapStatusResponse> open(QString host, quint16 port, bool tls);
    // After a STARTTLS command: refuses any byte the server sent after its OK, then upgrades.
    QCoro::Task<void> upgradeToTls();

    // Sends the command and awaits its tagged answer; throws ImapProtocolError on NO or BAD.
    QCoro::Task<ImapCommandResult> execute(ImapCommand command);

    // Sends IDLE and returns once the server has accepted it; the connection stays in IDLE,
    // reporting what arrives to the observer, until endIdle().
    QCoro::Task<void> beginIdle();
    // Sends DONE and awaits the IDLE command's end. Does nothing when not idling.
    QCoro::Task<void> endIdle();
    bool isIdling() const { return m_idling; }

    bool isBusy() const { return m_busy; }
    bool isUsable() const { return !m_failure && m_open; }
    bool isEncrypted() const;
    // Everything read from the server so far, in bytes (after TLS).
    qint64 bytesReceived() const { return m_bytesReceived; }
    // The most bytes the read buffer ever held; never more than the response limit.
    qsizetype largestBuffer() const { return m_largestBuffer; }

    // Ends the connection at once, without LOGOUT. Waiting calls fail; nothing is reported.
    void close();

    // Sees every untagged response as it arrives, before the command's caller does.
    void setObserver(std::function<void(const ImapResponse &)> observer)
    {
        m_observer = std::move(observer);
    }

Q_SIGNALS:
    // The connection broke (not by close()): socket error, server BYE, unreadable data, too
    // much data or a time-out.
    void connectionLost();

private:
    struct Limit {
        std::optional<std::chrono::milliseconds> deadline;
        bool stallGuard = false;
    };

    struct Wake {
        ImapConnection *connection;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept
        {
            connection->m_waiter = handle;
        }
        void await_resume() const noexcept {}
    };

    struct SlotAwaiter {
        ImapConnection *connection;
        bool await_ready() noexcept
        {
            if (connection->m_busy)
                return false;
            connection->m_busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> handle)
        {
            connection->m_slotQueue.push_back(handle);
        }
        void await_resume() const noexcept {}
    };

    struct ActiveCommand {
        QByteArray tag;
        bool expectsBye = false;
        bool startsTls = false;
        bool collect = true;
        std::function<void(ImapResponse &&)> sink;
        int continuations = 0;
        qsizetype heldBytes = 0; // of the untagged data handed to the caller
        QList<ImapResponse> untagged;
        std::optional<ImapStatusResponse> completion;
    };

    QCoro::Task<void> waitUntil(std::function<bool()> ready, Limit limit);
    // Writes bytes of a command and passes them on to the system without waiting.
    void send(const QByteArray &bytes);
    QCoro::Task<void> flush(Limit limit);
    void releaseSlot();
    void wake();
    void fail(std::exception_ptr error);
    [[noreturn]] void throwFailure() const;
    // The limit of writing a command (`limited` by the base `base`) or of waiting for its answer.
    Limit limitOf(const ImapCommand &command, bool limited, std::chrono::milliseconds base) const;
    // The time since the connection last moved either way.
    std::chrono::milliseconds sinceActivity() const;
    void noteActivity();

    // How many more bytes may be read before the response in the buffer passes a limit.
    qsizetype readRoom() const;
    // The unfinished line in the buffer has reached the line limit, and the response the room.
    bool lineIsFull() const;
    // A limit was passed: one message's FETCH answer whose line is too long is passed over to
    // its end (skipLongFetch), anything else ends the connection.
    void overLimit(ImapLimit limit);
    bool skipLongFetch();
    // Passes over bytes of the skipped answer; returns what follows its end, once it ends.
    QByteArray feedSkip(QByteArrayView bytes);
    void onReadyRead();
    void onSocketError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void processBuffer();
    void handle(ImapResponse &&response, qsizetype size);

    ImapTimeouts m_timeouts;
    ImapInputLimits m_limits;
    QList<QSslCertificate> m_extraRoots;
    std::shared_ptr<ImapClock> m_clock;
    QSslSocket *m_socket;
    QList<QSslError> m_sslErrors;
    std::unique_ptr<ImapClock::Alarm> m_alarm;
    std::chrono::milliseconds m_lastActivity{0};

    QByteArray m_buffer;
    qint64 m_bytesReceived = 0;
    qsizetype m_largestBuffer = 0;
    qsizetype m_parsePos = 0;
    bool m_haveNeed = false;
    ImapNeedMoreData m_need;
    qsizetype m_lineScanFrom = 0;

    bool m_open = false;
    bool m_connected = false;
    bool m_encrypted = false;
    bool m_closedByUs = false;
    bool m_awaitingGreeting = false;
    bool m_tlsUpgradePending = false;
    std::optional<ImapStatusResponse> m_greeting;

    // A FETCH answer over the line limit, passed over to its end: it stands for its message as
    // an unreadable one, so the caller can ask for the message again without the long part.
    struct Skip {
        qint64 sequence = 0;
        std::optional<qint64> uid;
        QByteArray tail;          // the last bytes of the current line, for literal sizes
        qint64 literalLeft = 0;   // literal data still to pass over
        qint64 passed = 0;        // bytes of the answer so far, held to the response limit
    };
    std::optional<Skip> m_skip;
    std::exception_ptr m_failure;

    std::coroutine_handle<> m_waiter;
    bool m_wakePosted = false;
    bool m_busy = false;
    std::deque<std::coroutine_handle<>> m_slotQueue;
    std::optional<ActiveCommand> m_active;
    bool m_idling = false;
    quint64 m_tagCounter = 0;

    std::function<void(const ImapResponse &)> m_observer;
};

} // namespace pelnor
