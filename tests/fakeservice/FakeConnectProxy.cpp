/*
 * Answers CONNECT requests, then copies bytes both ways between the client's socket and an
 * upstream one. The state of the upstream socket decides what a client's readyRead means: while
 * unconnected, the request head is still being gathered; while connecting, bytes wait; once
 * connected, they are passed on. When either side closes, the other is closed too.
 */
#include "FakeConnectProxy.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <memory>

namespace quillet::test {

FakeConnectProxy::FakeConnectProxy(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeConnectProxy::accept);
}

bool FakeConnectProxy::start()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QByteArray FakeConnectProxy::url() const
{
    return "http://127.0.0.1:" + QByteArray::number(port());
}

void FakeConnectProxy::accept()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        auto head = std::make_shared<QByteArray>();
        // Being a child of the client, the upstream socket is freed when the client deletes itself
        // on disconnect.
        auto *upstream = new QTcpSocket(client);
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QTcpSocket::readyRead, this, [this, client, upstream, head] {
            if (upstream->state() == QAbstractSocket::ConnectedState) {
                upstream->write(client->readAll());
                return;
            }
            if (upstream->state() != QAbstractSocket::UnconnectedState)
                return; // still connecting: the bytes wait in the client socket
            *head += client->readAll();
            // The head may arrive in pieces; without its blank line yet, the next readyRead
            // carries on from the same buffer.
            const qsizetype end = head->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> requestLine = head->left(head->indexOf("\r\n")).split(' ');
            const QByteArray target = requestLine.value(1);
            // With "demo.test:443" the colon is at 9 and the port is what follows, 443. A missing
            // colon or an empty host gets the 405.
            const qsizetype colon = target.lastIndexOf(':');
            if (requestLine.value(0) != "CONNECT" || colon <= 0) {
                client->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            m_tunnels.append(target);
            // Bytes that came in together with the head have already left the client socket, so
            // they must go upstream ahead of what waited there during connecting.
            const QByteArray early = head->mid(end + 4);
            connect(upstream, &QTcpSocket::connected, client, [client, upstream, early] {
                client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                upstream->write(early + client->readAll());
            });
            upstream->connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(target.mid(colon + 1).toUInt()));
        });
        connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
        connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        connect(upstream, &QTcpSocket::errorOccurred, client, [client](QAbstractSocket::SocketError error) {
            // A remote close is followed by disconnected, handled above. A failed connect never
            // reaches disconnected, so the client is closed here.
            if (error != QAbstractSocket::RemoteHostClosedError)
                client->disconnectFromHost();
        });
        connect(client, &QTcpSocket::disconnected, upstream, [upstream] { upstream->disconnectFromHost(); });
    }
}

} // namespace quillet::test
