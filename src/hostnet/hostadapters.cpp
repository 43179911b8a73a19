/*
 * Formats hardware addresses and looks up adapters among the valid entries; where several match,
 * the first one wins.
 */
#include "hostnet/hostadapters.h"

#include <QStringList>

QString macText(const QByteArray &mac)
{
    QStringList pairs;
    for (int i = 0; i < 6; ++i) {
        // Missing bytes count as zero. The unsigned cast keeps a byte such as 0xFF from turning
        // negative where char is signed.
        const auto byte = static_cast<quint8>(i < mac.size() ? mac[i] : 0);
        pairs.append(QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper());
    }
    return pairs.join(QLatin1Char('-'));
}

const HostAdapter *HostAdapterList::adapterForIp(const QString &ip) const
{
    for (int i = 0; i < AdapterCount; ++i)
        if (HostAdapters[static_cast<size_t>(i)].IpText == ip)
            return &HostAdapters[static_cast<size_t>(i)];
    return nullptr;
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
