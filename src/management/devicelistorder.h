#pragma once

#include <QString>

// How the device list compares two cells of one column when the user sorts it:
// addresses by their numeric value, the channel as a number, the MAC address by its
// bytes, every other text without regard to letter case. A cell that does not read
// as its column's kind sorts after all that do, among them as text. Equal cells
// compare equal, so that a stable sort keeps them in the order they were listed.
namespace DeviceListOrder {

// The columns in the list's order.
enum Column
{
    DeviceName,
    IpAddress,
    EssId,
    Channel,
    Wep,
    MacAddress,
    ColumnCount
};

// Negative, zero or positive as `a` sorts before, with or after `b` in `column`.
int compare(int column, const QString &a, const QString &b);

inline bool lessThan(int column, const QString &a, const QString &b)
{
    return compare(column, a, b) < 0;
}

} // namespace DeviceListOrder
