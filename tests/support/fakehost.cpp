/*
 * Builds a made-up Ethernet adapter record whose description, MAC, index and default name follow
 * from one number.
 */
#include "fakehost.h"

AdapterRecord FakeHostNetwork::ethernet(const QString &ip, int n, const QString &ifname)
{
    AdapterRecord record;
    record.description = QStringLiteral("Ethernet %1").arg(n);
    // The explicit length 5 keeps the zero bytes, at which a plain C string would end.
    record.address = QByteArray("\x02\x00\x00\x00\x00", 5) + QByteArray(1, static_cast<char>(n));
    record.ipAddress = ip;
    record.ipMask = QStringLiteral("255.255.255.0");
    record.gateway = QStringLiteral("0.0.0.0");
    record.interfaceName = ifname.isEmpty() ? QStringLiteral("eth%1").arg(n) : ifname;
    record.interfaceIndex = static_cast<quint32>(n + 1);
    return record;
}
