/*
 * Drives the main window's device list through a WindowRig: a test opens the window, feeds it
 * made-up replies, sends keys and clicks or triggers commands, and then compares rows, menus,
 * labels, dialogs, the clipboard or written files with what it expects. The class holds no state,
 * and every test builds its own rig. The clipboard belongs to the whole application, so the tests
 * that read it set or clear it first. The window has to be opened before replies are listed.
 * device() makes the replies, and clickCaption() sorts the way a user does, through the header.
 */
#include "support/windowrig.h"

#include "support/plantedlink.h"
#include "support/readonlyfolder.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

// The main window's list as administrators work with it: keys, sorting by a column
// caption, copying an entry, the count and adapters in the status bar, and each
// entry's tool tip.
class TestStartList : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs slots by name: one ending in _data fills the table for the slot it is named
    // after and is not run as a test itself. Renaming one of a pair without the other leaves the
    // test without its columns, and its QFETCH then fails.
    void popupKeysOpenTheMenuAtTheEntry_data();
    void popupKeysOpenTheMenuAtTheEntry();
    void deleteKeyDeletesTheSelectedEntry();
    void homeAndEndSelectAnEntryThatIsAlreadyCurrent();
    void f5Searches();
    void enterOpensTheWebPageOfTheSelectedEntry();
    void copyPutsTheEntryOnTheClipboard();
    void sortByCaption_data();
    void sortByCaption();
    void entriesListedWhileSortedGoToTheirPlace();
    void sortingKeepsTheTargetOfACommand();
    void statusBarCountsAndNamesAdapters();
    void countAndCommandsFollowEachBurst();
    void toolTipNamesTheAdapter();
    void saveAsIsEnabledWhileTheListHoldsEntries();
    void saveAsWritesTheListAsShown_data();
    void saveAsWritesTheListAsShown();
    void saveAsIntoAReadOnlyFolder();
#ifndef Q_OS_WIN
    // Links of other users in sticky, world-writable folders: a Linux matter.
    void saveAsRefusesALinkPlantedInASharedFolder();
#endif
    void saveAsAsksBeforeReplacingUnderAnAddedSuffix_data();
    void saveAsAsksBeforeReplacingUnderAnAddedSuffix();
    void severalChosenByMouseAndKeys_data();
    void severalChosenByMouseAndKeys();
    void commandsOnSeveralDevices();

private:
    // Kept out of the slots section, because Qt Test would take a private slot for a test.
    static void clickCaption(QTreeWidget *list, int column);
};

namespace {

// Fills in a reply from a few values; essId and wep keep what ListedReply starts with. adapter is
// an index, so 1 needs a rig built with two adapters. Replies that differ in ip alone still become
// separate entries, which is why many tests leave the MAC at its default.
ListedReply device(const char *ip, const char *name = "AP", int channel = 11, int lastMacByte = 1,
                   int adapter = 0)
{
    ListedReply reply;
    reply.ip = QLatin1String(ip);
    reply.name = QByteArray(name);
    reply.channel = static_cast<quint8>(channel);
    // QByteArrayLiteral takes its length from the literal, so the leading zero byte is kept; built
    // from a plain char pointer, the array would end there and be empty. The last byte comes from
    // the caller: 0x9b gives 00-0A-FF-3C-41-9B.
    reply.mac = QByteArrayLiteral("\x00\x0a\xff\x3c\x41") + QByteArray(1, static_cast<char>(lastMacByte));
    reply.adapter = adapter;
    return reply;
}

// Splits at single spaces, so a value that itself holds a space cannot be passed this way. An
// empty string gives a list of one empty text, not an empty list.
QStringList texts(const char *joined)
{
    return QString::fromLatin1(joined).split(QLatin1Char(' '));
}

} // namespace

void TestStartList::clickCaption(QTreeWidget *list, int column)
{
    QHeaderView *header = list->header();
    // The middle of the caption keeps clear of its edges, where a press would resize the column
    // instead of sorting. sectionViewportPosition() already allows for horizontal scrolling, and
    // the click goes to the viewport because that is the widget that receives a header's mouse
    // events.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

void TestStartList::popupKeysOpenTheMenuAtTheEntry_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // QFETCH and the row's << both need the exact type of the column. Qt::ShiftModifier alone is a
    // plain enum value, so the rows wrap it in Qt::KeyboardModifiers, and they pass the key as an
    // int.
    QTest::addColumn<bool>("selected");

    QTest::addRow("Shift+F10 on an entry")
        << int(Qt::Key_F10) << Qt::KeyboardModifiers(Qt::ShiftModifier) << true;
    QTest::addRow("Menu key on an entry") << int(Qt::Key_Menu) << Qt::KeyboardModifiers() << true;
    QTest::addRow("Shift+F10, nothing selected")
        << int(Qt::Key_F10) << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
    QTest::addRow("Menu key, nothing selected") << int(Qt::Key_Menu) << Qt::KeyboardModifiers() << false;
}

