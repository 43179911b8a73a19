#pragma once

#include "udpendpoint.h"

class QSocketNotifier;

// UdpEndpoint on a Linux UDP socket, driven by a read notifier: every readiness
// event drains the socket until it would block, so no datagram waits unseen.
// Broadcast sending is always on and the receive buffer is raised so that a burst of
// replies from a large network is not dropped. Tied to an adapter, the socket is
// bound to the wildcard address with SO_BINDTODEVICE: only then does it receive the
// broadcast replies of devices that cannot answer by unicast. Bound on every local
// address, a limited broadcast leaves through every usable adapter, one copy each.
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
    QByteArray getData() override { return m_current; }
    QString remoteHostIp() const override;
    quint16 remoteHostPort() const override { return m_senderPort; }
    QString localIp() const override { return m_localIp; }
    quint16 localPort() const override { return m_localPort; }
    int state() const override { return m_fd >= 0 ? 1 : 0; }
    void close() override;
    QString errorString() const override { return m_errorString; }

private:
    void drain();
    bool sendTo(const QByteArray &data, quint32 destination, int interfaceIndex);

    Q_DISABLE_COPY(QtUdpEndpoint)
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QString m_remoteHost;
    quint32 m_remoteAddress = 0; // host order, parsed once per setRemoteHost()
    bool m_remoteValid = false;
    quint16 m_remotePort = 0;
    QString m_localIp;
    QString m_interfaceName;
    quint16 m_localPort = 0;
    QByteArray m_current;
    quint32 m_senderIp = 0; // host order
    quint16 m_senderPort = 0;
    QString m_errorString;
    QByteArray m_buffer;
};

class QtUdpEndpointFactory : public UdpEndpointFactory
{
public:
    UdpEndpoint *createEndpoint(QObject *parent) override { return new QtUdpEndpoint(parent); }
};
