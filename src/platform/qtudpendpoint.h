#pragma once

#include "udpendpoint.h"

#include <QNetworkDatagram>

class QUdpSocket;

// UdpEndpoint on a Linux UDP socket. Broadcast sending is always on and the receive
// buffer is raised so that a burst of replies from a large network is not dropped.
// Tied to an adapter, the socket is bound to the wildcard address with
// SO_BINDTODEVICE: only then does it receive the broadcast replies of devices that
// cannot answer by unicast. Bound on every local address, a limited broadcast leaves
// through every usable adapter, one copy each.
class QtUdpEndpoint : public UdpEndpoint
{
    Q_OBJECT
public:
    explicit QtUdpEndpoint(QObject *parent = nullptr);
    ~QtUdpEndpoint() override;

    void setRemoteHost(const QString &host) override;
    QString remoteHost() const override { return m_remoteHost; }
    void setRemotePort(quint16 port) override { m_remotePort = port; }
    quint16 remotePort() const override { return m_remotePort; }
    bool bind(quint16 localPort, const QString &localIp = QString(),
              const QString &interfaceName = QString()) override;
    bool sendData(const QByteArray &data) override;
    QByteArray getData() override { return m_current.data(); }
    QString remoteHostIp() const override;
    quint16 remoteHostPort() const override;
    QString localIp() const override;
    quint16 localPort() const override { return m_localPort; }
    int state() const override { return m_socket ? 1 : 0; }
    void close() override;
    QString errorString() const override { return m_errorString; }

private:
    void drain();
    void fail(const QString &description);

    Q_DISABLE_COPY(QtUdpEndpoint)
    QUdpSocket *m_socket = nullptr;
    QString m_remoteHost;
    quint16 m_remotePort = 0;
    QString m_localIp;
    QString m_interfaceName;
    quint16 m_localPort = 0;
    QNetworkDatagram m_current;
    QString m_errorString;
    bool m_draining = false;
};

class QtUdpEndpointFactory : public UdpEndpointFactory
{
public:
    UdpEndpoint *createEndpoint(QObject *parent) override { return new QtUdpEndpoint(parent); }
};
