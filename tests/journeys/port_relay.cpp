/*
 * Forwards TCP connections from its own loopback port to a target port, so a test can cut, stall
 * and restore a server. accept() wraps each incoming client in a Pair, and pump() opens that
 * pair's server socket once; after that, bytes go from client to server through the client's
 * readyRead and from server to client through the server's readyRead. m_held puts off pump() until
 * release(). close() tears down every Pair, and open() listens again on the port picked at
 * construction.
 */
#include "journeys/port_relay.h"

#include <QHostAddress>

namespace pelnor::test {

PortRelay::PortRelay(quint16 target, QObject *parent) : QObject(parent), m_target(target)
{
    connect(&m_listener, &QTcpServer::newConnection, this, &PortRelay::accept);
    // Port 0 lets the system choose a free port, which is kept in m_port so open() can take the
    // same one again after close(); if listening fails here, m_port stays 0.
    if (m_listener.listen(QHostAddress::LocalHost, 0))
        m_port = m_listener.serverPort();
}

PortRelay::~PortRelay()
{
    close();
}

void PortRelay::close()
{
    m_listener.close();
    // The list is copied and cleared first, so a client readyRead handler that checks
    // m_pairs.contains() treats these pairs as gone.
    const QList<Pair *> pairs = m_pairs;
    m_pairs.clear();
    for (Pair *pair : pairs) {
        if (pair->client)
            pair->client->abort();
        if (pair->server)
            pair->server->abort();
        // Neither socket has a parent, so both are deleted here; a QPointer gives null for a
        // socket already destroyed, and deleting null does nothing.
        delete pair->client.data();
        delete pair->server.data();
        delete pair;
    }
}

bool PortRelay::open()
{
    if (m_listener.isListening())
        return true;
    return m_listener.listen(QHostAddress::LocalHost, m_port);
}

void PortRelay::hold()
{
    m_held = true;
}

void PortRelay::release()
{
    m_held = false;
    for (Pair *pair : m_pairs) {
        if (!pair->server)
            pump(pair);
    }
}

void PortRelay::accept()
{
    while (QTcpSocket *client = m_listener.nextPendingConnection()) {
        ++m_accepted;
        // Taken away from the listener so the socket lives until close() deletes it, not as long
        // as m_listener.
        client->setParent(nullptr);
        auto *pair = new Pair;
        pair->client = client;
        m_pairs.append(pair);
        connect(client, &QTcpSocket::readyRead, this, [this, pair] {
            if (!m_pairs.contains(pair))
                return;
            // Bytes that arrive before the server is connected stay buffered in the client, and
            // the server's connected handler in pump() flushes them.
            if (pair->server && pair->server->state() == QAbstractSocket::ConnectedState)
                pair->server->write(pair->client->readAll());
            else if (!m_held)
                pump(pair);
        });
        connect(client, &QTcpSocket::disconnected, this, [pair] {
            if (pair->server)
                pair->server->disconnectFromHost();
        });
        // While held, the client stays connected with no server socket; release() later pumps each
        // pair that still lacks one.
        if (!m_held)
            pump(pair);
    }
}

// Connects the server side of a pair once; its bytes go straight back to the client.
void PortRelay::pump(Pair *pair)
{
    if (pair->server || !pair->client)
        return;
    auto *server = new QTcpSocket;
    pair->server = server;
    connect(server, &QTcpSocket::connected, this, [pair] {
        if (pair->client)
            pair->server->write(pair->client->readAll());
    });
    connect(server, &QTcpSocket::readyRead, this, [pair] {
        if (pair->client)
            pair->client->write(pair->server->readAll());
    });
    connect(server, &QTcpSocket::disconnected, this, [pair] {
        if (pair->client)
            pair->client->disconnectFromHost();
    });
    // An error before the connection is up, such as the target refusing, aborts the client so it
    // fails instead of waiting; on a live connection the error is left alone.
    connect(server, &QTcpSocket::errorOccurred, this, [pair](QAbstractSocket::SocketError) {
        if (pair->client && pair->server->state() != QAbstractSocket::ConnectedState)
            pair->client->abort();
    });
    server->connectToHost(QHostAddress::LocalHost, m_target);
}

} // namespace pelnor::test
