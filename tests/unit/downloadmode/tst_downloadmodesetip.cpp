#include "downloadmode/downloadmodesetip.h"
#include "management/devicetarget.h"
#include "support/fakeclock.h"
#include "support/fakeendpoint.h"

#include <QTest>

namespace {

const QByteArray Ack = QByteArrayLiteral("QuorixWire\x91");

// Member order matters: exchange takes references to endpoints and clock, so they must be built
// before it and destroyed after it.
struct Rig
{
    FakeEndpointFactory endpoints;
    FakeClock clock;
    DownloadModeSetIp exchange{endpoints, clock, DownloadModeLink()};
    int acks = 0;
    // The lambda holds the address of this Rig, so a Rig has to stay where it was built.
    Rig()
    {
        QObject::connect(&exchange, &DownloadModeSetIp::acknowledgementArrived, &exchange,
                         [this] { ++acks; });
    }
    // The first endpoint the factory made; at(0) needs one to exist, so the tests open the
    // exchange first.
    FakeEndpoint &endpoint() { return *endpoints.created.at(0); }
};

} // namespace

class TestDownloadModeSetIp : public QObject
{
    Q_OBJECT

private slots:
    void silenceEndsTheThreeSecondWait();
    void acknowledgementFromAnySenderDuringTheWait();
    void lateAcknowledgementIsStillAnnounced();
    void refusedAddressSendsNothing();
    void throughTheDevicesAdapter();
    void busyPortSendsNothing();
    void secondRequestInsideAWaitSupersedesIt();
};

void TestDownloadModeSetIp::silenceEndsTheThreeSecondWait()
{
    Rig rig;
    QVERIFY(rig.exchange.open());
    QCOMPARE(rig.endpoint().localPort(), quint16(8001));
    QCOMPARE(rig.endpoint().localIp(), QStringLiteral("0.0.0.0"));
    QCOMPARE(rig.exchange.request(QStringLiteral("10.0.0.1")), DownloadModeSetIp::Outcome::SetIpFail);
    // One wait of three seconds is asked for, and silence brings neither a second wait nor a
    // second datagram.
    QCOMPARE(rig.clock.waits, QList<double>{3.0});
    QCOMPARE(rig.endpoint().sent.size(), 1);
    QCOMPARE(rig.endpoint().sent[0].host, QStringLiteral("255.255.255.255"));
    QCOMPARE(rig.endpoint().sent[0].port, quint16(8888));
    // 11 + 8 + 1 = 20 bytes, with the zero byte appended separately.
    QCOMPARE(rig.endpoint().sent[0].data, QByteArrayLiteral("QuorixWire\x90"
                                                            "10.0.0.1") +
                                              QByteArray(1, '\0'));
    QCOMPARE(DownloadModeSetIp::text(DownloadModeSetIp::Outcome::SetIpFail, QString(), 8001),
             QStringLiteral("Set IP Fail"));
}

void TestDownloadModeSetIp::acknowledgementFromAnySenderDuringTheWait()
{
    Rig rig;
    QVERIFY(rig.exchange.open());
    // The hook must be set before the request, which returns only when its wait is over. The
    // sender matches neither the requested address nor port 8888, so the tag and code alone
    // decide.
    rig.clock.beforeTimeOut = [&] { rig.endpoint().deliver(Ack, QStringLiteral("192.0.2.77"), 5555); };
    QCOMPARE(rig.exchange.request(QStringLiteral("10.0.0.254")), DownloadModeSetIp::Outcome::SetIpOk);
    QCOMPARE(rig.acks, 1);
    QVERIFY(rig.exchange.acknowledged());
}

void TestDownloadModeSetIp::lateAcknowledgementIsStillAnnounced()
{
    Rig rig;
    QVERIFY(rig.exchange.open());
    QCOMPARE(rig.exchange.request(QStringLiteral("10.0.0.254")), DownloadModeSetIp::Outcome::SetIpFail);
    // A datagram with another code, then the acknowledgement after the wait.
    rig.endpoint().deliver(QByteArrayLiteral("QuorixWire\xa0"), QStringLiteral("10.0.0.9"));
    QCOMPARE(rig.acks, 0);
    // No request is waiting any more, yet the signal is still raised; the outcome already returned
    // stays SetIpFail.
    rig.endpoint().deliver(Ack, QStringLiteral("10.0.0.9"));
    QCOMPARE(rig.acks, 1);
    // The next request starts unacknowledged; a stray datagram moved the remote port,
    // the request still goes to 8888.
    QCOMPARE(rig.exchange.request(QStringLiteral("10.0.0.254")), DownloadModeSetIp::Outcome::SetIpFail);
    QCOMPARE(rig.endpoint().sent.last().port, quint16(8888));
}

