/*
 * Builds the adapter, interface and address tables from QNetworkInterface and answers two
 * questions about the system. Each network query takes a fresh snapshot through
 * reportedInterfaces, so the three share one filter and one order but can differ if an interface
 * changes between calls. The interface index ties rows of different tables together.
 */
#include "linuxhostnetwork.h"

#include "linuxinterfaces.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QtEndian>
#include <algorithm>
#include <sys/utsname.h>

namespace {

// Gives exactly six bytes: 00:1A:2B:3C:4D:5E becomes 00 1A 2B 3C 4D 5E. A missing or shorter
// address gives six zero bytes, a longer one is cut after the sixth.
QByteArray macBytes(const QNetworkInterface &iface)
{
    QByteArray mac(6, '\0');
    const QStringList pairs = iface.hardwareAddress().split(QLatin1Char(':'));
    if (pairs.size() >= 6)
        for (int i = 0; i < 6; ++i)
            mac[i] = static_cast<char>(pairs[i].toUInt(nullptr, 16));
    return mac;
}

// Wider than LinuxInterfaces::usableInterfaces: loopback and point-to-point interfaces stay in,
// because adaptersInfo marks them instead of hiding them.
QList<QNetworkInterface> reportedInterfaces()
{
    QList<QNetworkInterface> result;
    const auto all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : all) {
        if (!(iface.flags() & QNetworkInterface::IsUp) || LinuxInterfaces::isEnslaved(iface.name()))
            continue;
        result.append(iface);
    }
    // The order that interfaceTable promises its callers comes from this sort.
    std::stable_sort(
        result.begin(), result.end(),
        [](const QNetworkInterface &a, const QNetworkInterface &b) { return a.index() < b.index(); });
    return result;
}

} // namespace

AdapterInfoResult LinuxHostNetwork::adaptersInfo()
{
    AdapterInfoResult result;
    const auto interfaces = reportedInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        AdapterRecord record;
        record.description = iface.humanReadableName();
        record.interfaceName = iface.name();
        record.interfaceIndex = static_cast<quint32>(iface.index());
        record.address = macBytes(iface);
        // Address and mask keep this text when the interface has no IPv4 entry.
        record.ipAddress = QStringLiteral("0.0.0.0");
        record.ipMask = QStringLiteral("0.0.0.0");
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
                record.ipAddress = entry.ip().toString();
                record.ipMask = entry.netmask().toString();
                // Further IPv4 addresses of the interface appear only in ipAddressTable.
                break;
            }
        }
        record.gateway = LinuxInterfaces::defaultGateway(iface.name());
        record.loopback =
            (iface.flags() & QNetworkInterface::IsLoopBack) || iface.type() == QNetworkInterface::Loopback;
        record.pointToPoint =
            (iface.flags() & QNetworkInterface::IsPointToPoint) || iface.type() == QNetworkInterface::Ppp;
        result.records.append(record);
    }
    // sizingStatus and readOk keep their success defaults, even when the list is empty.
    return result;
}

std::optional<QList<InterfaceRow>> LinuxHostNetwork::interfaceTable()
{
    QList<InterfaceRow> rows;
    const auto interfaces = reportedInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        InterfaceRow row;
        row.index = static_cast<quint32>(iface.index());
        row.physAddr = macBytes(iface);
        row.descr = iface.humanReadableName();
        row.interfaceName = iface.name();
        rows.append(row);
    }
    return rows;
}

std::optional<QList<IpAddressRow>> LinuxHostNetwork::ipAddressTable()
{
    QList<IpAddressRow> rows;
    const auto interfaces = reportedInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            // One row per IPv4 address: an interface with two gives two rows of the same index,
            // one without any gives none.
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            IpAddressRow row;
            row.addr = qToBigEndian(entry.ip().toIPv4Address());
            row.mask = qToBigEndian(entry.netmask().toIPv4Address());
            row.index = static_cast<quint32>(iface.index());
            rows.append(row);
        }
    }
    return rows;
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
