/*
 * Checks the main window from start-up to exit: menus, tool bar, column widths, the device list
 * and its selection, the commands given on it, searching, and the questions asked on leaving. A
 * window test builds its own rig and calls open(), which already runs the first search, then lists
 * devices and acts through mouse, keys or menu items. Results are read from the widgets, from the
 * program values a command fills in, and from the recorded prompts, dialogs and launches. Faults
 * and hooks that must affect start-up are therefore set before open(). The progress dialog also
 * has two tests of its own on a fake clock.
 */
#include "management/devicesearch.h"
#include "management/programvalues.h"
#include "platform/qtuserprompts.h"
#include "platform/twips.h"
#include "platform/udpendpointarray.h"
#include "platform/urlopener.h"
#include "shell/devicelist.h"
#include "shell/dialogopener.h"
#include "shell/imagelists.h"
#include "shell/pending.h"
#include "shell/sessionend.h"
#include "shell/start.h"
#include "support/fakehost.h"
#include "support/testwire.h"
#include "support/windowrig.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <memory>

// The main window in the shared rig (support/windowrig.h): every seam faked, devices
// listed by delivering discovery replies through the fake endpoints.

namespace {

// Also the caption expected on the window's own error boxes, not just the window title.
const QString Title = QStringLiteral("Corvane Wireless AP Utility");

// What a user would read in the menu: hidden items are skipped and a separator becomes "-", the
// same notation the menu table uses.
QStringList visibleCaptions(const QMenu *menu)
{
    QStringList result;
    for (const QAction *action : menu->actions())
        if (action->isVisible())
            result.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return result;
}

// Object names identify an item where captions cannot: "&Delete" stands both in the Edit menu and
// in the pop-up.
QStringList objectNames(const QList<QAction *> &actions)
{
    QStringList result;
    for (const QAction *action : actions)
        result.append(action->objectName());
    return result;
}

// QIcon has no comparison, so icons are compared as images. One fixed size and one pixel format
// keep two equal pictures from differing by how they were stored.
QImage picture(const QIcon &icon)
{
    return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The commands whose states the program changes, enabled ones listed. The hidden
// items (Mreturn, MDiag, MDiagnois) are left out: a hidden action always reports
// itself disabled, and no user can reach it.
const QStringList TrackedCommands{
    QStringLiteral("connect"),   QStringLiteral("delete"),   QStringLiteral("all"),
    QStringLiteral("Command3"),  QStringLiteral("Command4"), QStringLiteral("search"),
    QStringLiteral("Mload"),     QStringLiteral("setip"),    QStringLiteral("Msetip"),
    QStringLiteral("mDownload"), QStringLiteral("Mdelete"),  QStringLiteral("Mdelall"),
    QStringLiteral("mexit"),     QStringLiteral("toolbar"),  QStringLiteral("Mabout")};

// Takes a copy, so the caller's list keeps its order. It lets two lists of command names be
// compared as sets.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// A slot whose name ends in _data fills the rows that the slot without the suffix runs with. The
// window tests build their rig inside the body, so each row starts with a new window and nothing
// carries over from the row before.
class TestStart : public QObject
{
    Q_OBJECT

private slots:
    void windowAfterStartUp();
    void menuItems_data();
    void menuItems();
    void menuOrderAndMembership();
    void toolbarButtons();
    void menusShowTheKeysKeepingTheirCaptions_data();
    void menusShowTheKeysKeepingTheirCaptions();
    void darkPaletteKeepsOutlinesAndTheSeparatorReadable();
    void listColumnsAtTheDesignWidth();
    void columnWidthFormula_data();
    void columnWidthFormula();
    void listFollowsTheWindowWidth_data();
    void listFollowsTheWindowWidth();
    void toolbarSwitchBothWays();
    void exitConfirmation_data();
    void exitConfirmation();
    void exitQuestionAtLogOff_data();
    void exitQuestionAtLogOff();
    void exitConfirmationBox_data();
    void exitConfirmationBox();
    void devicesListedWithTheirSixColumns();
    void mouseSelection();
    void popupMenus_data();
    void popupMenus();
    void popupItemsReactToTheRightButton();
    void commandStates_data();
    void commandStates();
    void webPage_data();
    void webPage();
    void setIpCommand_data();
    void setIpCommand();
    void deleteCommands_data();
    void deleteCommands();
    void deletedDeviceIsNotListedAgainInTheSameSearch();
    void selectionChoosesTheAdapter();
    void commandTargetsTheSelectedEntry_data();
    void commandTargetsTheSelectedEntry();
    void upgradeRefusesAnEntryOthersCouldReceive_data();
    void upgradeRefusesAnEntryOthersCouldReceive();
    void upgradeOfSeveralRefusesWhenOneCouldReachAnother();
    void browserThatCannotStartSaysSo_data();
    void browserThatCannotStartSaysSo();
    void searchThatSendsNothingSaysSo_data();
    void searchThatSendsNothingSaysSo();
    void pendingDialogRunsFifteenSteps();
    void pendingDialogCancel_data();
    void pendingDialogCancel();
    void searchSendsOnlyAfterTheDialogAndAtOnceAfterCancel();
    void searchButtonStates();
    void aboutItemOpensTheAboutBox();
    void noAdapterEndsTheProgram_data();
    void noAdapterEndsTheProgram();
};

// open() comes back after the start-up search has finished, so the sent request, the search
// sequence number and the program values can be read at once without waiting for events.
void TestStart::windowAfterStartUp()
{
    WindowRig rig;
    start &window = rig.open();
    QCOMPARE(window.objectName(), QStringLiteral("start"));
    QCOMPARE(window.windowTitle(), Title);
    QVERIFY(!window.windowIcon().isNull());
    QVERIFY(window.isVisible());
    // The Search button holds the keyboard focus at first, not the list, which is still empty.
    QCOMPARE(window.focusWidget(), rig.button("Command4"));
    const QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    // Centred; the frame's size may become known only once the window is shown.
    const QPoint offset = window.frameGeometry().center() - screen->availableGeometry().center();
    const QSize frame = window.frameGeometry().size() - window.size();
    // The centre may be off by the size of the window frame, plus one pixel for the halving of odd
    // sizes.
    QVERIFY2(qAbs(offset.x()) <= frame.width() + 1 && qAbs(offset.y()) <= frame.height() + 1,
             qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    // Start-up ended with one search: adapter read, endpoint bound, request sent.
    QCOMPARE(rig.endpoint(0).sent.size(), 1);
    QCOMPARE(int(window.search().searchSequence()), 1);
    QVERIFY(rig.fake.prompts.messages.isEmpty());
    QCOMPARE(rig.values.OsPlatformId, 2);
    QCOMPARE(rig.values.WindowsDirectory, FakeSystemDirectory);
}

namespace {

// Every menu item, each menu's items in their order; the menu bar's own items have no
// menu. Stated once: the item tests and the order test both read it.
struct MenuRow
{
    // Object name of the action. It is also the tag of the data row, from which menuItems() finds
    // the action again.
    const char *name;
    QString caption;
    // Object name of the menu that holds the item; empty for an item of the menu bar itself.
    const char *menu;
    bool visible;
    // The state right after start-up, with no device listed: "saveas", for one, is visible then
    // but disabled.
    int enabled;      // -1: not stated
    // The default lets rows leave it out; the toolbar item is the one that states it.
    int checked = -1; // -1: no check mark
};

// Built on the first call and shared from then on. The order of the rows matters: within one menu
// they must stand as the menu shows them, since menuOrderAndMembership() compares in that order. A
// new menu item needs a row here, or that test fails on the extra name.
const QList<MenuRow> &menuTable()
{
    static const QList<MenuRow> rows{
        {"file", QStringLiteral("&File"), "", true, 1},
        {"mOpen", QStringLiteral("&Open"), "file", false, 0},
        {"save", QStringLiteral("&Save"), "file", false, 0},
        // Shown; enabled while the list holds entries.
        {"saveas", QStringLiteral("Save &As"), "file", true, 0},
        {"file1p", QStringLiteral("-"), "file", false, -1},
        {"connect", QStringLiteral("&Connect"), "file", true, 0},
        {"file2p", QStringLiteral("-"), "file", true, -1},
        {"mexit", QStringLiteral("&Exit"), "file", true, 1},
        {"edit", QStringLiteral("&Edit"), "", true, 1},
        {"delete", QStringLiteral("&Delete"), "edit", true, 0},
        {"all", QStringLiteral("Delete &All"), "edit", true, 0},
        {"dedit", QStringLiteral("-"), "edit", true, -1},
        {"search", QStringLiteral("&Search"), "edit", true, 1},
        // Beside the design: with several devices selected at once.
        {"selectall", QStringLiteral("Select A&ll"), "edit", true, 1},
        {"view", QStringLiteral("&View"), "", true, 1},
        {"toolbar", QStringLiteral("&Toolbar"), "view", true, 1, 1},
        {"admin", QStringLiteral("&Admin"), "", true, 1},
        {"setip", QStringLiteral("Set &IP Address..."), "admin", true, 1},
        {"donset", QStringLiteral("-"), "admin", true, -1},
        {"MDiagnois", QStringLiteral("&Diagnostic"), "admin", false, -1},
        {"MReturnToNormal", QStringLiteral("&Return to &Normal mode"), "admin", false, -1},
        {"Mload", QStringLiteral("Upgrade FW"), "admin", true, 0},
        {"Mhelp", QStringLiteral("&Help"), "", true, 1},
        {"helptopic", QStringLiteral("Help &Topics..."), "Mhelp", false, 0},
        {"Mabout", QStringLiteral("About  Corvane Wireless AP Utility"), "Mhelp", true, 1},
        {"Msetip", QStringLiteral("Set &IP Address"), "Mpop", true, 0},
        {"mDownload", QStringLiteral("Upgrade FW"), "Mpop", true, 0},
        {"Mreturn", QStringLiteral("&Return to Normal Mode"), "Mpop", false, -1},
        {"MDiag", QStringLiteral("&Diagnostic"), "Mpop", false, -1},
        {"pop1", QStringLiteral("-"), "Mpop", true, -1},
        {"Mdelete", QStringLiteral("&Delete"), "Mpop", true, 1},
        {"Mcopy", QStringLiteral("Copy"), "Mpop", true, 1},
        {"Mdelall", QStringLiteral("Delete &All"), "Mall", true, 1},
    };
    return rows;
}

} // namespace

void TestStart::menuItems_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("menu"); // empty: the menu bar
    QTest::addColumn<bool>("visible");
    QTest::addColumn<int>("enabled"); // -1: not stated
    QTest::addColumn<int>("checked"); // -1: no check mark

    // The object name becomes the row's tag, so a failure names the menu item directly.
    for (const MenuRow &r : menuTable())
        QTest::addRow("%s", r.name) << r.caption << QString::fromLatin1(r.menu) << r.visible << r.enabled
                                    << r.checked;
}

// Looks up one action and checks it against its row. Caption, parent menu and visibility are
// compared for each item that is not a separator; a separator is checked by its kind instead of
// its text.
void TestStart::menuItems()
{
    QFETCH(QString, caption);
    QFETCH(QString, menu);
    QFETCH(bool, visible);
    QFETCH(int, enabled);
    QFETCH(int, checked);
    WindowRig rig;
    start &window = rig.open();
    const QString name = QString::fromLatin1(QTest::currentDataTag());

    QAction *action = rig.item(name);
    QVERIFY2(action, qPrintable(name));
    if (caption == QLatin1String("-"))
        QVERIFY(action->isSeparator());
    else
        QCOMPARE(action->text(), caption);
    const QList<QAction *> siblings =
        menu.isEmpty() ? window.menuBar()->actions() : rig.menu(menu)->actions();
    QVERIFY2(siblings.contains(action), qPrintable(QStringLiteral("%1 is not in %2").arg(name, menu)));
    QCOMPARE(action->isVisible(), visible);
    // A row with -1 makes no statement about the enabled state, so nothing is checked for it.
    if (enabled >= 0)
        QCOMPARE(action->isEnabled(), enabled == 1);
    // Here -1 does state something: the item must not be checkable at all. The toolbar row has 1,
    // so it must be checkable and checked.
    QCOMPARE(action->isCheckable(), checked >= 0);
    if (checked >= 0)
        QCOMPARE(action->isChecked(), checked == 1);
}

void TestStart::menuOrderAndMembership()
{
    WindowRig rig;
    start &window = rig.open();
    // Each menu holds the table's items of that menu, in the table's order, and nothing else.
    QStringList barNames, barCaptions;
    // Built from the table alone, before the window's menus are read. A row with an empty menu
    // goes to the bar's lists. For the others the first item of a menu opens its pair and later
    // ones join it: "mOpen" starts the pair for "file", and "save" is added to it.
    QList<std::pair<QString, QStringList>> members;
    for (const MenuRow &r : menuTable()) {
        const QString name = QString::fromLatin1(r.name);
        if (!*r.menu) {
            barNames.append(name);
            barCaptions.append(r.caption);
            continue;
        }
        const QString menuName = QString::fromLatin1(r.menu);
        auto it =
            std::find_if(members.begin(), members.end(), [&](const auto &m) { return m.first == menuName; });
        if (it == members.end())
            members.append({menuName, QStringList{name}});
        else
            it->second.append(name);
    }
    QCOMPARE(objectNames(window.menuBar()->actions()), barNames);
    QStringList bar;
    for (const QAction *a : window.menuBar()->actions())
        bar.append(a->text());
    QCOMPARE(bar, barCaptions);
    QCOMPARE(members.size(), 7); // the five of the bar and the two pop-up menus
    // Whole lists are compared, so a missing item, an extra one and two swapped ones all fail.
    for (const auto &[menuName, items] : members) {
        QVERIFY2(rig.menu(menuName), qPrintable(menuName));
        QCOMPARE(objectNames(rig.menu(menuName)->actions()), items);
    }

    // The two pop-up menus never show in the bar.
    QCOMPARE(window.popupMenu(), rig.menu(QStringLiteral("Mpop")));
    QCOMPARE(window.popupAllMenu(), rig.menu(QStringLiteral("Mall")));
    QCOMPARE(window.popupMenu()->title(), QStringLiteral("Mpop"));
    QCOMPARE(window.popupAllMenu()->title(), QStringLiteral("Mall"));
    // A menu shows in the bar through its menuAction(), so that action is what must be absent from
    // the bar.
    QVERIFY(!window.menuBar()->actions().contains(window.popupMenu()->menuAction()));
    QVERIFY(!window.menuBar()->actions().contains(window.popupAllMenu()->menuAction()));
}

// Covers the two buttons right after start-up and then the image lists they take their pictures
// from.
void TestStart::toolbarButtons()
{
    WindowRig rig;
    rig.open();
    QToolButton *command3 = rig.button("Command3");
    QToolButton *command4 = rig.button("Command4");
    QVERIFY(command3 && command4);
    QCOMPARE(command3->toolTip(), QStringLiteral("Delete"));
    QCOMPARE(command4->toolTip(), QStringLiteral("Search"));
    // The expected picture is drawn with the button's own palette, because the outlines depend on
    // it; another palette could give another image.
    QCOMPARE(picture(command3->icon()),
             picture(ImageLists::toolbarImage(QStringLiteral("delete"), command3->palette())));
    QCOMPARE(picture(command4->icon()),
             picture(ImageLists::toolbarImage(QStringLiteral("search"), command4->palette())));
    QVERIFY(picture(command3->icon()) != picture(command4->icon()));
    // Fifteen twips make a pixel at 96 dpi, so 120 and 375 twips are 8 and 25 pixels there, and
    // the second button starts at 32.
    QCOMPARE(command3->geometry(), twipsRect(120, 120, 375, 375));
    QCOMPARE(command4->geometry(), twipsRect(480, 120, 375, 375));
    // With an empty list there is nothing to delete, while a search is possible at any time after
    // start-up.
    QVERIFY(!command3->isEnabled());
    QVERIFY(command4->isEnabled());
    QVERIFY(command3->isVisible() && command4->isVisible());

    // Every key of both image lists has a picture of its own.
    QList<QImage> pictures;
    for (const char *key : {"open", "save", "delete", "search", "lt"})
        pictures.append(picture(ImageLists::toolbarImage(QLatin1String(key), QPalette())));
    for (const char *key : {"Normal", "Download", "InDown"})
        pictures.append(picture(ImageLists::stateIcon(QLatin1String(key), QPalette())));
    // Eight pictures, five for the tool bar and three for device states, are compared pair by
    // pair. The null check is needed because one missing picture would differ from all the others
    // and so pass the comparison.
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        QVERIFY(!pictures[i].isNull());
        for (qsizetype j = i + 1; j < pictures.size(); ++j)
            QVERIFY2(pictures[i] != pictures[j],
                     qPrintable(QStringLiteral("pictures %1 and %2").arg(i).arg(j)));
    }
}

// Delete appears twice, as the Edit menu's item and as the pop-up's, and both have to show the
// same key.
void TestStart::menusShowTheKeysKeepingTheirCaptions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QKeySequence>("key");
    QTest::addRow("Search") << "search"
                            << "&Search" << QKeySequence(Qt::Key_F5);
    QTest::addRow("Delete") << "delete"
                            << "&Delete" << QKeySequence(Qt::Key_Delete);
    QTest::addRow("Delete in the pop-up") << "Mdelete"
                                          << "&Delete" << QKeySequence(Qt::Key_Delete);
    // The platform's standard Copy key, not a fixed combination.
    QTest::addRow("Copy in the pop-up") << "Mcopy"
                                        << "Copy" << QKeySequence(QKeySequence::Copy);
}

