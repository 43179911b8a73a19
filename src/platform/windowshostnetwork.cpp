#include "windowshostnetwork.h"

#include "ipv4text.h"
#include "windowsinterfaces.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>
// clang-format on

#include <QHash>
#include <vector>

namespace {

QString textBeforeNul(const char *text, size_t size)
{
    size_t length = 0;
    while (length < size && text[length] != '\0')
        ++length;
    return QString::fromLocal8Bit(text, static_cast<qsizetype>(length));
}

QString addressText(const IP_ADDR_STRING &address)
{
    const QString text = textBeforeNul(address.IpAddress.String, sizeof address.IpAddress.String);
    return text.isEmpty() ? QStringLiteral("0.0.0.0") : text;
}

QString maskText(const IP_ADDR_STRING &address)
{
    const QString text = textBeforeNul(address.IpMask.String, sizeof address.IpMask.String);
    return text.isEmpty() ? QStringLiteral("0.0.0.0") : text;
}

QHash<quint32, WindowsInterfaces::Adapter> adaptersByIndex()
{
    QHash<quint32, WindowsInterfaces::Adapter> byIndex;
    const auto all = WindowsInterfaces::adapters();
    for (const auto &adapter : all)
        byIndex.insert(adapter.index, adapter);
    return byIndex;
}

// An adapter the addresses query knows and reports down is left out; one it does not
// know (the query failed) is kept, as the adapter-information call reports it.
bool isDown(const QHash<quint32, WindowsInterfaces::Adapter> &byIndex, quint32 index)
{
    const auto found = byIndex.constFind(index);
    return found != byIndex.constEnd() && !found->up;
}

QString nameOf(const QHash<quint32, WindowsInterfaces::Adapter> &byIndex, quint32 index,
               const QString &fallback)
{
    const auto found = byIndex.constFind(index);
    return found != byIndex.constEnd() && !found->friendlyName.isEmpty() ? found->friendlyName : fallback;
}

} // namespace

AdapterInfoResult WindowsHostNetwork::adaptersInfo()
{
    AdapterInfoResult result;
    ULONG size = 0;
    result.sizingStatus = ::GetAdaptersInfo(nullptr, &size);
    if (result.sizingStatus != AdapterInfoResult::Success &&
        result.sizingStatus != AdapterInfoResult::BufferOverflow)
        return result;
    std::vector<unsigned char> buffer(size > 0 ? size : 1);
    auto *first = reinterpret_cast<IP_ADAPTER_INFO *>(buffer.data());
    result.readOk = size > 0 && ::GetAdaptersInfo(first, &size) == ERROR_SUCCESS;
    if (!result.readOk)
        return result;
    const auto byIndex = adaptersByIndex();
    for (const IP_ADAPTER_INFO *info = first; info; info = info->Next) {
        if (isDown(byIndex, info->Index))
            continue;
        AdapterRecord record;
        record.description = textBeforeNul(info->Description, sizeof info->Description);
        record.address = QByteArray(reinterpret_cast<const char *>(info->Address), 8).left(6);
        record.ipAddress = addressText(info->IpAddressList);
        record.ipMask = maskText(info->IpAddressList);
        record.gateway = addressText(info->GatewayList);
        record.interfaceIndex = info->Index;
        record.interfaceName =
            nameOf(byIndex, info->Index, textBeforeNul(info->AdapterName, sizeof info->AdapterName));
        record.loopback = info->Type == MIB_IF_TYPE_LOOPBACK;
        record.pointToPoint = info->Type == MIB_IF_TYPE_PPP || info->Type == IF_TYPE_TUNNEL;
        result.records.append(record);
    }
    return result;
}

std::optional<QList<InterfaceRow>> WindowsHostNetwork::interfaceTable()
{
    ULONG size = 0;
    if (::GetIfTable(nullptr, &size, TRUE) != ERROR_INSUFFICIENT_BUFFER || size == 0)
        return std::nullopt;
    std::vector<unsigned char> buffer(size);
    auto *table = reinterpret_cast<MIB_IFTABLE *>(buffer.data());
    if (::GetIfTable(table, &size, TRUE) != NO_ERROR)
        return std::nullopt;
    const auto byIndex = adaptersByIndex();
    QList<InterfaceRow> rows;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_IFROW &row = table->table[i];
        // Today's loopback no longer calls itself "MS TCP Loopback interface".
        if (row.dwType == IF_TYPE_SOFTWARE_LOOPBACK || isDown(byIndex, row.dwIndex))
            continue;
        InterfaceRow out;
        out.index = row.dwIndex;
        out.physAddr = QByteArray(reinterpret_cast<const char *>(row.bPhysAddr), 6);
        out.descr = textBeforeNul(reinterpret_cast<const char *>(row.bDescr), sizeof row.bDescr);
        out.interfaceName = nameOf(byIndex, row.dwIndex, out.descr);
        rows.append(out);
    }
    return rows;
}

std::optional<QList<IpAddressRow>> WindowsHostNetwork::ipAddressTable()
{
    ULONG size = 0;
    if (::GetIpAddrTable(nullptr, &size, TRUE) != ERROR_INSUFFICIENT_BUFFER || size == 0)
        return std::nullopt;
    std::vector<unsigned char> buffer(size);
    auto *table = reinterpret_cast<MIB_IPADDRTABLE *>(buffer.data());
    if (::GetIpAddrTable(table, &size, TRUE) != NO_ERROR)
        return std::nullopt;
    QList<IpAddressRow> rows;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_IPADDRROW &row = table->table[i];
        // Both words are in network byte order already, as the table hands them over.
        rows.append(IpAddressRow{row.dwAddr, row.dwIndex, row.dwMask});
    }
    return rows;
}

std::optional<int> WindowsHostNetwork::interfaceMtu(const QString &interfaceName)
{
    return WindowsInterfaces::mtu(interfaceName);
}

std::optional<QString> WindowsHostNetwork::routeSource(const QString &ip)
{
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = ::htons(69);
    if (!started || ::inet_pton(AF_INET, ip.toLatin1().constData(), &to.sin_addr) != 1)
        return std::nullopt;
    // Connecting a UDP socket only picks the route and its source address.
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return std::nullopt;
    sockaddr_in own{};
    int length = sizeof own;
    const bool routed = ::connect(s, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0 &&
                        ::getsockname(s, reinterpret_cast<sockaddr *>(&own), &length) == 0;
    ::closesocket(s);
    if (!routed || own.sin_addr.s_addr == 0)
        return std::nullopt;
    return ipv4Text(::ntohl(own.sin_addr.s_addr));
}

std::optional<qint32> WindowsHostSystem::platformFamily()
{
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    // Deprecated for its version numbers, which lie to programs without a manifest;
    // the platform family it reports is right on every system.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const BOOL ok = ::GetVersionExW(&info);
#pragma GCC diagnostic pop
    if (!ok)
        return std::nullopt;
    return static_cast<qint32>(info.dwPlatformId);
}

QString WindowsHostSystem::systemDirectory()
{
    wchar_t buffer[MAX_PATH + 1] = {};
    const UINT length = ::GetWindowsDirectoryW(buffer, MAX_PATH);
    if (length == 0 || length > MAX_PATH)
        return QString();
    return QString::fromWCharArray(buffer, static_cast<qsizetype>(length));
}
