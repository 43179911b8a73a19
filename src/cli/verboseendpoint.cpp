#include "verboseendpoint.h"

#include "console.h"

VerboseEndpoint::VerboseEndpoint(UdpEndpoint *inner, Console &console, QObject *parent)
    : UdpEndpoint(parent), m_inner(inner), m_console(console)
{
    m_inner->setParent(this);
    connect(m_inner, &UdpEndpoint::dataArrival, this, &UdpEndpoint::dataArrival);
    connect(m_inner, &UdpEndpoint::arrivalsHandled, this, &UdpEndpoint::arrivalsHandled);
    connect(m_inner, &UdpEndpoint::error, this, &UdpEndpoint::error);
}

bool VerboseEndpoint::sendData(const QByteArray &data)
{
    // Sent before the line is written, so that the line can carry the failure text.
    const bool sent = m_inner->sendData(data);
    m_console.status(
        QStringLiteral("> %1:%2 %3:%4 %5 bytes%6 %7")
            .arg(m_inner->localIp())
            .arg(m_inner->localPort())
            .arg(m_inner->remoteHost())
            .arg(m_inner->remotePort())
            .arg(data.size())
            .arg(sent ? QString() : QStringLiteral(" (not sent: %1)").arg(m_inner->errorString()))
            .arg(QString::fromLatin1(data.toHex())));
    return sent;
}

QByteArray VerboseEndpoint::getData()
{
    const QByteArray data = m_inner->getData();
    m_console.status(QStringLiteral("< %1:%2 %3:%4 %5 bytes %6")
                         .arg(m_inner->localIp())
                         .arg(m_inner->localPort())
                         .arg(m_inner->remoteHostIp())
                         .arg(m_inner->remoteHostPort())
                         .arg(data.size())
                         .arg(QString::fromLatin1(data.toHex())));
    return data;
}

UdpEndpoint *VerboseEndpointFactory::createEndpoint(QObject *parent)
{
    return new VerboseEndpoint(m_inner.createEndpoint(nullptr), m_console, parent);
}
