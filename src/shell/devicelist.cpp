#include "shell/devicelist.h"

#include "management/devicecopyline.h"
#include "management/devicelistorder.h"
#include "management/devicesearch.h"
#include "platform/twips.h"
#include "shell/devicelistitem.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>

using namespace DeviceListOrder;

std::array<int, 6> columnWidthsForWindowWidth(double windowWidthTwips)
{
    const auto w = static_cast<qint16>(std::nearbyint(windowWidthTwips / 6.0 - 20.0));
    return {w, w, w, w - 100, w - 100, w + 200};
}

int minimumMacColumnWidth(const QFontMetrics &metrics)
{
    // The widest pairs and the cell's padding.
    return metrics.horizontalAdvance(QStringLiteral("DD-DD-DD-DD-DD-DD")) + 16;
}

DeviceList::DeviceList(QWidget *parent) : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("ListView1"));
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    // Ctrl+click, Shift+click, Shift+arrows and Ctrl+A choose several devices at once.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAllColumnsShowFocus(true);
    setIconSize(QSize(16, 16));
    setHeaderLabels({QStringLiteral("Wireless Device"), QStringLiteral("IP Address"),
                     QStringLiteral("ESS-ID"), QStringLiteral("Channel No"), QStringLiteral("WEP"),
                     QStringLiteral("Mac Address")});
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    setAccessibleName(QStringLiteral("Device list"));
    // Arrival order until the user clicks a column caption; from then on sorted,
    // and entries listed later go to their sorted place.
    setSortingEnabled(false);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    for (int column = 0; column < columnCount(); ++column)
        headerItem()->setData(column, Qt::InitialSortOrderRole, Qt::AscendingOrder);
    connect(header(), &QHeaderView::sectionClicked, this, &DeviceList::sortByColumnClicked);
    setContextMenuPolicy(Qt::NoContextMenu);
}

DeviceList::~DeviceList() = default;

void DeviceList::addDevice(const DeviceEntry &device)
{
    addTopLevelItem(new DeviceListItem(device));
}

void DeviceList::addDevices(const QList<DeviceEntry> &devices)
{
    QList<QTreeWidgetItem *> entries;
    entries.reserve(devices.size());
    for (const DeviceEntry &device : devices)
        entries.append(new DeviceListItem(device));
    insertTopLevelItems(topLevelItemCount(), entries);
}

const DeviceEntry *DeviceList::deviceFromItem(const QTreeWidgetItem *item)
{
    if (!item || item->type() != DeviceListItem::Type)
        return nullptr;
    return &static_cast<const DeviceListItem *>(item)->device();
}

const DeviceEntry *DeviceList::deviceFromIndex(const QModelIndex &index) const
{
    return deviceFromItem(itemFromIndex(index));
}

QModelIndexList DeviceList::selectedRowsInOrder() const
{
    // From the selection itself, not by asking every entry: the commands' states are
    // checked after every burst of replies, whatever the list's length.
    QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    return rows;
}

QList<DeviceEntry> DeviceList::selectedDevices() const
{
    QList<DeviceEntry> devices;
    for (const QModelIndex &row : selectedRowsInOrder())
        if (const DeviceEntry *device = deviceFromIndex(row))
            devices.append(*device);
    return devices;
}

int DeviceList::selectedCount() const
{
    return selectionModel() ? static_cast<int>(selectionModel()->selectedRows().size()) : 0;
}

QTreeWidgetItem *DeviceList::selectedEntry() const
{
    // The first in the order shown, not the first chosen.
    const QModelIndexList rows = selectedRowsInOrder();
    return rows.isEmpty() ? nullptr : itemFromIndex(rows.first());
}

bool DeviceList::removeSelected()
{
    const auto selected = selectedItems();
    qDeleteAll(selected);
    return !selected.isEmpty();
}

void DeviceList::removeAll()
{
    clear();
}