void TestStartList::popupKeysOpenTheMenuAtTheEntry()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, selected);
    WindowRig rig;
    start &window = rig.open();
    for (int i = 0; i < 30; ++i)
        rig.list(device(qPrintable(QStringLiteral("10.0.0.%1").arg(i + 1))));
    QTreeWidget *list = rig.deviceList();
    list->setFocus();
    if (selected) {
        // Chosen with the keyboard alone, far enough down that the list must scroll.
        // The first key selects the first entry.
        for (Qt::Key move : {Qt::Key_Down, Qt::Key_End, Qt::Key_Up})
            QTest::keyClick(list, move);
        QCOMPARE(list->selectedItems().size(), 1);
    }
    QTest::keyClick(list, static_cast<Qt::Key>(key), modifiers);
    // Which menu is right depends on the selection: popupMenu() belongs to an entry,
    // popupAllMenu() to the list with nothing chosen. The other one must stay closed.
    QMenu *shown = selected ? window.popupMenu() : window.popupAllMenu();
    QMenu *other = selected ? window.popupAllMenu() : window.popupMenu();
    // Waits with the event loop running, since the menu need not be visible as soon as the key
    // press returns.
    QTRY_VERIFY(shown->isVisible());
    QVERIFY(!other->isVisible());
    if (selected) {
        const QRect row = list->visualItemRect(list->selectedItems().first());
        QVERIFY2(list->viewport()->rect().contains(row.center()),
                 "the selected entry was not scrolled into view");
        // visualItemRect() answers in viewport coordinates while a menu's pos() is on the screen,
        // so the row is mapped before the two are compared.
        const QRect rowOnScreen(list->viewport()->mapToGlobal(row.topLeft()), row.size());
        QVERIFY2(rowOnScreen.contains(shown->pos()), "the pop-up is not at the selected entry");
        // The command in the pop-up reaches the entry chosen with the keys.
        QCOMPARE(rig.values.SelectedDeviceIp, QStringLiteral("10.0.0.29"));
    } else {
        // Without an entry to point at, any place inside the visible part of the list will do.
        QVERIFY(QRect(list->viewport()->mapToGlobal(QPoint(0, 0)), list->viewport()->size())
                    .contains(shown->pos()));
    }
    // Opened by a key, it starts on its first item, so that one Return acts on it.
    QVERIFY(shown->activeAction());
    QCOMPARE(shown->activeAction(), shown->actions().first());
    QTest::keyClick(shown, Qt::Key_Return);
    QTRY_VERIFY(!shown->isVisible());
    // The two menus start with different commands: Return on the entry's menu opens Setips and
    // leaves all thirty entries, while on the other menu it opens no dialog and empties the list.
    QCOMPARE(rig.dialogs.opened, selected ? QStringList{QStringLiteral("Setips")} : QStringList());
    QCOMPARE(list->topLevelItemCount(), selected ? 30 : 0);
}

void TestStartList::homeAndEndSelectAnEntryThatIsAlreadyCurrent()
{
    // Focus entering the list makes the first entry current, unselected (so it goes on
    // a desktop's window system; the test sets it so itself).
    WindowRig rig;
    rig.open();
    rig.list(device("10.0.0.1"));
    rig.list(device("10.0.0.2"));
    QTreeWidget *list = rig.deviceList();
    // NoUpdate moves the current index without selecting anything. Home then has nowhere to move,
    // as row 0 is current already, and must select the entry all the same.
    list->selectionModel()->setCurrentIndex(list->model()->index(0, 0), QItemSelectionModel::NoUpdate);
    QVERIFY(list->selectedItems().isEmpty());
    QTest::keyClick(list, Qt::Key_Home);
    QCOMPARE(list->selectedItems(), QList<QTreeWidgetItem *>{list->topLevelItem(0)});
    QVERIFY(rig.item("delete")->isEnabled());
    list->selectionModel()->clearSelection();
    // The same at the other end: row 1 is the last one and already current when End is pressed.
    list->selectionModel()->setCurrentIndex(list->model()->index(1, 0), QItemSelectionModel::NoUpdate);
    QTest::keyClick(list, Qt::Key_End);
    QCOMPARE(list->selectedItems(), QList<QTreeWidgetItem *>{list->topLevelItem(1)});
}

void TestStartList::deleteKeyDeletesTheSelectedEntry()
{
    WindowRig rig;
    rig.open();
    rig.list(device("10.0.0.1"));
    rig.list(device("10.0.0.2"));
    QTreeWidget *list = rig.deviceList();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Home);
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(rig.column(1), texts("10.0.0.2"));
    // One entry is left, so the command stays enabled; it goes off with the last entry, together
    // with the others checked below.
    QVERIFY(rig.item("delete")->isEnabled());
    // Selecting again makes the second Delete independent of what the first one leaves selected.
    QTest::keyClick(list, Qt::Key_Home);
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(list->topLevelItemCount(), 0);
    // As after the last entry deleted with the menu.
    QVERIFY(!rig.item("delete")->isEnabled());
    QVERIFY(!rig.item("all")->isEnabled());
    QVERIFY(!rig.item("connect")->isEnabled());
    QVERIFY(!rig.window->findChild<QToolButton *>(QStringLiteral("Command3"))->isEnabled());
    // Nothing selected: nothing happens.
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(list->topLevelItemCount(), 0);
}