void TestStart::menusShowTheKeysKeepingTheirCaptions()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QKeySequence, key);
    WindowRig rig;
    rig.open();
    QAction *action = rig.item(name);
    QVERIFY(action);
    // The text is compared exactly, so a key name written into the caption itself would fail; the
    // key has to come from the shortcut property.
    QCOMPARE(action->text(), caption);
    QCOMPARE(action->shortcut(), key);
    // The window and the list take these keys themselves; the menu's copy of the key
    // must not make them ambiguous.
    QCOMPARE(action->shortcutContext(), Qt::WidgetShortcut);
}

// Changes the palette of a window that is already open. The separator and the pictures were made
// for the light colours, so the test passes only if they are made anew when the palette changes.
void TestStart::darkPaletteKeepsOutlinesAndTheSeparatorReadable()
{
    WindowRig rig;
    start &window = rig.open();
    // One entry is needed, as the state picture is read from the list.
    rig.listDevice(QStringLiteral("192.168.1.254"));
    const QWidget *line = window.findChild<QWidget *>(QStringLiteral("Line1"));
    QCOMPARE(line->palette().color(QPalette::Window), QColor(0xE0, 0xE0, 0xE0));
    // Reads one pixel of the 16 by 16 picture, a point the test takes to lie on the outline. The
    // icon is fetched anew on each call, so the second reading sees the picture after the palette
    // change.
    const auto antenna = [](const QIcon &icon) { return picture(icon).pixelColor(11, 7); };
    const QColor lightInk = antenna(rig.list()->topLevelItem(0)->icon(0));
    QVERIFY2(lightInk.lightness() < 100, qPrintable(lightInk.name()));

    QPalette dark;
    // The dark backgrounds have a lightness of about 34 of 255 and the texts 232. The limits used
    // below, 128 for the separator and 160 for outlines, lie well between the two, so small
    // drawing differences do not matter.
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        dark.setColor(role, QColor(0x20, 0x22, 0x25));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(role, QColor(0xE8, 0xE8, 0xE8));
    dark.setColor(QPalette::Mid, QColor(0x50, 0x52, 0x55));
    window.setPalette(dark);

    // The separator no longer glares on the dark window, and is still seen.
    const QColor separator = line->palette().color(QPalette::Window);
    QVERIFY2(separator.lightness() < 128, qPrintable(separator.name()));
    // Dark enough is not sufficient: in the window's own colour the line would vanish.
    QVERIFY(separator != dark.color(QPalette::Window));
    // Outlines of the device and toolbar pictures are drawn in the palette's text colour.
    const QColor darkInk = antenna(rig.list()->topLevelItem(0)->icon(0));
    QVERIFY2(darkInk.lightness() > 160, qPrintable(darkInk.name()));
    // The same check for a tool bar picture, at a point of the search button's image.
    const QColor handle = picture(rig.button("Command4")->icon()).pixelColor(12, 12);
    QVERIFY2(handle.lightness() > 160, qPrintable(handle.name()));
}

// Checks the captions, then the widths the window gave its columns at start-up. The expected
// widths come from the same formula function the window uses, whose numbers columnWidthFormula()
// checks on its own.
void TestStart::listColumnsAtTheDesignWidth()
{
    WindowRig rig;
    start &window = rig.open();
    QTreeWidget *list = rig.list();
    QCOMPARE(list->objectName(), QStringLiteral("ListView1"));
    QStringList headers;
    for (int i = 0; i < list->columnCount(); ++i)
        headers.append(list->headerItem()->text(i));
    QCOMPARE(headers, QStringList({QStringLiteral("Wireless Device"), QStringLiteral("IP Address"),
                                   QStringLiteral("ESS-ID"), QStringLiteral("Channel No"),
                                   QStringLiteral("WEP"), QStringLiteral("Mac Address")}));
    QCOMPARE(list->topLevelItemCount(), 0);

    // The formula takes the outer width, frame included, in twips; the client width would give
    // columns that are too narrow.
    const double outerWidth = pixelsToTwipsX(window.frameGeometry().width());
    const auto widths = columnWidthsForWindowWidth(outerWidth);
    // The first five columns follow the formula exactly. The last is left out here because it has
    // a lower limit.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(list->columnWidth(i), twipsToPixelsX(widths[static_cast<size_t>(i)]));
    // The MAC column keeps room for its 17 characters.
    QCOMPARE(list->columnWidth(5),
             qMax(twipsToPixelsX(widths[5]), minimumMacColumnWidth(list->fontMetrics())));
    // 600 twips are 40 pixels at 96 dpi, the strip that the tool bar takes above the list.
    QCOMPARE(list->y(), twipsToPixelsY(600));
    QCOMPARE(list->width(), window.centralWidget()->width());
}

