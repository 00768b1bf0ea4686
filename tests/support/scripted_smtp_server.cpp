/*
 * Plays a scripted SMTP conversation with a single client on the loopback address. Bytes from the
 * socket go into m_buffer, and advance() walks m_script step by step, taking lines or message data
 * from that buffer. m_waiting halts the walk during a TLS handshake, a WAIT timer or a HOLD, and
 * the code that clears it calls advance() again. Each mismatch or oddity is appended to m_problems
 * instead of throwing, so the test reads all of them after the conversation.
 */
#include "support/scripted_smtp_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace pelnor::test {

ScriptedSmtpServer::ScriptedSmtpServer(QStringList script, Security security, QObject *parent)
    : QTcpServer(parent), m_script(std::move(script)), m_security(security),
      m_identity(ScriptedTls::instance().server)
{
    // The authority is trusted before listening, so client sockets created after this constructor
    // accept m_identity.
    ScriptedTls::instance().trust();
    // Port 0 lets the system pick a free port, which port() and config() then report.
    if (!listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("scripted SMTP server: cannot listen");
}

ServerConfig ScriptedSmtpServer::config() const
{
    return ServerConfig{QStringLiteral("127.0.0.1"), serverPort(), m_security};
}

bool ScriptedSmtpServer::waitForClientGone(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Each pass handles events for at most 20 ms, so m_clientGone and the deadline are checked
    // again at least that often.
    while (!m_clientGone && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return m_clientGone;
}

void ScriptedSmtpServer::release()
{
    if (!m_held)
        return;
    m_held = false;
    // HOLD set both flags, and m_step is already past the HOLD, so advance() resumes with the step
    // after it.
    m_waiting = false;
    advance();
}

void ScriptedSmtpServer::incomingConnection(qintptr socketDescriptor)
{
    // Counted before the check, so a rejected second connection still shows in connectionCount().
    ++m_connectionCount;
    auto *socket = new QSslSocket(this);
    socket->setSocketDescriptor(socketDescriptor);
    // Only the first connection plays the script; a later socket is recorded as a problem and
    // aborted.
    if (m_socket) {
        problem(QStringLiteral("unexpected connection"));
        socket->abort();
        return;
    }
    m_socket = socket;
    connect(socket, &QIODevice::readyRead, this, [this] {
        m_buffer.append(m_socket->readAll());
        advance();
    });
    connect(socket, &QAbstractSocket::disconnected, this, [this] { m_clientGone = true; });
    if (m_security == Security::ssl)
        startTls();
    else
        advance();
}

void ScriptedSmtpServer::startTls()
{
    // Any bytes already buffered would have arrived in plain text; this is recorded, but the
    // handshake still goes ahead.
    if (!m_buffer.isEmpty())
        problem(QStringLiteral("client sent data before the TLS handshake"));
    // Nothing advances until encrypted fires and clears this flag.
    m_waiting = true;
    m_socket->setLocalCertificate(m_identity.certificate);
    m_socket->setPrivateKey(m_identity.key);
    // The server side does not ask the client for a certificate.
    m_socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(m_socket, &QSslSocket::encrypted, this, [this] {
        m_waiting = false;
        advance();
    });
    m_socket->startServerEncryption();
}

bool ScriptedSmtpServer::takeLine(QByteArray &line)
{
    // A bare LF also ends a line, but it is recorded as a problem. For example, "EHLO
    // x\r\nQUIT\r\n" yields "EHLO x" and leaves "QUIT\r\n".
    const qsizetype end = m_buffer.indexOf('\n');
    if (end < 0)
        return false;
    line = m_buffer.left(end + 1);
    m_buffer.remove(0, end + 1);
    if (!line.endsWith("\r\n"))
        problem(QStringLiteral("line without CR LF: ") + QString::fromUtf8(line));
    line.chop(line.endsWith("\r\n") ? 2 : 1);
    return true;
}

void ScriptedSmtpServer::problem(const QString &text)
{
    m_problems.append(text);
}

void ScriptedSmtpServer::advance()
{
    if (!m_socket)
        return;
    // Steps that complete fall through to ++m_step below. Steps that need more bytes return
    // without moving, so the next readyRead retries them. WAIT, HOLD and TLS move m_step
    // themselves.
    while (m_step < m_script.size() && !m_waiting) {
        const QString step = m_script.at(m_step);
        if (step.startsWith(QLatin1String("S: "))) {
            m_socket->write(step.mid(3).toUtf8() + "\r\n");
        } else if (step.startsWith(QLatin1String("C: "))) {
            QByteArray line;
            if (!takeLine(line))
                return;
            m_clientLines.append(QString::fromUtf8(line));
            const QString expected = step.mid(3);
            // "*" accepts any line, but the line is still recorded in clientLines.
            if (expected != QLatin1String("*") && QString::fromUtf8(line) != expected) {
                problem(QStringLiteral("expected \"%1\", got \"%2\"")
                            .arg(expected, QString::fromUtf8(line)));
                // Jumping to the end makes scriptFinished() true and skips the remaining steps.
                m_step = m_script.size();
                m_socket->disconnectFromHost();
                return;
            }
        } else if (step == QLatin1String("DATA")) {
            qsizetype end = -1;
            qsizetype length = 0;
            // An empty message: end 0 and length 0 append an empty entry and remove the 3-byte dot
            // line.
            if (m_buffer.startsWith(".\r\n")) {
                end = 0;
            } else {
                // Large messages come in many pieces: look only at what is new.
                const qsizetype at =
                    m_buffer.indexOf("\r\n.\r\n", std::max<qsizetype>(0, m_dataScanned - 4));
                m_dataScanned = m_buffer.size();
                if (at >= 0) {
                    // end points at the dot. The message keeps its last CR LF, and end + 3 also
                    // removes ".\r\n". For "Hi\r\n.\r\n": at 2, end 4, the message is "Hi\r\n" and
                    // 7 bytes go.
                    end = at + 2;
                    length = end;
                }
            }
            if (end < 0)
                return;
            m_messages.append(m_buffer.left(length));
            m_buffer.remove(0, end + 3);
            m_dataScanned = 0;
        } else if (step.startsWith(QLatin1String("WAIT "))) {
            m_waiting = true;
            // The timer moves m_step itself because the return skips the increment. Text that is
            // not a number gives 0, which fires at once.
            QTimer::singleShot(step.mid(5).toInt(), this, [this] {
                m_waiting = false;
                ++m_step;
                advance();
            });
            return;
        } else if (step == QLatin1String("HOLD")) {
            m_held = true;
            m_waiting = true;
            ++m_step;
            return;
        } else if (step == QLatin1String("CLOSE")) {
            m_socket->disconnectFromHost();
        } else if (step == QLatin1String("TLS")) {
            ++m_step;
            startTls();
            return;
        } else if (step == QLatin1String("SILENT")) {
            // Affects only the lines that arrive after the script has ended.
            m_silent = true;
        } else {
            problem(QStringLiteral("bad script step: ") + step);
        }
        ++m_step;
    }
    if (m_step < m_script.size())
        return;
    QByteArray line;
    // Once the script is done, every further line is recorded, and each is a problem unless SILENT
    // was played.
    while (takeLine(line)) {
        m_clientLines.append(QString::fromUtf8(line));
        if (!m_silent)
            problem(QStringLiteral("unexpected line: ") + QString::fromUtf8(line));
    }
}

} // namespace pelnor::test
