/*
 * Checks which IPv4 addresses a device or an upload may use, by running the rules over tables of
 * addresses and comparing the words of the refusal. Qt Test runs each data function first and then
 * its partner once per row, and an empty expected text means the address is accepted. Addresses
 * are judged against the subnets this host is attached to, so two tests pass subnets by hand and a
 * third derives them from an adapter list. The tables and the hand-written subnets belong
 * together: a changed mask changes which rows are hosts.
 */
#include "hostnet/hostadapters.h"
#include "management/targetaddress.h"

#include <QTest>

using TargetAddress::Subnet;

class tst_targetaddress : public QObject
{
    Q_OBJECT
private slots:
    void rule_data();
    void rule();
    void attachedSubnets();
    void uploadProblem_data();
    void uploadProblem();
};

void tst_targetaddress::rule_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("problem"); // a piece of the words, or empty: accepted

    QTest::addRow("host") << "10.77.0.5"
                          << "";
    QTest::addRow("host of another subnet") << "192.168.1.20"
                                            << "";
    QTest::addRow("last host of a /24") << "10.77.0.254"
                                        << "";
    // None of the subnets in rule() holds this address, so its mask is unknown. A .255 ending
    // alone proves nothing and must not be refused.
    QTest::addRow("foreign .255 outside every attached subnet") << "172.16.0.255"
                                                                << "";
    QTest::addRow("inside a /16, .255 is a host") << "10.78.3.255"
                                                  << "";
    QTest::addRow("unconfigured") << "0.0.0.0"
                                  << "names this host";
    QTest::addRow("this network") << "0.10.1.2"
                                  << "0.0.0.0/8";
    QTest::addRow("loopback") << "127.0.0.1"
                              << "loopback";
    QTest::addRow("loopback range") << "127.200.3.4"
                                    << "loopback";
    QTest::addRow("multicast low") << "224.0.0.1"
                                   << "multicast";
    QTest::addRow("multicast high") << "239.255.255.250"
                                    << "multicast";
    QTest::addRow("limited broadcast") << "255.255.255.255"
                                       << "the broadcast address,";
    QTest::addRow("subnet broadcast") << "10.77.0.255"
                                      << "broadcast address of 10.77.0.0/24";
    QTest::addRow("network address") << "10.77.0.0"
                                     << "network address of 10.77.0.0/24";
    QTest::addRow("broadcast of the /16") << "10.78.255.255"
                                          << "broadcast address of 10.78.0.0/16";
    QTest::addRow("network of the /16") << "10.78.0.0"
                                        << "network address of 10.78.0.0/16";
    QTest::addRow("/31 has no broadcast") << "10.79.0.1"
                                          << "";
    QTest::addRow("/31 has no network") << "10.79.0.0"
                                        << "";
    // Some parsers read a leading zero as octal, so a part written like this has no single meaning
    // and is refused even where its value would fit.
    QTest::addRow("leading zero") << "10.77.0.05"
                                  << "plain dotted decimal";
    QTest::addRow("three parts") << "10.77.5"
                                 << "plain dotted decimal";
    QTest::addRow("above 255") << "10.77.0.256"
                               << "plain dotted decimal";
    QTest::addRow("empty") << ""
                           << "plain dotted decimal";
    QTest::addRow("sign") << "10.77.0.+5"
                          << "plain dotted decimal";
}

void tst_targetaddress::rule()
{
    QFETCH(QString, ip);
    QFETCH(QString, problem);
    const QList<Subnet> subnets{{0x0a4d0001, 0xffffff00}, {0x0a4e0001, 0xffff0000}, {0x0a4f0000, 0xfffffffe}};
    const auto found = TargetAddress::problem(ip, subnets);
    if (problem.isEmpty()) {
        // On an unexpected refusal the refusal itself is printed as the reason for the failure.
        QVERIFY2(!found, qPrintable(found.value_or(QString())));
        return;
    }
    QVERIFY2(found, qPrintable(ip));
    QVERIFY2(found->contains(problem), qPrintable(*found));
    // The message has to open with the address it is about. The empty row has no address to show
    // and is let off.
    QVERIFY2(ip.isEmpty() || found->startsWith(ip), qPrintable(*found));
}

