#pragma once

#include "platform/udpendpoint.h"

class Console;

// -v: every datagram that a command sends or receives, written in hex on standard
// error ("> 10.77.0.1:4001 255.255.255.255:4000 16 bytes 8765..."), around the real
// endpoints, which do the work.
class VerboseEndpoint : public UdpEndpoint
{
    Q_OBJECT
public:
    VerboseEndpoint(UdpEndpoint *inner, Console &console, QObject *parent = nullptr);

    void setRemoteHost(const QString &host) override { m_inner->setRemoteHost(host); }
    QString remoteHost() const override { return m_inner->remoteHost(); }
    void setRemotePort(quint16 port) override { m_inner->setRemotePort(port); }
    quint16 remotePort() const override { return m_inner->remotePort(); }
    bool bind(quint16 localPort, const QString &localIp = QString(),
              const QString &interfaceName = QString()) override
    {
        return m_inner->bind(localPort, localIp, interfaceName);
    }
    bool sendData(const QByteArray &data) override;
    QByteArray getData() override;
    QString remoteHostIp() const override { return m_inner->remoteHostIp(); }
    std::optional<quint32> remoteHostAddress() const override { return m_inner->remoteHostAddress(); }
    quint16 remoteHostPort() const override { return m_inner->remoteHostPort(); }
    QString localIp() const override { return m_inner->localIp(); }
    quint16 localPort() const override { return m_inner->localPort(); }
    int state() const override { return m_inner->state(); }
    void close() override { m_inner->close(); }
    QString errorString() const override { return m_inner->errorString(); }
    void setLockStep(bool on) override { m_inner->setLockStep(on); }
    void beginBatch() override { m_inner->beginBatch(); }
    void endBatch() override { m_inner->endBatch(); }

private:
    // Becomes a child of the wrapper in the constructor; must not be null, since the calls are
    // forwarded unchecked.
    UdpEndpoint *m_inner;
    Console &m_console;
};

class VerboseEndpointFactory : public UdpEndpointFactory
{
public:
    VerboseEndpointFactory(UdpEndpointFactory &inner, Console &console) : m_inner(inner), m_console(console)
    {
    }
    UdpEndpoint *createEndpoint(QObject *parent) override;

private:
    UdpEndpointFactory &m_inner;
    Console &m_console;
};
