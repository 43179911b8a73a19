#include "platform/linuxhostnetwork.h"

#include "platform/ipv4text.h"
#include "platform/linuxinterfaces.h"

#include <QFileInfo>
#include <QtEndian>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

QList<LinuxInterfaces::Interface> reportedInterfaces()
{
    QList<LinuxInterfaces::Interface> result = LinuxInterfaces::allInterfaces();
    result.removeIf([](const LinuxInterfaces::Interface &iface) {
        return !iface.up || LinuxInterfaces::isEnslaved(iface.name);
    });
    return result;
}

} // namespace

AdapterInfoResult LinuxHostNetwork::adaptersInfo()
{
    AdapterInfoResult result;
    for (const LinuxInterfaces::Interface &iface : reportedInterfaces()) {
        AdapterRecord record;
        record.description = iface.name;
        record.interfaceName = iface.name;
        record.interfaceIndex = iface.index;
        record.address = iface.mac;
        record.ipAddress = QStringLiteral("0.0.0.0");
        record.ipMask = QStringLiteral("0.0.0.0");
        if (!iface.ipv4.isEmpty()) {
            record.ipAddress = ipv4Text(iface.ipv4.first().ip);
            record.ipMask = ipv4Text(iface.ipv4.first().mask);
        }
        record.gateway = LinuxInterfaces::defaultGateway(iface.name);
        record.loopback = iface.loopback;
        record.pointToPoint = iface.pointToPoint;
        result.records.append(record);
    }
    return result;
}

std::optional<QList<InterfaceRow>> LinuxHostNetwork::interfaceTable()
{
    QList<InterfaceRow> rows;
    for (const LinuxInterfaces::Interface &iface : reportedInterfaces()) {
        InterfaceRow row;
        row.index = iface.index;
        row.physAddr = iface.mac;
        row.descr = iface.name;
        row.interfaceName = iface.name;
        rows.append(row);
    }
    return rows;
}

std::optional<QList<IpAddressRow>> LinuxHostNetwork::ipAddressTable()
{
    QList<IpAddressRow> rows;
    for (const LinuxInterfaces::Interface &iface : reportedInterfaces()) {
        for (const LinuxInterfaces::Address &address : iface.ipv4) {
            IpAddressRow row;
            row.addr = qToBigEndian(address.ip);
            row.mask = qToBigEndian(address.mask);
            row.index = iface.index;
            rows.append(row);
        }
    }
    return rows;
}

std::optional<int> LinuxHostNetwork::interfaceMtu(const QString &interfaceName)
{
    return LinuxInterfaces::mtu(interfaceName);
}

std::optional<QString> LinuxHostNetwork::routeSource(const QString &ip)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(69);
    if (!isDottedIpv4(ip) || ::inet_pton(AF_INET, ip.toLatin1().constData(), &to.sin_addr) != 1)
        return std::nullopt;
    // Connecting a UDP socket only picks the route and its source address.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    sockaddr_in own{};
    socklen_t length = sizeof own;
    const bool routed = ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0 &&
                        ::getsockname(fd, reinterpret_cast<sockaddr *>(&own), &length) == 0;
    ::close(fd);
    if (!routed || own.sin_addr.s_addr == 0)
        return std::nullopt;
    return ipv4Text(ntohl(own.sin_addr.s_addr));
}

std::optional<qint32> LinuxHostSystem::platformFamily()
{
    // Only the success of the call counts; the fields it fills are not read.
    utsname name{};
    if (::uname(&name) != 0)
        return std::nullopt;
    return 2;
}

QString LinuxHostSystem::systemDirectory()
{
    // The order decides when several directories hold the tool: /usr/sbin wins over /sbin. The
    // result is empty when none does.
    for (const char *dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
        const QString path = QString::fromLatin1(dir);
        if (QFileInfo(path + QStringLiteral("/ip")).isExecutable())
            return path;
    }
    return QString();
}
