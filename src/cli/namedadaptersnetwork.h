#pragma once

#include "platform/hostnetworkquery.h"

#include <QStringList>

// The host's adapter facts narrowed to the adapters named on the command line, so that
// the shared enumeration and search run over those alone. With no names it passes
// everything through.
class NamedAdaptersNetwork : public HostNetworkQuery
{
public:
    NamedAdaptersNetwork(HostNetworkQuery &network, const QStringList &names);

    AdapterInfoResult adaptersInfo() override;
    std::optional<QList<InterfaceRow>> interfaceTable() override;
    std::optional<QList<IpAddressRow>> ipAddressTable() override;
    std::optional<QString> routeSource(const QString &ip) override;
    std::optional<int> interfaceMtu(const QString &interfaceName) override;

private:
    bool wanted(const QString &interfaceName) const;

    HostNetworkQuery &m_network;
    QStringList m_names;
};
