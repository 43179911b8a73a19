/*
 * Exercises the device list widget alone: entries are made from device records, and everything
 * else is read back from those entries. Tests add devices, then sort by clicking captions, copy,
 * export and remove, or send mouse and key events and count the request signals. Most share a list
 * of three fixed devices on two adapters, added in an order that none of the sorted columns has.
 * The list itself only asks for a pop-up, an opening or a deletion through signals, so the key
 * test also checks that no row disappears.
 */
#include "management/devicesearch.h"
#include "shell/devicelist.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QIcon>
#include <QSignalSpy>
#include <QTest>

// The device list on its own, without a main window: what each entry answers from
// its device, sorting, copy, export, and the requests that mouse and keys make.
class TestDeviceList : public QObject
{
    Q_OBJECT
private slots:
    void entryAnswersFromItsDevice();
    void theDeviceComesBackWhole();
    void sortsByTheClickedCaption_data();
    void sortsByTheClickedCaption();
    void copyAndExportFollowWhatIsShown();
    void mouseSelectsAndRequests();
    void keysRequest_data();
    void keysRequest();
    void removeAndCount();
};

namespace {

DeviceEntry device(const char *ip, const char *name, int channel, quint8 lastMacByte, int adapter = 0)
{
    DeviceEntry entry;
    Management::DeviceEntryTexts &t = entry.texts;
    t.deviceName = QLatin1String(name);
    t.ipAddress = QLatin1String(ip);
    t.essId = QStringLiteral("lab-net");
    t.channel = QString::number(channel);
    t.wep = QStringLiteral("Enabled");
    // The literal macro keeps the leading zero byte; a plain C string would end at it and give an
    // empty array.
    t.deviceMac = QByteArrayLiteral("\x00\x0a\xff\x3c\x41") + QByteArray(1, static_cast<char>(lastMacByte));
    t.macAddress = QStringLiteral("00-0A-FF-3C-41-") +
                   QString::number(lastMacByte, 16).rightJustified(2, QLatin1Char('0')).toUpper();
    t.stateIcon = QStringLiteral("Normal");
    entry.adapterIp = QStringLiteral("10.%1.0.1").arg(adapter);
    entry.adapter = {static_cast<quint32>(adapter + 2), QStringLiteral("eth%1").arg(adapter + 1)};
    return entry;
}

QStringList texts(const char *joined)
{
    return QString::fromLatin1(joined).split(QLatin1Char(' '));
}

// Reads the rows from top to bottom as they stand now, so a sort shows up as a changed order.
QStringList column(const DeviceList &list, int column)
{
    QStringList texts;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        texts.append(list.topLevelItem(i)->text(column));
    return texts;
}

// Clicks go to the header's viewport, and the section position is taken in its coordinates. The
// middle of the caption is used because a press near an edge would start a column resize instead
// of a sort.
void clickCaption(DeviceList &list, int column)
{
    QHeaderView *header = list.header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                             header->height() / 2));
}

// The list is shown at a fixed size because clicks and row rectangles need laid-out rows. Three
// rows leave free space at the bottom, which the mouse test presses on.
struct ShownList
{
    DeviceList list;
    ShownList()
    {
        list.resize(640, 400);
        list.show();
        list.addDevice(device("10.0.0.10", "ap-office", 11, 0x0a));
        list.addDevice(device("10.1.0.9", "Zulu", 2, 0x09, 1));
        list.addDevice(device("10.0.0.100", "alpha", 13, 0xa0));
    }
    QPoint rowCenter(int row) const { return list.visualItemRect(list.topLevelItem(row)).center(); }
};

} // namespace

