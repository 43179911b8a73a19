#pragma once

#include <QString>

// True for exactly four dot-separated decimal numbers of 1 to 3 digits, each 0..255:
// the texts the address control can show. Checked before a device address is handed
// to an outside program.
bool isDottedIpv4(const QString &text);

// Where every request to devices goes: the limited broadcast address.
inline QString limitedBroadcastAddress()
{
    return QStringLiteral("255.255.255.255");
}
