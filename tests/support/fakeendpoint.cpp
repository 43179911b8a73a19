/*
 * Stands in for a UDP socket in memory: sends are recorded with their destination, and injected
 * datagrams are announced through the signals a receiver listens to.
 */
#include "fakeendpoint.h"

bool FakeEndpoint::bind(quint16 localPort, const QString &localIp, const QString &interfaceName)
{
    // Counts failed attempts too; binding again without close() in between fails.
    ++bindCount;
    if (failBind || m_bound || (!failBindInterface.isEmpty() && interfaceName == failBindInterface))
        return false;
    m_bound = true;
    m_localPort = localPort;
    m_localIp = localIp.isEmpty() ? QStringLiteral("0.0.0.0") : localIp;
    boundInterface = interfaceName;
    return true;
}

bool FakeEndpoint::sendData(const QByteArray &data)
{
    if (failSend || !m_bound)
        return false;
    sent.append({data, m_remoteHost, m_remotePort, m_batch});
    return true;
}

void FakeEndpoint::close()
{
    ++closeCount;
    m_bound = false;
}

void FakeEndpoint::deliver(const QByteArray &data, const QString &sourceIp, quint16 sourcePort)
{
    if (!m_bound)
        return;
    m_current = data;
    m_sourceIp = sourceIp;
    m_sourcePort = sourcePort;
    // Later sends go to the port that sent this datagram, while the remote host stays as set.
    m_remotePort = sourcePort;
    emit dataArrival(data.size());
    if (!holdBursts)
        emit arrivalsHandled();
}

UdpEndpoint *FakeEndpointFactory::createEndpoint(QObject *parent)
{
    auto *endpoint = new FakeEndpoint(parent);
    // The ordinal is the number of endpoints still alive, so it starts at 0 and can repeat after
    // one is destroyed.
    if (configure)
        configure(*endpoint, static_cast<int>(created.size()));
    created.append(endpoint);
    // Keeps dangling pointers out of the list; the factory must outlive its endpoints.
    QObject::connect(endpoint, &QObject::destroyed, endpoint,
                     [this, endpoint] { created.removeOne(endpoint); });
    return endpoint;
}
