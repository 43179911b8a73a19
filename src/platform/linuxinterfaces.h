#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// Linux facts about network interfaces shared by the adapter query and the endpoint,
// read with getifaddrs(): no network library is loaded for them.
namespace LinuxInterfaces {

struct Address
{
    quint32 ip = 0; // host order
    quint32 mask = 0;
};

struct Interface
{
    quint32 index = 0;
    QString name;                         // the kernel's bytes, one per QChar
    QByteArray mac = QByteArray(6, '\0'); // the first six bytes of the hardware address
    bool up = false;
    bool loopback = false;
    bool pointToPoint = false; // PPP, tun VPNs and other point-to-point links
    bool canBroadcast = false;
    QList<Address> ipv4; // in the kernel's order
};

// Every interface the kernel reports, in its interface order; empty when it cannot be
// read.
QList<Interface> allInterfaces();
// Up, not the loopback, not point-to-point, not enslaved to a bridge or bond.
bool isUsable(const Interface &iface);
bool isEnslaved(const QString &name);
QList<Interface> usableInterfaces();
// The interface's MTU (SIOCGIFMTU); unset when there is no such interface.
std::optional<int> mtu(const QString &name);
// The first default gateway of the interface from the kernel's routing table, or
// "0.0.0.0".
QString defaultGateway(const QString &interfaceName,
                       const QString &routeTablePath = QStringLiteral("/proc/net/route"));

} // namespace LinuxInterfaces
