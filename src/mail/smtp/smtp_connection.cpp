/*
 * Wraps a QSslSocket for SMTP with coroutines: each operation loops over checking for a recorded
 * failure, using what the socket already holds, and awaiting waitForSocket. That wait suspends
 * through SocketEvent until a socket signal or the clock's alarm, and throws TimeoutError when the
 * alarm wins. Socket errors are recorded by handlers set up in the constructor and become typed
 * exceptions in throwIfFailed at the next check. Received bytes collect in m_buffer, from which
 * takeReply cuts whole replies; each wait's length comes from SmtpDeadline and its SmtpClock.
 */
#include "mail/smtp/smtp_connection.h"

#include "mail/mail_errors.h"

#include <QCoreApplication>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>
#include <coroutine>

namespace pelnor {

namespace {

using namespace std::chrono_literals;

// Replies are short; a server that sends this much without ending one is broken.
constexpr qsizetype kReplyLimit = 1024 * 1024;
// Message data is handed to the socket in pieces so the process never buffers it twice.
constexpr qint64 kWriteChunk = 64 * 1024;

// A single-shot precise QTimer; destroying the alarm destroys the timer, which cancels the call
// that has not come yet.
class SteadyAlarm final : public SmtpClock::Alarm
{
public:
    SteadyAlarm(std::chrono::milliseconds after, std::function<void()> ring)
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, std::move(ring));
        m_timer.start(after);
    }

private:
    QTimer m_timer;
};

class SteadyClock final : public SmtpClock
{
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    std::unique_ptr<Alarm> alarm(std::chrono::milliseconds after, std::function<void()> ring) override
    {
        return std::make_unique<SteadyAlarm>(after, std::move(ring));
    }
};

// Suspends until anything happens on the socket or the time is up. The coroutine is resumed
// from the event loop, never from inside the socket's signal or the clock's alarm. Copies share
// one wait.
class SocketEvent
{
public:
    SocketEvent(QSslSocket *socket, SmtpClock &clock, std::chrono::milliseconds timeout)
        : m_state(std::make_shared<State>())
    {
        m_state->socket = socket;
        m_state->clock = &clock;
        m_state->timeout = timeout;
    }

    // A zero wait, the deadline already passed, does not suspend at all; await_resume then reports
    // a timeout.
    bool await_ready() const noexcept { return m_state->timeout <= 0ms; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        State &state = *m_state;
        state.handle = handle;
        // The handlers hold only a weak pointer, so a signal or alarm that arrives after the event
        // and its state are gone does nothing.
        const std::weak_ptr<State> weak = m_state;
        auto fired = [weak] {
            if (auto state = weak.lock())
                state->fire(false);
        };
        QSslSocket *socket = state.socket;
        // Every signal that can change what a waiting loop checks (data, written bytes, handshake,
        // connect, disconnect, error) ends the wait; the loop decides what it means.
        state.connections = {
            QObject::connect(socket, &QIODevice::readyRead, fired),
            QObject::connect(socket, &QIODevice::bytesWritten, fired),
            QObject::connect(socket, &QSslSocket::encryptedBytesWritten, fired),
            QObject::connect(socket, &QSslSocket::encrypted, fired),
            QObject::connect(socket, &QAbstractSocket::connected, fired),
            QObject::connect(socket, &QAbstractSocket::disconnected, fired),
            QObject::connect(socket, &QAbstractSocket::errorOccurred, fired),
        };
        state.alarm = state.clock->alarm(state.timeout, [weak] {
            if (auto state = weak.lock())
                state->fire(true);
        });
    }

    // True when the time ran out.
    bool await_resume() const noexcept { return m_state->timedOut || m_state->timeout <= 0ms; }

private:
    struct State {
        QSslSocket *socket = nullptr;
        SmtpClock *clock = nullptr;
        std::chrono::milliseconds timeout{0};
        std::coroutine_handle<> handle;
        QList<QMetaObject::Connection> connections;
        // Kept until the wait is over: an alarm is not ended from inside its own ring.
        std::unique_ptr<SmtpClock::Alarm> alarm;
        bool fired = false;
        bool timedOut = false;

        ~State() { detach(); }

        // Only the first of signal and alarm counts. Resumption goes through a queued call on the
        // application object, so the coroutine never runs inside the emitting signal or the ring,
        // where it could destroy the socket or the alarm still in use.
        void fire(bool byTimer)
        {
            if (fired)
                return;
            fired = true;
            timedOut = byTimer;
            detach();
            auto resumed = handle;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [resumed] { resumed.resume(); },
                Qt::QueuedConnection);
        }

        // Removes only the signal connections; the alarm stays alive until State is destroyed,
        // since fire may be running inside its ring.
        void detach()
        {
            for (const auto &connection : connections)
                QObject::disconnect(connection);
            connections.clear();
        }
    };

    std::shared_ptr<State> m_state;
};

