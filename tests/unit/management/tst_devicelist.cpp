/*
 * Exercises the device list's comparison, clipboard line, wording and file writing by fixed inputs
 * and expected outputs. Most tests are table-driven: a _data slot fills rows, and the slot of the
 * same name fetches one row per run, so column names and types must agree between the two. The
 * writing tests work on real files in temporary folders and read an empty reason from writeWhole
 * as success. The link test also changes modes and owners, so it is built only off Windows and
 * skips itself unless it runs as root.
 */
#include "management/devicecopyline.h"
#include "management/devicelistfile.h"
#include "management/devicelistorder.h"
#include "management/devicelisttexts.h"
#include "support/plantedlink.h"
#include "support/readonlyfolder.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

// The rules behind the device list's sorting, copying, status texts and saving.
class TestDeviceList : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test finds these private slots through the meta-object and calls a _data slot before the
    // slot it is named after. Renaming one of a pair without the other leaves the test without its
    // rows.
    void order_data();
    void order();
    void sortedColumn_data();
    void sortedColumn();
    void copyLine_data();
    void copyLine();
    void texts();
    void fileTarget_data();
    void fileTarget();
    void writeWholeReplacesOrLeavesNothing();
    void writeWholeIntoReadOnlyFolder();
#ifndef Q_OS_WIN
    // Links of other users in sticky, world-writable folders: a Linux matter.
    void linkInASharedFolder_data();
    void linkInASharedFolder();
#endif
};

using namespace DeviceListOrder;

namespace {

// "a|b|c" as a list of texts.
QStringList cells(const char *joined)
{
    // split keeps empty parts by default, so a bar at the front or two in a row give empty cells.
    // The copy rows rely on this to describe blank names without shifting the columns.
    return QString::fromUtf8(joined).split(QLatin1Char('|'));
}

} // namespace

// Each row names a smaller text first and a larger one second; order() checks both directions, so
// a swapped row fails.
void TestDeviceList::order_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");

    // Compared as text, the ending 10 would come before 9, because '1' is less than '9'. By value
    // 9 is less than 10, which is what the row demands.
    QTest::addRow("address by value, not by text") << int(IpAddress) << "10.0.0.9"
                                                   << "10.0.0.10";
    QTest::addRow("address: first number counts most") << int(IpAddress) << "9.255.255.255"
                                                       << "10.0.0.0";
    QTest::addRow("address: 2 before 100") << int(IpAddress) << "192.168.2.1"
                                           << "192.168.100.1";
    // The first text is the highest address there is, so text that is no address has to rank
    // beyond the whole range, not at some value inside it.
    QTest::addRow("address: text that is none goes last") << int(IpAddress) << "255.255.255.255"
                                                          << "host";
    QTest::addRow("channel as a number") << int(Channel) << "2"
                                         << "11";
    QTest::addRow("channel 0 first") << int(Channel) << "0"
                                     << "255";
    QTest::addRow("channel: no number goes last") << int(Channel) << "14"
                                                  << "x";
    // The second byte decides, 0A before 0B; the FF that follows in the first address must not
    // count.
    QTest::addRow("MAC by its bytes") << int(MacAddress) << "00-0A-FF-3C-41-9B"
                                      << "00-0B-00-00-00-00";
    QTest::addRow("MAC: last byte") << int(MacAddress) << "02-00-00-00-00-09"
                                    << "02-00-00-00-00-0A";
    // By character code 'B' (0x42) comes before 'a' (0x61), so a plain text comparison would turn
    // this pair round. As bytes, 0x0A is less than 0x0B.
    QTest::addRow("MAC: letter case of hex digits") << int(MacAddress) << "0a-00-00-00-00-00"
                                                    << "0B-00-00-00-00-00";
    // The second text has five bytes instead of six. It goes behind even the highest address,
    // although its digits are all zero.
    QTest::addRow("MAC: malformed goes last") << int(MacAddress) << "FF-FF-FF-FF-FF-FF"
                                              << "00-00-00-00-00";
    QTest::addRow("name without letter case") << int(DeviceName) << "ap-lobby"
                                              << "AP-Office";
    QTest::addRow("name: upper before lower of the next letter") << int(DeviceName) << "Alpha"
                                                                 << "beta";
    QTest::addRow("ESS-ID without letter case") << int(EssId) << "Corp"
                                                << "guest";
    QTest::addRow("WEP as text") << int(Wep) << "Disabled"
                                 << "Enabled";
}

