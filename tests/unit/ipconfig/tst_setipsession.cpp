#include "ipconfig/inetaddr.h"
#include "ipconfig/setipsession.h"
#include "support/testwire.h"

#include <QTest>

namespace {

const QByteArray DeviceMac = QByteArray::fromHex("000aff3c419b");
const QByteArray HostMac = QByteArray::fromHex("020000000001");

QByteArray hex(const char *text)
{
    // Blanks are removed first, so that the rows can group the digits by field.
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A session after load and `clicks` OK clicks, the last one building a static request.
SetIpSession staticSession(int clicks, const char *ip, const char *mask, const char *gateway)
{
    SetIpSession session;
    session.load();
    // Each call adds one to the sequence whether or not a request is built afterwards. Three
    // clicks with one build therefore send sequence 3, as when the first two inputs were refused.
    for (int i = 0; i < clicks; ++i)
        session.nextRequest();
    session.buildStaticIpRequest(DeviceMac, HostMac, inetAddr(QLatin1String(ip)),
                                 inetAddr(QLatin1String(mask)), inetAddr(QLatin1String(gateway)));
    return session;
}

// `header` in hex: magic, operation and sequence number.
QByteArray reply(const char *header, int length, quint8 result)
{
    const QByteArray head = hex(header);
    TestWire::SetIpReply reply;
    reply.magic = head.left(4);
    reply.operation = head.mid(4, 2);
    reply.sequence = static_cast<qint16>((static_cast<quint8>(head[6]) << 8) | static_cast<quint8>(head[7]));
    reply.result = result;
    reply.length = length;
    return reply.bytes();
}

} // namespace

Q_DECLARE_METATYPE(SetIpSession::Reply)

class TestSetIpSession : public QObject
{
    Q_OBJECT

private slots:
    void staticRequestBytes_data();
    void staticRequestBytes();
    void dhcpRequestBytes();
    void followUpRepeatsTheRequest();
    void sequenceAfterManyClicks();

    void replyAcceptance_data();
    void replyAcceptance();