void TestStartList::f5Searches()
{
    WindowRig rig;
    rig.open();
    rig.list(device("10.0.0.1"));
    // Qt matches a window's shortcuts only while that window is active, so F5 must wait for the
    // activation.
    rig.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
    // Both numbers are taken as a starting point, so whatever opening the window has already
    // searched or sent does not matter.
    const qint16 before = rig.window->search().searchSequence();
    const int sentBefore = rig.endpoint(0).sent.size();
    QTest::keyClick(rig.window.get(), Qt::Key_F5);
    // before + 1 is computed as an int; the cast brings it back to qint16, the type QCOMPARE needs
    // on both sides.
    QCOMPARE(rig.window->search().searchSequence(), qint16(before + 1));
    // A search empties the list before any reply comes in, and on this one adapter it sends a
    // single datagram with 16 bytes of data.
    QCOMPARE(rig.deviceList()->topLevelItemCount(), 0);
    QCOMPARE(rig.endpoint(0).sent.size(), sentBefore + 1);
    QCOMPARE(rig.endpoint(0).sent.last().data.size(), 16);
    // From the list as well.
    rig.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
    rig.deviceList()->setFocus();
    QTest::keyClick(rig.deviceList(), Qt::Key_F5);
    QCOMPARE(rig.window->search().searchSequence(), qint16(before + 2));
}

void TestStartList::enterOpensTheWebPageOfTheSelectedEntry()
{
    WindowRig rig;
    rig.open();
    rig.list(device("192.168.1.254"));
    rig.list(device("192.168.1.20"));
    QTreeWidget *list = rig.deviceList();
    list->setFocus();
    // The list has the focus but no selection yet, so this Return must open nothing.
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY2(rig.fake.urls.urls.isEmpty(), "Enter without a selected entry opened a page");
    QTest::keyClick(list, Qt::Key_Home);
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(rig.fake.urls.urls, QStringList{QStringLiteral("http://192.168.1.254")});
    // Its ARP entry is flushed first, as for the double click.
    QCOMPARE(rig.fake.processes.starts.size(), 1);
    QVERIFY(rig.fake.processes.starts.first().arguments.contains(QStringLiteral("192.168.1.254")));
    QTest::keyClick(list, Qt::Key_Down);
    // The keypad's Enter has a key code of its own, Key_Enter, apart from the Key_Return used
    // above; both have to work.
    QTest::keyClick(list, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(rig.fake.urls.urls.last(), QStringLiteral("http://192.168.1.20"));
}

void TestStartList::copyPutsTheEntryOnTheClipboard()
{
    WindowRig rig(2);
    start &window = rig.open();
    // Differs from the first device in every copied field, so a line taken from the wrong entry
    // cannot pass. Adapter 1 is the one with the address 10.1.0.1.
    ListedReply second = device("10.1.0.7", "AP-Second", 6, 0x9b, 1);
    second.essId = QByteArrayLiteral("Corp Net");
    second.wep = false;
    rig.list(device("10.0.0.5", "AP-First"));
    rig.list(second);
    QTreeWidget *list = rig.deviceList();
    // A known text to start from: if it is still there after Ctrl+C, the key without a selection
    // has left the clipboard alone.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));

    // The first Down selects the first entry, and End goes on to the second, the one expected on
    // the clipboard.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_End);
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    // One copied entry is a single line without captions: the six columns, then the address of the
    // adapter it answered through, separated by tabs.
    const QString line =
        QStringLiteral("AP-Second\t10.1.0.7\tCorp Net\t6\tDisabled\t00-0A-FF-3C-41-9B\t10.1.0.1");
    QCOMPARE(QApplication::clipboard()->text(), line);

    // The pop-up's last entry copies the same line.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    // The right click also chooses the first entry, so the line copied next is that of AP-First
    // and no longer that of AP-Second.
    rig.clickEntry(0, Qt::RightButton);
    QTRY_VERIFY(window.popupMenu()->isVisible());
    QAction *copy = window.popupMenu()->actions().last();
    QCOMPARE(copy->text(), QStringLiteral("Copy"));
    // Menu items are not widgets, so the click goes to the menu at the centre of the rectangle the
    // item occupies.
    QTest::mouseClick(window.popupMenu(), Qt::LeftButton, {},
                      window.popupMenu()->actionGeometry(copy).center());
    QTRY_COMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("AP-First\t10.0.0.5\tlab-net\t11\tEnabled\t00-0A-FF-3C-41-01\t10.0.0.1"));
}

void TestStartList::sortByCaption_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("ascending");

    QTest::addRow("IP Address") << 1 << texts("10.0.0.2 10.0.0.9 10.0.0.10 10.0.0.100");
    // Channels sort by number too; as text the order would be 11 13 2 6.
    QTest::addRow("Channel No") << 3 << texts("2 6 11 13");
    QTest::addRow("Mac Address")
        << 5 << texts("00-0A-FF-3C-41-02 00-0A-FF-3C-41-09 00-0A-FF-3C-41-0A 00-0A-FF-3C-41-A0");
    // Names sort without regard to case. By character code, AP-Lobby and Zulu would both come
    // before alpha.
    QTest::addRow("Wireless Device") << 0 << texts("alpha AP-Lobby ap-office Zulu");
}

