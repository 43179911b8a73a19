#include "hostnet/hosthelpers.h"
#include "support/fakehost.h"

#ifndef Q_OS_WIN
#include "platform/linuxinterfaces.h"
#endif

#include <QTemporaryDir>
#include <QTest>

using OptionalFamily = std::optional<qint32>;
// An optional tells a failed query (empty) from an answer of 0, and as a column type it needs a
// metatype.
Q_DECLARE_METATYPE(OptionalFamily)

namespace {

// Gives the column order of the route lines below: interface, destination, gateway, flags, three
// counters, mask and the rest, separated by tabs.
const QString RouteHeader =
    QStringLiteral("Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n");

} // namespace

class TestHostHelpers : public QObject
{
    Q_OBJECT

private slots:
    void readPlatformId_data();
    void readPlatformId();
    void readWindowsDirectory_data();
    void readWindowsDirectory();
    void arpToolPath_data();
    void arpToolPath();
    void linuxArpFlushCommand_data();
    void linuxArpFlushCommand();
    void windowsArpFlushCommand_data();
    void windowsArpFlushCommand();
    void flushArpEntryStartsTheCommandDetached_data();
    void flushArpEntryStartsTheCommandDetached();
#ifndef Q_OS_WIN
    void defaultGateway_data();
    void defaultGateway();
    void defaultGatewayWithoutRouteTable();
#endif
};

// A failed query and an answer of 0 both become -1. Other values are passed through without a
// check against known families, as 3 shows.
void TestHostHelpers::readPlatformId_data()
{
    QTest::addColumn<OptionalFamily>("answer");
    QTest::addColumn<int>("id");

    QTest::addRow("query fails") << OptionalFamily() << -1;
    QTest::addRow("platform 0") << OptionalFamily(0) << -1;
    QTest::addRow("9x family") << OptionalFamily(1) << 1;
    QTest::addRow("NT family") << OptionalFamily(2) << 2;
    QTest::addRow("another family is passed on") << OptionalFamily(3) << 3;
}

void TestHostHelpers::readPlatformId()
{
    QFETCH(OptionalFamily, answer);
    QFETCH(int, id);
    FakeHostSystem system;
    system.family = answer;
    QCOMPARE(ReadPlatformId(system), id);
}

void TestHostHelpers::readWindowsDirectory_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("directory");

    QTest::addRow("plain") << QStringLiteral("C:\\WINDOWS") << QStringLiteral("C:\\WINDOWS");
    // The explicit length carries the embedded NULs into the string; without it the text would end
    // at the first one and the cut would go untested.
    QTest::addRow("cut at the first NUL")
        << QString::fromLatin1("/usr/sbin\0\0/bin", 16) << QStringLiteral("/usr/sbin");
    QTest::addRow("NUL first") << QString::fromLatin1("\0/usr/sbin", 10) << QString();
    // A null string stands for the failed query. QString treats null and empty as equal in
    // comparisons, so either result passes.
    QTest::addRow("query fails") << QString() << QString();
    // The two rows mark both sides of the limit: 260 characters pass unchanged, and 300 lose their
    // last 40.
    QTest::addRow("260 characters kept") << QString(260, QLatin1Char('d')) << QString(260, QLatin1Char('d'));
    QTest::addRow("capped at 260 characters")
        << QString(300, QLatin1Char('d')) << QString(260, QLatin1Char('d'));
}

void TestHostHelpers::readWindowsDirectory()
{
    QFETCH(QString, answer);
    QFETCH(QString, directory);
    FakeHostSystem system;
    system.directory = answer;
    QCOMPARE(ReadWindowsDirectory(system), directory);
}

// Of the ids tried, only 1 leaves out system32. The -1 that ReadPlatformId gives for an unknown
// platform is handled like 2.
void TestHostHelpers::arpToolPath_data()
{
    QTest::addColumn<int>("platformId");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("path");

    QTest::addRow("NT family") << 2 << QStringLiteral("C:\\WINNT")
                               << QStringLiteral("C:\\WINNT\\system32\\arp.exe");
    QTest::addRow("9x family") << 1 << QStringLiteral("C:\\WINDOWS")
                               << QStringLiteral("C:\\WINDOWS\\arp.exe");
    QTest::addRow("unknown family uses system32")
        << -1 << QStringLiteral("C:\\WINDOWS") << QStringLiteral("C:\\WINDOWS\\system32\\arp.exe");
    // An empty directory is not rejected here; the path then simply starts with the backslash.
    QTest::addRow("empty directory") << 2 << QString() << QStringLiteral("\\system32\\arp.exe");
}

void TestHostHelpers::arpToolPath()
{
    QFETCH(int, platformId);
    QFETCH(QString, directory);
    QFETCH(QString, path);
    QCOMPARE(ArpToolPath(platformId, directory), path);
}

