#pragma once
// A loopback SMTP peer that plays a script and records what the client wrote, so that tests can
// check the exact transaction.
//
// Script steps, one per entry:
//   "S: text"   the server sends text and CR LF
//   "C: text"   the client must send exactly this line ("C: *" takes any line)
//   "DATA"      the client sends message data up to the line of a single dot
//   "WAIT ms"   pause before the next step
//   "HOLD"      pause until the test calls release()
//   "CLOSE"     the server closes the connection
//   "SILENT"    the server keeps reading but never answers again
//   "TLS"       the server starts TLS (after its answer to STARTTLS)
// With Security::ssl the connection is TLS from the first byte.
// A line that does not match, and any line after the end of the script, is a problem; a
// mismatch also closes the connection. Only the first connection plays the script.

#include "mail/account.h"
#include "support/scripted_tls.h"

#include <QByteArray>
#include <QList>
#include <QSslSocket>
#include <QStringList>
#include <QTcpServer>

namespace pelnor::test {

class ScriptedSmtpServer : public QTcpServer
{
    Q_OBJECT
public:
    // Also makes the client side trust the test authority.
    explicit ScriptedSmtpServer(QStringList script, Security security = Security::starttls,
                                QObject *parent = nullptr);

    // The certificate the server shows; the test authority's localhost one by default.
    void setIdentity(const TlsIdentity &identity) { m_identity = identity; }

    quint16 port() const { return serverPort(); }
    // 127.0.0.1, the port and the security of the script.
    ServerConfig config() const;

    // The command lines the client wrote, without their CR LF; message data is not among them.
    const QStringList &clientLines() const { return m_clientLines; }
    // Each message as it came after DATA, dot-stuffed, without the closing dot line.
    const QList<QByteArray> &messages() const { return m_messages; }
    const QStringList &problems() const { return m_problems; }
    int connectionCount() const { return m_connectionCount; }
    bool scriptFinished() const { return m_step >= m_script.size(); }
    // Whether the client has closed its connection (or the script closed it).
    bool clientGone() const { return m_clientGone; }
    // Runs the event loop until the client has gone, at most timeoutMs.
    bool waitForClientGone(int timeoutMs = 5000);
    // Whether the script stands at a HOLD step; release() goes on with the next step.
    bool holding() const { return m_held; }
    void release();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void advance();
    bool takeLine(QByteArray &line);
    void problem(const QString &text);
    void startTls();

    QStringList m_script;
    Security m_security;
    TlsIdentity m_identity;
    qsizetype m_step = 0;
    QSslSocket *m_socket = nullptr;
    QByteArray m_buffer;
    qsizetype m_dataScanned = 0;
    bool m_waiting = false;
    bool m_held = false;
    bool m_silent = false;
    bool m_clientGone = false;
    int m_connectionCount = 0;
    QStringList m_clientLines;
    QList<QByteArray> m_messages;
    QStringList m_problems;
};

} // namespace pelnor::test