void TestDeviceList::entryAnswersFromItsDevice()
{
    DeviceList list;
    QCOMPARE(list.objectName(), QStringLiteral("ListView1"));
    QCOMPARE(list.columnCount(), 6);
    QCOMPARE(list.headerItem()->text(5), QStringLiteral("Mac Address"));
    list.addDevice(device("10.1.0.7", "AP-7", 6, 0x9b, 1));
    const QTreeWidgetItem *entry = list.topLevelItem(0);
    QCOMPARE(
        (QStringList{entry->text(0), entry->text(1), entry->text(2), entry->text(3), entry->text(4),
                     entry->text(5)}),
        (QStringList{QStringLiteral("AP-7"), QStringLiteral("10.1.0.7"), QStringLiteral("lab-net"),
                     QStringLiteral("6"), QStringLiteral("Enabled"), QStringLiteral("00-0A-FF-3C-41-9B")}));
    for (int c = 0; c < 6; ++c)
        QCOMPARE(entry->toolTip(c), QStringLiteral("Answered through eth2 (10.1.0.1)"));
    // The state icon belongs to the first column alone.
    QVERIFY(!entry->icon(0).isNull());
    QVERIFY(entry->icon(1).isNull());
    // Through the model, as the view and accessibility read it.
    const QModelIndex mac = list.model()->index(0, 5);
    QCOMPARE(mac.data(Qt::DisplayRole).toString(), QStringLiteral("00-0A-FF-3C-41-9B"));
    QCOMPARE(mac.data(Qt::ToolTipRole).toString(), QStringLiteral("Answered through eth2 (10.1.0.1)"));
    QCOMPARE(entry->data(0, DeviceList::DeviceMacRole).toByteArray(), QByteArray::fromHex("000aff3c419b"));
    QCOMPARE(entry->data(0, DeviceList::AdapterIpRole).toString(), QStringLiteral("10.1.0.1"));
    QCOMPARE(entry->data(0, DeviceList::AdapterNameRole).toString(), QStringLiteral("eth2"));
    QCOMPARE(entry->data(0, DeviceList::InterfaceIndexRole).toUInt(), 3u);
    // The state icon is the one thing that changes, and the device changes with it.
    QSignalSpy changed(list.model(), &QAbstractItemModel::dataChanged);
    // Setting the role must reach the stored device and tell the views exactly once; a second
    // dataChanged would fail the count.
    list.topLevelItem(0)->setData(0, DeviceList::StateIconRole, QStringLiteral("Download"));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(DeviceList::deviceFromItem(entry)->texts.stateIcon, QStringLiteral("Download"));
}

void TestDeviceList::theDeviceComesBackWhole()
{
    ShownList shown;
    DeviceList &list = shown.list;
    QVERIFY(list.selectedDevices().isEmpty());
    // Neither a null item nor the header item stands for a device, and both must give null rather
    // than fail.
    QVERIFY(!DeviceList::deviceFromItem(nullptr));
    QVERIFY(!DeviceList::deviceFromItem(list.headerItem()));
    // Column 3 is asked on purpose: an index in a column other than the first leads to the row's
    // device too.
    const DeviceEntry *second = list.deviceFromIndex(list.model()->index(1, 3));
    QVERIFY(second);
    QCOMPARE(second->texts.deviceMac, QByteArray::fromHex("000aff3c4109"));
    QCOMPARE(second->adapter, (AdapterInterface{3, QStringLiteral("eth2")}));
    QCOMPARE(second->adapterIp, QStringLiteral("10.1.0.1"));
    // After sorting, the selection still gives its own device.
    list.topLevelItem(1)->setSelected(true);
    clickCaption(list, 1);
    QCOMPARE(column(list, 1), (QStringList{QStringLiteral("10.0.0.10"), QStringLiteral("10.0.0.100"),
                                           QStringLiteral("10.1.0.9")}));
    const QList<DeviceEntry> selected = list.selectedDevices();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first().texts.ipAddress, QStringLiteral("10.1.0.9"));
    QCOMPARE(selected.first().adapter.name, QStringLiteral("eth2"));
    QCOMPARE(list.selectedEntry(), list.topLevelItem(2));
}

void TestDeviceList::sortsByTheClickedCaption_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("ascending");
    // Plain character order would put "Zulu" before the two lower-case names.
    QTest::addRow("Wireless Device, letter case ignored") << 0 << texts("alpha ap-office Zulu");
    QTest::addRow("IP Address by value") << 1 << texts("10.0.0.10 10.0.0.100 10.1.0.9");
    // As text, "11" and "13" would come before "2".
    QTest::addRow("Channel No as a number") << 3 << texts("2 11 13");
    QTest::addRow("Mac Address by its bytes")
        << 5 << texts("00-0A-FF-3C-41-09 00-0A-FF-3C-41-0A 00-0A-FF-3C-41-A0");
}

