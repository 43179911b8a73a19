#include "downloadmodesetip.h"

#include "ipconfig/addresscheck.h"
#include "management/devicetarget.h"
#include "platform/clock.h"
#include "platform/udpendpoint.h"

#include <QPointer>

DownloadModeSetIp::DownloadModeSetIp(UdpEndpointFactory &endpoints, Clock &clock,
                                     const DownloadModeLink &link, QObject *parent)
    : QObject(parent), m_clock(clock), m_link(link), m_localIp(link.localIp)
{
    m_endpoint = endpoints.createEndpoint(this);
    m_endpoint->setObjectName(QStringLiteral("Winsock1"));
    connect(m_endpoint, &UdpEndpoint::dataArrival, this, &DownloadModeSetIp::onDataArrival);
}

DownloadModeSetIp::~DownloadModeSetIp()
{
    m_endpoint->close();
}

bool DownloadModeSetIp::open(const DeviceTarget &device)
{
    m_closed = false;
    m_acknowledged = false;
    if (device.hasAdapter()) {
        m_localIp = device.adapterIp;
        m_interfaceName = device.adapter.name;
    } else {
        m_localIp = m_link.localIp;
        m_interfaceName.clear();
    }
    m_endpoint->setRemoteHost(m_link.broadcastHost);
    m_endpoint->setRemotePort(m_link.devicePort);
    return m_endpoint->bind(m_link.hostPort, m_localIp, m_interfaceName);
}

bool DownloadModeSetIp::rebind()
{
    m_closed = false;
    m_endpoint->setRemoteHost(m_link.broadcastHost);
    m_endpoint->setRemotePort(m_link.devicePort);
    return m_endpoint->bind(m_link.hostPort, m_localIp, m_interfaceName);
}

bool DownloadModeSetIp::isListening() const
{
    return m_endpoint->state() != 0;
}

void DownloadModeSetIp::close()
{
    m_closed = true;
    m_endpoint->close();
}

DownloadModeSetIp::Outcome DownloadModeSetIp::request(const QString &address)
{
    if (!isAcceptableDeviceAddress(address))
        return Outcome::InvalidAddress;
    // Another window may have let the port go since this one opened.
    if (!isListening() && !rebind())
        return Outcome::PortBusy;
    m_acknowledged = false;
    m_endpoint->setRemoteHost(m_link.broadcastHost);
    // The port too: after any datagram on port 8001 the endpoint's remote port is that
    // sender's, and the devices listen on 8888 whoever wrote last.
    m_endpoint->setRemotePort(m_link.devicePort);
    if (!m_endpoint->sendData(SetIpRequest(address)))
        emit sendFailed(m_endpoint->errorString());

    const int generation = ++m_waitGeneration;
    QPointer<DownloadModeSetIp> alive(this);
    m_clock.waitUntil(m_link.ackSeconds,
                      [&] { return !alive || m_acknowledged || m_closed || m_waitGeneration != generation; });
    if (!alive || m_closed)
        return Outcome::Closed;
    if (m_acknowledged)
        return Outcome::SetIpOk;
    return m_waitGeneration != generation ? Outcome::Superseded : Outcome::SetIpFail;
}

QString DownloadModeSetIp::text(Outcome outcome, const QString &address, quint16 hostPort)
{
    switch (outcome) {
    case Outcome::SetIpOk:
        return QStringLiteral("Set IP OK");
    case Outcome::SetIpFail:
        return QStringLiteral("Set IP Fail");
    case Outcome::InvalidAddress:
        return invalidAddressMessage(address);
    case Outcome::PortBusy:
        return HostPortBusyMessage(hostPort);
    default:
        return QString();
    }
}

void DownloadModeSetIp::onDataArrival()
{
    const QByteArray datagram = m_endpoint->getData();
    if (m_closed || !IsSetIpAck(datagram))
        return;
    m_acknowledged = true;
    emit acknowledgementArrived();
}
