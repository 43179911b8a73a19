/*
 * Filters the host's interfaces and reads kernel facts straight from sysfs and the routing table.
 * usableInterfaces passes each interface through isUsable, which tests flags and type first and
 * asks isEnslaved, with its file system lookup, last. Names become kernel bytes before they go
 * into a path or are compared with a table field.
 */
#include "linuxinterfaces.h"

#include "interfacenames.h"

#include <QFile>
#include <QHostAddress>
#include <QtEndian>
#include <algorithm>
#include <sys/stat.h>

namespace LinuxInterfaces {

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

bool isUsable(const QNetworkInterface &iface)
{
    const auto flags = iface.flags();
    if (!(flags & QNetworkInterface::IsUp))
        return false;
    if (flags & (QNetworkInterface::IsLoopBack | QNetworkInterface::IsPointToPoint))
        return false;
    if (iface.type() == QNetworkInterface::Loopback || iface.type() == QNetworkInterface::Ppp)
        return false;
    return !isEnslaved(iface.name());
}

QList<QNetworkInterface> usableInterfaces()
{
    QList<QNetworkInterface> result;
    const auto all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : all)
        if (isUsable(iface))
            result.append(iface);
    std::stable_sort(
        result.begin(), result.end(),
        [](const QNetworkInterface &a, const QNetworkInterface &b) { return a.index() < b.index(); });
    return result;
}

// Returns the gateway of the first matching line; metrics are not compared, so the table's order
// decides. An unreadable table gives the same answer as one without a default route.
QString defaultGateway(const QString &interfaceName, const QString &routeTablePath)
{
    QFile file(routeTablePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("0.0.0.0");
    constexpr uint RouteUp = 0x1, RouteGateway = 0x2;
    file.readLine(); // header
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().simplified().split(' ');
        // simplified() folds the tabs and padding into single spaces. The mask is field 7, so a
        // line needs at least eight fields.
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
            return QHostAddress(qFromBigEndian(gateway)).toString();
    }
    return QStringLiteral("0.0.0.0");
}

} // namespace LinuxInterfaces
