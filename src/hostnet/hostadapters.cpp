#include "hostnet/hostadapters.h"

#include "platform/hostnetworkquery.h"

namespace {
// Every listed device's MAC is formatted with these: a table look-up per digit costs a
// fraction of formatting through QString::arg and toUpper.
constexpr char16_t HexDigits[16] = {u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7',
                                    u'8', u'9', u'A', u'B', u'C', u'D', u'E', u'F'};
} // namespace

void writeHexPair(QChar *out, quint8 byte)
{
    out[0] = QChar(HexDigits[byte >> 4]);
    out[1] = QChar(HexDigits[byte & 0x0F]);
}

QString macText(const QByteArray &mac)
{
    QString text(17, QLatin1Char('-'));
    QChar *out = text.data();
    for (int i = 0; i < 6; ++i)
        writeHexPair(out + 3 * i, static_cast<quint8>(i < mac.size() ? mac[i] : 0));
    return text;
}

const HostAdapter *HostAdapterList::adapterForIp(const QString &ip) const
{
    for (int i = 0; i < AdapterCount; ++i)
        if (HostAdapters[static_cast<size_t>(i)].IpText == ip)
            return &HostAdapters[static_cast<size_t>(i)];
    return nullptr;
}

const HostAdapter *HostAdapterList::adapterRoutingTo(HostNetworkQuery &network, const QString &ip) const
{
    const std::optional<QString> source = network.routeSource(ip);
    return source ? adapterForIp(*source) : nullptr;
}

int HostAdapterList::indexOfInterface(const AdapterInterface &adapterInterface) const
{
    // Without this, an empty key could match an entry that has no interface name.
    if (adapterInterface.isEmpty())
        return -1;
    for (int i = 0; i < AdapterCount; ++i)
        if (HostAdapters[static_cast<size_t>(i)].kernelInterface() == adapterInterface)
            return i;
    return -1;
}
