#include "management/targetaddress.h"

#include "hostnet/hostadapters.h"

#include <QStringList>

#include <bit>

namespace TargetAddress {

std::optional<quint32> parse(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    quint32 value = 0;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part[0] == QLatin1Char('0')))
            return std::nullopt;
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        const uint number = part.toUInt();
        if (number > 255)
            return std::nullopt;
        value = (value << 8) | number;
    }
    return value;
}

QString text(quint32 address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xff)
        .arg((address >> 8) & 0xff)
        .arg(address & 0xff);
}

QString subnetText(const Subnet &subnet)
{
    return QStringLiteral("%1/%2").arg(text(subnet.address & subnet.mask)).arg(std::popcount(subnet.mask));
}

QList<Subnet> attachedSubnets(const HostAdapterList &adapters)
{
    QList<Subnet> subnets;
    for (int i = 0; i < adapters.AdapterCount; ++i) {
        const HostAdapter &adapter = adapters.HostAdapters[static_cast<size_t>(i)];
        const auto address = parse(adapter.IpText);
        const auto mask = parse(adapter.MaskText);
        if (!address || !mask || *address == 0 || *mask == 0)
            continue;
        if ((~*mask & (~*mask + 1)) != 0)
            continue;
        subnets.append({*address, *mask});
    }
    return subnets;
}

std::optional<QString> problem(const QString &ip, const QList<Subnet> &subnets)
{
    const auto address = parse(ip);
    if (!address)
        return QStringLiteral("%1 is not an IPv4 address in plain dotted decimal").arg(ip);
    const quint32 first = *address >> 24;
    if (*address == 0)
        return QStringLiteral("0.0.0.0 is no device's address: it names this host (a device that answers "
                              "from it has no address yet)");
    if (first == 0)
        return QStringLiteral("%1 is in 0.0.0.0/8, which names this host, not a device").arg(ip);
    if (first == 127)
        return QStringLiteral("%1 is a loopback address of this host, not a device's address").arg(ip);
    if (*address == 0xffffffffu)
        return QStringLiteral("%1 is the broadcast address, not one device's address").arg(ip);
    if (first >= 224 && first <= 239)
        return QStringLiteral("%1 is a multicast address, not one device's address").arg(ip);
    for (const Subnet &subnet : subnets) {
        // A /31 or /32 has no network or broadcast address of its own (RFC 3021).
        if (std::popcount(subnet.mask) > 30 || (*address & subnet.mask) != (subnet.address & subnet.mask))
            continue;
        const quint32 host = *address & ~subnet.mask;
        if (host == 0)
            return QStringLiteral("%1 is the network address of %2, not a device's address")
                .arg(ip, subnetText(subnet));
        if (host == ~subnet.mask)
            return QStringLiteral("%1 is the broadcast address of %2, not a device's address")
                .arg(ip, subnetText(subnet));
    }
    return std::nullopt;
}

std::optional<QString> uploadProblem(const DeviceTarget &device, const QList<QByteArray> &macsAtAddress,
                                     const QList<Subnet> &subnets)
{
    const QString wayOut = QStringLiteral("Set IP, which reaches a device by its MAC");
    const QString who = device.hasMac() ? device.macText() : device.ip;
    if (device.ip == QLatin1String("0.0.0.0"))
        return QStringLiteral("%1 answered from 0.0.0.0: it has no IP address yet, and an upload to 0.0.0.0 "
                              "would reach this host. Give it an address with %2, then search again.")
            .arg(who, wayOut);
    if (const auto refused = problem(device.ip, subnets))
        return QStringLiteral("%1: %2").arg(who, *refused);
    // In byte order, the same words for each of the devices at that address.
    QStringList macs;
    if (device.hasMac())
        macs.append(device.macText());
    for (const QByteArray &mac : macsAtAddress)
        if (const QString text = macText(mac); !macs.contains(text))
            macs.append(text);
    macs.sort();
    if (macs.size() < 2)
        return std::nullopt;
    const QString last = macs.takeLast();
    return QStringLiteral("%1 answered from %2 devices (%3 and %4): an upload to that address could reach "
                          "any of them. Give each a unique address with %5, then search again.")
        .arg(device.ip)
        .arg(macs.size() + 1)
        .arg(macs.join(QStringLiteral(", ")), last, wayOut);
}

} // namespace TargetAddress
