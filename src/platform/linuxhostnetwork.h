#pragma once

#include "hostnetworkquery.h"

// The host's adapters from the kernel: the usable interfaces with their first IPv4
// address and mask, and the first default gateway from the routing table. Loopback
// and point-to-point interfaces are reported with their flags set (the enumeration
// skips them); down interfaces and bridge or bond ports are left out.
class LinuxHostNetwork : public HostNetworkQuery
{
public:
    AdapterInfoResult adaptersInfo() override;
    std::optional<QList<InterfaceRow>> interfaceTable() override;
    std::optional<QList<IpAddressRow>> ipAddressTable() override;
    std::optional<QString> routeSource(const QString &ip) override;
    std::optional<int> interfaceMtu(const QString &interfaceName) override;
};

// uname() answers: the family 2 (a multi-user system whose administration tools live
// in one system directory). The system directory is the one that holds `ip`.
class LinuxHostSystem : public HostSystemQuery
{
public:
    std::optional<qint32> platformFamily() override;
    QString systemDirectory() override;
};