// The first click on a caption sorts upwards and the second turns the order round. The fetched
// variable hides the helper of the same name, hence the :: in front of it.
void TestDeviceList::sortsByTheClickedCaption()
{
    QFETCH(int, column);
    QFETCH(QStringList, ascending);
    ShownList shown;
    DeviceList &list = shown.list;
    QCOMPARE(::column(list, 1), (texts("10.0.0.10 10.1.0.9 10.0.0.100")));
    QVERIFY(!list.header()->isSortIndicatorShown());
    clickCaption(list, column);
    QCOMPARE(::column(list, column), ascending);
    clickCaption(list, column);
    QStringList descending = ascending;
    std::reverse(descending.begin(), descending.end());
    QCOMPARE(::column(list, column), descending);
    // A device listed now goes to its sorted place.
    // Devices listed now, one by one or many at once, go to their sorted places.
    list.addDevice(device("10.0.0.11", "beta", 12, 0x10));
    list.addDevices({device("10.0.0.1", "Omega", 1, 0xff), device("10.0.0.50", "AP-5", 7, 0x05)});
    QCOMPARE(list.topLevelItemCount(), 6);
    // The order is descending after two clicks, so no row may be less than the one below it; equal
    // keys pass. The items' own comparison is used, which works for whichever column the row sorts
    // by.
    for (int i = 1; i < list.topLevelItemCount(); ++i)
        QVERIFY2(!(*list.topLevelItem(i - 1) < *list.topLevelItem(i)),
                 qPrintable(QStringLiteral("row %1 out of order").arg(i)));
}

void TestDeviceList::copyAndExportFollowWhatIsShown()
{
    ShownList shown;
    DeviceList &list = shown.list;
    // A marker text, to show that copying without a selection leaves the clipboard alone.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    list.copySelected();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
    list.topLevelItem(1)->setSelected(true);
    list.copySelected();
    // The six columns and then the adapter's address, separated by tabs.
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("Zulu\t10.1.0.9\tlab-net\t2\tEnabled\t00-0A-FF-3C-41-09\t10.1.0.1"));

    // Sorted by channel the rows are 2, 11, 13, so the exported records must start with Zulu and
    // end with alpha: they follow the display, not the order of adding.
    clickCaption(list, 3);
    const DeviceRecords records = list.records();
    QCOMPARE(records.size(), 3);
    QCOMPARE(records.at(0).ip, QStringLiteral("10.1.0.9"));
    QCOMPARE(records.at(0).channel, 2);
    QCOMPARE(records.at(0).adapter, QStringLiteral("eth2"));
    QCOMPARE(records.at(0).adapterIp, QStringLiteral("10.1.0.1"));
    QCOMPARE(records.at(2).name, QStringLiteral("alpha"));
    QVERIFY(records.at(2).wep);
}

// Selection and entryPressed come with the press, while the pop-up request comes with the right
// button's release.
void TestDeviceList::mouseSelectsAndRequests()
{
    ShownList shown;
    DeviceList &list = shown.list;
    QSignalSpy pressed(&list, &DeviceList::entryPressed);
    QSignalSpy popup(&list, &DeviceList::popupRequested);
    QSignalSpy open(&list, &DeviceList::openRequested);
    QWidget *viewport = list.viewport();

    QTest::mousePress(viewport, Qt::RightButton, {}, shown.rowCenter(2));
    QCOMPARE(list.selectedEntry(), list.topLevelItem(2));
    QCOMPARE(pressed.size(), 1);
    // The signal carries the pressed entry, or null on empty space, and the button.
    QCOMPARE(pressed.at(0).at(0).value<QTreeWidgetItem *>(), list.topLevelItem(2));
    QCOMPARE(pressed.at(0).at(1).value<Qt::MouseButton>(), Qt::RightButton);
    QTest::mouseRelease(viewport, Qt::RightButton, {}, shown.rowCenter(2));
    QCOMPARE(popup.size(), 1);
    QCOMPARE(popup.at(0).at(0).toPoint(), viewport->mapToGlobal(shown.rowCenter(2)));
    // A left release asks for nothing.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, shown.rowCenter(0));
    QCOMPARE(popup.size(), 1);
    QCOMPARE(list.selectedEntry(), list.topLevelItem(0));

    // Below the last entry: nothing selected, and the press says so.
    const QPoint empty(10, viewport->height() - 5);
    QVERIFY(!list.itemAt(empty));
    QTest::mousePress(viewport, Qt::LeftButton, {}, empty);
    QVERIFY(!list.selectedEntry());
    QCOMPARE(pressed.last().at(0).value<QTreeWidgetItem *>(), nullptr);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, empty);

    QTest::mouseDClick(viewport, Qt::LeftButton, {}, shown.rowCenter(1));
    QCOMPARE(open.size(), 1);
    QCOMPARE(list.selectedEntry(), list.topLevelItem(1));
    // The right double click must leave the count at the one request of the left double click.
    QTest::mouseDClick(viewport, Qt::RightButton, {}, shown.rowCenter(0));
    QCOMPARE(open.size(), 1);
}

