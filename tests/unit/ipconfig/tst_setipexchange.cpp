#include "ipconfig/setipexchange.h"
#include "management/programvalues.h"
#include "support/fakeclock.h"
#include "support/fakeendpoint.h"
#include "support/testwire.h"

#include <QTest>

namespace {

const QByteArray DeviceMac = QByteArray::fromHex("000aff3c419b");
const QString DeviceIp = QStringLiteral("10.99.0.7");

QByteArray reply(qint16 sequence, quint8 result)
{
    TestWire::SetIpReply reply;
    reply.sequence = sequence;
    reply.result = result;
    return reply.bytes();
}

ProgramValues values()
{
    ProgramValues v;
    v.HostAdapters[0].IpText = QStringLiteral("10.99.0.1");
    v.HostAdapters[0].MaskText = QStringLiteral("255.255.0.0");
    v.HostAdapters[0].MacAddress = QByteArray::fromHex("020000000001");
    v.HostAdapters[0].InterfaceName = QStringLiteral("eth0");
    v.AdapterCount = 1;
    // This repeats the address of entry 0, which ties the selection to eth0 and to the host MAC
    // 020000000001 that the request bytes are checked for.
    v.SelectedAdapterIp = QStringLiteral("10.99.0.1");
    v.SelectedDeviceIp = DeviceIp;
    v.SelectedDeviceMac = DeviceMac;
    return v;
}

// One exchange over fake endpoints and a fake clock.
struct Rig
{
    // Members are initialized in the order they are declared, so the endpoints, the clock and the
    // session must stand before the exchange that is built from them. They are also destroyed
    // after it.
    FakeEndpointFactory endpoints;
    FakeClock clock;
    SetIpSession session;
    ProgramValues programValues = values();
    SetIpExchange exchange{endpoints, clock, session};
    // The first endpoint in the factory's list. Call this only after open(), since at(0) needs an
    // entry to be there.
    FakeEndpoint &sock1() { return *endpoints.created.at(0); }
};

enum class Request
{
    None,
    Static,
    Dhcp
};

} // namespace

// Table columns store their values by metatype, so both enums are registered. The macro must stand
// outside the unnamed namespace, because it specializes a Qt template.
Q_DECLARE_METATYPE(Request)
Q_DECLARE_METATYPE(SetIpExchange::Outcome)

class TestSetIpExchange : public QObject
{
    Q_OBJECT

private slots:
    void opensOnTheAdapter();
    void answerWords_data();
    void answerWords();
    void companionWaitsOnTheClock();
    void bindFailureIsReported();
    void answerOnlyFromTheSelectedDevice_data();
    void answerOnlyFromTheSelectedDevice();
    void requestBytesAndModeOutliveAnOpening();
};

void TestSetIpExchange::opensOnTheAdapter()
{
    Rig rig;
    QVERIFY(!rig.exchange.open(rig.programValues, rig.programValues.selectedDevice()));
    QCOMPARE(rig.sock1().localIp(), QStringLiteral("10.99.0.1"));
    QCOMPARE(rig.sock1().localPort(), quint16(4001));
    QCOMPARE(rig.sock1().boundInterface, QStringLiteral("eth0"));
    QVERIFY(!rig.exchange.requestDhcp());
    QCOMPARE(rig.sock1().sent.size(), 1);
    QCOMPARE(rig.sock1().sent[0].host, QStringLiteral("255.255.255.255"));
    QCOMPARE(rig.sock1().sent[0].port, quint16(4000));
    QCOMPARE(rig.sock1().sent[0].data.toHex(' '),
             QByteArray::fromHex("87654321 2011 0001 000aff3c419b 020000000001")
                 .append(QByteArray(12, '\0'))
                 .toHex(' '));
}

void TestSetIpExchange::answerWords_data()
{
    QTest::addColumn<Request>("request");
    QTest::addColumn<int>("result");
    QTest::addColumn<SetIpExchange::Outcome>("outcome");
    QTest::addColumn<QString>("text");
    using O = SetIpExchange::Outcome;
    QTest::addRow("static success") << Request::Static << 0 << O::SetIpOk << "Set IP OK";
    QTest::addRow("static failure, trailing blank")
        << Request::Static << 1 << O::SetIpFailure << "Set IP Failure ";
    QTest::addRow("DHCP success") << Request::Dhcp << 0 << O::SetDhcpOk << "Set DHCP OK";
    QTest::addRow("DHCP failure") << Request::Dhcp << 1 << O::SetDhcpFailure << "Set DHCP Failure";
    // With no request sent, the session has no static mode to go by, so the answer gets the DHCP
    // words.
    QTest::addRow("before any request: DHCP words") << Request::None << 0 << O::SetDhcpOk << "Set DHCP OK";
}

void TestSetIpExchange::answerWords()
{
    QFETCH(Request, request);
    QFETCH(int, result);
    QFETCH(SetIpExchange::Outcome, outcome);
    QFETCH(QString, text);
    Rig rig;
    QList<SetIpExchange::Outcome> answers;
    connect(&rig.exchange, &SetIpExchange::answered, this,
            [&](SetIpExchange::Outcome o) { answers.append(o); });
    QVERIFY(!rig.exchange.open(rig.programValues, rig.programValues.selectedDevice()));
    if (request == Request::Static)
        QVERIFY(!rig.exchange.requestStaticIp(QStringLiteral("10.99.0.50"), QStringLiteral("255.255.0.0"),
                                              QStringLiteral("10.99.0.254")));
    else if (request == Request::Dhcp)
        QVERIFY(!rig.exchange.requestDhcp());
    const qint16 sequence = request == Request::None ? 0 : 1;
    rig.sock1().deliver(reply(sequence, static_cast<quint8>(result)), DeviceIp);
    QCOMPARE(answers, QList<SetIpExchange::Outcome>{outcome});
    QCOMPARE(SetIpExchange::text(outcome), text);
    // Only a success leaves the follow-up in the buffer.
    QCOMPARE(rig.session.buffer().mid(4, 2).toHex(), QByteArray(result == 0                  ? "a099"
                                                                : request == Request::Static ? "2010"
                                                                : request == Request::Dhcp   ? "2011"
                                                                                             : "0000"));
}