void tst_targetaddress::attachedSubnets()
{
    HostAdapterList list;
    list.HostAdapters[0].IpText = QStringLiteral("10.77.0.1");
    list.HostAdapters[0].MaskText = QStringLiteral("255.255.255.0");
    list.HostAdapters[1].IpText = QStringLiteral("0.0.0.0"); // no address yet: no subnet
    list.HostAdapters[1].MaskText = QStringLiteral("0.0.0.0");
    list.HostAdapters[2].IpText = QStringLiteral("10.88.1.1");
    list.HostAdapters[2].MaskText = QStringLiteral("255.0.255.0"); // not contiguous: no subnet
    list.HostAdapters[3].IpText = QStringLiteral("192.168.4.9");
    list.HostAdapters[3].MaskText = QStringLiteral("255.255.252.0");
    list.HostAdapters[4].IpText = QStringLiteral("172.16.0.1"); // beyond AdapterCount
    list.HostAdapters[4].MaskText = QStringLiteral("255.255.0.0");
    // Four entries count. The fifth is filled in with a valid address and mask on purpose, so
    // reading past the count would add a third subnet.
    list.AdapterCount = 4;
    const QList<Subnet> subnets = TargetAddress::attachedSubnets(list);
    // Checked before the indexing below, since QCOMPARE leaves the function on a mismatch.
    QCOMPARE(subnets.size(), 2);
    QCOMPARE(TargetAddress::subnetText(subnets[0]), QStringLiteral("10.77.0.0/24"));
    QCOMPARE(TargetAddress::subnetText(subnets[1]), QStringLiteral("192.168.4.0/22"));
    QVERIFY(TargetAddress::problem(QStringLiteral("192.168.7.255"), subnets));
    QVERIFY(!TargetAddress::problem(QStringLiteral("192.168.5.255"), subnets));
    // This would be the broadcast address of the fifth entry's /16. It is accepted only because
    // that entry was left out.
    QVERIFY(!TargetAddress::problem(QStringLiteral("172.16.255.255"), subnets));
}

void tst_targetaddress::uploadProblem_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QList<QByteArray>>("macsAtAddress");
    QTest::addColumn<QString>("problem"); // exact words, or empty: an upload may go

    const QByteArray a = QByteArray::fromHex("000aff000001");
    const QByteArray b = QByteArray::fromHex("000aff000002");
    const QByteArray c = QByteArray::fromHex("000aff000003");
    QTest::addRow("alone at its address") << "10.77.0.5" << QList<QByteArray>{a} << "";
    // An empty list means nothing is known about who shares the address, and that does not block
    // the upload.
    QTest::addRow("search not told") << "10.77.0.5" << QList<QByteArray>{} << "";
    // The list holds b before a, yet the message names a first: the MACs are put in order, so the
    // wording does not depend on who answered first.
    QTest::addRow("shared with one")
        << "10.77.0.5" << QList<QByteArray>{b, a}
        << "10.77.0.5 answered from 2 devices (00-0A-FF-00-00-01 and 00-0A-FF-00-00-02): an upload to that "
           "address could reach any of them. Give each a unique address with Set IP, which reaches a device "
           "by its MAC, then search again.";
    QTest::addRow("shared with two")
        << "10.77.0.5" << QList<QByteArray>{c, a, b}
        << "10.77.0.5 answered from 3 devices (00-0A-FF-00-00-01, 00-0A-FF-00-00-02 and 00-0A-FF-00-00-03): "
           "an upload to that address could reach any of them. Give each a unique address with Set IP, "
           "which reaches a device by its MAC, then search again.";
    QTest::addRow("unconfigured")
        << "0.0.0.0" << QList<QByteArray>{a}
        << "00-0A-FF-00-00-01 answered from 0.0.0.0: it has no IP address yet, and an upload to 0.0.0.0 "
           "would "
           "reach this host. Give it an address with Set IP, which reaches a device by its MAC, then search "
           "again.";
    // A device alone at its address still goes through the address rules. The refusal is then the
    // same sentence as in rule(), with the device's MAC in front.
    QTest::addRow("subnet broadcast")
        << "10.77.0.255" << QList<QByteArray>{a}
        << "00-0A-FF-00-00-01: 10.77.0.255 is the broadcast address of 10.77.0.0/24, not a device's address";
    QTest::addRow("loopback") << "127.0.0.1" << QList<QByteArray>{a}
                              << "00-0A-FF-00-00-01: 127.0.0.1 is a loopback address of this host, not a "
                                 "device's address";
}

void tst_targetaddress::uploadProblem()
{
    QFETCH(QString, ip);
    QFETCH(QList<QByteArray>, macsAtAddress);
    QFETCH(QString, problem);
    DeviceTarget device;
    // The same MAC as `a` in the table, so the device under test is itself among those listed
    // wherever the list is not empty.
    device.mac = QByteArray::fromHex("000aff000001");
    device.ip = ip;
    const auto found = TargetAddress::uploadProblem(device, macsAtAddress, {{0x0a4d0001, 0xffffff00}});
    // The whole text is compared, not a piece of it as in rule(), so any change of wording has to
    // be made in the table too.
    QCOMPARE(found.value_or(QString()), problem);
}

QTEST_GUILESS_MAIN(tst_targetaddress)
#include "tst_targetaddress.moc"
