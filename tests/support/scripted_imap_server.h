#pragma once
// A scripted IMAP server on 127.0.0.1 for protocol tests: a scenario of server replies and the
// exact client bytes expected between them. The first mismatch is recorded and ends the
// connection, so a test sees both the client's error and the server's complaint.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

namespace pelnor::test {

class ScriptedImapServer : public QTcpServer
{
    Q_OBJECT
public:
    // The certificate the server shows in TLS (from the start, or after a startTls step).
    enum class Certificate { trusted, untrusted, wrongHost };

    explicit ScriptedImapServer(QObject *parent = nullptr);
    ~ScriptedImapServer() override;

    // TLS from the first byte.
    ScriptedImapServer &implicitTls(Certificate certificate = Certificate::trusted);
    ScriptedImapServer &useCertificate(Certificate certificate);

    // "S: line": the line and CR LF.
    ScriptedImapServer &send(const QByteArray &line);
    ScriptedImapServer &sendRaw(const QByteArray &bytes);
    // "C: line": the next client line, without its CR LF, byte for byte.
    ScriptedImapServer &expect(const QByteArray &line);
    // The next client bytes exactly (literal data, which may hold line ends).
    ScriptedImapServer &expectRaw(const QByteArray &bytes);
    // Begins the server side of a TLS handshake on the plain connection.
    ScriptedImapServer &startTls();
    ScriptedImapServer &closeConnection();
    // Waits before the next step.
    ScriptedImapServer &pause(int milliseconds);
    // Waits for release() before the next step (tests that move a clock by hand).
    ScriptedImapServer &hold();
    // Goes on past the hold the scenario has reached; false when it is at none.
    bool release();
    bool isHolding() const;
    // "S: ..." and "C: ..." lines; "S:" lines are sent, "C:" lines expected.
    ScriptedImapServer &script(const QList<QByteArray> &lines);

    quint16 serverPort() const { return QTcpServer::serverPort(); }
    // Every step done and no mismatch.
    bool finished() const { return m_problem.isEmpty() && m_next == m_steps.size(); }
    // The first mismatch, or what is still awaited; empty when finished.
    QString problem() const;
    // Client lines received so far (for messages of failed tests).
    const QList<QByteArray> &received() const { return m_received; }
    bool clientDisconnected() const { return m_clientGone; }

    // The authority that issued the trusted certificates.
    static QList<QSslCertificate> caCertificates();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Step {
        enum class Kind { send, expectLine, expectRaw, startTls, close, pause, hold };
        Kind kind;
        QByteArray bytes;
    };

    void run();
    void onReadyRead();
    void mismatch(const QString &what);
    void configureTls(QSslSocket *socket) const;

    QList<Step> m_steps;
    qsizetype m_next = 0;
    bool m_implicitTls = false;
    Certificate m_certificate = Certificate::trusted;
    QPointer<QSslSocket> m_socket;
    QByteArray m_buffer;
    QList<QByteArray> m_received;
    QString m_problem;
    bool m_clientGone = false;
    bool m_running = false;
};

} // namespace pelnor::test