// These three socket errors are the ones throwIfFailed reports as TLS failures rather than socket
// failures.
bool isTlsFailure(int error)
{
    return error == QAbstractSocket::SslHandshakeFailedError
        || error == QAbstractSocket::SslInternalError
        || error == QAbstractSocket::SslInvalidUserDataError;
}

} // namespace

SmtpClock &SmtpClock::steady()
{
    static SteadyClock clock;
    return clock;
}

SmtpDeadline SmtpDeadline::after(std::chrono::milliseconds total, SmtpClock &clock)
{
    SmtpDeadline deadline;
    deadline.m_clock = &clock;
    deadline.m_end = clock.now() + total;
    return deadline;
}

SmtpDeadline SmtpDeadline::withIdle(std::chrono::milliseconds idle, std::chrono::milliseconds total,
                                    SmtpClock &clock)
{
    SmtpDeadline deadline = after(total, clock);
    deadline.m_idle = idle;
    return deadline;
}

std::chrono::milliseconds SmtpDeadline::nextWait() const
{
    // Rounded up, so a fraction of a millisecond left still gives a 1 ms wait instead of an early
    // timeout. With 5000 ms left and an idle bound of 1000 ms the wait is 1000; with the end 20 ms
    // past it is 0.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(m_end - m_clock->now());
    if (m_idle)
        left = std::min(left, *m_idle);
    return std::max(left, 0ms);
}

QStringList SmtpReply::texts() const
{
    // Drops the code and separator: "250-AUTH PLAIN" gives "AUTH PLAIN", and a bare "250" gives an
    // empty text.
    QStringList result;
    for (const QString &line : lines)
        result.append(line.mid(4));
    return result;
}

QString SmtpReply::toString() const
{
    return lines.join(u'\n');
}

SmtpConnection::SmtpConnection() : m_socket(std::make_unique<QSslSocket>())
{
    // The handlers below use the socket as their context, so they are disconnected when the socket
    // is destroyed.
    m_socket->setPeerVerifyMode(QSslSocket::VerifyPeer);
    QObject::connect(m_socket.get(), &QAbstractSocket::errorOccurred, m_socket.get(),
                     [this](QAbstractSocket::SocketError error) {
                         // The first failure is the cause; what follows is its echo.
                         if (!m_socketError) {
                             m_socketError = error;
                             m_socketErrorText = m_socket->errorString();
                         }
                         m_usable = false;
                     });
    QObject::connect(m_socket.get(), &QSslSocket::sslErrors, m_socket.get(),
                     [this](const QList<QSslError> &errors) { m_sslErrors += errors; });
    QObject::connect(m_socket.get(), &QAbstractSocket::disconnected, m_socket.get(),
                     [this] { m_usable = false; });
}

SmtpConnection::~SmtpConnection()
{
    close();
}

QCoro::Task<void> SmtpConnection::open(QString host, quint16 port, bool tls, SmtpDeadline deadline)
{
    if (tls)
        m_socket->connectToHostEncrypted(host, port);
    else
        m_socket->connectToHost(host, port);
    for (;;) {
        throwIfFailed();
        // With TLS the connection is ready only once encrypted, not merely connected.
        const bool ready = tls ? m_socket->isEncrypted()
                               : m_socket->state() == QAbstractSocket::ConnectedState;
        if (ready)
            break;
        co_await waitForSocket(deadline, "connecting");
    }
    m_usable = true;
}

QCoro::Task<void> SmtpConnection::startTls(SmtpDeadline deadline)
{
    // Until the handshake succeeds the connection is good for nothing, not even QUIT.
    m_usable = false;
    // Pulls what the socket has received so that waiting bytes are seen too, not only those
    // already in m_buffer.
    pullAvailable();
    if (!m_buffer.isEmpty())
        throw TlsRefusalError(QStringLiteral("the server sent data before the TLS handshake"));
    m_socket->startClientEncryption();
    for (;;) {
        throwIfFailed();
        if (m_socket->isEncrypted())
            break;
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            throw SocketError(QStringLiteral("connection closed during the TLS handshake"));
        co_await waitForSocket(deadline, "TLS handshake");
    }
    m_usable = true;
}

QCoro::Task<SmtpReply> SmtpConnection::readReply(SmtpDeadline deadline)
{
    for (;;) {
        // The buffer is tried before any wait, so a reply already received returns at once; bytes
        // after it stay for the next call.
        pullAvailable();
        std::optional<SmtpReply> reply = takeReply();
        if (reply)
            co_return std::move(*reply);
        // Reached only when no complete reply is in the buffer: more than 1 MiB without a final
        // line fails.
        if (m_buffer.size() > kReplyLimit)
            throw SmtpProtocolError(QStringLiteral("SMTP reply too long"));
        throwIfFailed();
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            throw SocketError(QStringLiteral("connection closed by the server"));
        co_await waitForSocket(deadline, "waiting for the server");
    }
}

