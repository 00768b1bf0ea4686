/*
 * Serves fixed HTTP answers on a loopback port for tests and records what clients ask for. The
 * constructor starts listening. onConnection gives each accepted socket its own buffer and waits
 * until the header block is complete, then hands the head to answer. answer logs the request line
 * and target and looks the path up in the tables filled by serve and hang. It then writes one
 * response and closes the connection. The tables are read only when a request arrives, so routes
 * may be added at any time before that.
 */
#include "support/loopback_http_server.h"

#include <QTcpSocket>
#include <QUrl>

#include <stdexcept>

namespace pelnor::test {

LoopbackHttpServer::LoopbackHttpServer(QObject *parent) : QObject(parent)
{
    // Port 0 lets the system pick a free port, which baseUrl reads back; throwing makes a test
    // fail at construction instead of on its first request.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("LoopbackHttpServer: cannot listen on 127.0.0.1");
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::onConnection);
}

QString LoopbackHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

void LoopbackHttpServer::serve(const QString &path, const QByteArray &body, int status,
                               const QByteArray &contentType)
{
    m_routes.insert(path, Route{status, body, contentType});
}

void LoopbackHttpServer::hang(const QString &path)
{
    m_hanging.insert(path);
}

void LoopbackHttpServer::onConnection()
{
    // One newConnection signal can stand for several queued sockets, so the loop drains them all.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        ++m_connections;
        // The buffer is shared through the lambda's captured copy, so partial reads of one socket
        // accumulate across readyRead calls.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // Only the head matters: nothing is answered until the blank line ending the headers
            // arrives, and any body is ignored.
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer->left(end);
            buffer->clear();
            answer(socket, head);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void LoopbackHttpServer::answer(QTcpSocket *socket, const QByteArray &head)
{
    const QByteArray line = head.left(head.indexOf("\r\n"));
    m_requestLines.append(QString::fromLatin1(line));
    const QList<QByteArray> requestLine = line.split(' ');
    const QString target = requestLine.size() >= 2 ? QString::fromLatin1(requestLine[1]) : QString();
    m_requests.append(target);
    // QUrl::path drops the query, so a target like "/desc.xml?a=1" matches the route registered as
    // "/desc.xml".
    const QString path = QUrl(target).path();
    // This is checked before the routes, so a path that is both hung and served never gets an
    // answer.
    if (m_hanging.contains(path))
        return;
    // Unknown paths get a 404 with a plain-text body instead of an empty reply.
    const Route route = m_routes.value(path, Route{404, QByteArray("not found"), QByteArray("text/plain")});
    QByteArray response = "HTTP/1.1 " + QByteArray::number(route.status) + " X\r\n"
                          "Content-Type: " + route.contentType + "\r\n"
                          "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n"
                          "Connection: close\r\n\r\n" + route.body;
    socket->write(response);
    // Together with "Connection: close", this ends the exchange; the disconnected signal then
    // deletes the socket.
    socket->disconnectFromHost();
}

} // namespace pelnor::test
