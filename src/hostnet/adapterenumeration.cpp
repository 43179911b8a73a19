#include "hostnet/adapterenumeration.h"

#include "hostnet/hostadapters.h"
#include "platform/hostnetworkquery.h"
#include "platform/ipv4text.h"
#include "platform/udpendpointarray.h"

#include <QtEndian>
#include <limits>

namespace {

QString addressToText(quint32 networkOrder)
{
    return ipv4Text(qFromBigEndian(networkOrder));
}

QString textBeforeNul(const QString &text)
{
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return nul < 0 ? text : text.left(nul);
}

QByteArray firstSix(const QByteArray &bytes)
{
    // Cutting before padding keeps the pad length from going negative: an 8-byte address loses two
    // bytes, an empty one becomes six zeros.
    QByteArray mac = bytes.left(6);
    mac.append(QByteArray(6 - mac.size(), '\0'));
    return mac;
}

} // namespace

QString AdapterEnumerationResult::text() const
{
    switch (outcome) {
    case Outcome::Ok:
        break;
    case Outcome::StatusError:
        return QStringLiteral("Network adapter status error, Please recheck");
    case Outcome::NoAdapter:
        return QStringLiteral("No network adapter card, please lanch a network card");
    }
    return QString();
}

AdapterEnumeration::AdapterEnumeration(HostNetworkQuery &network) : m_network(network) {}

AdapterEnumerationResult AdapterEnumeration::EnumerateHostAdapters(HostAdapterList &values,
                                                                   UdpEndpointArray &endpoints)
{
    values.AdapterCount = 0;
    const AdapterInfoResult info = m_network.adaptersInfo();
    // BufferOverflow is a normal answer to a sizing call, as it reports the space needed. Any
    // other failure means the query itself is unusable, whereas a failed read after good sizing is
    // reported as an error without trying the tables.
    if (info.sizingStatus != AdapterInfoResult::Success &&
        info.sizingStatus != AdapterInfoResult::BufferOverflow)
        return EnumerateInterfaces(values, endpoints);
    if (!info.readOk) {
        return {AdapterEnumerationResult::Outcome::StatusError};
    }
    for (const AdapterRecord &record : info.records) {
        // A prefix match on the 12 characters, so text after them does not matter; the interface
        // path compares the whole description instead.
        if (record.description.left(12) == QLatin1String("PPP Adapter."))
            continue;
        if (record.loopback || record.pointToPoint)
            continue;
        const int i = values.AdapterCount;
        // AdapterCount is a qint16, so one more entry would overflow it; further adapters are
        // dropped.
        if (i == std::numeric_limits<qint16>::max())
            break;
        if (i >= 1)
            endpoints.create(i);
        HostAdapter &entry = values.HostAdapters[static_cast<size_t>(i)];
        entry.MacAddress = firstSix(record.address);
        entry.IpText = textBeforeNul(record.ipAddress);
        entry.MaskText = textBeforeNul(record.ipMask);
        entry.MacText = macText(entry.MacAddress);
        entry.GatewayText = textBeforeNul(record.gateway);
        entry.InterfaceName = record.interfaceName;
        entry.InterfaceIndex = record.interfaceIndex;
        values.AdapterCount = static_cast<qint16>(i + 1);
    }
    if (values.AdapterCount == 0) {
        return {AdapterEnumerationResult::Outcome::NoAdapter};
    }
    return {};
}

AdapterEnumerationResult AdapterEnumeration::EnumerateInterfaces(HostAdapterList &values,
                                                                 UdpEndpointArray &endpoints)
{
    const auto rows = m_network.interfaceTable();
    if (rows && !rows->isEmpty()) {
        values.AdapterCount = 0;
        for (const InterfaceRow &row : *rows) {
            const QString description = textBeforeNul(row.descr);
            if (description == QLatin1String("PPP Adapter.") ||
                description == QLatin1String("MS TCP Loopback interface"))
                continue;
            const int i = values.AdapterCount;
            if (i == std::numeric_limits<qint16>::max())
                break;
            HostAdapter &entry = values.HostAdapters[static_cast<size_t>(i)];
            // An interface without an address row would keep an earlier search's
            // texts; it has no address, so it shows the empty one.
            entry.IpText = entry.MaskText = entry.GatewayText = QStringLiteral("0.0.0.0");
            // Writes to the entry at AdapterCount, so it must run before the count is raised and
            // after the defaults are set, which it would otherwise lose to them.
            FillInterfaceAddresses(values, row.index);
            if (i >= 1)
                endpoints.create(i);
            entry.MacAddress = firstSix(row.physAddr);
            entry.MacText = macText(entry.MacAddress);
            entry.InterfaceName = row.interfaceName;
            entry.InterfaceIndex = row.index;
            values.AdapterCount = static_cast<qint16>(i + 1);
        }
    }
    if (values.AdapterCount == 0) {
        return {AdapterEnumerationResult::Outcome::NoAdapter};
    }
    return {};
}

void AdapterEnumeration::FillInterfaceAddresses(HostAdapterList &values, unsigned interfaceIndex)
{
    const auto rows = m_network.ipAddressTable();
    if (!rows || rows->isEmpty())
        return;
    HostAdapter &entry = values.HostAdapters[static_cast<size_t>(values.AdapterCount)];
    // There is no early exit: when an interface has several addresses, the last matching row wins.
    for (const IpAddressRow &row : *rows) {
        if (row.index != interfaceIndex)
            continue;
        entry.IpText = addressToText(row.addr);
        entry.MaskText = addressToText(row.mask);
        entry.GatewayText = QStringLiteral("0.0.0.0");
    }
}
