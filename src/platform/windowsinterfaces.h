#pragma once

#include <QList>
#include <QString>
#include <optional>

// What the adapter-addresses query of the IP Helper tells about each adapter, shared by
// the adapter query and the endpoint.
namespace WindowsInterfaces {

struct Adapter
{
    quint32 index = 0;    // IPv4 interface index
    QString friendlyName; // "Ethernet", "Wi-Fi": the name people see and type
    quint32 ifType = 0;
    bool up = false;
    bool hasIpv4 = false;
    bool loopback = false;
    bool pointToPoint = false; // PPP and tunnels
    quint32 mtu = 0;           // bytes; 0 when not told
};

// Every adapter in the system's order; empty when the query fails.
QList<Adapter> adapters();
// The MTU of the adapter with this friendly name (case does not matter); unset when
// there is none or it tells none.
std::optional<int> mtu(const QString &friendlyName);
// Up, an IPv4 address, not the loopback, not point-to-point.
bool isUsable(const Adapter &adapter);
// Whether an IPv4 address (host order) is one of this computer's own, the loopback
// included.
bool isLocalAddress(quint32 address);
// The indexes of the usable adapters: where a limited broadcast of an endpoint bound to
// every local address goes, one copy each.
QList<quint32> usableIndexes();

} // namespace WindowsInterfaces