void SmtpConnection::writeLine(QByteArray line)
{
    // Checked first, so a value taken from a user or address can never add a second command line.
    if (line.contains('\r') || line.contains('\n') || line.contains('\0'))
        throw SmtpProtocolError(QStringLiteral("refused to send an SMTP command with a line break"));
    throwIfFailed();
    if (!m_usable)
        throw SocketError(QStringLiteral("not connected"));
    line.append("\r\n");
    // write only queues the bytes; they leave while the event loop runs, usually during the
    // following readReply wait.
    m_socket->write(line);
}

QCoro::Task<void> SmtpConnection::writeData(QByteArray data, SmtpDeadline deadline)
{
    qsizetype offset = 0;
    for (;;) {
        // On failure a negative reply the server already sent is preferred to the bare socket
        // error, since it says why.
        if (m_socketError || !m_usable || m_socket->state() != QAbstractSocket::ConnectedState) {
            // A server that gives up on a message usually says why before it closes.
            pullAvailable();
            std::optional<SmtpReply> reply = takeReply();
            if (reply && !reply->isPositive())
                throw SmtpProtocolError(reply->toString());
            throwIfFailed();
            throw SocketError(QStringLiteral("connection closed by the server"));
        }
        // Fills only while less than 64 KiB is queued, so at most just under 128 KiB is ever
        // pending: 200 KiB of data goes out as 64 KiB, a wait, then the rest as the queue drains.
        while (offset < data.size() && pendingBytes() < kWriteChunk) {
            const qint64 size = std::min<qint64>(kWriteChunk, data.size() - offset);
            m_socket->write(data.constData() + offset, size);
            offset += size;
        }
        // Finished only when every byte has also left the socket's plain and encrypted queues.
        if (offset >= data.size() && pendingBytes() == 0)
            break;
        co_await waitForSocket(deadline, "sending the message");
    }
}

bool SmtpConnection::isUsable() const
{
    return m_usable && !m_socketError && m_socket->state() == QAbstractSocket::ConnectedState;
}

void SmtpConnection::close() noexcept
{
    m_usable = false;
    if (m_socket)
        m_socket->abort();
}

QCoro::Task<void> SmtpConnection::waitForSocket(SmtpDeadline deadline, const char *step)
{
    // Each wait gets a fresh nextWait, so repeated waits never pass the total end of the deadline.
    SocketEvent event(m_socket.get(), deadline.clock(), deadline.nextWait());
    const bool timedOut = co_await event;
    if (timedOut)
        throw TimeoutError(QStringLiteral("SMTP server timed out (%1)").arg(QLatin1String(step)));
}

void SmtpConnection::pullAvailable()
{
    if (m_socket->bytesAvailable() > 0)
        m_buffer.append(m_socket->readAll());
}

// A multi-line reply is taken only when its final line (code and space) has arrived; until then
// the buffer is left as it is and nullopt returned. "250-a\r\n250 b\r\n" gives code 250 with two
// lines and removes both.
std::optional<SmtpReply> SmtpConnection::takeReply()
{
    SmtpReply reply;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n', start);
        if (end < 0)
            return std::nullopt;
        QByteArray line = m_buffer.mid(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        start = end + 1;

        const bool codeOk = line.size() >= 3 && std::all_of(line.begin(), line.begin() + 3, [](char c) {
                                return c >= '0' && c <= '9';
                            });
        // A line of exactly three digits counts as a final line.
        const char separator = line.size() > 3 ? line.at(3) : ' ';
        if (!codeOk || (separator != ' ' && separator != '-'))
            throw SmtpProtocolError(QStringLiteral("unreadable SMTP reply: ")
                                    + QString::fromUtf8(line.left(100)));
        if (reply.lines.isEmpty())
            reply.code = line.left(3).toInt();
        reply.lines.append(QString::fromUtf8(line));
        if (separator == ' ') {
            m_buffer.remove(0, start);
            return reply;
        }
    }
}

qint64 SmtpConnection::pendingBytes() const
{
    return m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite();
}

void SmtpConnection::throwIfFailed() const
{
    // m_socketError is never cleared, so after a failure every later check throws again.
    if (!m_socketError)
        return;
    const int error = *m_socketError;
    // A TLS failure with recorded certificate errors is reported as those errors, joined by "; ";
    // otherwise as a handshake or general TLS error from the socket's text.
    if (isTlsFailure(error)) {
        if (!m_sslErrors.isEmpty()) {
            QStringList texts;
            for (const QSslError &sslError : m_sslErrors)
                texts.append(sslError.errorString());
            throw TlsCertificateError(texts.join(QStringLiteral("; ")));
        }
        if (error == QAbstractSocket::SslHandshakeFailedError)
            throw TlsHandshakeError(m_socketErrorText);
        throw TlsError(m_socketErrorText);
    }
    if (error == QAbstractSocket::SocketTimeoutError)
        throw TimeoutError(m_socketErrorText);
    throw SocketError(m_socketErrorText);
}

} // namespace pelnor
