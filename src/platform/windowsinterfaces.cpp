#include "windowsinterfaces.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include <vector>

namespace WindowsInterfaces {

QList<Adapter> adapters()
{
    constexpr ULONG Flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG status = ERROR_BUFFER_OVERFLOW;
    // The table may grow between the sizing and the read: a few tries, then give up.
    for (int attempt = 0; attempt < 4 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.assign(size, 0);
        status = ::GetAdaptersAddresses(AF_INET, Flags, nullptr,
                                        reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buffer.data()), &size);
    }
    QList<Adapter> result;
    if (status != NO_ERROR)
        return result;
    for (auto *entry = reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buffer.data()); entry; entry = entry->Next) {
        Adapter adapter;
        adapter.index = entry->IfIndex;
        adapter.friendlyName = entry->FriendlyName ? QString::fromWCharArray(entry->FriendlyName) : QString();
        adapter.ifType = entry->IfType;
        adapter.up = entry->OperStatus == IfOperStatusUp;
        adapter.hasIpv4 = entry->FirstUnicastAddress != nullptr;
        adapter.loopback = entry->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
        adapter.pointToPoint = entry->IfType == IF_TYPE_PPP || entry->IfType == IF_TYPE_TUNNEL;
        adapter.mtu = entry->Mtu;
        result.append(adapter);
    }
    return result;
}

std::optional<int> mtu(const QString &friendlyName)
{
    if (friendlyName.isEmpty())
        return std::nullopt;
    const auto all = adapters();
    for (const Adapter &adapter : all)
        if (adapter.friendlyName.compare(friendlyName, Qt::CaseInsensitive) == 0)
            return adapter.mtu > 0 && adapter.mtu <= 0x7fffffff
                       ? std::optional<int>(static_cast<int>(adapter.mtu))
                       : std::nullopt;
    return std::nullopt;
}

bool isUsable(const Adapter &adapter)
{
    return adapter.up && adapter.hasIpv4 && !adapter.loopback && !adapter.pointToPoint;
}

bool isLocalAddress(quint32 address)
{
    ULONG size = 0;
    if (::GetIpAddrTable(nullptr, &size, FALSE) != ERROR_INSUFFICIENT_BUFFER || size == 0)
        return false;
    std::vector<unsigned char> buffer(size);
    auto *table = reinterpret_cast<MIB_IPADDRTABLE *>(buffer.data());
    if (::GetIpAddrTable(table, &size, FALSE) != NO_ERROR)
        return false;
    for (DWORD i = 0; i < table->dwNumEntries; ++i)
        if (ntohl(table->table[i].dwAddr) == address)
            return true;
    return false;
}

QList<quint32> usableIndexes()
{
    QList<quint32> indexes;
    const auto all = adapters();
    for (const Adapter &adapter : all)
        if (isUsable(adapter))
            indexes.append(adapter.index);
    return indexes;
}

} // namespace WindowsInterfaces