void DeviceList::copySelected() const
{
    const QList<DeviceEntry> devices = selectedDevices();
    if (devices.isEmpty())
        return;
    QStringList lines;
    // Several rows paste as a table whose columns say what they hold.
    if (devices.size() > 1)
        lines.append(deviceCopyHeader());
    for (const DeviceEntry &device : devices) {
        const Management::DeviceEntryTexts &t = device.texts;
        lines.append(deviceCopyLine({t.deviceName, t.ipAddress, t.essId, t.channel, t.wep, t.macAddress},
                                    device.adapterIp));
    }
    QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

DeviceRecords DeviceList::records() const
{
    DeviceRecords records;
    records.reserve(topLevelItemCount());
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (const DeviceEntry *device = deviceFromItem(topLevelItem(i)))
            records.append(DeviceRecord::fromEntry(device->texts, device->adapter.name, device->adapterIp));
    return records;
}

void DeviceList::fitColumnsToWindow(double windowWidthTwips)
{
    const auto widths = columnWidthsForWindowWidth(windowWidthTwips);
    for (int column = 0; column < ColumnCount; ++column)
        setColumnWidth(column, twipsToPixelsX(widths[static_cast<size_t>(column)]));
    setColumnWidth(MacAddress, qMax(columnWidth(MacAddress), minimumMacColumnWidth(fontMetrics())));
}

QPoint DeviceList::popupPosition()
{
    QPoint local(0, 0);
    if (QTreeWidgetItem *entry = selectedEntry()) {
        scrollToItem(entry);
        const QRect row = visualItemRect(entry);
        local = QPoint(row.left() + row.height(), row.center().y());
    }
    return viewport()->mapToGlobal(local);
}

void DeviceList::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    QTreeWidgetItem *entry = itemAt(pos);
    // Ctrl+click adds or takes away one entry, Shift+click a range: the view's own.
    if (entry && event->button() == Qt::LeftButton &&
        (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier))) {
        QTreeWidget::mousePressEvent(event);
        emit entryPressed(entry->isSelected() ? entry : nullptr, event->button());
        return;
    }
    // A right click inside a selection of several keeps it, so that the pop-up acts on
    // all of them.
    if (entry && event->button() == Qt::RightButton && entry->isSelected() && selectedItems().size() > 1) {
        setCurrentItem(entry, 0, QItemSelectionModel::NoUpdate);
        emit entryPressed(entry, event->button());
        return;
    }
    selectByMouse(pos, event->button());
}

void DeviceList::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton)
        emit popupRequested(event->globalPosition().toPoint(), false);
}

void DeviceList::mouseDoubleClickEvent(QMouseEvent *event)
{
    selectByMouse(event->position().toPoint(), event->button());
    if (event->button() == Qt::LeftButton)
        emit openRequested();
}

void DeviceList::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (key == Qt::Key_Menu || (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
        emit popupRequested(popupPosition(), true);
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        copySelected();
        return;
    }
    if (modifiers == Qt::NoModifier && key == Qt::Key_Delete) {
        emit deleteRequested();
        return;
    }
    if (modifiers == Qt::NoModifier && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        emit openRequested();
        return;
    }
    QTreeWidget::keyPressEvent(event);
    // A plain move onto the entry that already has the focus (Home on the first one,
    // after a delete) selects it, as it did before several could be selected.
    if (!(modifiers & (Qt::ControlModifier | Qt::ShiftModifier)) && currentItem() &&
        selectedItems().isEmpty() &&
        (key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_Up || key == Qt::Key_Down ||
         key == Qt::Key_PageUp || key == Qt::Key_PageDown))
        currentItem()->setSelected(true);
}

void DeviceList::selectByMouse(const QPoint &pos, Qt::MouseButton button)
{
    QTreeWidgetItem *entry = itemAt(pos);
    if (entry) {
        setCurrentItem(entry);
        entry->setSelected(true);
    } else {
        clearSelection();
        setCurrentItem(nullptr);
    }
    emit entryPressed(entry, button);
}

void DeviceList::sortByColumnClicked(int column)
{
    // Later clicks are the header's own: the same caption reverses, another sorts up.
    if (isSortingEnabled())
        return;
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(column, Qt::AscendingOrder);
    setSortingEnabled(true);
}