void TestSetIpExchange::companionWaitsOnTheClock()
{
    Rig rig;
    QVERIFY(!rig.exchange.open(rig.programValues, rig.programValues.selectedDevice()));
    QVERIFY(!rig.exchange.requestDhcp());
    // Silence: the wait runs out on the clock.
    QCOMPARE(rig.exchange.waitForAnswer(2.5), std::optional<SetIpExchange::Outcome>());
    QCOMPARE(rig.clock.waits, QList<double>{2.5});

    QVERIFY(!rig.exchange.requestDhcp());
    rig.clock.beforeTimeOut = [&] { rig.sock1().deliver(reply(2, 0), DeviceIp); };
    QCOMPARE(rig.exchange.waitForAnswer(3), std::optional(SetIpExchange::Outcome::SetDhcpOk));
    QVERIFY(!rig.exchange.sendFollowUp());
    QCOMPARE(rig.sock1().sent.size(), 3);
    QCOMPARE(rig.sock1().sent[2].data.left(8).toHex(' '), QByteArray::fromHex("87654321a0990002").toHex(' '));
}

void TestSetIpExchange::bindFailureIsReported()
{
    Rig rig;
    rig.endpoints.configure = [](FakeEndpoint &endpoint, int) { endpoint.failBind = true; };
    const auto report = rig.exchange.open(rig.programValues, rig.programValues.selectedDevice());
    QVERIFY(report);
    QCOMPARE(report->outcome, SetIpExchange::Outcome::PortUnavailable);
    QCOMPARE(report->text, QStringLiteral("UDP port 4001 on 10.99.0.1 cannot be opened, so no answer of the "
                                          "device can arrive: fake failure"));
    const auto unsent = rig.exchange.requestDhcp();
    QVERIFY(unsent);
    QCOMPARE(unsent->outcome, SetIpExchange::Outcome::SendFailed);
    QCOMPARE(unsent->text, QStringLiteral("The request could not be sent: fake failure"));
}

void TestSetIpExchange::answerOnlyFromTheSelectedDevice_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("taken");
    QTest::addRow("the device") << DeviceIp << DeviceIp << true;
    QTest::addRow("another device") << DeviceIp << "10.99.0.8" << false;
    QTest::addRow("another host") << DeviceIp << "10.99.0.2" << false;
    QTest::addRow("a prefix of the address") << DeviceIp << "10.99.0.70" << false;
    QTest::addRow("no address") << DeviceIp << "0.0.0.0" << false;
    QTest::addRow("a device listed under 0.0.0.0") << "0.0.0.0"
                                                   << "0.0.0.0" << true;
    QTest::addRow("nothing selected: any sender") << ""
                                                  << "10.99.0.8" << true;
}

void TestSetIpExchange::answerOnlyFromTheSelectedDevice()
{
    QFETCH(QString, selected);
    QFETCH(QString, source);
    QFETCH(bool, taken);
    Rig rig;
    rig.programValues.SelectedDeviceIp = selected;
    QVERIFY(!rig.exchange.open(rig.programValues, rig.programValues.selectedDevice()));
    QVERIFY(!rig.exchange.requestDhcp());
    rig.clock.beforeTimeOut = [&] { rig.sock1().deliver(reply(1, 0), source); };
    QCOMPARE(rig.exchange.waitForAnswer(3).has_value(), taken);
    // Nothing changes for a datagram that is not the answer: no follow-up in the buffer.
    QCOMPARE(rig.session.buffer().mid(4, 2).toHex(), QByteArray(taken ? "a099" : "2011"));
}

void TestSetIpExchange::requestBytesAndModeOutliveAnOpening()
{
    FakeEndpointFactory endpoints;
    FakeClock clock;
    SetIpSession kept;
    ProgramValues programValues = values();
    {
        SetIpExchange first(endpoints, clock, kept);
        QVERIFY(!first.open(programValues, programValues.selectedDevice()));
        QVERIFY(!first.requestStaticIp(QStringLiteral("10.99.0.50"), QStringLiteral("255.255.0.0"),
                                       QStringLiteral("10.99.0.254")));
    }
    SetIpExchange second(endpoints, clock, kept);
    QList<SetIpExchange::Outcome> answers;
    connect(&second, &SetIpExchange::answered, this, [&](SetIpExchange::Outcome o) { answers.append(o); });
    QVERIFY(!second.open(programValues, programValues.selectedDevice()));
    FakeEndpoint &sock1 = *endpoints.created.at(0);
    // An early answer in the new opening: sequence 0, and the static words of the
    // earlier opening's request.
    sock1.deliver(reply(0, 0), DeviceIp);
    QCOMPARE(answers, QList<SetIpExchange::Outcome>{SetIpExchange::Outcome::SetIpOk});
    QVERIFY(!second.requestDhcp());
    QCOMPARE(sock1.sent.size(), 1);
    QCOMPARE(sock1.sent[0].data.toHex(' '),
             QByteArray::fromHex("87654321 2011 0001 000aff3c419b 020000000001 0a630032 ffff0000 0a6300fe")
                 .toHex(' '));
}

QTEST_GUILESS_MAIN(TestSetIpExchange)
#include "tst_setipexchange.moc"
