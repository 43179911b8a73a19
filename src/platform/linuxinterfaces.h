#pragma once

#include <QList>
#include <QNetworkInterface>
#include <QString>

// Linux facts about network interfaces shared by the adapter query and the endpoint.
namespace LinuxInterfaces {

// Up, not the loopback, not point-to-point, not enslaved to a bridge or bond; in the
// kernel's interface order.
bool isUsable(const QNetworkInterface &iface);
bool isEnslaved(const QString &name);
QList<QNetworkInterface> usableInterfaces();
// The first default gateway of the interface from the kernel's routing table, or
// "0.0.0.0".
QString defaultGateway(const QString &interfaceName,
                       const QString &routeTablePath = QStringLiteral("/proc/net/route"));

} // namespace LinuxInterfaces
