#pragma once

#include <QTreeWidgetItem>

// A device-list entry that sorts by the rules of its column (DeviceListOrder):
// addresses by value, the channel as a number, the MAC address by its bytes.
class DeviceListItem : public QTreeWidgetItem
{
public:
    explicit DeviceListItem(const QStringList &texts);
    bool operator<(const QTreeWidgetItem &other) const override;
};
