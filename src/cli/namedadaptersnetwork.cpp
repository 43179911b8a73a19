#include "namedadaptersnetwork.h"

#include "platform/interfacenames.h"

// The query is held by reference and must outlive this object.
NamedAdaptersNetwork::NamedAdaptersNetwork(HostNetworkQuery &network, const QStringList &names)
    : m_network(network), m_names(names)
{
}

bool NamedAdaptersNetwork::wanted(const QString &interfaceName) const
{
    // Without this, an empty list would match nothing and drop every adapter.
    if (m_names.isEmpty())
        return true;
    for (const QString &typed : m_names)
        if (InterfaceNames::matches(interfaceName, typed))
            return true;
    return false;
}

AdapterInfoResult NamedAdaptersNetwork::adaptersInfo()
{
    AdapterInfoResult result = m_network.adaptersInfo();
    result.records.removeIf([this](const AdapterRecord &record) { return !wanted(record.interfaceName); });
    return result;
}

std::optional<QList<InterfaceRow>> NamedAdaptersNetwork::interfaceTable()
{
    auto rows = m_network.interfaceTable();
    // An absent table stays absent and does not turn into an empty one.
    if (rows)
        rows->removeIf([this](const InterfaceRow &row) { return !wanted(row.interfaceName); });
    return rows;
}

std::optional<QList<IpAddressRow>> NamedAdaptersNetwork::ipAddressTable()
{
    return m_network.ipAddressTable();
}

std::optional<QString> NamedAdaptersNetwork::routeSource(const QString &ip)
{
    return m_network.routeSource(ip);
}

std::optional<int> NamedAdaptersNetwork::interfaceMtu(const QString &interfaceName)
{
    return m_network.interfaceMtu(interfaceName);
}
