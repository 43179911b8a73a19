#pragma once

#include "management/devicetarget.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

struct HostAdapterList;

// The one rule for an address that a command may send a device's datagrams to, by
// unicast: a host address, not 0.x (this host), 127.x, multicast, 255.255.255.255, nor
// the network or broadcast address of a subnet given (the host's attached subnets for
// a target; the new subnet for set-ip's --ip). A write request to a broadcast address
// reaches every TFTP server of a segment; one to 0.0.0.0 or 127.x the host's own.
namespace TargetAddress {

struct Subnet
{
    quint32 address = 0; // host order
    quint32 mask = 0;
};

// Plain dotted decimal (four numbers 0..255) as a number in host order; nothing for
// any other text.
std::optional<quint32> parse(const QString &text);
QString text(quint32 address);
// 10.77.0.0/24
QString subnetText(const Subnet &subnet);

// The subnets of the valid adapters that have an address and a contiguous mask.
QList<Subnet> attachedSubnets(const HostAdapterList &adapters);

// Why `ip` is no device's unicast address, in words that name the address; nothing when
// it is one.
std::optional<QString> problem(const QString &ip, const QList<Subnet> &subnets);

// Why an upload to `device` could reach another host or another device than this one:
// an address that breaks the rule above (0.0.0.0 of an unconfigured device is the
// host itself), or one that more MACs than the device's answered from in its search
// (`macsAtAddress`; ARP would pick the receiver). Nothing when only the device can get
// it. The words name the MACs and the way out: Set IP reaches a device by its MAC.
std::optional<QString> uploadProblem(const DeviceTarget &device, const QList<QByteArray> &macsAtAddress,
                                     const QList<Subnet> &subnets);

} // namespace TargetAddress
