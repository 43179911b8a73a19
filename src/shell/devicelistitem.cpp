/*
 * Orders list entries by the tree's current sort column, or column 0 for an entry outside any
 * tree.
 */
#include "shell/devicelistitem.h"

#include "management/devicelistorder.h"

DeviceListItem::DeviceListItem(const QStringList &texts) : QTreeWidgetItem(texts) {}

bool DeviceListItem::operator<(const QTreeWidgetItem &other) const
{
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    return DeviceListOrder::lessThan(column, text(column), other.text(column));
}