// The rows follow one pattern. A sixth of the window width less 20 gives the first three columns;
// the next two are 100 narrower and the last is 200 wider. For 9480 that is 1580 - 20 = 1560, then
// 1460 and 1760.
void TestStart::columnWidthFormula_data()
{
    QTest::addColumn<double>("windowWidth");
    QTest::addColumn<QList<int>>("widths");

    QTest::addRow("design width 9480") << 9480.0 << QList<int>{1560, 1560, 1560, 1460, 1460, 1760};
    QTest::addRow("7200") << 7200.0 << QList<int>{1180, 1180, 1180, 1080, 1080, 1380};
    // 9495 / 6 - 20 is 1562.5. Halves go to the even neighbour, so this one goes down to 1562,
    // while 1557.5 in the next row goes up to 1558. Rounding halves upwards would give 1563 here
    // and fail.
    QTest::addRow("9495: 1562.5 rounds to even 1562")
        << 9495.0 << QList<int>{1562, 1562, 1562, 1462, 1462, 1762};
    QTest::addRow("9465: 1557.5 rounds to even 1558")
        << 9465.0 << QList<int>{1558, 1558, 1558, 1458, 1458, 1758};
    QTest::addRow("9486: 1561 exactly") << 9486.0 << QList<int>{1561, 1561, 1561, 1461, 1461, 1761};
}

void TestStart::columnWidthFormula()
{
    QFETCH(double, windowWidth);
    QFETCH(QList<int>, widths);
    const auto computed = columnWidthsForWindowWidth(windowWidth);
    // Turned into a QList so that the type matches the data column and the comparison covers all
    // six widths at once.
    QCOMPARE(QList<int>(computed.begin(), computed.end()), widths);
}

void TestStart::listFollowsTheWindowWidth_data()
{
    QTest::addColumn<int>("windowWidth"); // twips, whole pixels at 96 dpi

    // All five widths are multiples of 15, so at 96 dpi they convert to pixels and back without
    // loss: 9480 is 632 pixels, 9495 is 633.
    QTest::addRow("9480") << 9480;
    QTest::addRow("7200") << 7200;
    QTest::addRow("9495") << 9495;
    QTest::addRow("9465") << 9465;
    QTest::addRow("12000") << 12000;
}

// Resizes the open window and checks that columns, list and separator follow. Expected widths are
// computed from the width the window really has afterwards, not from the one asked for.
void TestStart::listFollowsTheWindowWidth()
{
    QFETCH(int, windowWidth);
    WindowRig rig;
    start &window = rig.open();
    // resize() sets the size without the frame, while the rows give the outer width, so the
    // frame's share is taken off first.
    const int frameExtra = window.frameGeometry().width() - window.width();
    window.resize(twipsToPixelsX(windowWidth) - frameExtra, twipsToPixelsY(5000));
    // The window system may apply the new size later, so this waits for it before any column is
    // read.
    QTRY_COMPARE(window.frameGeometry().width(), twipsToPixelsX(windowWidth));

    const auto widths = columnWidthsForWindowWidth(pixelsToTwipsX(window.frameGeometry().width()));
    QList<int> expected, actual;
    for (int i = 0; i < 6; ++i) {
        expected.append(twipsToPixelsX(widths[static_cast<size_t>(i)]));
        actual.append(rig.list()->columnWidth(i));
    }
    // On a narrow window the formula can give the MAC column less than its text needs; then the
    // minimum wins. The other columns have no such limit.
    expected[5] = qMax(expected[5], minimumMacColumnWidth(rig.list()->fontMetrics()));
    QCOMPARE(actual, expected);
    // The list spans the window and reaches its lower edge.
    QCOMPARE(rig.list()->width(), window.centralWidget()->width());
    // bottom() is the last pixel row inside the rectangle, hence the height less one.
    QCOMPARE(rig.list()->geometry().bottom(), window.centralWidget()->height() - 1);
    QVERIFY(window.findChild<QWidget *>(QStringLiteral("Line1"))->width() >= window.width());
}

// Switches the tool bar off and on again through the menu item. The check mark, the two buttons
// and the list's place have to change together each time.
void TestStart::toolbarSwitchBothWays()
{
    WindowRig rig;
    start &window = rig.open();
    QAction *toolbar = rig.item(QStringLiteral("toolbar"));
    QToolButton *command3 = rig.button("Command3");
    QToolButton *command4 = rig.button("Command4");
    QTreeWidget *list = rig.list();
    QCOMPARE(list->y(), twipsToPixelsY(600));

    toolbar->trigger();
    QVERIFY(!toolbar->isChecked());
    QVERIFY(!command3->isVisible());
    QVERIFY(!command4->isVisible());
    // Without the tool bar the list starts at the top and fills the whole height.
    QCOMPARE(list->y(), 0);
    QCOMPARE(list->height(), window.centralWidget()->height());
    // Kept to compare with after the second switch, which moves the list down again.
    const int fullHeight = list->height();

    toolbar->trigger();
    QVERIFY(toolbar->isChecked());
    QVERIFY(command3->isVisible());
    QVERIFY(command4->isVisible());
    // 1.5 x the button height of 375 twips, the height unchanged.
    QCOMPARE(list->y(), twipsToPixelsY(562.5));
    QCOMPARE(list->height(), fullHeight);
}

namespace {

// What the window told the session manager, in order.
class RecordingSessionEnd : public SessionEnd
{
public:
    // The permission to ask is fixed per test row. The two answers are only written down, so the
    // test sees which were given and in what order.
    explicit RecordingSessionEnd(bool interaction) : m_interaction(interaction) {}
    bool allowsInteraction() override { return m_interaction; }
    void cancel() override { calls.append(QStringLiteral("cancel")); }
    void release() override { calls.append(QStringLiteral("release")); }
    QStringList calls;

private:
    bool m_interaction;
};

} // namespace

void TestStart::exitQuestionAtLogOff_data()
{
    QTest::addColumn<bool>("interaction");
    QTest::addColumn<int>("answer"); // -1: no question expected
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<bool>("ends");
    // Kept as int so that -1 can stand for "no question" in the same column.
    const int ok = int(MessageBoxRequest::Answer::Ok), cancel = int(MessageBoxRequest::Answer::Cancel);
    QTest::addRow("asked, OK: the session and the program end")
        << true << ok << QStringList{QStringLiteral("release")} << true;
    QTest::addRow("asked, Cancel: the log-off is cancelled")
        << true << cancel << QStringList{QStringLiteral("cancel")} << false;
    QTest::addRow("no interaction allowed: ends unasked") << false << -1 << QStringList() << true;
}

// At log-off the window may ask its exit question only if the session manager allows it. OK
// releases the session and ends the program, and Cancel cancels the log-off and leaves everything
// running. Without permission the program ends, with neither a question nor a word to the session.
void TestStart::exitQuestionAtLogOff()
{
    QFETCH(bool, interaction);
    QFETCH(int, answer);
    QFETCH(QStringList, told);
    QFETCH(bool, ends);
    WindowRig rig;
    start &window = rig.open();
    rig.listDevice(QStringLiteral("10.0.0.20"));
    // Queued before commitData(), which asks and goes on with the answer before it returns. No
    // answer is queued where no question may come.
    if (answer >= 0)
        rig.fake.prompts.queueAnswer(MessageBoxRequest::Answer(answer));
    // A question without a queued answer is then noted as unexpected, which is checked below.
    rig.fake.prompts.failOnUnexpected = true;

    RecordingSessionEnd session(interaction);
    window.commitData(session);

    QCOMPARE(rig.fake.prompts.texts(),
             answer >= 0 ? QStringList{QStringLiteral(" Exit  Corvane Wireless AP Utility?")}
                         : QStringList());
    QVERIFY(!rig.fake.prompts.unexpected);
    QCOMPARE(session.calls, told);
    QCOMPARE(rig.endProgramCalls, ends ? 1 : 0);
    // State 0 is a closed endpoint and 1 a bound one, so this shows whether the search was shut
    // down along with the program.
    QCOMPARE(rig.endpoint(0).state(), ends ? 0 : 1);
    if (!ends) {
        QVERIFY(window.isVisible());
        QCOMPARE(rig.listedAddresses(), QStringList{QStringLiteral("10.0.0.20")});
    }
}

void TestStart::exitConfirmation_data()
{
    QTest::addColumn<bool>("byExitItem");
    QTest::addColumn<bool>("ok");

    QTest::addRow("close box, Cancel") << false << false;
    QTest::addRow("Exit item, Cancel") << true << false;
    QTest::addRow("close box, OK") << false << true;
    QTest::addRow("Exit item, OK") << true << true;
}

// The close box and the Exit item have to lead to the same single question. Both are tried with
// both answers.
void TestStart::exitConfirmation()
{
    QFETCH(bool, byExitItem);
    QFETCH(bool, ok);
    WindowRig rig;
    start &window = rig.open();
    rig.listDevice(QStringLiteral("10.0.0.20"));
    QCOMPARE(rig.list()->topLevelItemCount(), 1);

    // The answer must be waiting before the window is closed, because the question is answered
    // inside that call.
    rig.fake.prompts.queueAnswer(ok ? MessageBoxRequest::Answer::Ok : MessageBoxRequest::Answer::Cancel);
    if (byExitItem)
        rig.item(QStringLiteral("mexit"))->trigger();
    else
        window.close();

    QCOMPARE(rig.fake.prompts.messages.size(), 1);
    const MessageBoxRequest &box = rig.fake.prompts.messages.first();
    QCOMPARE(box.text, QStringLiteral(" Exit  Corvane Wireless AP Utility?"));
    QCOMPARE(box.caption, std::optional<QString>(QStringLiteral("Exit")));
    QCOMPARE(box.icon, MessageBoxRequest::Icon::Information);
    QCOMPARE(box.buttons, MessageBoxRequest::Buttons::OkCancel);
    // Cancel as the default keeps a stray Enter from ending the program; exitConfirmationBox()
    // tries this on a real box.
    QCOMPARE(box.defaultButton, MessageBoxRequest::Answer::Cancel);

    if (ok) {
        QCOMPARE(rig.endProgramCalls, 1);
        QCOMPARE(rig.endpoint(0).state(), 0);
    } else {
        // The window stays as it was, its list and endpoints included.
        QCOMPARE(rig.endProgramCalls, 0);
        QVERIFY(window.isVisible());
        QCOMPARE(rig.listedAddresses(), QStringList{QStringLiteral("10.0.0.20")});
        QCOMPARE(rig.endpoint(0).state(), 1);
        // A further device still arrives in the list, which shows that the endpoint not only
        // reports being open but is still being read.
        rig.listDevice(QStringLiteral("10.0.0.21"));
        QCOMPARE(rig.list()->topLevelItemCount(), 2);
    }
}

