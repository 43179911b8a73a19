#include "platform/linuxinterfaces.h"

#include "platform/interfacenames.h"
#include "platform/ipv4text.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LinuxInterfaces {

namespace {

Interface &entryFor(QList<Interface> &interfaces, const char *name)
{
    const QString text = QString::fromLatin1(name);
    for (Interface &iface : interfaces)
        if (iface.name == text)
            return iface;
    Interface &added = interfaces.emplace_back();
    added.name = text;
    return added;
}

quint32 hostOrder(const sockaddr *address)
{
    return address && address->sa_family == AF_INET
               ? ntohl(reinterpret_cast<const sockaddr_in *>(address)->sin_addr.s_addr)
               : 0;
}

} // namespace

QList<Interface> allInterfaces()
{
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    // One AF_PACKET entry per interface (index, flags, hardware address), then one
    // AF_INET entry per IPv4 address.
    QList<Interface> interfaces;
    for (const ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_name)
            continue;
        Interface &iface = entryFor(interfaces, entry->ifa_name);
        const unsigned flags = entry->ifa_flags;
        iface.up = flags & IFF_UP;
        iface.loopback = iface.loopback || (flags & IFF_LOOPBACK);
        iface.pointToPoint = iface.pointToPoint || (flags & IFF_POINTOPOINT);
        iface.canBroadcast = flags & IFF_BROADCAST;
        if (!entry->ifa_addr)
            continue;
        if (entry->ifa_addr->sa_family == AF_PACKET) {
            const auto *link = reinterpret_cast<const sockaddr_ll *>(entry->ifa_addr);
            iface.index = static_cast<quint32>(link->sll_ifindex);
            if (link->sll_halen >= 6)
                iface.mac = QByteArray(reinterpret_cast<const char *>(link->sll_addr), 6);
            iface.loopback = iface.loopback || link->sll_hatype == ARPHRD_LOOPBACK;
            iface.pointToPoint = iface.pointToPoint || link->sll_hatype == ARPHRD_PPP;
        } else if (entry->ifa_addr->sa_family == AF_INET) {
            iface.ipv4.append({hostOrder(entry->ifa_addr), hostOrder(entry->ifa_netmask)});
        }
    }
    ::freeifaddrs(list);
    for (Interface &iface : interfaces)
        if (iface.index == 0)
            iface.index = ::if_nametoindex(InterfaceNames::bytes(iface.name).constData());
    std::stable_sort(interfaces.begin(), interfaces.end(),
                     [](const Interface &a, const Interface &b) { return a.index < b.index; });
    return interfaces;
}

bool isEnslaved(const QString &name)
{
    // The path in the kernel's bytes: QFile would encode the name as UTF-8.
    const QByteArray bytes = InterfaceNames::bytes(name);
    if (bytes.isEmpty())
        return false;
    const QByteArray path = QByteArrayLiteral("/sys/class/net/") + bytes + QByteArrayLiteral("/master");
    struct stat info = {};
    // A bridge or bond port has a master link here. lstat looks at the link itself, so its target
    // does not matter; a failure of any kind counts as not enslaved.
    return ::lstat(path.constData(), &info) == 0;
}

bool isUsable(const Interface &iface)
{
    return iface.up && !iface.loopback && !iface.pointToPoint && !isEnslaved(iface.name);
}

QList<Interface> usableInterfaces()
{
    QList<Interface> result = allInterfaces();
    result.removeIf([](const Interface &iface) { return !isUsable(iface); });
    return result;
}

std::optional<int> mtu(const QString &name)
{
    const QByteArray bytes = InterfaceNames::bytes(name);
    if (bytes.isEmpty() || bytes.size() >= IFNAMSIZ)
        return std::nullopt;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    ifreq request{};
    std::memcpy(request.ifr_name, bytes.constData(), static_cast<size_t>(bytes.size()));
    const bool read = ::ioctl(fd, SIOCGIFMTU, &request) == 0;
    ::close(fd);
    if (!read || request.ifr_mtu <= 0)
        return std::nullopt;
    return request.ifr_mtu;
}

QString defaultGateway(const QString &interfaceName, const QString &routeTablePath)
{
    QFile file(routeTablePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("0.0.0.0");
    constexpr uint RouteUp = 0x1, RouteGateway = 0x2;
    file.readLine(); // header
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().simplified().split(' ');
        if (fields.size() < 8 || fields[0] != InterfaceNames::bytes(interfaceName))
            continue;
        bool okDest = false, okGw = false, okFlags = false, okMask = false;
        const uint destination = fields[1].toUInt(&okDest, 16);
        const uint gateway = fields[2].toUInt(&okGw, 16);
        const uint flags = fields[3].toUInt(&okFlags, 16);
        const uint mask = fields[7].toUInt(&okMask, 16);
        if (!okDest || !okGw || !okFlags || !okMask)
            continue;
        if (destination == 0 && mask == 0 && (flags & RouteUp) && (flags & RouteGateway))
            // The kernel prints the address as the raw network-order word.
            return ipv4Text(qFromBigEndian(static_cast<quint32>(gateway)));
    }
    return QStringLiteral("0.0.0.0");
}

} // namespace LinuxInterfaces
