#include "hostnet/adapterenumeration.h"
#include "hostnet/hostadapters.h"
#include "platform/udpendpointarray.h"
#include "support/fakehost.h"

#include <QHostAddress>
#include <QTest>
#include <QtEndian>

using InterfaceRows = std::optional<QList<InterfaceRow>>;
using AddressRows = std::optional<QList<IpAddressRow>>;
// Qt Test looks up the metatype of a column's type, so custom types must be declared before
// addColumn and QFETCH use them. The macro has to stand at global scope, hence its place ahead of
// the unnamed namespace.
Q_DECLARE_METATYPE(AdapterInfoResult)
Q_DECLARE_METATYPE(InterfaceRows)
Q_DECLARE_METATYPE(AddressRows)

namespace {

// Both texts are compared character for character with the text of the result, so they must stay
// identical to what the enumeration returns.
const QString NoAdapter = QStringLiteral("No network adapter card, please lanch a network card");
const QString StatusError = QStringLiteral("Network adapter status error, Please recheck");

// Starts from the fake's ordinary Ethernet record and replaces just the description, so a record
// that gets skipped for its description differs from a usable one in nothing else that matters.
AdapterRecord record(const QString &description, const QString &ip, int n, const QString &ifname)
{
    AdapterRecord r = FakeHostNetwork::ethernet(ip, n, ifname);
    r.description = description;
    return r;
}

// readOk keeps its default here; the row for unreadable records clears it afterwards.
AdapterInfoResult records(const QList<AdapterRecord> &list, quint32 status = AdapterInfoResult::Success)
{
    AdapterInfoResult info;
    info.sizingStatus = status;
    info.records = list;
    return info;
}

AdapterInfoResult notSupported()
{
    AdapterInfoResult info;
    info.sizingStatus = AdapterInfoResult::NotSupported;
    // Records that a wrong path would use: their gateway gives it away.
    AdapterRecord r = FakeHostNetwork::ethernet(QStringLiteral("10.9.9.9"), 9);
    r.gateway = QStringLiteral("10.9.9.254");
    info.records = {r};
    return info;
}

// The index doubles as the last MAC byte and as the number in the default name. Interface 2
// therefore becomes the entry with MAC 02-00-00-00-00-02 and name if2, which is what entry(ip, 2,
// "if2") expects. The index has to fit in one byte for this to hold.
InterfaceRow ifRow(quint32 index, const QString &descr, const QString &ifname = QString())
{
    InterfaceRow row;
    row.index = index;
    // The explicit length 5 is needed because the literal contains zero bytes; without it the
    // array would end after the 02.
    row.physAddr = QByteArray("\x02\x00\x00\x00\x00", 5) + QByteArray(1, static_cast<char>(index));
    row.descr = descr;
    row.interfaceName = ifname.isEmpty() ? QStringLiteral("if%1").arg(index) : ifname;
    return row;
}

IpAddressRow ipRow(quint32 index, const char *ip, const char *mask = "255.255.255.0")
{
    IpAddressRow row;
    row.index = index;
    row.addr = qToBigEndian(QHostAddress(QLatin1String(ip)).toIPv4Address());
    row.mask = qToBigEndian(QHostAddress(QLatin1String(mask)).toIPv4Address());
    return row;
}

// The field order must match that of entry(), since the two strings are compared whole.
QString entryText(const HostAdapter &a)
{
    return QStringList({a.IpText, a.MaskText, a.GatewayText, a.MacText, a.InterfaceName})
        .join(QLatin1Char(' '));
}

// "ip mask gateway mac interface" of entry n (MAC 02-00-00-00-00-<n>).
QString entry(const char *ip, int n, const char *ifname, const char *mask = "255.255.255.0",
              const char *gateway = "0.0.0.0")
{
    // Two upper-case hex digits with a leading zero: n = 1 gives 01 and n = 14 gives 0E. The rows
    // with fourteen adapters reach the letters, so decimal or lower-case digits would fail there.
    const QString mac =
        QStringLiteral("02-00-00-00-00-") + QStringLiteral("%1").arg(n, 2, 16, QLatin1Char('0')).toUpper();
    return QStringList(
               {QLatin1String(ip), QLatin1String(mask), QLatin1String(gateway), mac, QLatin1String(ifname)})
        .join(QLatin1Char(' '));
}

// One rig is one independent host: a test function builds a new one per data row, so no table or
// endpoint carries over. The fakes are declared ahead of the objects constructed from them,
// because members are initialised in declaration order and destroyed in reverse.
struct EnumerationRig
{
    FakeHostNetwork network;
    FakeEndpointFactory factory;
    HostAdapterList values;
    UdpEndpointArray endpoints{factory};
    AdapterEnumeration enumeration{network};

