#pragma once

// A small HTTP proxy for tests that carries CONNECT tunnels only (how clients
// reach https addresses through a proxy), on 127.0.0.1 at a free port, and
// remembers where each tunnel was asked to go. Every tunnel leads to
// 127.0.0.1 at the port asked for: the system's proxy settings never proxy
// loopback names, so tests name the service by a host only this proxy knows.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

namespace quillet::test {

class FakeConnectProxy : public QObject
{
    Q_OBJECT

public:
    explicit FakeConnectProxy(QObject *parent = nullptr);

    bool start();
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    /// "http://127.0.0.1:PORT", the form https_proxy takes.
    [[nodiscard]] QByteArray url() const;
    /// The "host:port" of every CONNECT received, in order.
    [[nodiscard]] const QList<QByteArray> &tunnels() const { return m_tunnels; }

private:
    void accept();

    QTcpServer m_server;
    QList<QByteArray> m_tunnels;
};

} // namespace quillet::test
