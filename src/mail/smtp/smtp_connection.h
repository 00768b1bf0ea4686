#pragma once
// One socket to an SMTP server: connecting (TLS from the first byte or later by STARTTLS), reading
// replies, writing commands and message data, each bounded by a deadline.

#include <QByteArray>
#include <QList>
#include <QSslError>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QSslSocket;

namespace pelnor {

// Where the SMTP time-outs take their time from: the steady clock and Qt timers in the program.
// Tests give one that moves only when told, so that a time-out is checked without waiting for it.
class SmtpClock
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // A call to come; destroying the alarm cancels it.
    class Alarm
    {
    public:
        virtual ~Alarm() = default;
    };

    virtual ~SmtpClock() = default;
    virtual TimePoint now() const = 0;
    // Calls ring once when the time has passed: from the event loop, or from inside a call that
    // moves a test clock on; never from inside alarm() itself.
    virtual std::unique_ptr<Alarm> alarm(std::chrono::milliseconds after,
                                         std::function<void()> ring) = 0;

    // The steady clock, for every connection of the process.
    static SmtpClock &steady();
};

// The time a step may take. A plain deadline bounds the whole step; one with an idle bound also
// ends the step when nothing moved on the socket for that long, so a long transfer that keeps
// making progress is allowed up to the total.
class SmtpDeadline
{
public:
    static SmtpDeadline after(std::chrono::milliseconds total, SmtpClock &clock = SmtpClock::steady());
    static SmtpDeadline withIdle(std::chrono::milliseconds idle, std::chrono::milliseconds total,
                                 SmtpClock &clock = SmtpClock::steady());

    // How long the next wait for the socket may last; zero once the deadline has passed.
    std::chrono::milliseconds nextWait() const;
    SmtpClock &clock() const { return *m_clock; }

private:
    SmtpDeadline() = default;

    SmtpClock *m_clock = nullptr;
    SmtpClock::TimePoint m_end;
    std::optional<std::chrono::milliseconds> m_idle;
};

// A server reply: the reply code and its lines as received ("250-first", "250 last").
struct SmtpReply {
    int code = 0;
    QStringList lines;

    bool isPositive() const { return code >= 200 && code < 300; }
    // The text of each line after the code and its separator.
    QStringList texts() const;
    // The lines joined by line feeds: the text an SmtpProtocolError carries.
    QString toString() const;
};

class SmtpConnection
{
public:
    SmtpConnection();
    ~SmtpConnection();
    SmtpConnection(const SmtpConnection &) = delete;
    SmtpConnection &operator=(const SmtpConnection &) = delete;

    // Connects; with tls the handshake is part of it. The certificate and the host name are
    // always verified against the trusted authorities of the default TLS configuration.
    QCoro::Task<void> open(QString host, quint16 port, bool tls, SmtpDeadline deadline);
    // Upgrades the open plain connection to TLS. Fails when the server has sent anything that
    // has not been read yet: bytes that arrive before the handshake must not count as protected.
    QCoro::Task<void> startTls(SmtpDeadline deadline);

    QCoro::Task<SmtpReply> readReply(SmtpDeadline deadline);
    // Queues one command line; CR LF is added. A line that holds CR, LF or NUL is refused.
    void writeLine(QByteArray line);
    // Writes message data and completes once all of it has left the process.
    QCoro::Task<void> writeData(QByteArray data, SmtpDeadline deadline);

    // Connected, and encrypted when TLS was asked for; false after any socket failure.
    bool isUsable() const;
    // Never fails.
    void close() noexcept;

private:
    QCoro::Task<void> waitForSocket(SmtpDeadline deadline, const char *step);
    void pullAvailable();
    std::optional<SmtpReply> takeReply();
    qint64 pendingBytes() const;
    void throwIfFailed() const;

    std::unique_ptr<QSslSocket> m_socket;
    QByteArray m_buffer;
    bool m_usable = false;
    std::optional<int> m_socketError; // QAbstractSocket::SocketError
    QString m_socketErrorText;
    QList<QSslError> m_sslErrors;
};

} // namespace pelnor
