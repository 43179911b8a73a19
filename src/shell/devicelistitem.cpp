#include "shell/devicelistitem.h"

#include "management/devicelistorder.h"
#include "management/devicelisttexts.h"
#include "shell/imagelists.h"

using namespace DeviceListOrder;

DeviceListItem::DeviceListItem(const DeviceEntry &device) : QTreeWidgetItem(Type), m_device(device) {}

QString DeviceListItem::columnText(int column) const
{
    const Management::DeviceEntryTexts &t = m_device.texts;
    switch (column) {
    case DeviceName:
        return t.deviceName;
    case IpAddress:
        return t.ipAddress;
    case EssId:
        return t.essId;
    case Channel:
        return t.channel;
    case Wep:
        return t.wep;
    case MacAddress:
        return t.macAddress;
    default:
        return QString();
    }
}

QVariant DeviceListItem::data(int column, int role) const
{
    if (column < 0 || column >= ColumnCount)
        return QTreeWidgetItem::data(column, role);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return columnText(column);
    case Qt::ToolTipRole:
        return DeviceListTexts::entryToolTip(m_device.adapter.name, m_device.adapterIp);
    case Qt::DecorationRole:
        if (column == DeviceName)
            return ImageLists::stateIcon(m_device.texts.stateIcon,
                                         treeWidget() ? treeWidget()->palette() : QPalette());
        break;
    case AdapterIpRole:
        return m_device.adapterIp;
    case StateIconRole:
        return m_device.texts.stateIcon;
    case DeviceMacRole:
        return m_device.texts.deviceMac;
    case InterfaceIndexRole:
        return m_device.adapter.index;
    case AdapterNameRole:
        return m_device.adapter.name;
    default:
        break;
    }
    return QTreeWidgetItem::data(column, role);
}

void DeviceListItem::setData(int column, int role, const QVariant &value)
{
    // The state icon is the one part of an entry that can change after it is listed.
    if (role == StateIconRole) {
        m_device.texts.stateIcon = value.toString();
        emitDataChanged();
        return;
    }
    QTreeWidgetItem::setData(column, role, value);
}

bool DeviceListItem::operator<(const QTreeWidgetItem &other) const
{
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    return DeviceListOrder::lessThan(column, text(column), other.text(column));
}