void TestStart::exitConfirmationBox_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("ends");

    QTest::addRow("Escape") << QStringLiteral("escape") << false;
    QTest::addRow("Enter takes the default, Cancel") << QStringLiteral("enter") << false;
    QTest::addRow("Cancel clicked") << QStringLiteral("cancel") << false;
    QTest::addRow("OK clicked") << QStringLiteral("ok") << true;
}

// window.close() does not return while the box is open, so the code that answers it has to be
// scheduled beforehand and runs from the box's own event loop. It looks for the box, writes down
// its properties and then answers as the row says.
void TestStart::exitConfirmationBox()
{
    // The real message box, answered with the keyboard or the mouse.
    QFETCH(QString, answer);
    QFETCH(bool, ends);
    // The second argument makes the rig use real message boxes in place of recorded prompts.
    WindowRig rig(1, true);
    start &window = rig.open();

    QString text, caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    bool answered = false;
    std::function<void()> answerBox = [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            // The box may not be up yet when the timer fires. The function then schedules itself
            // again in 10 ms and keeps trying until it finds one.
            QTimer::singleShot(10, this, answerBox);
            return;
        }
        // Copied now, because the box is gone by the time close() returns and the checks run.
        text = box->text();
        caption = box->windowTitle();
        icon = box->icon();
        buttons = box->standardButtons();
        defaultButton = box->standardButton(box->defaultButton());
        // Set once a box was found. Without it a window that closed without asking would be
        // reported through empty texts instead of directly.
        answered = true;
        if (answer == QLatin1String("escape"))
            QTest::keyClick(box, Qt::Key_Escape);
        else if (answer == QLatin1String("enter"))
            QTest::keyClick(box, Qt::Key_Return);
        else
            box->button(answer == QLatin1String("ok") ? QMessageBox::Ok : QMessageBox::Cancel)->click();
    };
    QTimer::singleShot(0, this, answerBox);
    QTimer::singleShot(10000, this, [] {
        if (QWidget *box = QApplication::activeModalWidget())
            box->close(); // never hang the run
    });
    window.close();

    QVERIFY(answered);
    QCOMPARE(text, QStringLiteral(" Exit  Corvane Wireless AP Utility?"));
    QCOMPARE(caption, QStringLiteral("Exit"));
    QCOMPARE(icon, QMessageBox::Information);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok | QMessageBox::Cancel));
    QCOMPARE(defaultButton, QMessageBox::Cancel);
    QCOMPARE(rig.endProgramCalls, ends ? 1 : 0);
    // After OK the window is closed, and after the three ways of cancelling it is still there.
    QCOMPARE(window.isVisible(), !ends);
}

// Follows one discovery reply into its list entry. The MAC starts with a zero byte, which the
// literal macro keeps, and must appear as six pairs of upper-case digits with dashes.
void TestStart::devicesListedWithTheirSixColumns()
{
    WindowRig rig;
    rig.open();
    rig.listDevice(QStringLiteral("192.168.1.254"), 0, QByteArrayLiteral("\x00\x0a\xff\x3c\x41\x9b"),
                   "AP-01");
    QCOMPARE(rig.list()->topLevelItemCount(), 1);
    const QTreeWidgetItem *entry = rig.list()->topLevelItem(0);
    QStringList columns;
    for (int i = 0; i < 6; ++i)
        columns.append(entry->text(i));
    QCOMPARE(columns, QStringList({QStringLiteral("AP-01"), QStringLiteral("192.168.1.254"),
                                   QStringLiteral("lab-net"), QStringLiteral("11"), QStringLiteral("Enabled"),
                                   QStringLiteral("00-0A-FF-3C-41-9B")}));
    QCOMPARE(entry->data(0, DeviceList::StateIconRole).toString(), QStringLiteral("Normal"));
    QCOMPARE(picture(entry->icon(0)),
             picture(ImageLists::stateIcon(QStringLiteral("Normal"), rig.list()->palette())));
    // Nothing has been selected here: listing a device is enough to set the adapter address in the
    // program values. selectionChoosesTheAdapter() shows when a choice replaces it.
    QCOMPARE(rig.values.SelectedAdapterIp, QStringLiteral("10.0.0.1"));
}

// Separates two things that are easily taken for one: the selected entry in the list, and the
// address in the program values. A left press on an entry changes both, a right press only the
// selection until its release, and the arrow keys only the selection.
void TestStart::mouseSelection()
{
    WindowRig rig;
    rig.open();
    rig.listDevice(QStringLiteral("10.0.0.20"));
    rig.listDevice(QStringLiteral("10.0.0.21"));

    // Right button down selects, but only its release takes the address.
    rig.press(Qt::RightButton, rig.entryPoint(1));
    QCOMPARE(rig.list()->selectedItems().size(), 1);
    QCOMPARE(rig.list()->selectedItems().first()->text(1), QStringLiteral("10.0.0.21"));
    QCOMPARE(rig.values.SelectedDeviceIp, QString());

    // This press replaces the selection that the right button made, without a release in between.
    rig.press(Qt::LeftButton, rig.entryPoint(0));
    QCOMPARE(rig.list()->selectedItems().first()->text(1), QStringLiteral("10.0.0.20"));
    QCOMPARE(rig.values.SelectedDeviceIp, QStringLiteral("10.0.0.20"));
    rig.release(Qt::LeftButton, rig.entryPoint(0));
    QVERIFY(!rig.window->popupMenu()->isVisible());
    QVERIFY(!rig.window->popupAllMenu()->isVisible());

    // Empty space leaves nothing selected and keeps the address.
    rig.click(Qt::LeftButton, rig.emptyPoint());
    QVERIFY(rig.list()->selectedItems().isEmpty());
    QCOMPARE(rig.values.SelectedDeviceIp, QStringLiteral("10.0.0.20"));

    // A click gives the list the keyboard; the arrow keys move the selection, not
    // the address.
    rig.click(Qt::LeftButton, rig.entryPoint(0));
    QCOMPARE(rig.window->focusWidget(), rig.list());
    // Sent to whichever widget has the focus, so the key reaches the list only if the click really
    // gave it the keyboard.
    QTest::keyClick(rig.window->focusWidget(), Qt::Key_Down);
    QCOMPARE(rig.list()->selectedItems().first()->text(1), QStringLiteral("10.0.0.21"));
    QCOMPARE(rig.values.SelectedDeviceIp, QStringLiteral("10.0.0.20"));
}

void TestStart::popupMenus_data()
{
    // The row's kind decides which of the two menus must open: the one for an entry, or the one
    // that can only delete all. The captions are the visible ones, so the hidden pop-up items do
    // not appear in them.
    QTest::addColumn<bool>("onEntry");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QString>("selectedIp");

    QTest::addRow("right click on an entry")
        << true
        << QStringList{QStringLiteral("Set &IP Address"), QStringLiteral("Upgrade FW"), QStringLiteral("-"),
                       QStringLiteral("&Delete"), QStringLiteral("Copy")}
        << QStringLiteral("10.0.0.21");
    QTest::addRow("right click on empty space")
        << false << QStringList{QStringLiteral("Delete &All")} << QString();
}

void TestStart::popupMenus()
{
    QFETCH(bool, onEntry);
    QFETCH(QStringList, captions);
    QFETCH(QString, selectedIp);
    WindowRig rig;
    rig.open();
    rig.listDevice(QStringLiteral("10.0.0.20"));
    rig.listDevice(QStringLiteral("10.0.0.21"));

    // The second entry is used rather than the first, so that a menu opened for the wrong row
    // shows in the address.
    const QPoint at = onEntry ? rig.entryPoint(1) : rig.emptyPoint();
    rig.click(Qt::RightButton, at);
    QMenu *shown = onEntry ? rig.window->popupMenu() : rig.window->popupAllMenu();
    QMenu *other = onEntry ? rig.window->popupAllMenu() : rig.window->popupMenu();
    // Waits for the menu, since it may appear only after the click has been handled; the other
    // menu must stay closed.
    QTRY_VERIFY(shown->isVisible());
    QVERIFY(!other->isVisible());
    QCOMPARE(visibleCaptions(shown), captions);
    // At the pointer.
    QVERIFY2((shown->pos() - rig.viewport()->mapToGlobal(at)).manhattanLength() <= 2,
             qPrintable(QStringLiteral("menu at %1,%2").arg(shown->pos().x()).arg(shown->pos().y())));
    // On empty space the address is empty because nothing was chosen before, not because the click
    // clears it; mouseSelection() shows an empty click that keeps it.
    QCOMPARE(rig.values.SelectedDeviceIp, selectedIp);
    QCOMPARE(rig.list()->selectedItems().size(), onEntry ? 1 : 0);
    rig.closePopups();
}

// An item of the pop-up can be chosen with the right button that opened it. Deleting is used as
// the item because its effect shows at once in the list.
void TestStart::popupItemsReactToTheRightButton()
{
    WindowRig rig;
    rig.open();
    rig.listDevice(QStringLiteral("10.0.0.20"));
    rig.listDevice(QStringLiteral("10.0.0.21"));
    rig.click(Qt::RightButton, rig.entryPoint(0));
    QMenu *popup = rig.window->popupMenu();
    QTRY_VERIFY(popup->isVisible());
    // actionGeometry() is in the menu's own coordinates, as the mouse events sent to the menu need
    // it.
    const QPoint deleteItem = popup->actionGeometry(rig.item(QStringLiteral("Mdelete"))).center();
    // The pointer moves onto the item first, as a user's would, so that it is the current one when
    // the button goes down.
    QTest::mouseMove(popup, deleteItem);
    QTest::mousePress(popup, Qt::RightButton, {}, deleteItem);
    QTest::mouseRelease(popup, Qt::RightButton, {}, deleteItem);
    QTRY_VERIFY(!popup->isVisible());
    QCOMPARE(rig.listedAddresses(), QStringList{QStringLiteral("10.0.0.21")});
}