void TestStartList::sortByCaption()
{
    QFETCH(int, column);
    QFETCH(QStringList, ascending);
    WindowRig rig;
    rig.open();
    // Arrival order differs from every column's order.
    rig.list(device("10.0.0.10", "ap-office", 11, 0x0a));
    rig.list(device("10.0.0.9", "Zulu", 2, 0x09));
    rig.list(device("10.0.0.100", "alpha", 13, 0xa0));
    rig.list(device("10.0.0.2", "AP-Lobby", 6, 0x02));
    QTreeWidget *list = rig.deviceList();
    QHeaderView *header = list->header();
    // Until a caption is clicked, the entries stand as they arrived and the header shows no arrow.
    QCOMPARE(rig.column(1), texts("10.0.0.10 10.0.0.9 10.0.0.100 10.0.0.2"));
    QVERIFY(!header->isSortIndicatorShown());

    clickCaption(list, column);
    QCOMPARE(rig.column(column), ascending);
    QVERIFY(header->isSortIndicatorShown());
    QCOMPARE(header->sortIndicatorSection(), column);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);

    clickCaption(list, column);
    // No two entries share a value in a tested column, so the downward order is exactly the upward
    // one reversed.
    QStringList descending = ascending;
    std::reverse(descending.begin(), descending.end());
    QCOMPARE(rig.column(column), descending);
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);

    // Another caption sorts upwards by that column.
    const int other = column == 1 ? 3 : 1;
    clickCaption(list, other);
    QCOMPARE(header->sortIndicatorSection(), other);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
}

void TestStartList::entriesListedWhileSortedGoToTheirPlace()
{
    WindowRig rig;
    rig.open();
    rig.list(device("10.0.0.10"));
    rig.list(device("10.0.0.30"));
    clickCaption(rig.deviceList(), 1);
    rig.list(device("10.0.0.9"));
    rig.list(device("10.0.0.20"));
    rig.list(device("10.0.0.200"));
    QCOMPARE(rig.column(1), texts("10.0.0.9 10.0.0.10 10.0.0.20 10.0.0.30 10.0.0.200"));
    clickCaption(rig.deviceList(), 1);
    rig.list(device("10.0.0.25"));
    QCOMPARE(rig.column(1), texts("10.0.0.200 10.0.0.30 10.0.0.25 10.0.0.20 10.0.0.10 10.0.0.9"));
    // The next search keeps the user's order.
    rig.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
    QTest::keyClick(rig.window.get(), Qt::Key_F5);
    rig.list(device("10.0.0.1"));
    rig.list(device("10.0.0.2"));
    // F5 emptied the list, then .1 arrived before .2. Showing .2 first means the downward order
    // outlived the search.
    QCOMPARE(rig.column(1), texts("10.0.0.2 10.0.0.1"));
}

void TestStartList::sortingKeepsTheTargetOfACommand()
{
    WindowRig rig(2);
    rig.open();
    // The two devices differ in address, MAC and adapter, so each value handed to the command
    // shows which of them it came from.
    rig.list(device("10.1.0.50", "B", 11, 0xbb, 1));
    rig.list(device("10.0.0.40", "A", 11, 0xaa, 0));
    rig.clickEntry(0);
    QCOMPARE(rig.values.SelectedDeviceIp, QStringLiteral("10.1.0.50"));
    // Sorting puts the other device in row 0. A command that remembered the row instead of the
    // entry would now reach 10.0.0.40.
    clickCaption(rig.deviceList(), 1);
    QCOMPARE(rig.column(1), texts("10.0.0.40 10.1.0.50"));
    // The selection moved with its entry.
    QCOMPARE(rig.deviceList()->selectedItems().first()->text(1), QStringLiteral("10.1.0.50"));
    rig.item("setip")->trigger();
    QCOMPARE(rig.dialogs.opened.last(), QStringLiteral("Setips"));
    QCOMPARE(rig.values.SelectedDeviceMac, QByteArray::fromHex("000aff3c41bb"));
    QCOMPARE(rig.values.SelectedAdapterIp, QStringLiteral("10.1.0.1"));

    // Row 0 now means the other entry, so a click after sorting must follow the new order as well.
    rig.clickEntry(0);
    rig.item("setip")->trigger();
    QCOMPARE(rig.values.SelectedDeviceIp, QStringLiteral("10.0.0.40"));
    QCOMPARE(rig.values.SelectedDeviceMac, QByteArray::fromHex("000aff3c41aa"));
    QCOMPARE(rig.values.SelectedAdapterIp, QStringLiteral("10.0.0.1"));
}

void TestStartList::statusBarCountsAndNamesAdapters()
{
    WindowRig rig(2);
    start &window = rig.open();
    QLabel *count = window.deviceCountLabel();
    QVERIFY(count->isVisible());
    // Under the list.
    QVERIFY(count->mapTo(&window, QPoint(0, 0)).y() >=
            rig.deviceList()->mapTo(&window, QPoint(0, rig.deviceList()->height())).y());
    // The singular is used for exactly one device; zero takes the plural, like two.
    QCOMPARE(count->text(), QStringLiteral("0 devices"));
    // The adapters are named before any device has answered, so the label does not depend on the
    // list.
    QCOMPARE(window.searchedAdaptersLabel()->text(),
             QStringLiteral("Searched: eth1 (10.0.0.1), eth2 (10.1.0.1)"));
    rig.list(device("10.0.0.5"));
    QCOMPARE(count->text(), QStringLiteral("1 device"));
    rig.list(device("10.1.0.5", "AP", 11, 2, 1));
    QCOMPARE(count->text(), QStringLiteral("2 devices"));
    rig.clickEntry(0);
    rig.item("delete")->trigger();
    QCOMPARE(count->text(), QStringLiteral("1 device"));
    rig.item("all")->trigger();
    QCOMPARE(count->text(), QStringLiteral("0 devices"));
    // Gives the search something to remove; without this entry the count would read 0 devices
    // before F5 as well.
    rig.list(device("10.0.0.6"));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_F5);
    QCOMPARE(count->text(), QStringLiteral("0 devices"));
}