void TestDeviceList::order()
{
    QFETCH(int, column);
    QFETCH(QString, first);
    QFETCH(QString, second);
    // Only the sign of compare() matters, not its size. Swapping the arguments must flip the sign,
    // and a text against itself must give 0; a sort needs this consistency from its comparison.
    QVERIFY(compare(column, first, second) < 0);
    QVERIFY(compare(column, second, first) > 0);
    QCOMPARE(compare(column, first, first), 0);
}

void TestDeviceList::sortedColumn_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("arrived");
    QTest::addColumn<QStringList>("sorted");

    // As text the entry starting with 2 would come last. By value it leads, and then the last
    // numbers run 9, 10, 100 before the entry whose third number is 1.
    QTest::addRow("addresses") << int(IpAddress) << cells("10.0.0.10|10.0.0.9|2.0.0.1|10.0.0.100|10.0.1.0")
                               << cells("2.0.0.1|10.0.0.9|10.0.0.10|10.0.0.100|10.0.1.0");
    QTest::addRow("channels") << int(Channel) << cells("11|2|1|6|13") << cells("1|2|6|11|13");
    // Equal names keep the order they arrived in (the sort is stable).
    QTest::addRow("names, equal ones stay")
        << int(DeviceName) << cells("b|AP|a|ap|B") << cells("a|AP|ap|b|B");
}

// Sorts the arrived texts with lessThan and compares the whole list, so the place of equal items
// is checked too. In the names row "AP" arrives before "ap" and must stay before it, likewise "b"
// before "B".
void TestDeviceList::sortedColumn()
{
    QFETCH(int, column);
    QFETCH(QStringList, arrived);
    QFETCH(QStringList, sorted);
    QStringList cells = arrived;
    // std::stable_sort keeps equal items in arrival order, which std::sort does not promise; the
    // names row would then depend on chance. The local list hides the cells() helper within this
    // function.
    std::stable_sort(cells.begin(), cells.end(),
                     [column](const QString &a, const QString &b) { return lessThan(column, a, b); });
    QCOMPARE(cells, sorted);
}

// The rows give six columns and the adapter's address apart; the expected line has the address as
// its seventh cell.
void TestDeviceList::copyLine_data()
{
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QString>("adapterIp");
    QTest::addColumn<QString>("line");

    QTest::addRow("seven cells") << cells("AP-01|10.99.0.1|lab-net|11|Enabled|00-0A-FF-3C-41-9B")
                                 << "10.77.0.1"
                                 << "AP-01\t10.99.0.1\tlab-net\t11\tEnabled\t00-0A-FF-3C-41-9B\t10.77.0.1";
    // Name and ESS-ID are empty here, so the line starts with a tab and has two tabs in a row.
    // Dropping empty cells would move the later values into the wrong columns.
    QTest::addRow("empty cells keep their place")
        << cells("|10.99.0.1||0|Disabled|00-00-00-00-00-00") << "10.77.0.1"
        << "\t10.99.0.1\t\t0\tDisabled\t00-00-00-00-00-00\t10.77.0.1";
    // Each tab, CR or LF inside a cell becomes one blank, so CR LF leaves two: "A B", then two
    // blanks, then "C". Left as they were, they would split the cell or the line on pasting.
    QTest::addRow("tab and line breaks in a name")
        << cells("A\tB\r\nC|10.99.0.1|x\ny|1|Enabled|00-00-00-00-00-01") << "10.77.0.1"
        << "A B  C\t10.99.0.1\tx y\t1\tEnabled\t00-00-00-00-00-01\t10.77.0.1";
    // Devices choose their names and ESS-IDs: what a spreadsheet would run is held off.
    QTest::addRow("formula-looking texts")
        << cells("=HYPERLINK(\"http://x\")|10.99.0.1|+1-2|1|Enabled|00-00-00-00-00-01") << "10.77.0.1"
        << "'=HYPERLINK(\"http://x\")\t10.99.0.1\t'+1-2\t1\tEnabled\t00-00-00-00-00-01\t10.77.0.1";
    QTest::addRow("minus, at sign, and a tab or CR in front")
        << cells("-2|10.99.0.1|@SUM(A1)|1|Enabled|00-00-00-00-00-01") << "10.77.0.1"
        << "'-2\t10.99.0.1\t'@SUM(A1)\t1\tEnabled\t00-00-00-00-00-01\t10.77.0.1";
    // The leading tab or CR turns into a blank and still earns the apostrophe. Looking only at the
    // blanked text for a sign in front would miss it, since the sign is then the second character.
    QTest::addRow("tab or CR in front")
        << cells("\t=1|10.99.0.1|\r=2|1|Enabled|00-00-00-00-00-01") << "10.77.0.1"
        << "' =1\t10.99.0.1\t' =2\t1\tEnabled\t00-00-00-00-00-01\t10.77.0.1";
    QTest::addRow("a sign inside is no formula")
        << cells("AP=1|10.99.0.1|a+b|1|Enabled|00-00-00-00-00-01") << "10.77.0.1"
        << "AP=1\t10.99.0.1\ta+b\t1\tEnabled\t00-00-00-00-00-01\t10.77.0.1";
}