// Each row is a list of steps and the commands enabled afterwards. The expected sets are built
// from one another by adding and removing names, so a row shows only what its steps change.
void TestStart::commandStates_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("enabled");

    // The two pop-up delete items are enabled from the start, even with an empty list; their menu
    // can be reached without any device.
    const QStringList startUp{QStringLiteral("Command4"), QStringLiteral("search"),  QStringLiteral("setip"),
                              QStringLiteral("Mdelete"),  QStringLiteral("Mdelall"), QStringLiteral("mexit"),
                              QStringLiteral("toolbar"),  QStringLiteral("Mabout")};
    // A first device adds the delete commands, Connect and the firmware upgrade. The pop-up's own
    // Set IP and Upgrade are not among them; those need a right click on an entry.
    const QStringList listed =
        startUp + QStringList{QStringLiteral("Command3"), QStringLiteral("delete"), QStringLiteral("all"),
                              QStringLiteral("connect"), QStringLiteral("Mload")};
    // Takes the set by value, so the named base lists stay as they are and can be used in later
    // rows.
    auto without = [](QStringList set, const QStringList &names) {
        for (const QString &n : names)
            set.removeAll(n);
        return set;
    };
    const QStringList rightOnEntry =
        listed + QStringList{QStringLiteral("mDownload"), QStringLiteral("Msetip")};
    // When the last entry goes, Set IP and Upgrade stay enabled: they are not in the list of names
    // removed.
    const QStringList emptied = without(listed, {QStringLiteral("delete"), QStringLiteral("all"),
                                                 QStringLiteral("Command3"), QStringLiteral("connect")});
    // Lets the rows write their steps as plain literals.
    auto steps = [](std::initializer_list<const char *> names) {
        QStringList result;
        for (const char *n : names)
            result.append(QLatin1String(n));
        return result;
    };

    QTest::addRow("start-up") << QStringList() << startUp;
    QTest::addRow("a device listed") << steps({"list A"}) << listed;
    // The progress dialog has run and the search was sent by the time the step is over, so this is
    // the state while no answer has come.
    QTest::addRow("search started, none answers")
        << steps({"list A", "search"}) << without(listed, {QStringLiteral("connect")});
    QTest::addRow("search, then a device") << steps({"list A", "search", "list B"}) << listed;
    QTest::addRow("Admin opened, nothing selected")
        << steps({"list A", "admin"}) << without(listed, {QStringLiteral("setip"), QStringLiteral("Mload")});
    QTest::addRow("Admin opened, an entry selected") << steps({"list A", "left A", "admin"}) << listed;
    // Only "setip" is taken out, because Upgrade is already off before the first device.
    QTest::addRow("Admin at start-up") << steps({"admin"}) << without(startUp, {QStringLiteral("setip")});
    QTest::addRow("left down on an entry after the Admin check")
        << steps({"list A", "admin", "left A"}) << listed;
    QTest::addRow("left down on empty space enables nothing")
        << steps({"list A", "admin", "left empty"})
        << without(listed, {QStringLiteral("setip"), QStringLiteral("Mload")});
    QTest::addRow("right release on an entry") << steps({"list A", "right A"}) << rightOnEntry;
    QTest::addRow("right release on empty space")
        << steps({"list A", "right empty"}) << without(listed, {QStringLiteral("Mload")});
    // The empty-space release takes back both upgrade items, yet "Msetip" keeps the state the
    // earlier right click gave it.
    QTest::addRow("right release on empty space after an entry")
        << steps({"list A", "right A", "right empty"})
        << without(rightOnEntry, {QStringLiteral("mDownload"), QStringLiteral("Mload")});
    QTest::addRow("right release on an entry after empty space")
        << steps({"list A", "right empty", "right A"}) << rightOnEntry;
    QTest::addRow("last entry deleted") << steps({"list A", "left A", "delete"}) << emptied;
    QTest::addRow("last entry deleted with the button") << steps({"list A", "left A", "Command3"}) << emptied;
    QTest::addRow("one of two deleted") << steps({"list A", "list B", "left A", "delete"}) << listed;
    QTest::addRow("all deleted") << steps({"list A", "list B", "delete all"}) << emptied;
    QTest::addRow("delete with nothing selected") << steps({"list A", "delete"}) << listed;
    // Unlike the menu's Search, the button also leaves the Delete button off until a device is
    // listed again.
    QTest::addRow("Search button") << steps({"list A", "Command4"})
                                   << without(listed,
                                              {QStringLiteral("Command3"), QStringLiteral("connect")});
    QTest::addRow("Search button, then a device") << steps({"list A", "Command4", "list B"}) << listed;
}

// Plays the steps on a new window and compares once at the end. The steps go through the real
// widgets where the way matters: clicks for the mouse steps and buttons, the opened menu for
// "admin", and triggered actions for menu commands.
void TestStart::commandStates()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, enabled);
    WindowRig rig;
    rig.open();
    for (const QString &step : steps) {
        if (step == QLatin1String("list A"))
            rig.listDevice(QStringLiteral("10.0.0.20"));
        else if (step == QLatin1String("list B"))
            rig.listDevice(QStringLiteral("10.0.0.21"));
        else if (step == QLatin1String("search"))
            rig.item(QStringLiteral("search"))->trigger();
        else if (step == QLatin1String("admin"))
            QVERIFY(rig.openBarMenu(QStringLiteral("admin")));
        else if (step == QLatin1String("left A"))
            rig.click(Qt::LeftButton, rig.entryPoint(0));
        else if (step == QLatin1String("left empty"))
            rig.click(Qt::LeftButton, rig.emptyPoint());
        else if (step == QLatin1String("right A") || step == QLatin1String("right empty")) {
            // The right click leaves a pop-up open, which is closed again so that the next step
            // reaches the window.
            rig.click(Qt::RightButton,
                      step.endsWith(QLatin1Char('A')) ? rig.entryPoint(0) : rig.emptyPoint());
            rig.closePopups();
        } else if (step == QLatin1String("delete"))
            rig.item(QStringLiteral("delete"))->trigger();
        else if (step == QLatin1String("delete all"))
            rig.item(QStringLiteral("all"))->trigger();
        else if (step == QLatin1String("Command3") || step == QLatin1String("Command4"))
            QTest::mouseClick(rig.button(step.toLatin1().constData()), Qt::LeftButton);
        else
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
    // Both sides are sorted, as the rows join their sets in a different order from the tracked
    // list.
    QCOMPARE(sorted(rig.enabledOf(TrackedCommands)), sorted(enabled));
}

void TestStart::webPage_data()
{
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("launched");
    QTest::addColumn<QString>("selectedIp");

    // Opening a page leaves two records: first the command that flushes the address from the ARP
    // table, then the page itself. The row expects them in that order.
    const auto openPage = [](const char *address) {
        const QString a = QLatin1String(address);
        return QStringList{QStringLiteral("start ") + expectedArpFlush(a).join(QLatin1Char('|')),
                           QStringLiteral("open http://") + a};
    };
    QTest::addRow("double click on an entry")
        << QStringList{QStringLiteral("192.168.1.254")} << QStringList{QStringLiteral("double 0")}
        << openPage("192.168.1.254") << QStringLiteral("192.168.1.254");
    QTest::addRow("Connect with an entry clicked")
        << QStringList{QStringLiteral("10.0.0.20"), QStringLiteral("10.0.0.21")}
        << QStringList{QStringLiteral("left 1"), QStringLiteral("connect")} << openPage("10.0.0.21")
        << QStringLiteral("10.0.0.21");
    // The click chose .20, and the arrow key moved only the selection. Connect must open the page
    // of the selected .21 and bring the stored address along.
    QTest::addRow("Connect after the arrow keys moved the selection")
        << QStringList{QStringLiteral("10.0.0.20"), QStringLiteral("10.0.0.21")}
        << QStringList{QStringLiteral("left 0"), QStringLiteral("down"), QStringLiteral("connect")}
        << openPage("10.0.0.21") << QStringLiteral("10.0.0.21");
    QTest::addRow("double click on empty space")
        << QStringList{QStringLiteral("10.0.0.20")} << QStringList{QStringLiteral("double empty")}
        << QStringList() << QString();
    QTest::addRow("Connect with nothing selected")
        << QStringList{QStringLiteral("10.0.0.20")} << QStringList{QStringLiteral("connect")} << QStringList()
        << QString();
    // The reply's address is listed and chosen as it came, but with an address that is not four
    // numbers neither the flush command nor the browser is started.
    QTest::addRow("an address that is not dotted starts nothing")
        << QStringList{QStringLiteral("1.2.3.4; reboot")} << QStringList{QStringLiteral("double 0")}
        << QStringList() << QStringLiteral("1.2.3.4; reboot");
}

void TestStart::webPage()
{
    QFETCH(QStringList, devices);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, launched);
    QFETCH(QString, selectedIp);
    WindowRig rig;
    rig.open();
    for (const QString &ip : devices)
        rig.listDevice(ip);
    QCOMPARE(rig.list()->topLevelItemCount(), devices.size());

    // A step is a word and, for the mouse, a row number or "empty". The number starts after the
    // word and its space: at 7 for "double " and at 5 for "left ".
    for (const QString &step : steps) {
        if (step.startsWith(QLatin1String("double ")))
            rig.doubleClick(step.endsWith(QLatin1String("empty")) ? rig.emptyPoint()
                                                                  : rig.entryPoint(step.mid(7).toInt()));
        else if (step.startsWith(QLatin1String("left ")))
            rig.click(Qt::LeftButton, rig.entryPoint(step.mid(5).toInt()));
        else if (step == QLatin1String("down"))
            QTest::keyClick(rig.window->focusWidget(), Qt::Key_Down);
        else if (step == QLatin1String("connect"))
            rig.item(QStringLiteral("connect"))->trigger();
    }
    // The full record is compared, so a page opened twice or a flush without a page would fail
    // too.
    QCOMPARE(rig.launches.events, launched);
    QCOMPARE(rig.values.SelectedDeviceIp, selectedIp);
    QVERIFY(rig.dialogs.opened.isEmpty());
    QVERIFY(rig.fake.prompts.messages.isEmpty());
}

// The dialog depends on the state of the entry: one whose state icon says "Download" gets SetIPD,
// the others Setips. An empty iconKey leaves the state from listing.
void TestStart::setIpCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("iconKey");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QString>("dialog");

    QTest::addRow("Set IP Address... on a searched entry")
        << QStringLiteral("setip") << QString() << true << QStringLiteral("Setips");
    QTest::addRow("pop-up Set IP Address")
        << QStringLiteral("Msetip") << QString() << true << QStringLiteral("Setips");
    QTest::addRow("entry in download mode")
        << QStringLiteral("setip") << QStringLiteral("Download") << true << QStringLiteral("SetIPD");
    QTest::addRow("nothing selected") << QStringLiteral("setip") << QString() << false << QString();
}

// The target is the second of two devices and lies on the second adapter, so address, MAC and
// adapter would each be wrong if the command took the first entry or the first adapter.
void TestStart::setIpCommand()
{
    QFETCH(QString, command);
    QFETCH(QString, iconKey);
    QFETCH(bool, selected);
    QFETCH(QString, dialog);
    WindowRig rig(2);
    rig.open();
    rig.listDevice(QStringLiteral("10.0.0.30"), 0, QByteArrayLiteral("\x02\x11\x22\x33\x44\x55"), "other");
    rig.listDevice(QStringLiteral("192.168.1.254"), 1, QByteArrayLiteral("\x00\x0a\xff\x3c\x41\x9b"),
                   "AP-01");
    if (!iconKey.isEmpty())
        rig.list()->topLevelItem(1)->setData(0, DeviceList::StateIconRole, iconKey);
    // The right button is used because its release enables the pop-up's item as well as the one in
    // the Admin menu.
    if (selected)
        rig.click(Qt::RightButton, rig.entryPoint(1));
    rig.closePopups();

    QStringList openStatesAtDialog;
    // The endpoints are read at the moment the dialog opens. Reading them after trigger() could
    // not tell whether they were closed before the dialog or after it.
    rig.dialogs.onOpen = [&](const QString &) {
        for (int i = 0; i < 2; ++i)
            openStatesAtDialog.append(QString::number(rig.endpoint(i).state()));
    };
    rig.item(command)->trigger();

    // Without a selection the command does nothing at all, so the search endpoint must still be
    // bound.
    if (dialog.isEmpty()) {
        QVERIFY(rig.dialogs.opened.isEmpty());
        QCOMPARE(rig.endpoint(0).state(), 1);
        return;
    }
    QCOMPARE(rig.dialogs.opened, QStringList{dialog});
    QCOMPARE(rig.values.SelectedDeviceMac, QByteArrayLiteral("\x00\x0a\xff\x3c\x41\x9b"));
    QCOMPARE(rig.values.SelectedDeviceIp, QStringLiteral("192.168.1.254"));
    QCOMPARE(rig.values.SelectedAdapterIp, QStringLiteral("10.1.0.1"));
    // Every search endpoint was closed before the dialog opened, and stays closed.
    QCOMPARE(openStatesAtDialog, QStringList({QStringLiteral("0"), QStringLiteral("0")}));
    // A reply to a closed endpoint is not taken in, so the list keeps its two entries.
    rig.listDevice(QStringLiteral("10.0.0.31"));
    QCOMPARE(rig.list()->topLevelItemCount(), 2);
    // The next search binds them again.
    rig.item(QStringLiteral("search"))->trigger();
    QCOMPARE(rig.endpoint(0).state(), 1);
    QCOMPARE(rig.endpoint(1).state(), 1);
}

