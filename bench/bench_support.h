/*
 * Gives the benchmarks what they share: the loopback servers' settings, random hex strings, a way
 * to wait on a QCoro task from plain code, and fixed or no-op implementations of the account and
 * sending interfaces. run starts the task, and the event loop turns only while the task is still
 * pending, so each call hands back its value or its exception before the next step begins.
 * RawSession reads the server greeting when it is built, then handles one tagged command per
 * exchange, adding every byte it reads to one running total.
 */
#pragma once
// Small helpers shared by the benchmarks that talk to the loopback servers.

#include "accounts/authenticator.h"
#include "accounts/credential_store.h"
#include "mail/mail_sender.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace pelnor::bench {

// The KEY=VALUE lines of the servers.env that tests/servers/start wrote.
inline QHash<QString, QString> readServers()
{
    // An unset variable gives an empty path, which is rejected before any open is tried.
    const QString path = qEnvironmentVariable("PELNOR_TEST_SERVERS");
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        throw std::runtime_error("PELNOR_TEST_SERVERS does not name the servers.env of "
                                 "tests/servers/start");
    QHash<QString, QString> values;
    // Splits on '\n' only, so a file with CRLF endings leaves a trailing '\r' in each value.
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        // eq > 0 skips lines without '=' and lines with an empty key; only the first '=' splits,
        // so "A=b=c" gives key "A" and value "b=c", and a repeated key keeps its last value.
        if (eq > 0)
            values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return values;
}

// Each byte becomes two lowercase hex digits, so the result is 2 * bytes characters long, and
// empty for zero or a negative count.
inline QString randomHex(int bytes)
{
    QString out;
    for (int i = 0; i < bytes; ++i)
        out += QString::asprintf("%02x", QRandomGenerator::system()->bounded(256));
    return out;
}

// Runs a task to its end on a local event loop and rethrows its failure here.
template<typename T>
T run(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::exception_ptr error;
    // A void task has no value, so completion is recorded as true, because std::optional<void>
    // cannot be formed.
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    // The wrapper catches every exception so that loop.quit() runs on failure as well as on
    // success.
    auto body = [&](QCoro::Task<T> t) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                value.emplace(true);
            } else {
                value.emplace(co_await std::move(t));
            }
        } catch (...) {
            error = std::current_exception();
        }
        loop.quit();
    };
    // QCoro tasks start at once, so the task may finish before this returns; running must outlive
    // the loop, or the coroutine frame would be destroyed while it is still suspended.
    auto running = body(std::move(task));
    // If the task already finished, its quit() came before exec() and would be lost, and exec()
    // would then never return.
    if (!value && !error)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

// A TLS socket that speaks IMAP by hand and counts what it reads.
class RawSession
{
public:
    // The given certificates replace the default CA list, and VerifyPeer makes the handshake fail
    // when the server's chain does not lead to one of them; the wait is capped at 10 s.
    RawSession(const QString &host, quint16 port, const QList<QSslCertificate> &ca)
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setCaCertificates(ca);
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        m_socket.setSslConfiguration(config);
        m_socket.connectToHostEncrypted(host, port);
        if (!m_socket.waitForEncrypted(10000))
            throw std::runtime_error("raw TLS connection failed: "
                                     + m_socket.errorString().toStdString());
        // An empty tag skips the OK check, and the "\r\n" marker matches the two seeded bytes, so
        // this reads up to the end of the greeting's first line.
        readUntil("\r\n", QByteArray()); // greeting
    }

    // Sends the command and reads up to the end of its tagged answer; returns what was read.
    QByteArray exchange(const QByteArray &command, const QByteArray &tag)
    {
        m_socket.write(command);
        // Matching "\r\n" + tag + " " finds the tag only at the start of a line, not inside data.
        return readUntil("\r\n" + tag + " ", tag);
    }

    qint64 bytesRead() const { return m_read; }

private:
    QByteArray readUntil(const QByteArray &marker, const QByteArray &tag)
    {
        // The seeded "\r\n" lets a tagged line at the very start of the stream match the marker;
        // mid(2) removes it again.
        QByteArray answer = "\r\n";
        while (true) {
            const qsizetype at = answer.indexOf(marker);
            // The marker alone is not enough: the tagged line must also be complete, through its
            // own "\r\n".
            if (at >= 0 && answer.indexOf("\r\n", at + marker.size()) >= 0) {
                // Any status other than OK, such as NO or BAD, throws with up to 200 characters
                // starting at the tagged line.
                if (!tag.isEmpty() && answer.mid(at + marker.size(), 2) != "OK")
                    throw std::runtime_error("raw socket: " + tag.toStdString() + " failed: "
                                             + answer.mid(at, 200).toStdString());
                return answer.mid(2);
            }
            // Blocks only when nothing is buffered, for at most 120 s.
            if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(120000))
                throw std::runtime_error("raw socket: no answer");
            const QByteArray chunk = m_socket.readAll();
            // m_read grows across the greeting and every exchange, counting decrypted bytes.
            m_read += chunk.size();
            answer += chunk;
        }
    }

    QSslSocket m_socket;
    qint64 m_read = 0;
};

// Gives the account's login together with the one password it was built with.
class PlainAuthenticator final : public Authenticator
{
public:
    explicit PlainAuthenticator(QString password) : m_password(std::move(password)) {}
    QCoro::Task<Credentials> credentialsFor(Account account) override
    {
        co_return Credentials{account.login, m_password};
    }

private:
    QString m_password;
};

// Answers every read with one password, or none, and keeps nothing.
class NoCredentials final : public CredentialStore
{
public:
    // Passing std::nullopt makes read report no password.
    explicit NoCredentials(std::optional<QString> password = QStringLiteral("pw")) : m_password(std::move(password)) {}
    QCoro::Task<std::optional<QString>> read(QString) override { co_return m_password; }
    QCoro::Task<void> save(QString, QString) override { co_return; }
    QCoro::Task<void> remove(QString) override { co_return; }

private:
    std::optional<QString> m_password;
};

// For benchmarks that never send.
class NoSender final : public MailSender
{
public:
    QCoro::Task<void> send(ServerConfig, Credentials, OutgoingMessage) override { co_return; }
    QCoro::Task<void> sendRendered(ServerConfig, Credentials, OutgoingMessage, QByteArray) override { co_return; }
    QCoro::Task<void> verify(ServerConfig, Credentials) override { co_return; }
};

} // namespace pelnor::bench