void TestDownloadModeSetIp::refusedAddressSendsNothing()
{
    Rig rig;
    QVERIFY(rig.exchange.open());
    for (const char *address : {"10.0.0.255", "10.99.0.09", "000.000.000.001", ""})
        QCOMPARE(rig.exchange.request(QLatin1String(address)), DownloadModeSetIp::Outcome::InvalidAddress);
    QVERIFY(rig.endpoint().sent.isEmpty());
    QVERIFY(rig.clock.waits.isEmpty());
    QCOMPARE(DownloadModeSetIp::text(DownloadModeSetIp::Outcome::InvalidAddress, QStringLiteral("10.99.0.09"),
                                     8001),
             QStringLiteral("10.99.0.09 is not a valid IP address"));
}

void TestDownloadModeSetIp::throughTheDevicesAdapter()
{
    Rig rig;
    const DeviceTarget device{QByteArray::fromHex("000aff3c4101"),
                              QStringLiteral("10.0.0.20"),
                              QStringLiteral("10.0.0.1"),
                              {4, QStringLiteral("eth4")}};
    QVERIFY(rig.exchange.open(device));
    QCOMPARE(rig.endpoint().localIp(), QStringLiteral("10.0.0.1"));
    QCOMPARE(rig.endpoint().boundInterface, QStringLiteral("eth4"));
    // Bound again after another window let the port go: on the same adapter.
    rig.endpoint().close();
    rig.exchange.request(QStringLiteral("10.0.0.7"));
    QCOMPARE(rig.endpoint().boundInterface, QStringLiteral("eth4"));
    QCOMPARE(rig.endpoint().sent.size(), 1);
    QCOMPARE(rig.endpoint().sent[0].host, QStringLiteral("255.255.255.255"));
}

void TestDownloadModeSetIp::busyPortSendsNothing()
{
    Rig rig;
    // The hook is in place before the second exchange is built, so it applies to that exchange's
    // endpoint.
    rig.endpoints.configure = [](FakeEndpoint &endpoint, int) { endpoint.failBind = true; };
    DownloadModeSetIp exchange(rig.endpoints, rig.clock, DownloadModeLink());
    QVERIFY(!exchange.open());
    QCOMPARE(exchange.request(QStringLiteral("10.0.0.254")), DownloadModeSetIp::Outcome::PortBusy);
    // The factory is shared with the rig's own exchange, so last() is used here instead of
    // endpoint().
    QVERIFY(rig.endpoints.created.last()->sent.isEmpty());
    QVERIFY(DownloadModeSetIp::text(DownloadModeSetIp::Outcome::PortBusy, QString(), 8001)
                .contains(QLatin1String("8001")));
}

void TestDownloadModeSetIp::secondRequestInsideAWaitSupersedesIt()
{
    Rig rig;
    QVERIFY(rig.exchange.open());
    // It stays empty unless the hook runs, so the comparison below also proves that the inner
    // request took place.
    std::optional<DownloadModeSetIp::Outcome> inner;
    rig.clock.beforeTimeOut = [&] {
        rig.clock.beforeTimeOut = nullptr;
        inner = rig.exchange.request(QStringLiteral("10.0.0.7"));
    };
    // The outer request returns after the inner one has finished and reports Superseded instead of
    // a time-out, so only the newest request announces a result.
    QCOMPARE(rig.exchange.request(QStringLiteral("10.0.0.6")), DownloadModeSetIp::Outcome::Superseded);
    QCOMPARE(inner, std::optional(DownloadModeSetIp::Outcome::SetIpFail));
    // Both datagrams went out: superseding ends the older wait but does not take back what was
    // sent.
    QCOMPARE(rig.endpoint().sent.size(), 2);
}

QTEST_GUILESS_MAIN(TestDownloadModeSetIp)
#include "tst_downloadmodesetip.moc"