// Three devices are listed for each row. The menu item, the pop-up item and the button each delete
// one, from a different row each time; Delete All ignores the selection and needs none.
void TestStart::deleteCommands_data()
{
    QTest::addColumn<QString>("selectRow"); // "" for none
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("remaining");

    const QString a = QStringLiteral("10.0.0.20"), b = QStringLiteral("10.0.0.21"),
                  c = QStringLiteral("10.0.0.22");
    QTest::addRow("Delete removes the selected entry")
        << QStringLiteral("1") << QStringLiteral("delete") << QStringList{a, c};
    QTest::addRow("pop-up Delete") << QStringLiteral("2") << QStringLiteral("Mdelete") << QStringList{a, b};
    QTest::addRow("Delete button") << QStringLiteral("0") << QStringLiteral("Command3") << QStringList{b, c};
    QTest::addRow("Delete with nothing selected")
        << QString() << QStringLiteral("delete") << QStringList{a, b, c};
    QTest::addRow("Delete All") << QStringLiteral("1") << QStringLiteral("all") << QStringList();
    QTest::addRow("pop-up Delete All") << QString() << QStringLiteral("Mdelall") << QStringList();
}

void TestStart::deleteCommands()
{
    QFETCH(QString, selectRow);
    QFETCH(QString, command);
    QFETCH(QStringList, remaining);
    WindowRig rig;
    rig.open();
    for (const char *ip : {"10.0.0.20", "10.0.0.21", "10.0.0.22"})
        rig.listDevice(QLatin1String(ip));
    if (!selectRow.isEmpty())
        rig.click(Qt::LeftButton, rig.entryPoint(selectRow.toInt()));
    // Taken after the click, as the click itself sets the address; empty in rows without one.
    const QString selectedBefore = rig.values.SelectedDeviceIp;

    // The button is clicked with the mouse, while the others are menu actions looked up by name.
    if (command == QLatin1String("Command3"))
        QTest::mouseClick(rig.button("Command3"), Qt::LeftButton);
    else
        rig.item(command)->trigger();
    QCOMPARE(rig.listedAddresses(), remaining);
    // Neither command touches the selected address.
    QCOMPARE(rig.values.SelectedDeviceIp, selectedBefore);
}

// A reply that comes in after the user deleted its entry must not bring the entry back. This lasts
// for the current search only: the next one starts afresh and lists the device again.
void TestStart::deletedDeviceIsNotListedAgainInTheSameSearch()
{
    WindowRig rig;
    rig.open();
    rig.listDevice(QStringLiteral("10.0.0.20"));
    rig.click(Qt::LeftButton, rig.entryPoint(0));
    rig.item(QStringLiteral("delete"))->trigger();
    QCOMPARE(rig.list()->topLevelItemCount(), 0);

    rig.listDevice(QStringLiteral("10.0.0.20"));
    QCOMPARE(rig.list()->topLevelItemCount(), 0);
    rig.item(QStringLiteral("search"))->trigger();
    rig.listDevice(QStringLiteral("10.0.0.20"));
    QCOMPARE(rig.listedAddresses(), QStringList{QStringLiteral("10.0.0.20")});
}

// The adapter address follows the same rule as the device address. It is set by a left press or a
// right click on an entry, not by moving the selection with the keys.
void TestStart::selectionChoosesTheAdapter()
{
    WindowRig rig(2);
    rig.open();
    rig.listDevice(QStringLiteral("10.0.0.20"), 0);
    rig.listDevice(QStringLiteral("10.1.0.20"), 1);
    // The adapter of the device listed last until an entry is chosen.
    QCOMPARE(rig.values.SelectedAdapterIp, QStringLiteral("10.1.0.1"));

    rig.click(Qt::LeftButton, rig.entryPoint(0));
    QCOMPARE(rig.values.SelectedAdapterIp, QStringLiteral("10.0.0.1"));
    rig.click(Qt::RightButton, rig.entryPoint(1));
    rig.closePopups();
    QCOMPARE(rig.values.SelectedAdapterIp, QStringLiteral("10.1.0.1"));
    // The keyboard chooses no address and so no adapter.
    QTest::keyClick(rig.window->focusWidget(), Qt::Key_Up);
    QCOMPARE(rig.values.SelectedAdapterIp, QStringLiteral("10.1.0.1"));
    QCOMPARE(rig.values.SelectedDeviceIp, QStringLiteral("10.1.0.20"));
}

namespace {

// Three entries over two adapters, and one that a late answer lists afterwards.
struct ListedTarget
{
    // Address the device answers from, also the text the test finds the selected entry by.
    const char *ip;
    int adapter;
    QByteArray mac;
};
// Neighbouring rows lie on different adapters, so a command that is one row off also shows the
// wrong adapter. Rows 0 to 2 are listed at the start and 3 and 4 only by the "late" steps.
const ListedTarget Targets[] = {{"10.0.0.20", 0, QByteArrayLiteral("\x02\xaa\x00\x00\x00\x20")},
                                {"10.1.0.21", 1, QByteArrayLiteral("\x02\xbb\x00\x00\x00\x21")},
                                {"10.0.0.22", 0, QByteArrayLiteral("\x02\xcc\x00\x00\x00\x22")},
                                {"10.1.0.23", 1, QByteArrayLiteral("\x02\xdd\x00\x00\x00\x23")},
                                {"10.0.0.24", 0, QByteArrayLiteral("\x02\xee\x00\x00\x00\x24")}};

// What a command finds in the program values when its dialog opens or its page is
// opened: device address, MAC, adapter address and interface.
QString targetOf(const ProgramValues &values)
{
    return QStringLiteral("%1 %2 via %3 %4#%5")
        .arg(values.SelectedDeviceIp, QString::fromLatin1(values.SelectedDeviceMac.toHex(':')),
             values.SelectedAdapterIp, values.SelectedAdapterInterface.name)
        .arg(values.SelectedAdapterInterface.index);
}

QString expectedTarget(int row)
{
    const ListedTarget &t = Targets[row];
    // Adapter i of the rig: 10.<i>.0.1 on eth<i+1>, interface index i + 2.
    return QStringLiteral("%1 %2 via 10.%3.0.1 eth%4#%5")
        .arg(QLatin1String(t.ip), QString::fromLatin1(t.mac.toHex(':')))
        .arg(t.adapter)
        .arg(t.adapter + 1)
        .arg(t.adapter + 2);
}

} // namespace

// Crosses twelve ways of selecting an entry with ten commands. One pair is left out, which makes
// 119 rows.
void TestStart::commandTargetsTheSelectedEntry_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("selecting");
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("opens");

    // Selection steps: "left n", "right n" (pop-up closed again), a key name, "focus"
    // (the list gets the keyboard focus), "current n" (the list's own current-item
    // change), "late n" (target n is listed by a late answer).
    struct Way
    {
        const char *name;
        QStringList steps;
        // Row in Targets that must be selected when the steps are done, and that the command must
        // act on.
        int target;
    };
    // With three entries PageDown and PageUp reach the ends, as End and Home do. In "keyboard
    // only" the first Down selects row 0 and the second row 1. The two "late" ways list a device
    // on the other adapter after the choice; listing sets the adapter in the program values, so a
    // command that did not take it from its entry would send through the wrong one.
    const QList<Way> ways{
        {"left click", {QStringLiteral("left 1")}, 1},
        {"right click", {QStringLiteral("right 1")}, 1},
        {"Down key", {QStringLiteral("left 0"), QStringLiteral("Down")}, 1},
        {"Up key", {QStringLiteral("left 2"), QStringLiteral("Up")}, 1},
        {"Home key", {QStringLiteral("left 2"), QStringLiteral("Home")}, 0},
        {"End key", {QStringLiteral("left 0"), QStringLiteral("End")}, 2},
        {"PageDown key", {QStringLiteral("left 0"), QStringLiteral("PageDown")}, 2},
        {"PageUp key", {QStringLiteral("left 2"), QStringLiteral("PageUp")}, 0},
        {"keyboard only", {QStringLiteral("focus"), QStringLiteral("Down"), QStringLiteral("Down")}, 1},
        {"current item set by the list", {QStringLiteral("current 1")}, 1},
        {"click, then an entry on the other adapter listed",
         {QStringLiteral("left 0"), QStringLiteral("late 3")},
         0},
        {"arrow key, then an entry on the other adapter listed",
         {QStringLiteral("left 0"), QStringLiteral("Down"), QStringLiteral("late 4")},
         1},
    };
    // The second name is what has to open: a dialog, or "page" for the web page. Several commands
    // appear twice because the menu bar and the pop-up each have an item for them.
    const QList<QPair<const char *, const char *>> commands{
        {"setip", "Setips"},          {"Msetip", "Setips"},    {"Mload", "Download"},
        {"mDownload", "Download"},    {"connect", "page"},     {"double click", "page"},
        {"MDiagnois", "Diagnostic"},  {"MDiag", "Diagnostic"}, {"MReturnToNormal", "ReturnToNormal"},
        {"Mreturn", "ReturnToNormal"}};
    for (const auto &[command, opens] : commands)
        for (const Way &way : ways) {
            // A right click disables Mreturn: it cannot be given then.
            if (qstrcmp(command, "Mreturn") == 0 && way.steps.first().startsWith(QLatin1String("right")))
                continue;
            QTest::addRow("%s after %s", command, way.name)
                << QString::fromLatin1(command) << way.steps << way.target << QString::fromLatin1(opens);
        }
}

