#pragma once

#include "hostnetworkquery.h"

// The host's adapters from the IP Helper: the adapter-information call with its real
// sizing status, and the interface and address tables for the fallback path. Adapters
// that are not up are left out, as the Linux query leaves out down interfaces; the
// interface name is the adapter's friendly name ("Ethernet"), the one people see.
class WindowsHostNetwork : public HostNetworkQuery
{
public:
    AdapterInfoResult adaptersInfo() override;
    std::optional<QList<InterfaceRow>> interfaceTable() override;
    std::optional<QList<IpAddressRow>> ipAddressTable() override;
    std::optional<QString> routeSource(const QString &ip) override;
    std::optional<int> interfaceMtu(const QString &interfaceName) override;
};

// The version query's platform family (2 on every NT system) and the Windows directory.
class WindowsHostSystem : public HostSystemQuery
{
public:
    std::optional<qint32> platformFamily() override;
    QString systemDirectory() override;
};