    // Reads just the first AdapterCount entries, so whatever lies behind them in the table is not
    // compared.
    QStringList entries() const
    {
        QStringList result;
        for (int i = 0; i < values.AdapterCount; ++i)
            result.append(entryText(values.HostAdapters[static_cast<size_t>(i)]));
        return result;
    }
    // Probes indexes 0 to 15. The highest element expected by a row is 13, so a surplus element 14
    // or 15 would still show up in the comparison.
    QList<int> elements() const
    {
        QList<int> result;
        for (int i = 0; i < 16; ++i)
            if (endpoints.contains(i))
                result.append(i);
        return result;
    }
};

// The bound is inclusive: upTo(13) has fourteen values, one per adapter in the largest rows.
QList<int> upTo(int last)
{
    QList<int> result;
    for (int i = 0; i <= last; ++i)
        result.append(i);
    return result;
}

} // namespace

// Qt Test runs the private slots as tests and calls the slot with the suffix _data first to fill
// the rows, so the two names of a pair must stay in step.
class TestAdapterEnumeration : public QObject
{
    Q_OBJECT

private slots:
    void enumeration_data();
    void enumeration();
    void failureMessages_data();
    void failureMessages();
    void nextEnumerationRewritesTheTable();
    void macText_data();
    void macText();
};