// Prepares a window where all commands can be given, plays the selecting steps, confirms the
// selection, then gives the command and compares the target seen at the moment something opens.
void TestStart::commandTargetsTheSelectedEntry()
{
    QFETCH(QString, command);
    QFETCH(QStringList, selecting);
    QFETCH(int, target);
    QFETCH(QString, opens);
    WindowRig rig(2);
    rig.open();
    for (int row = 0; row < 3; ++row)
        rig.listDevice(QLatin1String(Targets[row].ip), Targets[row].adapter, Targets[row].mac);
    // The pop-up's items are reached through a right click, which enables them; the
    // selection then moves before the command is given.
    rig.click(Qt::RightButton, rig.entryPoint(2));
    rig.closePopups();
    rig.list()->clearSelection();
    // Without a current item the keyboard steps start from nothing; otherwise the first Down would
    // go on from row 2.
    rig.list()->setCurrentItem(nullptr);
    // A hidden item is explicitly enabled only by that pop-up; Mreturn never is.
    rig.item(QStringLiteral("Mreturn"))->setEnabled(true);

    for (const QString &step : selecting) {
        // The part after the first space; empty for one-word steps such as "focus" or "Down".
        const QString arg = step.section(QLatin1Char(' '), 1);
        if (step.startsWith(QLatin1String("left ")))
            rig.click(Qt::LeftButton, rig.entryPoint(arg.toInt()));
        else if (step.startsWith(QLatin1String("right "))) {
            rig.click(Qt::RightButton, rig.entryPoint(arg.toInt()));
            rig.closePopups();
        } else if (step == QLatin1String("focus"))
            rig.list()->setFocus();
        else if (step.startsWith(QLatin1String("current ")))
            rig.list()->setCurrentItem(rig.list()->topLevelItem(arg.toInt()));
        else if (step.startsWith(QLatin1String("late "))) {
            const ListedTarget &late = Targets[arg.toInt()];
            rig.listDevice(QLatin1String(late.ip), late.adapter, late.mac);
        } else {
            // What is left is a key name, looked up in Qt's own enum: "Down" becomes "Key_Down"
            // and then its value.
            const QMetaEnum keys = QMetaEnum::fromType<Qt::Key>();
            QTest::keyClick(rig.list(),
                            static_cast<Qt::Key>(keys.keyToValue(("Key_" + step.toLatin1()).constData())));
        }
    }
    // Confirms the steps before the command is given, so a failure here points to the selecting
    // and not to the command.
    const auto selected = rig.list()->selectedItems();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first()->text(1), QLatin1String(Targets[target].ip));

    QStringList seen;
    // The values are read while the dialog opens, as the dialog would find them. The opening named
    // DiagnosticRequest is passed over, so that a diagnostic command counts once like the others.
    rig.dialogs.onOpen = [&](const QString &name) {
        if (name != QLatin1String("DiagnosticRequest"))
            seen.append(name + QLatin1Char(' ') + targetOf(rig.values));
    };
    rig.launches.onOpenUrl = [&] { seen.append(QStringLiteral("page ") + targetOf(rig.values)); };
    // A double click has no menu item; it is made on the target entry itself and so chooses it
    // again on the way.
    if (command == QLatin1String("double click"))
        rig.doubleClick(rig.entryPoint(target));
    else
        rig.item(command)->trigger();

    QCOMPARE(seen, QStringList{opens + QLatin1Char(' ') + expectedTarget(target)});
    // The address handed to the browser is checked as well, since the values alone do not show
    // which page was asked for.
    if (opens == QLatin1String("page"))
        QCOMPARE(rig.launches.events.last(),
                 QStringLiteral("open http://") + QLatin1String(Targets[target].ip));
}

// A known reason follows the address after a colon; with an empty one the sentence ends right
// after "opened". Both ways of opening a page are covered, one per row.
void TestStart::browserThatCannotStartSaysSo_data()
{
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("text");
    QTest::addRow("Connect, with a reason")
        << false << "xdg-open, which starts the web browser, is not installed"
        << "The web page http://10.0.0.20 could not be opened: xdg-open, which starts the web browser, is "
           "not "
           "installed.";
    QTest::addRow("double click, no reason known") << true << ""
                                                   << "The web page http://10.0.0.20 could not be opened.";
}

void TestStart::browserThatCannotStartSaysSo()
{
    QFETCH(bool, doubleClick);
    QFETCH(QString, reason);
    QFETCH(QString, text);
    WindowRig rig;
    rig.launches.failOpen = true;
    rig.launches.reason = reason;
    rig.open();
    rig.listDevice(QStringLiteral("10.0.0.20"));
    if (doubleClick) {
        rig.doubleClick(rig.entryPoint(0));
    } else {
        rig.click(Qt::LeftButton, rig.entryPoint(0));
        rig.item(QStringLiteral("connect"))->trigger();
    }
    // The attempt is recorded although it fails, which shows that the message comes from a failed
    // start and not from a page never asked for.
    QCOMPARE(rig.launches.events.last(), QStringLiteral("open http://10.0.0.20"));
    QCOMPARE(rig.fake.prompts.texts(), QStringList{text});
    QCOMPARE(rig.fake.prompts.messages.first().caption, Title);
    QCOMPARE(rig.fake.prompts.messages.first().icon, MessageBoxRequest::Icon::Exclamation);
}

// The status line names the adapters whose endpoint could be bound, not those that sent: when
// sending fails both are still named. The box appears only if no adapter at all got the request
// out.
void TestStart::searchThatSendsNothingSaysSo_data()
{
    QTest::addColumn<QString>("failing"); // "bind", "send", "first bind"
    QTest::addColumn<bool>("boxShown");
    QTest::addColumn<QString>("searched"); // the status bar's adapters
    QTest::addRow("port 4001 held on every adapter") << "bind" << true << "Searched: ";
    QTest::addRow("no adapter can send") << "send" << true << "Searched: eth1 (10.0.0.1), eth2 (10.1.0.1)";
    QTest::addRow("one adapter still sends") << "first bind" << false << "Searched: eth2 (10.1.0.1)";
}

void TestStart::searchThatSendsNothingSaysSo()
{
    QFETCH(QString, failing);
    QFETCH(bool, boxShown);
    QFETCH(QString, searched);
    WindowRig rig(2);
    // Called for each endpoint with its number as it is made. It has to be set before open(),
    // because the start-up search already binds and sends.
    rig.fake.endpoints.configure = [&](FakeEndpoint &e, int ordinal) {
        e.failBind =
            failing == QLatin1String("bind") || (failing == QLatin1String("first bind") && ordinal == 0);
        e.failSend = failing == QLatin1String("send");
    };
    start &window = rig.open();
    QCOMPARE(window.searchedAdaptersLabel()->text(), searched);
    const QStringList expected =
        boxShown
            ? QStringList{QStringLiteral("The search was not sent: UDP port 4001 could not be opened or used "
                                         "on any adapter. Another program may hold it (another copy of this "
                                         "utility, or corvane-apctl). Close it and search again.")}
            : QStringList();
    QCOMPARE(rig.fake.prompts.texts(), expected);
    if (boxShown) {
        QCOMPARE(rig.fake.prompts.messages.first().caption, Title);
        QCOMPARE(rig.fake.prompts.messages.first().icon, MessageBoxRequest::Icon::Exclamation);
    }
    // Unlike a missing adapter this does not end the program, and both ways to search again stay
    // enabled.
    QCOMPARE(rig.endProgramCalls, 0);
    QVERIFY(rig.button("Command4")->isEnabled());
    QVERIFY(rig.item(QStringLiteral("search"))->isEnabled());

    // The port is free again: the next search binds and sends, and says nothing.
    rig.fake.prompts.messages.clear();
    // The endpoints that exist are repaired one by one, and the hook is then removed so that
    // endpoints made for the next search do not fail again.
    for (FakeEndpoint *e : rig.fake.endpoints.created)
        e->failBind = e->failSend = false;
    rig.fake.endpoints.configure = nullptr;
    QTest::mouseClick(rig.button("Command4"), Qt::LeftButton);
    QVERIFY(rig.fake.prompts.messages.isEmpty());
    QCOMPARE(rig.endpoint(0).state(), 1);
    QCOMPARE(rig.endpoint(1).state(), 1);
    QVERIFY(!rig.endpoint(1).sent.isEmpty());
    QCOMPARE(window.searchedAdaptersLabel()->text(),
             QStringLiteral("Searched: eth1 (10.0.0.1), eth2 (10.1.0.1)"));
}

