#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

class HostNetworkQuery;

// An adapter as the kernel knows it. Adapters that share an address (two without
// one, both 0.0.0.0) are told apart only by their interface.
struct AdapterInterface
{
    quint32 index = 0;
    QString name;

    bool isEmpty() const { return name.isEmpty(); }
    friend bool operator==(const AdapterInterface &, const AdapterInterface &) = default;
};

// One usable host adapter as the search and the Set-IP dialog use it. The three
// address texts are the values only (no filler); `InterfaceName` ties an endpoint to
// the adapter on Linux.
struct HostAdapter
{
    QString IpText;
    QString MaskText;
    QString GatewayText;
    QByteArray MacAddress = QByteArray(6, '\0');
    QString MacText;
    QString InterfaceName;
    quint32 InterfaceIndex = 0;

    AdapterInterface kernelInterface() const { return {InterfaceIndex, InterfaceName}; }
};

// The adapters of the latest enumeration, as many as the host has (a trunk with a
// dozen VLAN interfaces is ordinary). Writing an entry beyond the end adds empty
// entries up to it; reading beyond the end gives an empty entry.
class HostAdapterTable
{
public:
    HostAdapter &operator[](size_t i)
    {
        if (i >= m_entries.size())
            m_entries.resize(i + 1);
        return m_entries[i];
    }
    const HostAdapter &operator[](size_t i) const
    {
        static const HostAdapter none;
        return i < m_entries.size() ? m_entries[i] : none;
    }
    size_t size() const { return m_entries.size(); }

private:
    std::vector<HostAdapter> m_entries;
};

// What one adapter enumeration writes: the table and how many of its entries are valid.
struct HostAdapterList
{
    HostAdapterTable HostAdapters;
    qint16 AdapterCount = 0;

    // The adapter whose IpText is ip, or null.
    const HostAdapter *adapterForIp(const QString &ip) const;
    // The adapter that the host's routes send to `ip` through: the one whose address is
    // the route's source address. Null when no route leads there or it leaves through
    // none of these adapters.
    const HostAdapter *adapterRoutingTo(HostNetworkQuery &network, const QString &ip) const;
    // The entry of that interface, or -1.
    int indexOfInterface(const AdapterInterface &adapterInterface) const;
};

// Six bytes as pairs of uppercase hex digits joined by "-", e.g. 00-0A-FF-3C-41-9B;
// missing bytes read as 00.
QString macText(const QByteArray &mac);
// The two uppercase hex digits of a byte, written to out[0] and out[1]. The one table
// behind every MAC text and `HexPair`, in the window and the companion alike.
void writeHexPair(QChar *out, quint8 byte);
