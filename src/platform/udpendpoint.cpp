#include "udpendpoint.h"

#include "ipv4text.h"

std::optional<quint32> UdpEndpoint::remoteHostAddress() const
{
    return ipv4FromText(remoteHostIp());
}
