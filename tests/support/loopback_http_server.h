#pragma once
// A small HTTP server on 127.0.0.1 for discovery and picture tests: fixed answers per path, a
// path that accepts and never answers, a count of accepted connections and a record of every
// request line and target.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTcpServer>

namespace pelnor::test {

class LoopbackHttpServer : public QObject
{
    Q_OBJECT
public:
    explicit LoopbackHttpServer(QObject *parent = nullptr);

    // "http://127.0.0.1:PORT", without a trailing slash.
    QString baseUrl() const;

    // Answers GET requests for `path` (without the query) with this status and body.
    void serve(const QString &path, const QByteArray &body, int status = 200,
               const QByteArray &contentType = "text/xml");
    // Keeps requests for `path` open without ever answering.
    void hang(const QString &path);

    // Request targets (path and query) in arrival order.
    const QStringList &requests() const { return m_requests; }
    // Whole request lines ("GET /a.png HTTP/1.1") in arrival order.
    const QStringList &requestLines() const { return m_requestLines; }
    // Every connection accepted so far, whether or not it sent a request.
    int connections() const { return m_connections; }

private:
    void onConnection();
    void answer(class QTcpSocket *socket, const QByteArray &head);

    QTcpServer m_server;
    struct Route {
        int status = 200;
        QByteArray body;
        QByteArray contentType;
    };
    QHash<QString, Route> m_routes;
    QSet<QString> m_hanging;
    QStringList m_requests;
    QStringList m_requestLines;
    int m_connections = 0;
};

} // namespace pelnor::test