void TestDeviceList::keysRequest_data()
{
    // Stored as int and cast back to Qt::Key when the key is sent. The request column names the
    // one signal expected, and an empty text means none.
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("request");
    QTest::addRow("Delete") << int(Qt::Key_Delete) << Qt::KeyboardModifiers() << "delete";
    QTest::addRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << "open";
    // The keypad's Enter arrives with the keypad modifier set, so the list may not insist on a key
    // without modifiers.
    QTest::addRow("keypad Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                  << "open";
    QTest::addRow("Menu key") << int(Qt::Key_Menu) << Qt::KeyboardModifiers() << "popup";
    QTest::addRow("Shift+F10") << int(Qt::Key_F10) << Qt::KeyboardModifiers(Qt::ShiftModifier) << "popup";
    QTest::addRow("Ctrl+Delete is not Delete")
        << int(Qt::Key_Delete) << Qt::KeyboardModifiers(Qt::ControlModifier) << "";
}

void TestDeviceList::keysRequest()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, request);
    ShownList shown;
    DeviceList &list = shown.list;
    // Together with the first three this makes 43 rows, meant to be more than the list can show at
    // once.
    for (int i = 0; i < 40; ++i)
        list.addDevice(
            device(qPrintable(QStringLiteral("10.2.0.%1").arg(i + 1)), "AP", 1, static_cast<quint8>(i)));
    QSignalSpy popup(&list, &DeviceList::popupRequested);
    QSignalSpy open(&list, &DeviceList::openRequested);
    QSignalSpy remove(&list, &DeviceList::deleteRequested);
    list.setFocus();
    // The first key selects the first entry.
    QTest::keyClick(&list, Qt::Key_Down);
    QTest::keyClick(&list, Qt::Key_End);
    QCOMPARE(list.selectedEntry(), list.topLevelItem(list.count() - 1));
    // Moves the view away from the selected last entry, so a pop-up key has to scroll it back
    // before placing the menu.
    list.scrollToTop();
    QTest::keyClick(&list, static_cast<Qt::Key>(key), modifiers);
    // Each key may raise its own request once and neither of the other two.
    QCOMPARE(remove.size(), request == QLatin1String("delete") ? 1 : 0);
    QCOMPARE(open.size(), request == QLatin1String("open") ? 1 : 0);
    QCOMPARE(popup.size(), request == QLatin1String("popup") ? 1 : 0);
    // Nothing is removed by the list itself: that is the window's command.
    QCOMPARE(list.count(), 43);
    if (request == QLatin1String("popup")) {
        // At the selected entry, scrolled into view.
        const QRect row = list.visualItemRect(list.selectedEntry());
        QVERIFY(list.viewport()->rect().contains(row.center()));
        // popupRequested gives a screen position, so the row's rectangle is mapped to the screen
        // before the two are compared.
        const QRect rowOnScreen(list.viewport()->mapToGlobal(row.topLeft()), row.size());
        QVERIFY(rowOnScreen.contains(popup.first().first().toPoint()));
    }
}

void TestDeviceList::removeAndCount()
{
    ShownList shown;
    DeviceList &list = shown.list;
    QCOMPARE(list.count(), 3);
    // With nothing selected the call answers false and takes nothing away.
    QVERIFY(!list.removeSelected());
    QCOMPARE(list.count(), 3);
    list.topLevelItem(1)->setSelected(true);
    QVERIFY(list.removeSelected());
    QCOMPARE(column(list, 1), (texts("10.0.0.10 10.0.0.100")));
    // Many at once keep their order at the end of an unsorted list.
    list.addDevices({device("10.3.0.2", "B", 1, 2), device("10.3.0.1", "A", 1, 1)});
    QCOMPARE(column(list, 1), texts("10.0.0.10 10.0.0.100 10.3.0.2 10.3.0.1"));
    QCOMPARE(list.count(), 4);
    list.removeAll();
    QCOMPARE(list.count(), 0);
    QVERIFY(list.records().isEmpty());
}

QTEST_MAIN(TestDeviceList)
#include "tst_devicelist.moc"
