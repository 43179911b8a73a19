#pragma once

#include "platform/udpendpoint.h"

#include <QList>
#include <QString>
#include <functional>

// An endpoint that records what is sent and delivers what the test injects. Knobs
// make bind or send fail.
class FakeEndpoint : public UdpEndpoint
{
    Q_OBJECT
public:
    struct Sent
    {
        QByteArray data;
        QString host;
        quint16 port;
        // Which batch it was sent in, counted from 1; 0 for none.
        int batch = 0;
    };

    using UdpEndpoint::UdpEndpoint;

    void setRemoteHost(const QString &host) override { m_remoteHost = host; }
    QString remoteHost() const override { return m_remoteHost; }
    void setRemotePort(quint16 port) override { m_remotePort = port; }
    quint16 remotePort() const override { return m_remotePort; }
    bool bind(quint16 localPort, const QString &localIp, const QString &interfaceName) override;
    bool sendData(const QByteArray &data) override;
    QByteArray getData() override { return m_current; }
    QString remoteHostIp() const override { return m_sourceIp; }
    quint16 remoteHostPort() const override { return m_sourcePort; }
    QString localIp() const override { return m_localIp; }
    quint16 localPort() const override { return m_localPort; }
    int state() const override { return m_bound ? 1 : 0; }
    void close() override;
    QString errorString() const override { return QStringLiteral("fake failure"); }
    void beginBatch() override { m_batch = ++batchCount; }
    void endBatch() override { m_batch = 0; }
    bool inBatch() const { return m_batch != 0; }

    // Delivers one datagram as if it had arrived from sourceIp:sourcePort. Each is a
    // burst of its own unless holdBursts is set; endBurst() then ends the burst.
    void deliver(const QByteArray &data, const QString &sourceIp, quint16 sourcePort = 4000);
    void endBurst() { emit arrivalsHandled(); }

    bool holdBursts = false;

    bool failBind = false;
    // Binding to this interface fails (the port is taken on that adapter only).
    QString failBindInterface;
    bool failSend = false;
    QList<Sent> sent;
    int bindCount = 0;
    int closeCount = 0;
    int batchCount = 0;
    QString boundInterface;

private:
    QString m_remoteHost;
    quint16 m_remotePort = 0;
    QString m_localIp;
    quint16 m_localPort = 0;
    bool m_bound = false;
    QByteArray m_current;
    QString m_sourceIp;
    quint16 m_sourcePort = 0;
    int m_batch = 0;
};

// Hands out FakeEndpoints and keeps every one it made, in order of creation.
class FakeEndpointFactory : public UdpEndpointFactory
{
public:
    UdpEndpoint *createEndpoint(QObject *parent) override;
    QList<FakeEndpoint *> created;
    // Applied to every endpoint as it is created (e.g. to make the next one fail).
    std::function<void(FakeEndpoint &, int ordinal)> configure;
};