void TestDeviceList::copyLine()
{
    QFETCH(QStringList, columns);
    QFETCH(QString, adapterIp);
    QFETCH(QString, line);
    const QString copied = deviceCopyLine(columns, adapterIp);
    QCOMPARE(copied, line);
    // Counting the cells as a paste would split them catches a separator that got through from
    // inside a cell.
    QCOMPARE(copied.split(QLatin1Char('\t')).size(), 7);
}

void TestDeviceList::texts()
{
    // Only 1 takes the singular. 101 is there because a rule that looked at the last digit alone
    // would get it wrong.
    QCOMPARE(DeviceListTexts::count(0), QStringLiteral("0 devices"));
    QCOMPARE(DeviceListTexts::count(1), QStringLiteral("1 device"));
    QCOMPARE(DeviceListTexts::count(2), QStringLiteral("2 devices"));
    QCOMPARE(DeviceListTexts::count(101), QStringLiteral("101 devices"));
    // An adapter without a name shows its bare address, with no brackets; the entries are joined
    // by a comma and a blank.
    QCOMPARE(DeviceListTexts::searchedAdapters(
                 {DeviceListTexts::adapter(QStringLiteral("eth0"), QStringLiteral("10.77.0.1")),
                  DeviceListTexts::adapter(QString(), QStringLiteral("10.78.0.1"))}),
             QStringLiteral("Searched: eth0 (10.77.0.1), 10.78.0.1"));
    QCOMPARE(DeviceListTexts::entryToolTip(QStringLiteral("veth-a"), QStringLiteral("10.77.0.1")),
             QStringLiteral("Answered through veth-a (10.77.0.1)"));
}

// In these rows filter 0 stands for CSV and 1 for JSON. A .csv or .json suffix on the chosen name
// outranks the filter, which decides only when neither is there.
void TestDeviceList::fileTarget_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("json");

    QTest::addRow("csv name, csv filter") << "/tmp/a.csv" << 0 << "/tmp/a.csv" << false;
    QTest::addRow("json name wins over csv filter") << "/tmp/a.json" << 0 << "/tmp/a.json" << true;
    // The suffix is matched without regard to letter case, and the path keeps the spelling the
    // user typed.
    QTest::addRow("csv name wins over json filter") << "/tmp/a.CSV" << 1 << "/tmp/a.CSV" << false;
    QTest::addRow("no suffix, json filter") << "/tmp/devices" << 1 << "/tmp/devices.json" << true;
    QTest::addRow("no suffix, csv filter") << "/tmp/devices" << 0 << "/tmp/devices.csv" << false;
    // A foreign suffix counts as part of the name: "devices.txt" becomes "devices.txt.json", not
    // "devices.json".
    QTest::addRow("other suffix kept, suffix added")
        << "/tmp/devices.txt" << 1 << "/tmp/devices.txt.json" << true;
}

void TestDeviceList::fileTarget()
{
    QFETCH(QString, chosen);
    QFETCH(int, filterIndex);
    QFETCH(QString, path);
    QFETCH(bool, json);
    const DeviceListFile::Target target = DeviceListFile::targetFor(chosen, filterIndex);
    QCOMPARE(target.path, path);
    QCOMPARE(target.format == DeviceListFile::Format::Json, json);
}

// The first write creates the file and the second has to replace it. Listing hidden files as well
// matters, because a leftover with a leading dot would otherwise go unnoticed.
void TestDeviceList::writeWholeReplacesOrLeavesNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("devices.csv"));
    QCOMPARE(DeviceListFile::writeWhole(path, QByteArrayLiteral("old\r\n")), QString());
    QCOMPARE(DeviceListFile::writeWhole(path, QByteArrayLiteral("new,contents\r\n")), QString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArrayLiteral("new,contents\r\n"));
    // Nothing but the file itself: no temporary file stays behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("devices.csv")});
}