    void inputChecks_data();
    void inputChecks();
    void adapterChoice_data();
    void adapterChoice();
};

void TestSetIpSession::staticRequestBytes_data()
{
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QByteArray>("expected");
    QTest::addRow("first click")
        << 1 << "192.168.1.20"
        << "255.255.255.0"
        << "192.168.1.254" << hex("87654321 2010 0001 000aff3c419b 020000000001 c0a80114 ffffff00 c0a801fe");
    QTest::addRow("two refused clicks before: sequence 3")
        << 3 << "10.0.0.7"
        << "255.0.0.0"
        << "0.0.0.0" << hex("87654321 2010 0003 000aff3c419b 020000000001 0a000007 ff000000 00000000");
    // A leading zero makes a part octal: 012 is 1 * 8 + 2 = 10, sent as 0a. The gateway begins
    // with 0, which would be refused in an address, but the input check takes only address and
    // mask.
    QTest::addRow("012.99.0.1 goes out as 10.99.0.1")
        << 1 << "012.99.0.1"
        << "255.255.0.0"
        << "0.10.0.1" << hex("87654321 2010 0001 000aff3c419b 020000000001 0a630001 ffff0000 000a0001");
    QTest::addRow("octal part: 192.168.010.5 goes out as 192.168.8.5")
        << 1 << "192.168.010.5"
        << "255.255.255.0"
        << "192.168.010.1" << hex("87654321 2010 0001 000aff3c419b 020000000001 c0a80805 ffffff00 c0a80801");
    // 08 is no octal number, so inetAddr() returns ffffffff for the gateway, and those bytes are
    // sent as they are.
    QTest::addRow("unreadable gateway goes out as all ones")
        << 1 << "10.1.1.9"
        << "255.255.255.0"
        << "10.1.1.08" << hex("87654321 2010 0001 000aff3c419b 020000000001 0a010109 ffffff00 ffffffff");
    // 300 is 1 * 256 + 44, so the bytes are 01 and 2c. Smaller numbers leave the high byte zero
    // and would not show the position of the two as clearly.
    QTest::addRow("sequence high byte first")
        << 300 << "10.1.1.9"
        << "255.255.255.0"
        << "10.1.1.1" << hex("87654321 2010 012c 000aff3c419b 020000000001 0a010109 ffffff00 0a010101");
}

void TestSetIpSession::staticRequestBytes()
{
    QFETCH(int, clicks);
    QFETCH(QString, ip);
    QFETCH(QString, mask);
    QFETCH(QString, gateway);
    QFETCH(QByteArray, expected);
    // Each row must first pass the input check, so the table holds only addresses and masks that a
    // user could really send.
    QVERIFY(!staticIpInputProblem(ip, mask));
    const SetIpSession session = staticSession(clicks, ip.toLatin1().constData(), mask.toLatin1().constData(),
                                               gateway.toLatin1().constData());
    QCOMPARE(session.buffer().toHex(' '), expected.toHex(' '));
    QCOMPARE(session.mode(), SetIpSession::Mode::StaticIp);
}

// The DHCP request writes the operation and both MACs but leaves the address, mask and gateway
// alone, so its last 12 bytes depend on what the session built before.
void TestSetIpSession::dhcpRequestBytes()
{
    // Fresh: offsets 20..31 are still zero.
    SetIpSession fresh;
    fresh.load();
    fresh.nextRequest();
    fresh.buildEnableDhcpRequest(DeviceMac, HostMac);
    QCOMPARE(fresh.buffer().toHex(' '),
             hex("87654321 2011 0001 000aff3c419b 020000000001 00000000 00000000 00000000").toHex(' '));
    QCOMPARE(fresh.mode(), SetIpSession::Mode::Dhcp);

    // After a static request: they repeat its address, mask and gateway.
    SetIpSession session = staticSession(1, "192.168.1.20", "255.255.255.0", "192.168.1.254");
    session.nextRequest();
    // A different host MAC than in the static request shows that the MAC is written anew on each
    // build and not kept like the bytes behind it.
    session.buildEnableDhcpRequest(DeviceMac, QByteArray::fromHex("020000000002"));
    QCOMPARE(session.buffer().toHex(' '),
             hex("87654321 2011 0002 000aff3c419b 020000000002 c0a80114 ffffff00 c0a801fe").toHex(' '));
}

void TestSetIpSession::followUpRepeatsTheRequest()
{
    SetIpSession session = staticSession(2, "10.0.0.7", "255.0.0.0", "10.0.0.1");
    const QByteArray request = session.buffer();
    // followUp() changes the buffer itself and returns the same bytes. Only the operation differs
    // from the request, a099 in place of 2010, while sequence 2 stays, so it has to be called
    // before the next nextRequest().
    const QByteArray followUp = session.followUp();
    QCOMPARE(followUp.size(), 32);
    QByteArray expected = request;
    expected[4] = static_cast<char>(0xA0);
    expected[5] = static_cast<char>(0x99);
    QCOMPARE(followUp.toHex(' '), expected.toHex(' '));
    // The buffer keeps the follow-up's operation until the next request rewrites it.
    QCOMPARE(session.buffer(), followUp);
    session.nextRequest();
    session.buildEnableDhcpRequest(DeviceMac, HostMac);
    QCOMPARE(session.buffer().mid(4, 4).toHex(), QByteArray("20110003"));
}

// The sequence stops at 32767, the largest qint16, and does not wrap to a negative number. The
// last 3 of the 32770 clicks change nothing, so from there on a sequence no longer tells one
// request from the next.
void TestSetIpSession::sequenceAfterManyClicks()
{
    SetIpSession session;
    session.load();
    for (int i = 0; i < 32770; ++i)
        session.nextRequest();
    QCOMPARE(session.sequence(), qint16(32767));
    // No request is built in this test, so nextRequest() itself must have written the sequence to
    // bytes 6 and 7.
    QCOMPARE(session.buffer().mid(6, 2).toHex(), QByteArray("7fff"));
    // A new opening starts again at 0.
    session.load();
    QCOMPARE(session.sequence(), qint16(0));
}

void TestSetIpSession::replyAcceptance_data()
{
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<SetIpSession::Reply>("expected");
    using R = SetIpSession::Reply;
    QTest::addRow("success") << 2 << reply("87654321 2010 0002", 24, 0) << R::Success;
    QTest::addRow("failure") << 2 << reply("87654321 2010 0002", 24, 1) << R::Failure;
    QTest::addRow("other result ignored") << 2 << reply("87654321 2010 0002", 24, 2) << R::Ignored;
    QTest::addRow("result 255 ignored") << 2 << reply("87654321 2010 0002", 24, 255) << R::Ignored;
    QTest::addRow("23 bytes ignored") << 2 << reply("87654321 2010 0002", 23, 0) << R::Ignored;
    QTest::addRow("late reply, older sequence") << 2 << reply("87654321 2010 0001", 24, 0) << R::Ignored;
    QTest::addRow("newer sequence") << 2 << reply("87654321 2010 0003", 24, 0) << R::Ignored;
    QTest::addRow("magic 0x22") << 2 << reply("87654322 2010 0002", 24, 0) << R::Ignored;
    QTest::addRow("unknown operation taken") << 2 << reply("87654321 ffff 0002", 24, 0) << R::Success;
    QTest::addRow("apsim's reply operation") << 2 << reply("87654321 2110 0002", 24, 0) << R::Success;
    // The device's own discovery reply to another host's search, byte 21 in its ESS-ID.
    QTest::addRow("discovery reply") << 2 << reply("87654321 1001 0002", 92, 0) << R::Ignored;
    QTest::addRow("discovery request") << 2 << reply("87654321 1000 0002", 24, 0) << R::Ignored;
    QTest::addRow("long reply") << 2 << reply("87654321 2010 0002", 200, 1) << R::Failure;
    QTest::addRow("sequence 0 before any click") << 0 << reply("87654321 0000 0000", 24, 0) << R::Success;
    QTest::addRow("empty") << 0 << QByteArray() << R::Ignored;
}

void TestSetIpSession::replyAcceptance()
{
    QFETCH(int, clicks);
    QFETCH(QByteArray, datagram);
    QFETCH(SetIpSession::Reply, expected);
    SetIpSession session;
    session.load();
    for (int i = 0; i < clicks; ++i)
        session.nextRequest();
    QCOMPARE(session.takeReply(datagram), expected);
}

// The address is judged both as typed and as inetAddr() reads it, and the message quotes it as
// typed. Its first part must not be 0 and its fourth must be neither 0 nor 255; a mask is refused
// only if it reads as 0.0.0.0.
void TestSetIpSession::inputChecks_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("problem");
    const QString mask = QStringLiteral("255.255.255.0");
    QTest::addRow("0.0.0.0") << "0.0.0.0" << mask << "0.0.0.0 is not a valid IP address";
    QTest::addRow("all ones") << "255.255.255.255" << mask << "255.255.255.255 is not a valid IP address";
    QTest::addRow("first part 0") << "0.10.1.2" << mask << "0.10.1.2 is not a valid IP address";
    QTest::addRow("fourth part 0") << "10.1.2.0" << mask << "10.1.2.0 is not a valid IP address";
    QTest::addRow("fourth part 255") << "10.1.2.255" << mask << "10.1.2.255 is not a valid IP address";
    QTest::addRow("empty") << "" << mask << " is not a valid IP address";
    QTest::addRow("not four parts") << "10.1.2" << mask << "10.1.2 is not a valid IP address";
    QTest::addRow("address checked before mask") << "0.0.0.0"
                                                 << "0.0.0.0"
                                                 << "0.0.0.0 is not a valid IP address";
    QTest::addRow("mask 0.0.0.0") << "10.1.2.3"
                                  << "0.0.0.0"
                                  << "Subnet mask can't set 0.0.0.0";
    // Every check holds for the converted address too.
    QTest::addRow("first part 00 reads as 0") << "00.10.1.2" << mask << "00.10.1.2 is not a valid IP address";
    QTest::addRow("fourth part 00 reads as 0")
        << "10.1.2.00" << mask << "10.1.2.00 is not a valid IP address";
    QTest::addRow("unreadable 09 reads as all ones")
        << "10.99.0.09" << mask << "10.99.0.09 is not a valid IP address";
    QTest::addRow("reads as 0.0.0.1")
        << "000.000.000.001" << mask << "000.000.000.001 is not a valid IP address";
    QTest::addRow("reads as 10.99.0.0") << "10.99.0.000" << mask << "10.99.0.000 is not a valid IP address";
    QTest::addRow("second and third parts free") << "10.0.255.1" << mask << "";
    QTest::addRow("octal 010 reads as 8") << "10.99.0.010" << mask << "";
    QTest::addRow("mask 00.0.0.0 reads as 0.0.0.0") << "10.1.2.3"
                                                    << "00.0.0.0"
                                                    << "Subnet mask can't set 0.0.0.0";
    QTest::addRow("unreadable mask is the device's business") << "10.1.2.3"
                                                              << "255.255.255.08"
                                                              << "";
}

