/*
 * Compares the list of network interfaces read by LinuxInterfaces with the one QNetworkInterface
 * reports, fact by fact, and then checks which of them count as usable. Nothing is set up
 * beforehand: the expected values come from the machine the test runs on, so the interfaces must
 * not change between the two readings.
 */
#include "platform/ipv4text.h"
#include "platform/linuxinterfaces.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QTest>

// The interfaces as getifaddrs() reads them, against Qt's own reading of the same
// kernel on this machine (only read, nothing sent): the adapter query and the endpoint
// rely on every fact agreeing.
class TestLinuxInterfaces : public QObject
{
    Q_OBJECT
private slots:
    void factsAgreeWithQtNetwork();
    void usableLeavesOutLoopbackAndDownInterfaces();
};

void TestLinuxInterfaces::factsAgreeWithQtNetwork()
{
    const QList<LinuxInterfaces::Interface> ours = LinuxInterfaces::allInterfaces();
    QList<QNetworkInterface> qt = QNetworkInterface::allInterfaces();
    // Our list is expected in order of interface index, so Qt's is brought into that order before
    // the two are walked side by side. The stable sort keeps Qt's order for equal indexes.
    std::stable_sort(qt.begin(), qt.end(), [](const QNetworkInterface &a, const QNetworkInterface &b) {
        return a.index() < b.index();
    });
    QVERIFY2(!ours.isEmpty(), "not even the loopback was read");
    // The loop indexes both lists with one counter, so equal sizes have to be settled first.
    QCOMPARE(ours.size(), qt.size());
    for (qsizetype i = 0; i < ours.size(); ++i) {
        const LinuxInterfaces::Interface &a = ours.at(i);
        const QNetworkInterface &b = qt.at(i);
        const QByteArray where = a.name.toLatin1();
        QVERIFY2(a.name == b.name(), where.constData());
        QCOMPARE(a.index, static_cast<quint32>(b.index()));
        QCOMPARE(a.up, bool(b.flags() & QNetworkInterface::IsUp));
        QCOMPARE(a.canBroadcast, bool(b.flags() & QNetworkInterface::CanBroadcast));
        QCOMPARE(a.loopback,
                 (b.flags() & QNetworkInterface::IsLoopBack) || b.type() == QNetworkInterface::Loopback);
        QCOMPARE(a.pointToPoint,
                 (b.flags() & QNetworkInterface::IsPointToPoint) || b.type() == QNetworkInterface::Ppp);
        // An interface without a hardware address gives an empty string, which splits into one
        // empty piece. The expected MAC then stays at six zero bytes.
        const QStringList pairs = b.hardwareAddress().split(QLatin1Char(':'));
        QByteArray mac(6, '\0');
        if (pairs.size() >= 6)
            for (int k = 0; k < 6; ++k)
                mac[k] = static_cast<char>(pairs[k].toUInt(nullptr, 16));
        QCOMPARE(a.mac, mac);
        QStringList ourAddresses, qtAddresses;
        for (const LinuxInterfaces::Address &address : a.ipv4)
            ourAddresses.append(ipv4Text(address.ip) + QLatin1Char('/') + ipv4Text(address.mask));
        for (const QNetworkAddressEntry &entry : b.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                qtAddresses.append(entry.ip().toString() + QLatin1Char('/') + entry.netmask().toString());
        // Compared as lists of "address/mask" text, so the order of the addresses counts as well
        // as their values.
        QCOMPARE(ourAddresses, qtAddresses);
        // Qt reports 0 for an unknown MTU, and a missing value on our side is mapped to the same
        // 0.
        QCOMPARE(LinuxInterfaces::mtu(a.name).value_or(0), b.maximumTransmissionUnit());
    }
    // No such interface, and a name too long to be one.
    QCOMPARE(LinuxInterfaces::mtu(QStringLiteral("nosuch0")), std::nullopt);
    // Linux interface names fit in 16 bytes with the closing zero, so 40 characters cannot name
    // one. The answer must be no value, not the MTU of a name cut short.
    QCOMPARE(LinuxInterfaces::mtu(QString(40, QLatin1Char('x'))), std::nullopt);
    QCOMPARE(LinuxInterfaces::mtu(QString()), std::nullopt);
}

void TestLinuxInterfaces::usableLeavesOutLoopbackAndDownInterfaces()
{
    const QList<LinuxInterfaces::Interface> all = LinuxInterfaces::allInterfaces();
    const QList<LinuxInterfaces::Interface> usable = LinuxInterfaces::usableInterfaces();
    qsizetype expected = 0;
    for (const LinuxInterfaces::Interface &iface : all) {
        // The rule is spelled out here again from the single facts, so isUsable() is checked
        // against it and not against itself. An enslaved interface is left out even when it is up.
        const bool ok =
            iface.up && !iface.loopback && !iface.pointToPoint && !LinuxInterfaces::isEnslaved(iface.name);
        QCOMPARE(LinuxInterfaces::isUsable(iface), ok);
        expected += ok ? 1 : 0;
        if (iface.name == QLatin1String("lo"))
            QVERIFY(iface.loopback && !LinuxInterfaces::isUsable(iface));
    }
    QCOMPARE(usable.size(), expected);
    // Strictly rising indexes prove both the order and that no interface is listed twice.
    for (qsizetype i = 1; i < usable.size(); ++i)
        QVERIFY(usable.at(i - 1).index < usable.at(i).index);
}

QTEST_GUILESS_MAIN(TestLinuxInterfaces)
#include "tst_linuxinterfaces.moc"