// Runs the progress dialog without the main window. The fake clock records each wait instead of
// sleeping, so the test sees the planned time without spending it.
void TestStart::pendingDialogRunsFifteenSteps()
{
    QWidget owner;
    owner.show();
    FakeClock clock;
    pending dialog(&owner, 0.2, clock);
    auto *bar = dialog.findChild<QProgressBar *>(QStringLiteral("ProgressBar1"));
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("Label1"));
    auto *cancel = dialog.findChild<QPushButton *>(QStringLiteral("Command1"));
    QVERIFY(bar && label && cancel);
    QCOMPARE(bar->minimum(), 0);
    // Fifteen steps show the values 0 to 14. The bar starts at 0, so it changes fourteen times.
    QCOMPARE(bar->maximum(), 14);
    QList<int> values;
    connect(bar, &QProgressBar::valueChanged, this, [&](int v) { values.append(v); });
    bool shownModal = false;
    int valueAtFirstEvent = -1;
    // run() returns only when the dialog is done, so what happens inside is seen from a timer that
    // fires while the first step handles events. The dialog must be up and modal by then, with the
    // bar still at 0.
    QTimer::singleShot(0, this, [&] {
        shownModal = dialog.isVisible() && QApplication::activeModalWidget() == &dialog;
        valueAtFirstEvent = bar->value();
    });

    dialog.run();
    QVERIFY(shownModal);
    QCOMPARE(valueAtFirstEvent, 0);
    QCOMPARE(values, QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    // Fifteen steps of 0.2 s, about three seconds in all.
    QCOMPARE(clock.waits, QList<double>(15, 0.2));
    QVERIFY(!dialog.isVisible());
    // A dialog that ran to its end must not look cancelled.
    QVERIFY(!dialog.cancelled());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Searching..."));
    QCOMPARE(label->text(), QStringLiteral("Searching for Wireless Device on the network."));
    QCOMPARE(label->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    QVERIFY(!(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
}

void TestStart::pendingDialogCancel_data()
{
    QTest::addColumn<bool>("byEscape");

    QTest::addRow("Cancel clicked") << false;
    QTest::addRow("Escape") << true;
}

// Cancels from inside the first step, once with the button and once with Escape, which must do the
// same.
void TestStart::pendingDialogCancel()
{
    QFETCH(bool, byEscape);
    QWidget owner;
    owner.show();
    FakeClock clock;
    pending dialog(&owner, 0.2, clock);
    auto *bar = dialog.findChild<QProgressBar *>(QStringLiteral("ProgressBar1"));
    QList<int> values;
    connect(bar, &QProgressBar::valueChanged, this, [&](int v) { values.append(v); });
    // Fires as soon as run() handles events for the first time, before the bar has moved.
    QTimer::singleShot(0, this, [&] {
        if (byEscape)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
    });
    dialog.run();
    QVERIFY(dialog.cancelled());
    // The loop stopped before its next step: one step waited, the bar not moved.
    QCOMPARE(clock.waits, QList<double>{0.2});
    QCOMPARE(values, QList<int>());
    QVERIFY(!dialog.isVisible());
}

// Fixes the order of a search from the menu: empty the list, show the progress dialog, and only
// then bind and send. Cancelling the dialog does not cancel the search.
void TestStart::searchSendsOnlyAfterTheDialogAndAtOnceAfterCancel()
{
    WindowRig rig(2);
    rig.open();
    rig.listDevice(QStringLiteral("10.0.0.20"));
    QCOMPARE(rig.list()->topLevelItemCount(), 1);
    rig.endpoint(0).close(); // as the Set-IP dialog leaves them
    // The start-up search has already sent through this endpoint, so later counts are taken
    // relative to it.
    const qsizetype sentBefore = rig.endpoint(0).sent.size();

    QString seenDuringWait;
    QList<int> stepsAfterCancel;
    // trigger() comes back only after the search has been sent, so the state during the wait is
    // noted from a timer and compared afterwards. If no dialog is up, a text that cannot match is
    // left instead.
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<pending *>(QApplication::activeModalWidget());
        if (!dialog) {
            seenDuringWait = QStringLiteral("no progress dialog");
            return;
        }
        seenDuringWait = QStringLiteral("list %1, sent %2, bound %3/%4")
                             .arg(rig.list()->topLevelItemCount())
                             .arg(rig.endpoint(0).sent.size() - sentBefore)
                             .arg(rig.endpoint(0).state())
                             .arg(rig.endpoint(1).state());
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
        // Connected after the Cancel click, so it collects only steps the bar might still make
        // once cancelled.
        connect(dialog->findChild<QProgressBar *>(QStringLiteral("ProgressBar1")),
                &QProgressBar::valueChanged, this, [&](int v) { stepsAfterCancel.append(v); });
    });
    rig.item(QStringLiteral("search"))->trigger();

    // The list was emptied and nothing was bound or sent while the dialog waited;
    // element 1 was rebuilt, so it is closed there too.
    QCOMPARE(seenDuringWait, QStringLiteral("list 0, sent 0, bound 0/0"));
    QCOMPARE(stepsAfterCancel, QList<int>());
    // Cancel shortened the wait only: the requests went out through both adapters.
    QCOMPARE(rig.endpoint(0).sent.size(), sentBefore + 1);
    QCOMPARE(rig.endpoint(1).sent.size(), 1);
    QCOMPARE(rig.endpoint(0).state(), 1);
    QCOMPARE(rig.endpoint(0).sent.last().data.mid(6, 2), QByteArrayLiteral("\x00\x02"));
}

// Follows both buttons through a search started with the button. They are off while it runs;
// afterwards Search is back at once, but Delete waits for the first device.
void TestStart::searchButtonStates()
{
    WindowRig rig;
    rig.open();
    rig.listDevice(QStringLiteral("10.0.0.20"));
    QStringList duringSearch;
    // Reads the buttons while the click below is still being handled; after it returns Search is
    // enabled again.
    QTimer::singleShot(0, this, [&] {
        duringSearch = rig.enabledOf({QStringLiteral("Command3"), QStringLiteral("Command4")});
    });
    QTest::mouseClick(rig.button("Command4"), Qt::LeftButton);
    QCOMPARE(duringSearch, QStringList());
    QCOMPARE(rig.enabledOf({QStringLiteral("Command3"), QStringLiteral("Command4")}),
             QStringList{QStringLiteral("Command4")});
    // Start-up made search 1, and the click makes exactly one more.
    QCOMPARE(int(rig.window->search().searchSequence()), 2);
    QCOMPARE(rig.list()->topLevelItemCount(), 0);
    rig.listDevice(QStringLiteral("10.0.0.20"));
    QVERIFY(rig.button("Command3")->isEnabled());
}

void TestStart::aboutItemOpensTheAboutBox()
{
    WindowRig rig;
    rig.open();
    rig.item(QStringLiteral("Mabout"))->trigger();
    QCOMPARE(rig.dialogs.opened, QStringList{QStringLiteral("frmAbout")});
}

// Two failures with different texts: no adapter at all, and one adapter whose information cannot
// be read.
void TestStart::noAdapterEndsTheProgram_data()
{
    QTest::addColumn<int>("adapters");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("text");
    QTest::addRow("no usable adapter")
        << 0 << true << QStringLiteral("No network adapter card, please lanch a network card");
    QTest::addRow("adapter information unreadable")
        << 1 << false << QStringLiteral("Network adapter status error, Please recheck");
}

void TestStart::noAdapterEndsTheProgram()
{
    QFETCH(int, adapters);
    QFETCH(bool, readable);
    QFETCH(QString, text);
    WindowRig rig(adapters);
    // Set before open(), since start-up reads the adapters right away and ends the program if that
    // fails.
    rig.fake.network.info.readOk = readable;
    start &window = rig.open();
    QCOMPARE(rig.fake.prompts.texts(), QStringList{text});
    // No caption of its own (the application's default shows), no icon, OK only.
    const MessageBoxRequest &box = rig.fake.prompts.messages.first();
    QVERIFY(!box.caption.has_value());
    QCOMPARE(box.icon, MessageBoxRequest::Icon::None);
    QCOMPARE(box.buttons, MessageBoxRequest::Buttons::Ok);
    // Ended as a failure (exit status 1), not as the user's exit.
    QCOMPARE(rig.endProgramFailedCalls, 1);
    QCOMPARE(rig.endProgramCalls, 0);
    QVERIFY(rig.endpoint(0).sent.isEmpty());
    // The program is ending: no exit question follows.
    QVERIFY(window.close());
    QCOMPARE(rig.fake.prompts.messages.size(), 1);
}

// An upload goes to an address, so the command refuses entries whose address does not lead to
// exactly one device: shared by two, not set yet, or the subnet's broadcast address. The message
// names the MAC, as the address alone does not identify the device.
void TestStart::upgradeRefusesAnEntryOthersCouldReceive_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<bool>("shared");     // a second device answered from the same address
    QTest::addColumn<bool>("deleted");    // the second one's entry was deleted before the command
    QTest::addColumn<QString>("message"); // empty: the dialog opens
    QTest::addRow("alone") << "10.0.0.20" << false << false << "";
    QTest::addRow("shared address")
        << "10.0.0.20" << true << false
        << "10.0.0.20 answered from 2 devices (00-0A-FF-3C-41-01 and 00-0A-FF-3C-41-02): an upload to that "
           "address could reach any of them. Give each a unique address with Set IP, which reaches a device "
           "by "
           "its MAC, then search again.";
    // The message is the same as with both entries listed. What counts is how many devices
    // answered from the address, so deleting one from the list does not make the upload possible.
    QTest::addRow("shared, the other entry deleted")
        << "10.0.0.20" << true << true
        << "10.0.0.20 answered from 2 devices (00-0A-FF-3C-41-01 and 00-0A-FF-3C-41-02): an upload to that "
           "address could reach any of them. Give each a unique address with Set IP, which reaches a device "
           "by "
           "its MAC, then search again.";
    QTest::addRow("unconfigured")
        << "0.0.0.0" << false << false
        << "00-0A-FF-3C-41-01 answered from 0.0.0.0: it has no IP address yet, and an "
           "upload to 0.0.0.0 would reach this host. Give it an address with Set IP, "
           "which reaches a device by its MAC, then search again.";
    QTest::addRow("subnet broadcast")
        << "10.0.0.255" << false << false
        << "00-0A-FF-3C-41-01: 10.0.0.255 is the broadcast address of 10.0.0.0/24, "
           "not a device's address";
}

void TestStart::upgradeRefusesAnEntryOthersCouldReceive()
{
    QFETCH(QString, ip);
    QFETCH(bool, shared);
    QFETCH(bool, deleted);
    QFETCH(QString, message);
    WindowRig rig(1);
    rig.open();
    // Both devices use the same address and differ in name and last MAC byte, so two entries are
    // listed for it.
    rig.listDevice(ip, 0, QByteArray::fromHex("000aff3c4101"), QByteArrayLiteral("AP-A"));
    if (shared)
        rig.listDevice(ip, 0, QByteArray::fromHex("000aff3c4102"), QByteArrayLiteral("AP-B"));
    if (deleted) {
        rig.click(Qt::LeftButton, rig.entryPoint(1));
        rig.item(QStringLiteral("delete"))->trigger();
    }
    rig.click(Qt::LeftButton, rig.entryPoint(0));
    // Drops earlier prompts, so that the texts compared below come from the upgrade command alone.
    rig.fake.prompts.messages.clear();
    rig.item(QStringLiteral("Mload"))->trigger();
    if (message.isEmpty()) {
        QCOMPARE(rig.dialogs.opened, QStringList{QStringLiteral("Download")});
        QVERIFY(rig.fake.prompts.messages.isEmpty());
        return;
    }
    QVERIFY(rig.dialogs.opened.isEmpty());
    QCOMPARE(rig.fake.prompts.texts(), QStringList{message});
    QCOMPARE(rig.fake.prompts.messages.first().icon, MessageBoxRequest::Icon::Exclamation);
    // The search endpoints stay open: nothing else happened.
    QCOMPARE(rig.endpoint(0).state(), 1);
}

// One doubtful address is enough to refuse the whole upload: no dialog opens, not even for AP-A,
// which is alone at its address.
void TestStart::upgradeOfSeveralRefusesWhenOneCouldReachAnother()
{
    // Three chosen at once: one alone at its address, two that share one.
    WindowRig rig(1);
    rig.open();
    rig.listDevice(QStringLiteral("10.0.0.20"), 0, QByteArray::fromHex("000aff3c4101"),
                   QByteArrayLiteral("AP-A"));
    rig.listDevice(QStringLiteral("10.0.0.30"), 0, QByteArray::fromHex("000aff3c4102"),
                   QByteArrayLiteral("AP-B"));
    rig.listDevice(QStringLiteral("10.0.0.30"), 0, QByteArray::fromHex("000aff3c4103"),
                   QByteArrayLiteral("AP-C"));
    // The click chooses one entry as a user would; the loop then selects all three from code,
    // adding to it.
    rig.click(Qt::LeftButton, rig.entryPoint(0));
    for (int row = 0; row < 3; ++row)
        rig.list()->topLevelItem(row)->setSelected(true);
    rig.fake.prompts.messages.clear();
    rig.item(QStringLiteral("Mload"))->trigger();
    QVERIFY(rig.dialogs.opened.isEmpty());
    // A single message, about the shared address only; the two MACs in it are those of AP-B and
    // AP-C.
    QCOMPARE(rig.fake.prompts.texts(),
             QStringList{QStringLiteral(
                 "10.0.0.30 answered from 2 devices (00-0A-FF-3C-41-02 and 00-0A-FF-3C-41-03): "
                 "an upload to that address could reach any of them. Give each a unique "
                 "address with Set IP, which reaches a device by its MAC, then search again.")});
}

QTEST_MAIN(TestStart)
#include "tst_start.moc"
