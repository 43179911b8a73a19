#pragma once

#include <QString>
#include <optional>

// True for exactly four dot-separated decimal numbers of 1 to 3 digits, each 0..255:
// the texts the address control can show. Checked before a device address is handed
// to an outside program.
bool isDottedIpv4(const QString &text);

// An IPv4 address in host order as dotted decimal ("10.77.0.1").
QString ipv4Text(quint32 hostOrder);
// The inverse of ipv4Text(): the address only for a text that ipv4Text() writes (no
// leading zeros, no spaces), so that equal addresses mean equal texts.
std::optional<quint32> ipv4FromText(const QString &text);

// Where every request to devices goes: the limited broadcast address.
inline QString limitedBroadcastAddress()
{
    return QStringLiteral("255.255.255.255");
}