void TestStartList::countAndCommandsFollowEachBurst()
{
    WindowRig rig;
    start &window = rig.open();
    // With this set, devices stay out of the list until endBurst() is called. In the other tests
    // they are there as soon as rig.list() returns.
    rig.endpoint(0).holdBursts = true;
    for (int i = 1; i <= 3; ++i)
        rig.list(device(qPrintable(QStringLiteral("10.0.0.%1").arg(i)), "AP", 11, i));
    // The list, the count and the commands follow at the end of the burst, together.
    QCOMPARE(rig.deviceList()->topLevelItemCount(), 0);
    QCOMPARE(window.deviceCountLabel()->text(), QStringLiteral("0 devices"));
    QVERIFY(!rig.item("delete")->isEnabled());
    rig.endpoint(0).endBurst();
    QCOMPARE(rig.column(1), texts("10.0.0.1 10.0.0.2 10.0.0.3"));
    QCOMPARE(window.deviceCountLabel()->text(), QStringLiteral("3 devices"));
    // Tried one by one with the name as the message, so a failure tells which command was left
    // disabled.
    for (const char *name : {"delete", "all", "connect", "Mload", "setip", "saveas"})
        QVERIFY2(rig.item(name)->isEnabled(), name);
    QVERIFY(rig.window->findChild<QToolButton *>(QStringLiteral("Command3"))->isEnabled());
    // A burst that lists nothing new changes nothing.
    rig.item("all")->trigger();
    // This device was already listed during the same search. Emptying the list does not make it
    // new again, so it must not come back.
    rig.list(device("10.0.0.1", "AP", 11, 1));
    rig.endpoint(0).endBurst();
    QCOMPARE(window.deviceCountLabel()->text(), QStringLiteral("0 devices"));
    QVERIFY(!rig.item("delete")->isEnabled());
    // An endpoint that never says its burst ended: the devices show all the same, on
    // the next pass of the event loop.
    rig.list(device("10.0.0.4", "AP", 11, 4));
    rig.list(device("10.0.0.5", "AP", 11, 5));
    // Must be checked before anything runs the event loop: a waiting macro here would let the two
    // devices appear. The QTRY_COMPARE after it is what gives the loop its pass.
    QCOMPARE(rig.deviceList()->topLevelItemCount(), 0);
    QTRY_COMPARE(window.deviceCountLabel()->text(), QStringLiteral("2 devices"));
    QCOMPARE(rig.column(1), texts("10.0.0.4 10.0.0.5"));
    QVERIFY(rig.item("delete")->isEnabled());
}

void TestStartList::toolTipNamesTheAdapter()
{
    WindowRig rig(2);
    rig.open();
    rig.list(device("10.0.0.5"));
    rig.list(device("10.1.0.5", "AP", 11, 2, 1));
    QTreeWidget *list = rig.deviceList();
    // A tree item keeps a separate tool tip for each column, so all six are checked; a column left
    // out would show nothing under the pointer.
    for (int column = 0; column < 6; ++column) {
        QCOMPARE(list->topLevelItem(0)->toolTip(column), QStringLiteral("Answered through eth1 (10.0.0.1)"));
        QCOMPARE(list->topLevelItem(1)->toolTip(column), QStringLiteral("Answered through eth2 (10.1.0.1)"));
    }
}

void TestStartList::saveAsIsEnabledWhileTheListHoldsEntries()
{
    WindowRig rig;
    start &window = rig.open();
    QAction *saveas = rig.item("saveas");
    QVERIFY(saveas->isVisible());
    // The command follows the entries, not the selection: it is off for the empty list and on
    // after the first reply, before anything is clicked. Delete, delete all and a new search each
    // empty the list below, and each must turn it off.
    QVERIFY(!saveas->isEnabled());
    rig.list(device("10.0.0.5"));
    QVERIFY(saveas->isEnabled());
    rig.clickEntry(0);
    rig.item("delete")->trigger();
    QVERIFY(!saveas->isEnabled());
    rig.list(device("10.0.0.6"));
    rig.item("all")->trigger();
    QVERIFY(!saveas->isEnabled());
    rig.list(device("10.0.0.7"));
    window.SearchDevices();
    QVERIFY(!saveas->isEnabled());
    // Cancelled: nothing written, no box.
    rig.list(device("10.0.0.8"));
    saveas->trigger();
    // No choice was queued for the fake dialog, so it comes back cancelled.
    QCOMPARE(rig.fake.prompts.saveDialogs, 1);
    // Caption and pattern alternate between the bars. The filter indexes queued in the other tests
    // count these pairs from zero: 0 is CSV, 1 is JSON.
    QCOMPARE(rig.fake.prompts.fileFilters.last(),
             QStringLiteral("CSV file(*.csv)|*.csv|JSON file(*.json)|*.json"));
    QVERIFY(rig.fake.prompts.messages.isEmpty());
}

void TestStartList::saveAsWritesTheListAsShown_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<QString>("written");

    QTest::addRow("CSV by its filter") << "devices" << 0 << "devices.csv";
    QTest::addRow("JSON by its filter") << "devices" << 1 << "devices.json";
    // A suffix in the typed name wins over the filter: index 0 stands for CSV, and yet JSON is
    // written.
    QTest::addRow("JSON by the name") << "list.json" << 0 << "list.json";
}