// Address text becomes an argument only if it is a complete dotted IPv4 address. Otherwise program
// and arguments are both empty, which means that there is nothing to start.
void TestHostHelpers::linuxArpFlushCommand_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");

    const QStringList none;
    // Each word is a separate list element, so the address reaches the program as one argument and
    // no shell splits or interprets it.
    auto flush = [](const char *address) {
        return QStringList{QStringLiteral("-4"), QStringLiteral("neigh"), QStringLiteral("flush"),
                           QStringLiteral("to"), QLatin1String(address)};
    };
    const QString sbin = QStringLiteral("/usr/sbin");
    QTest::addRow("device address") << sbin << QStringLiteral("192.168.1.254")
                                    << QStringLiteral("/usr/sbin/ip") << flush("192.168.1.254");
    QTest::addRow("other directory") << QStringLiteral("/sbin") << QStringLiteral("10.0.0.2")
                                     << QStringLiteral("/sbin/ip") << flush("10.0.0.2");
    QTest::addRow("no directory starts nothing")
        << QString() << QStringLiteral("10.0.0.2") << QString() << none;
    QTest::addRow("option-like text") << sbin << QStringLiteral("-rf") << QString() << none;
    QTest::addRow("shell text after an address")
        << sbin << QStringLiteral("1.2.3.4; reboot") << QString() << none;
    QTest::addRow("three parts") << sbin << QStringLiteral("1.2.3") << QString() << none;
    QTest::addRow("five parts") << sbin << QStringLiteral("1.2.3.4.5") << QString() << none;
    QTest::addRow("part above 255") << sbin << QStringLiteral("1.2.3.256") << QString() << none;
    // Blanks are not trimmed away; the text has to match as it stands.
    QTest::addRow("leading blank") << sbin << QStringLiteral(" 1.2.3.4") << QString() << none;
    QTest::addRow("empty") << sbin << QString() << QString() << none;
    QTest::addRow("host name") << sbin << QStringLiteral("ap.local") << QString() << none;
}

void TestHostHelpers::linuxArpFlushCommand()
{
    QFETCH(QString, directory);
    QFETCH(QString, address);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    const ArpFlushCommand command = LinuxArpFlushCommand(directory, address);
    QCOMPARE(command.program, program);
    QCOMPARE(command.arguments, arguments);
}

void TestHostHelpers::windowsArpFlushCommand_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");

    const QStringList none;
    const QString winnt = QStringLiteral("C:\\WINNT");
    QTest::addRow("NT family, system32's tool")
        << winnt << QStringLiteral("192.168.1.254") << QStringLiteral("C:\\WINNT\\system32\\arp.exe")
        << QStringList{QStringLiteral("-d"), QStringLiteral("192.168.1.254")};
    QTest::addRow("other directory") << QStringLiteral("D:\\Windows") << QStringLiteral("10.0.0.2")
                                     << QStringLiteral("D:\\Windows\\system32\\arp.exe")
                                     << QStringList{QStringLiteral("-d"), QStringLiteral("10.0.0.2")};
    QTest::addRow("no directory starts nothing")
        << QString() << QStringLiteral("10.0.0.2") << QString() << none;
    QTest::addRow("option-like text") << winnt << QStringLiteral("-a") << QString() << none;
    QTest::addRow("command text after an address")
        << winnt << QStringLiteral("1.2.3.4 & shutdown /s") << QString() << none;
    QTest::addRow("three parts") << winnt << QStringLiteral("1.2.3") << QString() << none;
    QTest::addRow("empty") << winnt << QString() << QString() << none;
}

void TestHostHelpers::windowsArpFlushCommand()
{
    QFETCH(QString, directory);
    QFETCH(QString, address);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    const ArpFlushCommand command = WindowsArpFlushCommand(directory, address);
    QCOMPARE(command.program, program);
    QCOMPARE(command.arguments, arguments);
}

// The host's own command: the Linux one, or arp.exe in the Windows build.
#ifdef Q_OS_WIN
const QString FlushDirectory = QStringLiteral("C:\\windows");
#else
const QString FlushDirectory = QStringLiteral("/usr/sbin");
#endif

void TestHostHelpers::flushArpEntryStartsTheCommandDetached_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("startRefused");
    QTest::addColumn<QList<QStringList>>("starts");

    // Program first, then each argument as its own element.
#ifdef Q_OS_WIN
    const QList<QStringList> flush{{QStringLiteral("C:\\windows\\system32\\arp.exe"), QStringLiteral("-d"),
                                    QStringLiteral("192.168.1.254")}};
#else
    const QList<QStringList> flush{{QStringLiteral("/usr/sbin/ip"), QStringLiteral("-4"),
                                    QStringLiteral("neigh"), QStringLiteral("flush"), QStringLiteral("to"),
                                    QStringLiteral("192.168.1.254")}};
#endif
    QTest::addRow("dotted address") << QStringLiteral("192.168.1.254") << false << flush;
    QTest::addRow("refused start is silent") << QStringLiteral("192.168.1.254") << true << flush;
    QTest::addRow("-rf starts nothing") << QStringLiteral("-rf") << false << QList<QStringList>();
    QTest::addRow("1.2.3.4; reboot starts nothing")
        << QStringLiteral("1.2.3.4; reboot") << false << QList<QStringList>();
    QTest::addRow("1.2.3 starts nothing") << QStringLiteral("1.2.3") << false << QList<QStringList>();
}

