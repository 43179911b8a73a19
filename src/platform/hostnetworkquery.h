#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The host's adapter facts, in the shape the adapter enumeration reads them.

// One adapter record of the adapter-information query.
struct AdapterRecord
{
    QString description;
    QByteArray address; // MAC, at least 6 bytes
    QString ipAddress;  // first IPv4 address, "0.0.0.0" when none
    QString ipMask;
    QString gateway;       // first default gateway, "0.0.0.0" when none
    QString interfaceName; // kernel name, ties endpoints to the adapter
    quint32 interfaceIndex = 0;
    bool loopback = false;
    bool pointToPoint = false; // PPP, tun VPNs and other point-to-point links
};

struct AdapterInfoResult
{
    enum : quint32
    {
        Success = 0,
        BufferOverflow = 111,
        NotSupported = 50
    };
    quint32 sizingStatus = Success; // answer of the call that learns the size
    bool readOk = true;             // the call with a buffer of that size succeeded
    QList<AdapterRecord> records;
};

struct InterfaceRow
{
    quint32 index = 0;
    QByteArray physAddr;
    QString descr;
    QString interfaceName;
};

struct IpAddressRow
{
    quint32 addr = 0; // network byte order, as on the wire
    quint32 index = 0;
    quint32 mask = 0; // network byte order
};

class HostNetworkQuery
{
public:
    virtual ~HostNetworkQuery() = default;
    virtual AdapterInfoResult adaptersInfo() = 0;
    // Sorted by interface index; unset when the table cannot be read.
    virtual std::optional<QList<InterfaceRow>> interfaceTable() = 0;
    virtual std::optional<QList<IpAddressRow>> ipAddressTable() = 0;
    // The local address that the host's routes would send a datagram to `ip` from
    // (nothing is sent); unset when no route leads there.
    virtual std::optional<QString> routeSource(const QString &ip) = 0;
    // The largest datagram the named adapter sends unsplit (its MTU, in bytes); unset
    // when no adapter has that name or the system does not tell.
    virtual std::optional<int> interfaceMtu(const QString &interfaceName) = 0;
};

// Facts about the operating system read once at start-up.
class HostSystemQuery
{
public:
    virtual ~HostSystemQuery() = default;
    // The platform family reported by the system; unset when the query fails.
    virtual std::optional<qint32> platformFamily() = 0;
    // The system directory as the platform reports it; may hold NUL filler.
    virtual QString systemDirectory() = 0;
};
