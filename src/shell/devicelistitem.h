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
    // Data of the first column, answered from the device: the local address of the
    // endpoint the device answered on, the key of its state icon ("Normal",
    // "Download"), the device's MAC as bytes, and the interface index and name of the
    // adapter it answered on.
    static constexpr int AdapterIpRole = Qt::UserRole + 1;
    static constexpr int StateIconRole = Qt::UserRole + 2;
    static constexpr int DeviceMacRole = Qt::UserRole + 3;
    static constexpr int InterfaceIndexRole = Qt::UserRole + 4;
    static constexpr int AdapterNameRole = Qt::UserRole + 10;

    explicit DeviceListItem(const DeviceEntry &device);

    const DeviceEntry &device() const { return m_device; }

    QVariant data(int column, int role) const override;
    void setData(int column, int role, const QVariant &value) override;
    bool operator<(const QTreeWidgetItem &other) const override;

private:
    QString columnText(int column) const;

    DeviceEntry m_device;
};