void TestStartList::saveAsWritesTheListAsShown()
{
    QFETCH(QString, chosen);
    QFETCH(int, filterIndex);
    QFETCH(QString, written);
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is not installed (scripts/install-deps.sh installs it)");
    WindowRig rig(2);
    rig.open();
    // Quotes, a comma and a line break inside a field are what a CSV writer has to quote and a
    // JSON writer has to escape. This device also has WEP off and sits on the second adapter, so
    // both values of each occur in the file.
    ListedReply odd = device("10.1.0.9", "AP \"Lobby\", east", 1, 0x0b, 1);
    odd.essId = QByteArrayLiteral("two\r\nlines");
    odd.wep = false;
    rig.list(device("10.0.0.10", "AP-10", 11, 0x0a));
    rig.list(odd);
    rig.list(device("10.0.0.100", "AP-100", 6, 0x64));
    // Sorted by address, downwards: the file follows what is shown.
    clickCaption(rig.deviceList(), 1);
    clickCaption(rig.deviceList(), 1);
    QCOMPARE(rig.column(1), texts("10.1.0.9 10.0.0.100 10.0.0.10"));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    rig.fake.prompts.queueSaveChoice(dir.filePath(chosen), filterIndex);
    rig.item("saveas")->trigger();
    QVERIFY2(rig.fake.prompts.messages.isEmpty(),
             qPrintable(rig.fake.prompts.texts().join(QLatin1Char('|'))));
    // Exactly one file, hidden ones included, so nothing temporary may be left beside it and no
    // second suffix may have been added.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{written});

    // Python's own csv and json modules read the file; every field is compared as text.
    static const char ReadBack[] = R"(
import csv, json, sys
path = sys.argv[1]
keys = ["name", "ip", "essId", "channel", "wep", "mac", "adapter", "adapterIp"]
if path.endswith(".json"):
    with open(path, encoding="utf-8") as f:
        records = json.load(f)
    assert all(type(r["channel"]) is int and type(r["wep"]) is bool for r in records)
    rows = [[r["name"], r["ip"], r["essId"], str(r["channel"]), "Enabled" if r["wep"] else "Disabled", r["mac"],
             r["adapter"], r["adapterIp"]] for r in records]
else:
    with open(path, encoding="utf-8", newline="") as f:
        table = list(csv.reader(f))
    assert table[0] == keys, table[0]
    rows = [[r[0], r[1], r[2], r[3], "Enabled" if r[4] == "true" else "Disabled", r[5], r[6], r[7]] for r in table[1:]]
print(json.dumps(rows))
)";
    // The script turns either format into the same rows of eight texts and prints them as JSON. It
    // opens the CSV with newline="" so that the line break inside a field reaches the csv module
    // unchanged. A failed assert ends it with a non-zero exit code and its reason on the error
    // output.
    QProcess process;
    process.start(python, {QStringLiteral("-c"), QLatin1String(ReadBack), dir.filePath(written)});
    // False after 30 seconds or if Python could not be started; the exit code means something only
    // once the process has finished.
    QVERIFY2(process.waitForFinished(30000), qPrintable(process.errorString()));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    const QJsonArray rows = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    QTreeWidget *list = rig.deviceList();
    // Output that is not valid JSON gives an empty array and fails here, before rows are compared
    // one by one.
    QCOMPARE(rows.size(), list->topLevelItemCount());
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *entry = list->topLevelItem(i);
        QStringList expected;
        for (int column = 0; column < 6; ++column)
            expected.append(entry->text(column));
        const QString adapterIp = entry->data(0, DeviceList::AdapterIpRole).toString();
        expected << (adapterIp == QLatin1String("10.1.0.1") ? QStringLiteral("eth2") : QStringLiteral("eth1"))
                 << adapterIp;
        // toString() gives an empty text for anything that is not a string, which is why the
        // script has turned the channel and WEP into the list's own wording first.
        QStringList back;
        for (const QJsonValue &field : rows.at(i).toArray())
            back.append(field.toString());
        QCOMPARE(back, expected);
    }
}

