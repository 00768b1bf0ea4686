#pragma once
// A small HTTP server on 127.0.0.1 for discovery tests: fixed answers per path, a path that
// accepts and never answers, and a record of every request target.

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
    void serve(const QString &path, const QByteArray &body, int status = 200);
    // Keeps requests for `path` open without ever answering.
    void hang(const QString &path);

    // Request targets (path and query) in arrival order.
    const QStringList &requests() const { return m_requests; }

private:
    void onConnection();
    void answer(class QTcpSocket *socket, const QByteArray &head);

    QTcpServer m_server;
    QHash<QString, std::pair<int, QByteArray>> m_routes;
    QSet<QString> m_hanging;
    QStringList m_requests;
};

} // namespace pelnor::test
