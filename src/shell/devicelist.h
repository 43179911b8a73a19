#pragma once

#include "management/devicerecord.h"
#include "shell/devicelistitem.h"

#include <QList>
#include <QTreeWidget>
#include <array>

class QFontMetrics;
struct DeviceEntry;

// Column widths in twips for a window of the given outer width in twips: w, w, w,
// w - 100, w - 100, w + 200 with w = width / 6 - 20 rounded half to even.
std::array<int, 6> columnWidthsForWindowWidth(double windowWidthTwips);

// The "Mac Address" column is never narrower than its 17-character text in the
// list's font, whatever the width formula gives.
int minimumMacColumnWidth(const QFontMetrics &metrics);

// The device list `ListView1`: one entry per device the search listed, each holding
// that device's value. It sorts (arrival order until a column caption is clicked),
// copies an entry to the clipboard, exports its entries in the order shown and counts
// them. Mouse and keys become requests (pop-up, open, delete) that the main window
// turns into commands by its own rules; the list decides nothing about commands.
class DeviceList : public QTreeWidget
{
    Q_OBJECT
public:
    // The data roles of an entry's first column (DeviceListItem).
    static constexpr int AdapterIpRole = DeviceListItem::AdapterIpRole;
    static constexpr int StateIconRole = DeviceListItem::StateIconRole;
    static constexpr int DeviceMacRole = DeviceListItem::DeviceMacRole;
    static constexpr int InterfaceIndexRole = DeviceListItem::InterfaceIndexRole;
    static constexpr int AdapterNameRole = DeviceListItem::AdapterNameRole;

    explicit DeviceList(QWidget *parent = nullptr);
    ~DeviceList() override;

    // Appends the device, or puts it in its sorted place once the user has sorted.
    void addDevice(const DeviceEntry &device);
    // The same for many at once, in their order: one insertion for the view.
    void addDevices(const QList<DeviceEntry> &devices);
    int count() const { return topLevelItemCount(); }

    // The device behind an entry or a model index; null for anything else.
    static const DeviceEntry *deviceFromItem(const QTreeWidgetItem *item);
    const DeviceEntry *deviceFromIndex(const QModelIndex &index) const;
    // The selected entries' devices, in the order shown.
    QList<DeviceEntry> selectedDevices() const;
    int selectedCount() const;
    // The first selected entry in the order shown, or null.
    QTreeWidgetItem *selectedEntry() const;

    // Removes the selected entries; false when nothing was selected.
    bool removeSelected();
    void removeAll();
    // The selected entries on the clipboard, one tab-separated line each, under a
    // header line when there are several.
    void copySelected() const;
    // Every entry, in the order shown, as the records that Save As writes.
    DeviceRecords records() const;
    // The six columns as the window's width asks (columnWidthsForWindowWidth).
    void fitColumnsToWindow(double windowWidthTwips);
    // Where the pop-up of the selection opens from the keyboard, in global
    // coordinates: on the selected entry's row (scrolled into view), or at the list's
    // top left when nothing is selected.
    QPoint popupPosition();

signals:
    // A mouse button went down; the entry under the pointer (or none) is now the
    // selection.
    void entryPressed(QTreeWidgetItem *entry, Qt::MouseButton button);
    // `fromKeyboard`: opened by Shift+F10 or the Menu key rather than the mouse.
    void popupRequested(const QPoint &globalPos, bool fromKeyboard);
    void openRequested();
    void deleteRequested();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QModelIndexList selectedRowsInOrder() const;
    void selectByMouse(const QPoint &pos, Qt::MouseButton button);
    void sortByColumnClicked(int column);
};