void TestDeviceList::writeWholeIntoReadOnlyFolder()
{
    ReadOnlyFolder folder;
    // An empty path means the folder could not be set up; the helper's own error is then shown,
    // instead of a misleading failure further down.
    QVERIFY2(!folder.path().isEmpty(), qPrintable(folder.error()));
    const QString path = folder.path() + QStringLiteral("/devices.csv");
    const QString reason = DeviceListFile::writeWhole(path, QByteArrayLiteral("a,b\r\n"));
    QVERIFY(!reason.isEmpty());
    QVERIFY(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    const QString message = DeviceListFile::failureMessage(path, reason);
    // The path as the system writes it.
    QVERIFY2(message.contains(QDir::toNativeSeparators(path)) && message.contains(reason),
             qPrintable(message));
}

#ifndef Q_OS_WIN
// A link is refused only if the folder is sticky and world-writable and the link belongs neither
// to us nor to the folder's owner. The first row meets all of this; each later row changes one
// condition, and the write must then go through.
void TestDeviceList::linkInASharedFolder_data()
{
    QTest::addColumn<uint>("folderMode");
    QTest::addColumn<bool>("folderOfTheOther");
    QTest::addColumn<bool>("linkOfTheOther");
    QTest::addColumn<bool>("refused");
    QTest::addRow("another user's link in a sticky world-writable folder") << 01777u << false << true << true;
    QTest::addRow("our own link there") << 01777u << false << false << false;
    QTest::addRow("the folder owner's link there") << 01777u << true << true << false;
    QTest::addRow("another user's link in a folder without the sticky bit")
        << 0777u << false << true << false;
    QTest::addRow("another user's link in a sticky folder only we may write")
        << 01755u << false << true << false;
}

void TestDeviceList::linkInASharedFolder()
{
    QFETCH(uint, folderMode);
    QFETCH(bool, folderOfTheOther);
    QFETCH(bool, linkOfTheOther);
    QFETCH(bool, refused);
    // Giving a folder to another user and creating a link as that user both need root.
    if (::geteuid() != 0)
        QSKIP("needs root, to make the link as another user");
    // The number serves as user and group id alike; chown takes bare numbers, so no such account
    // has to exist.
    const uid_t other = 4242;
    // A private stand-in for /tmp: nothing outside this test's own folder is touched.
    QTemporaryDir parent;
    QVERIFY(parent.isValid());
    const QString shared = parent.filePath(QStringLiteral("shared"));
    const QString victim = parent.filePath(QStringLiteral("victim.txt"));
    QVERIFY(QDir().mkdir(shared));
    // QTemporaryDir makes a folder that only its owner may enter. The other user must be able to
    // pass through it to reach the shared one.
    QVERIFY(::chmod(QFile::encodeName(parent.path()).constData(), 0755) == 0);
    // Set explicitly, because the mode mkdir gives depends on the umask and lacks the sticky bit.
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), folderMode) == 0);
    if (folderOfTheOther)
        QVERIFY(::chown(QFile::encodeName(shared).constData(), other, other) == 0);
    {
        // The inner block closes the file, so its contents are on disk before anything goes
        // through the link.
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("precious\n");
    }
    const QString link = shared + QStringLiteral("/devices.csv");
    // With mode 01755 the other user could not create anything here. The folder is therefore
    // opened for the planting, and the row's mode is restored before the write under test.
    if (linkOfTheOther) {
        // The other user makes it, as a process of that user.
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
        const QString planted = plantLink(victim, link, other);
        QVERIFY2(planted.isEmpty(), qPrintable(planted));
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), folderMode) == 0);
    } else {
        QVERIFY(QFile::link(victim, link));
    }
    // lstat looks at the link itself, where stat would report the owner of its target. Without
    // this check a link with the wrong owner would test a different case than the row names.
    struct stat made = {};
    QVERIFY(::lstat(QFile::encodeName(link).constData(), &made) == 0);
    QCOMPARE(made.st_uid, linkOfTheOther ? other : ::geteuid());

    const QString reason = DeviceListFile::writeWhole(link, QByteArrayLiteral("name,ip\r\n"));
    // Opened only after the write: a handle from before could still show the old bytes if the file
    // had been replaced.
    QFile file(victim);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A refusal must leave the target's bytes, the link and the folder's listing as they were.
    // Otherwise the new bytes have to arrive in the file the link points to.
    if (refused) {
        QVERIFY2(reason.contains(QStringLiteral("symbolic link")), qPrintable(reason));
        const QString message = DeviceListFile::failureMessage(link, reason);
        QVERIFY2(message.contains(link), qPrintable(message));
        QCOMPARE(file.readAll(), QByteArrayLiteral("precious\n"));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QDir(shared).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{QStringLiteral("devices.csv")});
    } else {
        QCOMPARE(reason, QString());
        QCOMPARE(file.readAll(), QByteArrayLiteral("name,ip\r\n"));
    }
}

#endif

QTEST_GUILESS_MAIN(TestDeviceList)
#include "tst_devicelist.moc"
