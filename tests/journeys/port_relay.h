#pragma once
// A port on 127.0.0.1 that forwards every connection byte for byte to a loopback server, so a
// journey can take the server away and bring it back on the same address, as a network does:
// closed (refused, open connections cut), held (connections wait unanswered) and open.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace pelnor::test {

class PortRelay : public QObject
{
    Q_OBJECT
public:
    explicit PortRelay(quint16 target, QObject *parent = nullptr);
    ~PortRelay() override;

    quint16 port() const { return m_port; }

    // Refuses new connections and cuts the open ones.
    void close();
    // Listens again on the same port; false when the port cannot be had.
    bool open();
    // New connections are accepted but carry nothing until release().
    void hold();
    void release();

    // Connections accepted so far.
    int accepted() const { return m_accepted; }

private:
    struct Pair {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> server;
    };
    void accept();
    void pump(Pair *pair);

    quint16 m_target;
    quint16 m_port = 0;
    QTcpServer m_listener;
    QList<Pair *> m_pairs;
    bool m_held = false;
    int m_accepted = 0;
};

} // namespace pelnor::test