// Values are streamed into a row in the order of these columns and with exactly these types; a new
// column means extending the rows below as well. Element 0 is expected throughout, even where the
// enumeration fails, and n adapters end at element n - 1.
void TestAdapterEnumeration::enumeration_data()
{
    QTest::addColumn<AdapterInfoResult>("info");
    QTest::addColumn<InterfaceRows>("interfaces");
    QTest::addColumn<AddressRows>("addresses");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QList<int>>("elements");
    QTest::addColumn<QStringList>("messages");

    const auto eth = [](const char *ip, int n) { return FakeHostNetwork::ethernet(QLatin1String(ip), n); };
    // Typed empty optionals, because a bare std::nullopt would not have the column's type. They
    // mean that the table could not be read, which differs from a table without rows.
    const InterfaceRows noRows;
    const AddressRows noAddresses;

    QTest::addRow("one Ethernet adapter, no endpoint created")
        << records({eth("10.0.0.1", 1)}) << noRows << noAddresses << true
        << QStringList{entry("10.0.0.1", 1, "eth1")} << QList<int>{0} << QStringList();
    // This sizing status counts like success: the records are read, not the interface table.
    QTest::addRow("buffer-overflow answer reads the records")
        << records({eth("10.0.0.1", 1), eth("10.1.0.1", 2)}, AdapterInfoResult::BufferOverflow) << noRows
        << noAddresses << true << QStringList{entry("10.0.0.1", 1, "eth1"), entry("10.1.0.1", 2, "eth2")}
        << QList<int>{0, 1} << QStringList();
    QTest::addRow("PPP Adapter.3 skipped by its prefix")
        << records({record(QStringLiteral("PPP Adapter.3"), QStringLiteral("10.64.0.2"), 7,
                           QStringLiteral("ppp0")),
                    eth("10.0.0.1", 1)})
        << noRows << noAddresses << true << QStringList{entry("10.0.0.1", 1, "eth1")} << QList<int>{0}
        << QStringList();
    QTest::addRow("PPP Adapter. exactly skipped")
        << records({eth("10.0.0.1", 1), record(QStringLiteral("PPP Adapter."), QStringLiteral("10.64.0.2"), 7,
                                               QStringLiteral("ppp0"))})
        << noRows << noAddresses << true << QStringList{entry("10.0.0.1", 1, "eth1")} << QList<int>{0}
        << QStringList();
    // The dot belongs to the prefix. "PPP Adapter.3" and "PPP Adapter." are skipped above, while
    // "PPP Adapter 3" is an ordinary adapter.
    QTest::addRow("PPP Adapter without the dot kept")
        << records({record(QStringLiteral("PPP Adapter 3"), QStringLiteral("10.64.0.2"), 7,
                           QStringLiteral("eth7"))})
        << noRows << noAddresses << true << QStringList{entry("10.64.0.2", 7, "eth7")} << QList<int>{0}
        << QStringList();
    {
        // The flags decide here, as neither description begins with the PPP prefix. The skipped
        // records stand before and between the usable ones to show that the entries close up
        // without gaps.
        AdapterRecord lo = record(QStringLiteral("lo"), QStringLiteral("127.0.0.1"), 0, QStringLiteral("lo"));
        lo.loopback = true;
        AdapterRecord tun =
            record(QStringLiteral("tun0"), QStringLiteral("10.8.0.2"), 5, QStringLiteral("tun0"));
        tun.pointToPoint = true;
        QTest::addRow("loopback and point-to-point skipped")
            << records({lo, eth("10.0.0.1", 1), tun, eth("10.1.0.1", 2)}) << noRows << noAddresses << true
            << QStringList{entry("10.0.0.1", 1, "eth1"), entry("10.1.0.1", 2, "eth2")} << QList<int>{0, 1}
            << QStringList();
    }
    {
        // A missing address is no reason to skip an adapter; it is listed with zero address and
        // mask.
        AdapterRecord fresh = eth("0.0.0.0", 3);
        fresh.ipMask = QStringLiteral("0.0.0.0");
        QTest::addRow("adapter without an address is an entry")
            << records({fresh}) << noRows << noAddresses << true
            << QStringList{entry("0.0.0.0", 3, "eth3", "0.0.0.0")} << QList<int>{0} << QStringList();
    }
    {
        AdapterRecord r = eth("192.168.1.10", 1);
        r.gateway = QStringLiteral("192.168.1.1");
        // Eight bytes, of which the trailing EE EE must not reach the text. QByteArrayLiteral
        // takes its size from the literal, so the leading zero byte is kept.
        r.address = QByteArrayLiteral("\x00\x0a\xff\x3c\x41\x9b\xee\xee");
        QTest::addRow("gateway and the first six MAC bytes of the record")
            << records({r}) << noRows << noAddresses << true
            << QStringList{QStringLiteral("192.168.1.10 255.255.255.0 192.168.1.1 00-0A-FF-3C-41-9B eth1")}
            << QList<int>{0} << QStringList();
    }
    {
        // More than the eleven of the old fixed table: every usable adapter is an entry.
        QList<AdapterRecord> fourteen;
        QStringList entries;
        for (int i = 1; i <= 14; ++i) {
            const QByteArray ip = QStringLiteral("10.%1.0.1").arg(i).toLatin1();
            fourteen.append(eth(ip.constData(), i));
            entries.append(entry(ip.constData(), i, QStringLiteral("eth%1").arg(i).toLatin1().constData()));
        }
        QTest::addRow("fourteen adapters give fourteen, elements 1 to 13")
            << records(fourteen) << noRows << noAddresses << true << entries << upTo(13) << QStringList();
        // Fifteen records now, yet the expected entries stay the same: a skipped record must use
        // up neither a table entry nor an endpoint.
        fourteen.prepend(
            record(QStringLiteral("PPP Adapter.1"), QStringLiteral("10.64.0.2"), 0, QStringLiteral("ppp0")));
        QTest::addRow("a skipped record takes no place among the fourteen")
            << records(fourteen) << noRows << noAddresses << true << entries << upTo(13) << QStringList();
    }

    QTest::addRow("not supported: the interface table, gateway 0.0.0.0")
        << notSupported()
        << InterfaceRows(
               QList<InterfaceRow>{ifRow(1, QStringLiteral("eth0 card")), ifRow(2, QStringLiteral("wlan"))})
        << AddressRows(QList<IpAddressRow>{ipRow(2, "10.2.0.1"), ipRow(1, "10.1.0.1", "255.255.0.0")}) << true
        << QStringList{entry("10.1.0.1", 1, "if1", "255.255.0.0"), entry("10.2.0.1", 2, "if2")}
        << QList<int>{0, 1} << QStringList();
    {
        // Only the status changes; the planted record stays, so reading it would show in the
        // entry.
        AdapterInfoResult other = notSupported();
        other.sizingStatus = 87;
        QTest::addRow("any other status takes the interface table")
            << other << InterfaceRows(QList<InterfaceRow>{ifRow(1, QStringLiteral("eth0 card"))})
            << AddressRows(QList<IpAddressRow>{ipRow(1, "10.1.0.1")}) << true
            << QStringList{entry("10.1.0.1", 1, "if1")} << QList<int>{0} << QStringList();
    }
    QTest::addRow("interface table skips exact descriptions only")
        << notSupported()
        << InterfaceRows(QList<InterfaceRow>{
               ifRow(1, QStringLiteral("MS TCP Loopback interface")),
               ifRow(2, QStringLiteral("PPP Adapter.")), ifRow(3, QStringLiteral("PPP Adapter.3")),
               ifRow(4, QString::fromLatin1("MS TCP Loopback interface\0junk", 30)),
               ifRow(5, QStringLiteral("MS TCP Loopback interface 2"))})
        << AddressRows(QList<IpAddressRow>{ipRow(3, "10.3.0.1"), ipRow(5, "10.5.0.1")}) << true
        << QStringList{entry("10.3.0.1", 3, "if3"), entry("10.5.0.1", 5, "if5")} << QList<int>{0, 1}
        << QStringList();
    QTest::addRow("interface without an address row is 0.0.0.0")
        << notSupported()
        << InterfaceRows(QList<InterfaceRow>{ifRow(1, QStringLiteral("a")), ifRow(2, QStringLiteral("b"))})
        << AddressRows(QList<IpAddressRow>{ipRow(2, "10.2.0.1")}) << true
        << QStringList{entry("0.0.0.0", 1, "if1", "0.0.0.0"), entry("10.2.0.1", 2, "if2")} << QList<int>{0, 1}
        << QStringList();
    // Index 1 has two rows, and both address and mask come from the later one. The row for index 9
    // matches no interface and adds no entry.
    QTest::addRow("several address rows: the last one's values")
        << notSupported() << InterfaceRows(QList<InterfaceRow>{ifRow(1, QStringLiteral("a"))})
        << AddressRows(QList<IpAddressRow>{ipRow(1, "10.1.0.1"), ipRow(9, "10.9.0.1"),
                                           ipRow(1, "172.16.0.1", "255.240.0.0")})
        << true << QStringList{entry("172.16.0.1", 1, "if1", "255.240.0.0")} << QList<int>{0}
        << QStringList();
    // An unreadable address table is no failure, whereas an unreadable interface table is one, as
    // a row further down shows.
    QTest::addRow("address table unreadable: entries without addresses")
        << notSupported() << InterfaceRows(QList<InterfaceRow>{ifRow(1, QStringLiteral("a"))}) << noAddresses
        << true << QStringList{entry("0.0.0.0", 1, "if1", "0.0.0.0")} << QList<int>{0} << QStringList();
    {
        QList<InterfaceRow> fourteen;
        QList<IpAddressRow> addresses;
        QStringList entries;
        for (quint32 i = 1; i <= 14; ++i) {
            fourteen.append(ifRow(i, QStringLiteral("card %1").arg(i)));
            const QByteArray ip = QStringLiteral("10.%1.0.1").arg(i).toLatin1();
            addresses.append(ipRow(i, ip.constData()));
            entries.append(
                entry(ip.constData(), int(i), QStringLiteral("if%1").arg(i).toLatin1().constData()));
        }
        QTest::addRow("fourteen interfaces give fourteen")
            << notSupported() << InterfaceRows(fourteen) << AddressRows(addresses) << true << entries
            << upTo(13) << QStringList();
    }

    // Sizing succeeds and a usable record is present, so only readOk can cause the failure. It has
    // its own message; finding nothing usable gives the other one.
    AdapterInfoResult unreadable = records({eth("10.0.0.1", 1)});
    unreadable.readOk = false;
    QTest::addRow("records cannot be read after sizing")
        << unreadable << noRows << noAddresses << false << QStringList() << QList<int>{0}
        << QStringList{StatusError};
    QTest::addRow("no records") << records({}) << noRows << noAddresses << false << QStringList()
                                << QList<int>{0} << QStringList{NoAdapter};
    {
        AdapterRecord lo = record(QStringLiteral("lo"), QStringLiteral("127.0.0.1"), 0, QStringLiteral("lo"));
        lo.loopback = true;
        QTest::addRow("every record skipped")
            << records({lo, record(QStringLiteral("PPP Adapter.1"), QStringLiteral("10.64.0.2"), 1,
                                   QStringLiteral("ppp0"))})
            << noRows << noAddresses << false << QStringList() << QList<int>{0} << QStringList{NoAdapter};
    }
    // Failing to read the interface table reports the missing-adapter text, not the status error,
    // and does not fall back to the planted record.
    QTest::addRow("interface table unreadable") << notSupported() << noRows << noAddresses << false
                                                << QStringList() << QList<int>{0} << QStringList{NoAdapter};
    QTest::addRow("interface table empty")
        << notSupported() << InterfaceRows(QList<InterfaceRow>{}) << noAddresses << false << QStringList()
        << QList<int>{0} << QStringList{NoAdapter};
    QTest::addRow("every interface skipped")
        << notSupported()
        << InterfaceRows(QList<InterfaceRow>{ifRow(1, QStringLiteral("MS TCP Loopback interface"))})
        << noAddresses << false << QStringList() << QList<int>{0} << QStringList{NoAdapter};
}