void TestHostHelpers::flushArpEntryStartsTheCommandDetached()
{
    QFETCH(QString, address);
    QFETCH(bool, startRefused);
    QFETCH(QList<QStringList>, starts);
    FakeProcessStarter processes;
    processes.result = !startRefused;
    FlushArpEntry(processes, FlushDirectory, address);
    QList<QStringList> recorded;
    for (const auto &start : processes.starts)
        recorded.append(QStringList{start.program} + start.arguments);
    QCOMPARE(recorded, starts);
}

#ifndef Q_OS_WIN
void TestHostHelpers::defaultGateway_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("interfaceName");
    QTest::addColumn<QString>("gateway");

    // Addresses as the kernel prints them: the network-order word in hex.
    const QString defaultVia1 =
        QStringLiteral("eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n");
    const QString subnet = QStringLiteral("eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n");
    QTest::addRow("default route of the interface")
        << RouteHeader + subnet + defaultVia1 << QStringLiteral("eth0") << QStringLiteral("192.168.0.1");
    QTest::addRow("first of two default routes")
        << RouteHeader + defaultVia1 +
               QStringLiteral("eth0\t00000000\tFE00A8C0\t0003\t0\t0\t200\t00000000\t0\t0\t0\n")
        << QStringLiteral("eth0") << QStringLiteral("192.168.0.1");
    QTest::addRow("another interface's default route")
        << RouteHeader + defaultVia1 +
               QStringLiteral("eth1\t00000000\t01010A0A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n")
        << QStringLiteral("eth1") << QStringLiteral("10.10.1.1");
    QTest::addRow("no default route on this interface")
        << RouteHeader + subnet + defaultVia1 << QStringLiteral("eth1") << QStringLiteral("0.0.0.0");
    QTest::addRow("interface name is matched whole")
        << RouteHeader + defaultVia1 << QStringLiteral("eth") << QStringLiteral("0.0.0.0");
    QTest::addRow("default route without the gateway flag")
        << RouteHeader + QStringLiteral("eth0\t00000000\t0100A8C0\t0001\t0\t0\t100\t00000000\t0\t0\t0\n")
        << QStringLiteral("eth0") << QStringLiteral("0.0.0.0");
    QTest::addRow("route that is not up")
        << RouteHeader + QStringLiteral("eth0\t00000000\t0100A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n")
        << QStringLiteral("eth0") << QStringLiteral("0.0.0.0");
    QTest::addRow("gateway route to a subnet is no default")
        << RouteHeader + QStringLiteral("eth0\t0000000A\t0100A8C0\t0003\t0\t0\t100\t000000FF\t0\t0\t0\n")
        << QStringLiteral("eth0") << QStringLiteral("0.0.0.0");
    QTest::addRow("garbled and short lines are skipped")
        << RouteHeader + QStringLiteral("eth0\tzz\tyy\txx\t0\t0\t0\tww\n") +
               QStringLiteral("eth0\t00000000\n") + defaultVia1
        << QStringLiteral("eth0") << QStringLiteral("192.168.0.1");
    // Names are the kernel's bytes, held one per character: "\xc3\xa9th0" is UTF-8 for
    // "éth0", "\xe9th0" a different interface whose name is no UTF-8 at all.
    const QString twoNames =
        RouteHeader + QStringLiteral("\u00e9th0\t00000000\t01010A0A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n") +
        QStringLiteral("\u00c3\u00a9th0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n");
    QTest::addRow("name in UTF-8 bytes")
        << twoNames << QStringLiteral("\u00c3\u00a9th0") << QStringLiteral("192.168.0.1");
    QTest::addRow("name that is no UTF-8")
        << twoNames << QStringLiteral("\u00e9th0") << QStringLiteral("10.10.1.1");
    QTest::addRow("header only") << RouteHeader << QStringLiteral("eth0") << QStringLiteral("0.0.0.0");
    QTest::addRow("empty file") << QString() << QStringLiteral("eth0") << QStringLiteral("0.0.0.0");
}

// Writes the table to a real file, because the function under test takes a path and opens it
// itself.
void TestHostHelpers::defaultGateway()
{
    QFETCH(QString, table);
    QFETCH(QString, interfaceName);
    QFETCH(QString, gateway);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("route"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Latin-1 turns each character up to U+00FF into one byte, so the names in the table reach the
    // file as exactly the bytes the rows describe.
    file.write(table.toLatin1());
    // Closing flushes the buffered text; otherwise the function could read an incomplete file.
    file.close();
    QCOMPARE(LinuxInterfaces::defaultGateway(interfaceName, path), gateway);
}

void TestHostHelpers::defaultGatewayWithoutRouteTable()
{
    QTemporaryDir dir;
    QCOMPARE(LinuxInterfaces::defaultGateway(QStringLiteral("eth0"), dir.filePath(QStringLiteral("missing"))),
             QStringLiteral("0.0.0.0"));
}

#endif

QTEST_GUILESS_MAIN(TestHostHelpers)
#include "tst_hosthelpers.moc"
