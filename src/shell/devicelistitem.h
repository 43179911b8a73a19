#pragma once

#include "management/devicesearch.h"

#include <QTreeWidgetItem>

// One entry of the device list: it holds the device as the search reported it and
// answers every column's text, its tool tip and its icon from that value when the
// view asks, so nothing is stored twice. It sorts by the rules of its column
// (DeviceListOrder): addresses by value, the channel as a number, the MAC address by
// its bytes.
class DeviceListItem : public QTreeWidgetItem
{
public:
    static constexpr int Type = QTreeWidgetItem::UserType + 1;

    explicit DeviceListItem(const DeviceEntry &device);

    const DeviceEntry &device() const { return m_device; }

    QVariant data(int column, int role) const override;
    void setData(int column, int role, const QVariant &value) override;
    bool operator<(const QTreeWidgetItem &other) const override;

private:
    QString columnText(int column) const;

    DeviceEntry m_device;
};