void TestStartList::saveAsIntoAReadOnlyFolder()
{
    WindowRig rig;
    rig.open();
    rig.list(device("10.0.0.5"));
    rig.list(device("10.0.0.6"));
    ReadOnlyFolder folder;
    // The folder reports a failure to set itself up as an empty path, with the reason in error().
    QVERIFY2(!folder.path().isEmpty(), qPrintable(folder.error()));
    const QString path = folder.path() + QStringLiteral("/devices.csv");
    rig.fake.prompts.queueSaveChoice(path, 0);
    rig.item("saveas")->trigger();
    QCOMPARE(rig.fake.prompts.messages.size(), 1);
    const MessageBoxRequest &box = rig.fake.prompts.messages.first();
    QVERIFY2(box.text.startsWith(QStringLiteral("The device list could not be saved to ") +
                                 QDir::toNativeSeparators(path) + QLatin1Char(':')),
             qPrintable(box.text));
    QCOMPARE(box.icon, MessageBoxRequest::Icon::Exclamation);
    QCOMPARE(box.caption, std::optional<QString>(QStringLiteral("Corvane Wireless AP Utility")));
    // A failed save leaves no partial file behind, keeps the list as it was and leaves the command
    // enabled for another try.
    QVERIFY(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QCOMPARE(rig.column(1), texts("10.0.0.5 10.0.0.6"));
    QVERIFY(rig.item("saveas")->isEnabled());
}

#ifndef Q_OS_WIN
void TestStartList::saveAsRefusesALinkPlantedInASharedFolder()
{
    if (::geteuid() != 0)
        QSKIP("needs root, to make the link as another user");
    WindowRig rig;
    rig.open();
    rig.list(device("10.0.0.5"));
    // A private stand-in for /tmp: sticky and world-writable, in a folder of this test.
    QTemporaryDir parent;
    QVERIFY(parent.isValid());
    const QString shared = parent.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(shared));
    // QTemporaryDir makes a folder that only its owner can enter. Other users need to read and
    // pass through it to reach the shared folder and the file beside it.
    QVERIFY(QFile::setPermissions(parent.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                     QFileDevice::ExeOther));
    // QFile's permissions have no flag for the sticky bit, so chmod() sets it directly.
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
    const QString victim = parent.filePath(QStringLiteral("victim.txt"));
    {
        // The inner block closes the file, so its text is on disk before the link to it is made.
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("precious\n");
    }
    // The link already carries the .csv suffix, so the save goes to exactly this name, without the
    // question about replacing that an added suffix brings.
    const QString link = shared + QStringLiteral("/devices.csv");
    const QString planted = plantLink(victim, link, 4242);
    // plantLink() returns the reason when it fails and an empty string when the link is in place.
    QVERIFY2(planted.isEmpty(), qPrintable(planted));

    rig.fake.prompts.queueSaveChoice(link, 0);
    rig.item("saveas")->trigger();
    QCOMPARE(rig.fake.prompts.messages.size(), 1);
    const MessageBoxRequest &box = rig.fake.prompts.messages.first();
    QVERIFY2(box.text.contains(link) && box.text.contains(QStringLiteral("symbolic link")),
             qPrintable(box.text));
    QCOMPARE(box.icon, MessageBoxRequest::Icon::Exclamation);
    // Read back through its own name: had the save followed the link, the device list would stand
    // here instead.
    QFile file(victim);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArrayLiteral("precious\n"));
}
#endif

void TestStartList::saveAsAsksBeforeReplacingUnderAnAddedSuffix_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("replaced");

    // The save dialog itself asked about "devices.csv" when that was the typed name.
    QTest::addRow("suffix added, file exists, Cancel")
        << "devices" << true << true << int(MessageBoxRequest::Answer::Cancel) << false;
    QTest::addRow("suffix added, file exists, OK")
        << "devices" << true << true << int(MessageBoxRequest::Answer::Ok) << true;
    // The answer 0 is just a filler, as none is queued in rows where nothing is asked. Here
    // replaced means that a new list was written, though there was no old file.
    QTest::addRow("suffix added, no such file") << "devices" << false << false << 0 << true;
    QTest::addRow("name typed with its suffix") << "devices.csv" << true << false << 0 << true;
}

void TestStartList::saveAsAsksBeforeReplacingUnderAnAddedSuffix()
{
    QFETCH(QString, chosen);
    QFETCH(bool, existing);
    QFETCH(bool, asked);
    QFETCH(int, answer);
    QFETCH(bool, replaced);
    WindowRig rig;
    rig.open();
    rig.list(device("10.0.0.5"));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The file written is the same in all rows; "devices" gets there by the added suffix.
    const QString path = dir.filePath(QStringLiteral("devices.csv"));
    const QByteArray old = QByteArrayLiteral("kept by the user\n");
    if (existing) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(old), qint64(old.size()));
    }
    // Queued before the command is triggered, because the question comes up while it runs.
    if (asked)
        rig.fake.prompts.queueAnswer(static_cast<MessageBoxRequest::Answer>(answer));
    rig.fake.prompts.queueSaveChoice(dir.filePath(chosen), 0);
    rig.item("saveas")->trigger();

    QCOMPARE(rig.fake.prompts.messages.size(), asked ? 1 : 0);
    if (asked) {
        const MessageBoxRequest &box = rig.fake.prompts.messages.first();
        QCOMPARE(box.text, QDir::toNativeSeparators(path) +
                               QStringLiteral(" already exists. Do you want to replace it?"));
        QCOMPARE(box.buttons, MessageBoxRequest::Buttons::OkCancel);
        // Cancel is the default, so a hasty Return keeps the old file.
        QCOMPARE(box.defaultButton, MessageBoxRequest::Answer::Cancel);
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray now = file.readAll();
    // The old text must still be there exactly when nothing was replaced. After Cancel, now equals
    // old and replaced is false, so both sides are true. In the row without a file, old was never
    // written, and the two must differ.
    QCOMPARE(now == old, !replaced);
    if (replaced)
        QVERIFY2(now.startsWith("name,ip,"), now.constData());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("devices.csv")});
}

void TestStartList::severalChosenByMouseAndKeys_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("chosen");
    QTest::addRow("Ctrl+click adds") << "ctrl" << texts("10.0.0.1 10.0.0.3");
    QTest::addRow("Shift+click takes the range") << "shift" << texts("10.0.0.1 10.0.0.2 10.0.0.3");
    QTest::addRow("Shift+Down") << "shift-down" << texts("10.0.0.1 10.0.0.2");
    QTest::addRow("Ctrl+A") << "ctrl-a" << texts("10.0.0.1 10.0.0.2 10.0.0.3 10.0.0.4");
    QTest::addRow("Edit > Select All") << "select-all" << texts("10.0.0.1 10.0.0.2 10.0.0.3 10.0.0.4");
    // Goes through the last else of the test, which would also catch a misspelt name in the first
    // column.
    QTest::addRow("a plain click after them leaves one") << "plain" << texts("10.0.0.2");
}