// The names given to QFETCH must equal the column names, which are looked up by string at run
// time.
void TestAdapterEnumeration::enumeration()
{
    QFETCH(AdapterInfoResult, info);
    QFETCH(InterfaceRows, interfaces);
    QFETCH(AddressRows, addresses);
    QFETCH(bool, ok);
    QFETCH(QStringList, entries);
    QFETCH(QList<int>, elements);
    QFETCH(QStringList, messages);

    EnumerationRig rig;
    rig.network.info = info;
    rig.network.interfaces = interfaces;
    rig.network.addresses = addresses;
    const AdapterEnumerationResult result = rig.enumeration.EnumerateHostAdapters(rig.values, rig.endpoints);
    QCOMPARE(bool(result), ok);
    QCOMPARE(rig.entries(), entries);
    QCOMPARE(int(rig.values.AdapterCount), entries.size());
    QCOMPARE(rig.elements(), elements);
    // Success is mapped to an empty list and failure to a list with its text, so one comparison
    // covers both outcomes.
    QCOMPARE(result ? QStringList() : QStringList{result.text()}, messages);
}

void TestAdapterEnumeration::failureMessages_data()
{
    QTest::addColumn<bool>("readOk");
    QTest::addColumn<QString>("text");

    QTest::addRow("status error") << false << StatusError;
    QTest::addRow("no adapter") << true << NoAdapter;
}