void TestSetIpSession::inputChecks()
{
    QFETCH(QString, ip);
    QFETCH(QString, mask);
    QFETCH(QString, problem);
    // The check returns no value for good input. value_or() turns that into an empty string, so
    // accepted and refused rows share one comparison.
    QCOMPARE(staticIpInputProblem(ip, mask).value_or(QString()), problem);
}

void TestSetIpSession::adapterChoice_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("previous");
    QTest::addColumn<int>("expected");
    const QStringList pair{QStringLiteral("192.168.1.1"), QStringLiteral("192.168.1.10")};
    // The previous index is 7, outside this table of two, so a result of 0 can only come from a
    // match.
    QTest::addRow("192.168.1.1 is not 192.168.1.10") << pair << 2 << "192.168.1.1" << 7 << 0;
    QTest::addRow("192.168.1.10") << pair << 2 << "192.168.1.10" << 7 << 1;
    QTest::addRow("in reverse order") << QStringList{pair[1], pair[0]} << 2 << "192.168.1.1" << 7 << 1;
    // Without a match the previous index comes back as it was, even 7 with only two valid entries.
    // The result is therefore not certain to lie below count.
    QTest::addRow("a prefix is no match") << pair << 2 << "192.168.1" << 7 << 7;
    QTest::addRow("no match keeps the previous index") << pair << 2 << "10.0.0.1" << 4 << 4;
    // Entries 0 and 2 both match. The search goes on after the first one, so 2 is returned.
    QTest::addRow("last match wins") << QStringList{QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2"),
                                                    QStringLiteral("10.0.0.1")}
                                     << 3 << "10.0.0.1" << 9 << 2;
    // The address stands in entry 2, but a count of 2 limits the search to entries 0 and 1, so the
    // previous index 1 stays.
    QTest::addRow("only valid entries are examined")
        << QStringList{QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.3")}
        << 2 << "10.0.0.3" << 1 << 1;
    // Zero characters or blanks behind the stored address don't count in the comparison, though
    // the address itself has to match in full.
    QTest::addRow("filler after the address")
        << QStringList{QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2") + QString(6, QChar(u'\0'))} << 2
        << "10.0.0.2" << 0 << 1;
    QTest::addRow("blank filler") << QStringList{QStringLiteral("10.0.0.1      ")} << 1 << "10.0.0.1" << 3
                                  << 0;
}

void TestSetIpSession::adapterChoice()
{
    QFETCH(QStringList, addresses);
    QFETCH(int, count);
    QFETCH(QString, selected);
    QFETCH(int, previous);
    QFETCH(int, expected);
    HostAdapterTable adapters;
    // Every address is stored, even those beyond count, so that the row with a count of 2 has a
    // real match lying just outside the valid entries.
    for (qsizetype i = 0; i < addresses.size(); ++i)
        adapters[static_cast<size_t>(i)].IpText = addresses[i];
    QCOMPARE(chooseAdapterIndex(adapters, count, selected, previous), expected);
}

QTEST_GUILESS_MAIN(TestSetIpSession)
#include "tst_setipsession.moc"
