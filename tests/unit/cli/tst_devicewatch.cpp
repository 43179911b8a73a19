// discover --watch's comparison of searches: appeared, changed, gone after the forget
// time, each once and in a stable order.
#include "cli/devicewatch.h"

#include <QTest>

namespace {

DeviceRecord device(const char *mac, const char *name, const char *ip = "10.99.0.1", int channel = 1)
{
    DeviceRecord r;
    r.mac = QLatin1String(mac);
    r.name = QLatin1String(name);
    r.ip = QLatin1String(ip);
    r.essId = QStringLiteral("Office");
    r.channel = channel;
    r.adapter = QStringLiteral("eth0");
    r.adapterIp = QStringLiteral("10.77.0.1");
    return r;
}

QString text(const QList<DeviceWatch::Event> &events)
{
    QStringList lines;
    for (const DeviceWatch::Event &e : events)
        lines << e.kind + e.record.name +
                     (e.changed.isEmpty()
                          ? QString()
                          : QLatin1Char('(') + e.changed.join(QLatin1Char(',')) + QLatin1Char(')'));
    return lines.join(QLatin1Char(' '));
}

} // namespace

class TestDeviceWatch : public QObject
{
    Q_OBJECT

private slots:
    void appearChangeForget();
    void adapterChangeIsNoEvent();
    void sharedMacIsTwoDevices();
};

void TestDeviceWatch::appearChangeForget()
{
    DeviceWatch watch(45);
    const DeviceRecord a = device("00-0A-FF-00-00-01", "A");
    const DeviceRecord b = device("00-0A-FF-00-00-02", "B", "10.99.0.2");
    QCOMPARE(text(watch.update({a, b}, 0)), QStringLiteral("+A +B"));
    QCOMPARE(text(watch.update({b, a}, 10)), QString());
    // Silent for less than the forget time: still there.
    QCOMPARE(text(watch.update({a}, 20)), QString());
    QCOMPARE(text(watch.update({a}, 44.9)), QString());
    // B was last listed at 10: gone at 55, once.
    QCOMPARE(text(watch.update({a}, 55)), QStringLiteral("-B"));
    QCOMPARE(text(watch.update({a}, 65)), QString());
    // A renamed and moved; B back after it was gone: it appears again.
    DeviceRecord renamed = device("00-0A-FF-00-00-01", "A2", "10.99.0.9", 6);
    QCOMPARE(text(watch.update({renamed, b}, 75)), QStringLiteral("=A2(name,ip,channel) +B"));
    renamed.wep = true;
    renamed.essId = QStringLiteral("Guest");
    QCOMPARE(text(watch.update({renamed, b}, 85)), QStringLiteral("=A2(essId,wep)"));
    // Both silent: gone in the order they appeared.
    QCOMPARE(text(watch.update({}, 130)), QStringLiteral("-A2 -B"));
    QCOMPARE(text(watch.update({}, 200)), QString());
}

void TestDeviceWatch::adapterChangeIsNoEvent()
{
    DeviceWatch watch(30);
    DeviceRecord a = device("00-0A-FF-00-00-01", "A");
    QCOMPARE(text(watch.update({a}, 0)), QStringLiteral("+A"));
    a.adapter = QStringLiteral("eth1");
    a.adapterIp = QStringLiteral("10.78.0.1");
    QCOMPARE(text(watch.update({a}, 10)), QString());
    // The record reported when it goes is the latest one seen.
    const QList<DeviceWatch::Event> gone = watch.update({}, 40);
    QCOMPARE(gone.size(), 1);
    QCOMPARE(gone.first().record.adapter, QStringLiteral("eth1"));
}

void TestDeviceWatch::sharedMacIsTwoDevices()
{
    DeviceWatch watch(30);
    const DeviceRecord a = device("00-0A-FF-00-00-01", "A", "10.99.0.1");
    const DeviceRecord clone = device("00-0A-FF-00-00-01", "C", "10.99.0.7", 6);
    QCOMPARE(text(watch.update({a, clone}, 0)), QStringLiteral("+A +C"));
    QCOMPARE(
        watch.takeNotices(),
        QStringList{QStringLiteral("the MAC address 00-0A-FF-00-00-01 answered from 2 addresses (10.99.0.1, "
                                   "10.99.0.7): two devices share it, each is watched by its address")});
    // Said once; both steady, neither flips back and forth.
    QCOMPARE(text(watch.update({clone, a}, 10)), QString());
    QCOMPARE(text(watch.update({a, clone}, 20)), QString());
    QVERIFY(watch.takeNotices().isEmpty());
    // The clone goes silent: gone, the other stays.
    QCOMPARE(text(watch.update({a}, 35)), QString());
    QCOMPARE(text(watch.update({a}, 50)), QStringLiteral("-C"));
    QCOMPARE(text(watch.update({a}, 60)), QString());
}

QTEST_GUILESS_MAIN(TestDeviceWatch)
#include "tst_devicewatch.moc"