// Everything but readOk stays at the fake's defaults, which offer no usable adapter. The count
// must be zero after either failure.
void TestAdapterEnumeration::failureMessages()
{
    QFETCH(bool, readOk);
    QFETCH(QString, text);
    EnumerationRig rig;
    rig.network.info.readOk = readOk;
    const AdapterEnumerationResult result = rig.enumeration.EnumerateHostAdapters(rig.values, rig.endpoints);
    QVERIFY(!result);
    QCOMPARE(result.text(), text);
    QCOMPARE(rig.values.AdapterCount, qint16(0));
}

// Uses one rig for both passes on purpose: the second has to overwrite the table that the first
// one filled.
void TestAdapterEnumeration::nextEnumerationRewritesTheTable()
{
    EnumerationRig rig;
    rig.network.info = notSupported();
    rig.network.interfaces =
        QList<InterfaceRow>{ifRow(1, QStringLiteral("a")), ifRow(2, QStringLiteral("b"))};
    rig.network.addresses = QList<IpAddressRow>{ipRow(1, "10.1.0.1"), ipRow(2, "10.2.0.1")};
    QVERIFY(rig.enumeration.EnumerateHostAdapters(rig.values, rig.endpoints));
    QCOMPARE(rig.entries(), QStringList({entry("10.1.0.1", 1, "if1"), entry("10.2.0.1", 2, "if2")}));

    // The second interface lost its address; the first one is gone. The table is
    // rewritten from entry 0 and no text of the earlier search survives.
    rig.endpoints.remove(1);
    rig.network.interfaces = QList<InterfaceRow>{ifRow(2, QStringLiteral("b"))};
    rig.network.addresses = QList<IpAddressRow>{ipRow(1, "10.1.0.1")};
    QVERIFY(rig.enumeration.EnumerateHostAdapters(rig.values, rig.endpoints));
    QCOMPARE(rig.entries(), QStringList{entry("0.0.0.0", 2, "if2", "0.0.0.0")});
    QCOMPARE(rig.elements(), QList<int>{0});
}

void TestAdapterEnumeration::macText_data()
{
    QTest::addColumn<QByteArray>("mac");
    QTest::addColumn<QString>("text");

    QTest::addRow("00 0A FF 3C 41 9B")
        << QByteArrayLiteral("\x00\x0a\xff\x3c\x41\x9b") << QStringLiteral("00-0A-FF-3C-41-9B");
    QTest::addRow("all zero") << QByteArray(6, '\0') << QStringLiteral("00-00-00-00-00-00");
    QTest::addRow("all FF") << QByteArray(6, '\xff') << QStringLiteral("FF-FF-FF-FF-FF-FF");
    QTest::addRow("short: missing bytes read as 00")
        << QByteArrayLiteral("\x01\xa0") << QStringLiteral("01-A0-00-00-00-00");
}

void TestAdapterEnumeration::macText()
{
    QFETCH(QByteArray, mac);
    QFETCH(QString, text);
    // The leading :: is required, because inside the class the plain name means the test slot and
    // hides the function under test.
    QCOMPARE(::macText(mac), text);
    // Six pairs of digits and five dashes: 12 + 5 = 17.
    QCOMPARE(::macText(mac).size(), 17);
}

// Generates main() with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestAdapterEnumeration)
#include "tst_adapterenumeration.moc"
