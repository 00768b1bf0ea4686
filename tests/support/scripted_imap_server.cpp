/*
 * Plays a fixed IMAP conversation with one client over plain TCP or TLS. Tests chain builder calls
 * that append steps before the client connects. run then walks the steps from m_next. Send steps
 * write at once. Expect steps consume input gathered by onReadyRead and stop the walk until enough
 * bytes have arrived. Pause, hold and startTls stop the walk and resume it from a timer, from
 * release or from the encrypted signal. The first difference is kept in m_problem and aborts the
 * connection. problem() reports it, or the step where the scenario stopped, so an empty result
 * means every step ran as written.
 */
#include "scripted_imap_server.h"

#include <QFile>
#include <QTimer>

namespace pelnor::test {

namespace {

QByteArray readData(const char *name)
{
    // Certificates and keys come from the test data directory; a missing file ends the test run at
    // once through qFatal.
    QFile file(QStringLiteral(PELNOR_TEST_DATA_DIR "/imap_tls/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing test file %s", name);
    return file.readAll();
}

QByteArray printable(const QByteArray &bytes)
{
    QByteArray out = bytes;
    // Carriage returns and line feeds are escaped so problem messages stay on one readable line.
    out.replace("\r", "\\r").replace("\n", "\\n");
    return out;
}

} // namespace

ScriptedImapServer::ScriptedImapServer(QObject *parent) : QTcpServer(parent)
{
    if (!listen(QHostAddress::LocalHost, 0))
        qFatal("scripted IMAP server cannot listen");
}

ScriptedImapServer::~ScriptedImapServer()
{
    // Aborting on destruction drops the client at once instead of waiting for a graceful close.
    if (m_socket)
        m_socket->abort();
}

QList<QSslCertificate> ScriptedImapServer::caCertificates()
{
    return QSslCertificate::fromData(readData("ca.pem"));
}

ScriptedImapServer &ScriptedImapServer::implicitTls(Certificate certificate)
{
    m_implicitTls = true;
    m_certificate = certificate;
    return *this;
}

ScriptedImapServer &ScriptedImapServer::useCertificate(Certificate certificate)
{
    m_certificate = certificate;
    return *this;
}

ScriptedImapServer &ScriptedImapServer::send(const QByteArray &line)
{
    // send adds the CRLF line ending; sendRaw writes its bytes exactly as given.
    m_steps.append({Step::Kind::send, line + "\r\n"});
    return *this;
}

ScriptedImapServer &ScriptedImapServer::sendRaw(const QByteArray &bytes)
{
    m_steps.append({Step::Kind::send, bytes});
    return *this;
}

ScriptedImapServer &ScriptedImapServer::expect(const QByteArray &line)
{
    // An expected line is compared without its CRLF, which run strips before comparing.
    m_steps.append({Step::Kind::expectLine, line});
    return *this;
}

ScriptedImapServer &ScriptedImapServer::expectRaw(const QByteArray &bytes)
{
    m_steps.append({Step::Kind::expectRaw, bytes});
    return *this;
}

ScriptedImapServer &ScriptedImapServer::startTls()
{
    m_steps.append({Step::Kind::startTls, {}});
    return *this;
}

ScriptedImapServer &ScriptedImapServer::closeConnection()
{
    m_steps.append({Step::Kind::close, {}});
    return *this;
}

ScriptedImapServer &ScriptedImapServer::pause(int milliseconds)
{
    // The delay is kept as text in the step's bytes and read back with toInt when the step runs.
    m_steps.append({Step::Kind::pause, QByteArray::number(milliseconds)});
    return *this;
}

ScriptedImapServer &ScriptedImapServer::hold()
{
    m_steps.append({Step::Kind::hold, {}});
    return *this;
}

bool ScriptedImapServer::isHolding() const
{
    // Holding means the walk has reached a hold step and is waiting at it; release is the only way
    // past it.
    return m_next < m_steps.size() && m_steps.at(m_next).kind == Step::Kind::hold;
}

bool ScriptedImapServer::release()
{
    if (!isHolding())
        return false;
    // Stepping over the hold before calling run lets the walk continue with the steps after it.
    ++m_next;
    run();
    return true;
}

ScriptedImapServer &ScriptedImapServer::script(const QList<QByteArray> &lines)
{
    for (const QByteArray &line : lines) {
        // Each scenario line begins with a three-character prefix: "S: " becomes a send and "C: "
        // an expected client line, with the prefix stripped.
        if (line.startsWith("S: "))
            send(line.mid(3));
        else if (line.startsWith("C: "))
            expect(line.mid(3));
        else
            qFatal("scenario line without S: or C: %s", line.constData());
    }
    return *this;
}

QString ScriptedImapServer::problem() const
{
    if (!m_problem.isEmpty())
        return m_problem;
    // A scenario that did not run to its end also counts as a problem, named by the step it
    // stopped at.
    if (m_next < m_steps.size()) {
        const Step &step = m_steps.at(m_next);
        return QStringLiteral("scenario stopped at step %1 (%2)")
            .arg(m_next)
            .arg(QString::fromUtf8(printable(step.bytes)));
    }
    return QString();
}

void ScriptedImapServer::configureTls(QSslSocket *socket) const
{
    // The certificate choice picks the file base name; the key is read as an elliptic-curve key in
    // PEM form.
    const char *name = m_certificate == Certificate::trusted     ? "server"
                       : m_certificate == Certificate::wrongHost ? "wronghost"
                                                                 : "untrusted";
    socket->setLocalCertificate(
        QSslCertificate(readData((QByteArray(name) + ".pem").constData()), QSsl::Pem));
    socket->setPrivateKey(
        QSslKey(readData((QByteArray(name) + ".key").constData()), QSsl::Ec, QSsl::Pem));
    socket->setPeerVerifyMode(QSslSocket::VerifyNone); // the client shows no certificate
}

void ScriptedImapServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    // Only one client is served; any later connection is dropped by deleting its socket.
    if (m_socket || !socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    m_socket = socket;
    configureTls(socket);
    connect(socket, &QSslSocket::readyRead, this, &ScriptedImapServer::onReadyRead);
    connect(socket, &QSslSocket::disconnected, this, [this] { m_clientGone = true; });
    // With implicit TLS the script starts only after the handshake, so the greeting is already
    // encrypted.
    if (m_implicitTls) {
        connect(socket, &QSslSocket::encrypted, this, &ScriptedImapServer::run);
        socket->startServerEncryption();
    } else {
        run();
    }
}

void ScriptedImapServer::mismatch(const QString &what)
{
    if (m_problem.isEmpty())
        m_problem = what;
    // Only the first mismatch is kept, and the connection is aborted so the client sees the
    // failure at once.
    if (m_socket)
        m_socket->abort();
}

void ScriptedImapServer::run()
{
    // The flag stops re-entry, so a run already walking the steps is not restarted from inside
    // itself.
    if (m_running || !m_socket)
        return;
    m_running = true;
    while (m_problem.isEmpty() && m_next < m_steps.size() && m_socket) {
        const Step &step = m_steps.at(m_next);
        if (step.kind == Step::Kind::send) {
            m_socket->write(step.bytes);
            m_socket->flush();
            ++m_next;
        } else if (step.kind == Step::Kind::startTls) {
            ++m_next;
            m_socket->flush();
            // Bytes buffered before the handshake are dropped so that no later expect step matches
            // them.
            m_buffer.clear();
            m_running = false;
            // UniqueConnection keeps the encrypted signal from being connected to run twice when
            // implicit TLS already connected it.
            connect(m_socket, &QSslSocket::encrypted, this, &ScriptedImapServer::run,
                    Qt::UniqueConnection);
            m_socket->startServerEncryption();
            return;
        } else if (step.kind == Step::Kind::pause) {
            ++m_next;
            m_running = false;
            // The walk resumes from the timer; ++m_next above ensures the pause step is not run
            // again.
            QTimer::singleShot(step.bytes.toInt(), this, &ScriptedImapServer::run);
            return;
        } else if (step.kind == Step::Kind::hold) {
            // The walk stops on the hold without moving past it; isHolding and release look at
            // that step.
            break;
        } else if (step.kind == Step::Kind::close) {
            ++m_next;
            m_socket->flush();
            m_socket->disconnectFromHost();
            break;
        } else if (step.kind == Step::Kind::expectLine) {
            // A line is matched only once it is complete; a partial line waits in the buffer for
            // the next read.
            const qsizetype end = m_buffer.indexOf("\r\n");
            if (end < 0)
                break;
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 2);
            // Every line taken from the client is recorded, including one that does not match.
            m_received.append(line);
            if (line != step.bytes) {
                mismatch(QStringLiteral("step %1: expected \"%2\", got \"%3\"")
                             .arg(m_next)
                             .arg(QString::fromUtf8(printable(step.bytes)),
                                  QString::fromUtf8(printable(line))));
                break;
            }
            ++m_next;
        } else {
            // A raw expectation waits until at least as many bytes as expected have arrived, then
            // compares exactly that many.
            if (m_buffer.size() < step.bytes.size())
                break;
            const QByteArray bytes = m_buffer.left(step.bytes.size());
            m_buffer.remove(0, step.bytes.size());
            m_received.append(bytes);
            if (bytes != step.bytes) {
                mismatch(QStringLiteral("step %1: expected raw \"%2\", got \"%3\"")
                             .arg(m_next)
                             .arg(QString::fromUtf8(printable(step.bytes)),
                                  QString::fromUtf8(printable(bytes))));
                break;
            }
            ++m_next;
        }
    }
    m_running = false;
}

void ScriptedImapServer::onReadyRead()
{
    if (!m_socket)
        return;
    m_buffer += m_socket->readAll();
    // After the last step, a complete client line is reported as a problem; partial bytes are left
    // in the buffer.
    if (m_next >= m_steps.size() && !m_buffer.isEmpty() && m_problem.isEmpty()) {
        const qsizetype end = m_buffer.indexOf("\r\n");
        // Bytes after the scenario has ended are a mismatch too (a command too many).
        if (end >= 0) {
            m_received.append(m_buffer.left(end));
            mismatch(QStringLiteral("unexpected client line after the scenario: \"%1\"")
                         .arg(QString::fromUtf8(printable(m_buffer.left(end)))));
        }
        return;
    }
    // Fresh input may satisfy the expect step the walk is waiting at.
    run();
}

} // namespace pelnor::test