void TestStartList::severalChosenByMouseAndKeys()
{
    QFETCH(QString, how);
    QFETCH(QStringList, chosen);
    WindowRig rig;
    rig.open();
    for (const char *ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"})
        rig.list(device(ip));
    QTreeWidget *list = rig.deviceList();
    list->setFocus();
    rig.clickEntry(0);
    if (how == QLatin1String("ctrl"))
        QTest::mouseClick(rig.viewport(), Qt::LeftButton, Qt::ControlModifier, rig.entryPoint(2));
    else if (how == QLatin1String("shift"))
        QTest::mouseClick(rig.viewport(), Qt::LeftButton, Qt::ShiftModifier, rig.entryPoint(2));
    else if (how == QLatin1String("shift-down"))
        QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
    else if (how == QLatin1String("ctrl-a"))
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    else if (how == QLatin1String("select-all"))
        rig.item("selectall")->trigger();
    else {
        // All four are selected first, so that the plain click on entry 1 has three others to
        // drop.
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        rig.clickEntry(1);
    }
    // Collected by walking the rows from the top, as selectedItems() promises no such order and
    // the expected lists are in the order shown.
    QStringList selected;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->isSelected())
            selected.append(list->topLevelItem(i)->text(1));
    QCOMPARE(selected, chosen);
    // Set IP sends one device's MAC: only with one device chosen.
    QCOMPARE(rig.item("setip")->isEnabled(), chosen.size() == 1);
}

void TestStartList::commandsOnSeveralDevices()
{
    WindowRig rig;
    rig.open();
    rig.list(device("10.0.0.1", "AP-A", 1, 0x0a));
    rig.list(device("10.0.0.2", "AP-B", 6, 0x0b));
    rig.list(device("10.0.0.3", "AP-C", 11, 0x0c));
    QTreeWidget *list = rig.deviceList();
    // Chosen last to first: the commands still take them in the order shown.
    rig.clickEntry(2);
    QTest::mouseClick(rig.viewport(), Qt::LeftButton, Qt::ControlModifier, rig.entryPoint(0));

    // The pop-up of a right click inside the selection keeps both.
    rig.clickEntry(2, Qt::RightButton);
    QVERIFY(rig.window->popupMenu()->isVisible());
    QVERIFY(!rig.item("Msetip")->isEnabled());
    QVERIFY(rig.item("mDownload")->isEnabled());
    // The pop-up has to be gone before the next commands; closing it must not disturb the
    // selection either.
    rig.closePopups();
    QCOMPARE(list->selectedItems().size(), 2);

    // Set IP does nothing while two are chosen, whatever reaches it.
    rig.item("setip")->trigger();
    rig.item("Msetip")->trigger();
    QVERIFY(rig.dialogs.opened.isEmpty());

    // Upgrade FW hands both devices, in the order shown, to the dialog.
    SelectedDevices handed;
    // Runs as a dialog opens and copies the selection at that moment, so the checks see what the
    // dialog was given, whatever is left once the command returns.
    rig.dialogs.onOpen = [&](const QString &) { handed = rig.values.Selection; };
    rig.item("Mload")->trigger();
    QCOMPARE(rig.dialogs.opened, QStringList{QStringLiteral("Download")});
    // A failed QCOMPARE leaves the test, so handed[0] and handed[1] are reached only when both
    // exist.
    QCOMPARE(handed.size(), 2);
    QCOMPARE(handed[0].name, QStringLiteral("AP-A"));
    QCOMPARE(handed[0].target.ip, QStringLiteral("10.0.0.1"));
    QCOMPARE(handed[0].target.macText(), QStringLiteral("00-0A-FF-3C-41-0A"));
    QCOMPARE(handed[1].target.ip, QStringLiteral("10.0.0.3"));
    QCOMPARE(handed[1].target.macText(), QStringLiteral("00-0A-FF-3C-41-0C"));

    // Copy: a header line, then one line per device.
    QApplication::clipboard()->clear();
    rig.item("Mcopy")->trigger();
    const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    // Three also means there is no line break at the end, which would split off a fourth, empty
    // line. A single device is copied without the header, as the clipboard test shows.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0],
             QStringLiteral("Wireless Device\tIP Address\tESS-ID\tChannel No\tWEP\tMac Address\tAdapter IP"));
    QVERIFY2(lines[1].startsWith(QStringLiteral("AP-A\t10.0.0.1\t")), qPrintable(lines[1]));
    QVERIFY2(lines[2].startsWith(QStringLiteral("AP-C\t10.0.0.3\t")), qPrintable(lines[2]));

    // Connect opens the first of them.
    rig.item("connect")->trigger();
    QCOMPARE(rig.fake.urls.urls, QStringList{QStringLiteral("http://10.0.0.1")});

    // Delete takes both away.
    rig.item("delete")->trigger();
    QCOMPARE(rig.column(1), texts("10.0.0.2"));
}

// QTEST_MAIN supplies main() with the application object that widgets need. The class has its
// Q_OBJECT in a .cpp file, so the code moc makes for it is included below, after the class is
// defined.
QTEST_MAIN(TestStartList)
#include "tst_startlist.moc"
