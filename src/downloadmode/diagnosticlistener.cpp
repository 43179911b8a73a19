#include "diagnosticlistener.h"

#include "platform/clock.h"
#include "platform/udpendpoint.h"

DiagnosticListener::DiagnosticListener(UdpEndpointFactory &endpoints, Clock &clock,
                                       const DownloadModeLink &link, QObject *parent)
    : QObject(parent), m_clock(clock), m_link(link)
{
    m_endpoint = endpoints.createEndpoint(this);
    m_endpoint->setObjectName(QStringLiteral("Winsock1"));
    connect(m_endpoint, &UdpEndpoint::dataArrival, this, &DiagnosticListener::onDataArrival);
}

DiagnosticListener::~DiagnosticListener()
{
    m_endpoint->close();
}

bool DiagnosticListener::open(const QString &deviceIp)
{
    m_endpoint->setRemoteHost(deviceIp);
    m_endpoint->setRemotePort(m_link.devicePort);
    return m_endpoint->bind(m_link.hostPort, m_link.localIp);
}

bool DiagnosticListener::isListening() const
{
    // State 0 counts as closed, any other state as listening.
    return m_endpoint->state() != 0;
}

void DiagnosticListener::close()
{
    m_endpoint->close();
}

void DiagnosticListener::listenFor(double seconds)
{
    m_clock.waitUntil(seconds, nullptr);
}

void DiagnosticListener::onDataArrival()
{
    // An unrecognised datagram is still taken from the endpoint, then dropped without a signal.
    if (const auto update = DiagnosticUpdateFor(m_endpoint->getData()))
        emit updated(*update);
}
