#include "apsim/ipv4.h"
#include "apsim/responder.h"

#include <QTest>

// Qt needs these declarations, at global scope and ahead of first use, to carry the two types as
// columns in the test tables.
Q_DECLARE_METATYPE(SetIpBehaviour)
Q_DECLARE_METATYPE(DownloadBehaviour)

// Which device answers what, to whom, when and with which faults; and the state that
// answers change. Driven with datagrams and times, no sockets.
class TestApsimResponder : public QObject
{
    Q_OBJECT

private slots:
    void discoveryAddressing_data();
    void discoveryAddressing();
    void discoveryLeavesOutSilentAndDownloadDevices();
    void malformedRequestsGetNoAnswer_data();
    void malformedRequestsGetNoAnswer();
    void delayedReplyIsDueLater();
    void faults_data();
    void faults();
    void dropShareIsRepeatableAndPartial();
    void setIpAnswersOnlyTheNamedDevice();
    void setIpReplyBehaviour_data();
    void setIpReplyBehaviour();
    void followUpAppliesTheNewAddress_data();
    void followUpAppliesTheNewAddress();
    void downloadModeAck_data();
    void downloadModeAck();
    void downloadModeAppliesAddressAndReturnsToNormal();
    void diagnosticSequenceAtStartUp();
};

namespace {

constexpr std::uint32_t Host = 0x0A4D0001;      // 10.77.0.1
constexpr std::uint32_t Broadcast = 0xFFFFFFFF; // 255.255.255.255
// Not 0, so a reply that takes over the arrival interface can be told from one that leaves the
// index at 0.
constexpr int Lan0 = 7;

std::uint32_t ip(const char *text)
{
    return parseIpv4(QString::fromLatin1(text)).value_or(0);
}

// The MACs differ only in the last byte, the same byte setIpDatagram() fills in to choose its
// target. Keep it unique among devices that a set-IP test must tell apart.
DeviceProfile device(const char *address, std::uint8_t lastMacByte)
{
    DeviceProfile d;
    d.ip = ip(address);
    d.mac = {0x00, 0x0A, 0xFF, 0x00, 0x00, lastMacByte};
    d.name = QByteArrayLiteral("AP");
    d.nameLength = 2;
    return d;
}

SimConfig config(const QList<DeviceProfile> &devices)
{
    SimConfig c;
    c.devices = devices;
    return c;
}

// The destination is broadcast whatever the caller passes, so what narrows the answer to one
// device must be in the payload or in the device's own state.
Arrival from(const QByteArray &bytes, std::uint32_t source = Host, std::uint16_t port = 4001)
{
    Arrival a;
    a.bytes = bytes;
    a.sourceIp = source;
    a.sourcePort = port;
    a.destinationIp = Broadcast;
    a.interfaceIndex = Lan0;
    return a;
}

QByteArray discoveryRequest(std::uint16_t sequence = 0x0102)
{
    // fromHex() skips the spaces. The result is 16 bytes: magic at 0, operation at 4, sequence at
    // 6, a MAC at 8 and two zero bytes at the end.
    QByteArray r = QByteArray::fromHex("87654321 1000 0000 112233445566 0000");
    // High byte first: 0x0102 is stored as 01 02.
    r[6] = static_cast<char>(sequence >> 8);
    r[7] = static_cast<char>(sequence);
    return r;
}

// StaticIpRequest (op 20 10) or EnableDhcpRequest (20 11) to device MAC 00-0A-FF-00-00-<last>
// with address 10.99.1.1, mask 255.255.0.0, gateway 10.77.0.1; `op` "a099" makes the follow-up.
QByteArray setIpDatagram(const char *op, std::uint8_t lastMacByte, std::uint16_t sequence)
{
    // 32 bytes in all. The device MAC takes offsets 8 to 13, so its last byte is patched at 13;
    // the new address starts at 20.
    QByteArray r = QByteArray::fromHex(QByteArray("87654321") + op +
                                       "0000 000aff0000ff 112233445566 0a630101 ffff0000 0a4d0001");
    r[6] = static_cast<char>(sequence >> 8);
    r[7] = static_cast<char>(sequence);
    r[13] = static_cast<char>(lastMacByte);
    return r;
}

Outcome discover(Responder &responder, qint64 now = 1000, std::uint16_t sequence = 0x0102)
{
    const Arrival a = from(discoveryRequest(sequence));
    return responder.onManagement(a, Wire::decodeManagement(a.bytes), now);
}

// Also takes malformed bytes: the decoder's result goes to the responder as it is, which is how
// the rejection tests work.
Outcome management(Responder &responder, const QByteArray &bytes, qint64 now = 1000)
{
    const Arrival a = from(bytes);
    return responder.onManagement(a, Wire::decodeManagement(bytes), now);
}

// Download traffic comes from host port 8001, not 4001, and the ack is expected back on that port.
Outcome download(Responder &responder, const QByteArray &bytes, qint64 now = 1000)
{
    const Arrival a = from(bytes, Host, 8001);
    return responder.onDownload(a, Wire::decodeDownload(bytes), now);
}

QByteArray setIpRequest(const char *address)
{
    return QByteArrayLiteral("QuorixWire") + QByteArray::fromHex("90") + QByteArray(address) +
           QByteArray(1, '\0');
}

} // namespace

void TestApsimResponder::discoveryAddressing_data()
{
    QTest::addColumn<int>("cast");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("interfaceIndex");

    QTest::addRow("unicast: back to the sender's address and port")
        << static_cast<int>(ReplyCast::Unicast) << QStringLiteral("10.77.0.1") << 4001 << 0;
    QTest::addRow("broadcast: host port, out of the arrival interface")
        << static_cast<int>(ReplyCast::Broadcast) << QStringLiteral("255.255.255.255") << 4001 << Lan0;
}

void TestApsimResponder::discoveryAddressing()
{
    QFETCH(int, cast);
    DeviceProfile d = device("10.99.0.5", 5);
    d.cast = static_cast<ReplyCast>(cast);
    Responder responder(config({d}));
    // The sender's port is not always 4001: the unicast answer must follow it.
    const Arrival a =
        from(discoveryRequest(), Host, cast == static_cast<int>(ReplyCast::Unicast) ? 4001 : 5555);
    // The broadcast row sends from port 5555 yet expects 4001, so its reply port cannot have been
    // copied from the request.
    const Outcome out = responder.onManagement(a, Wire::decodeManagement(a.bytes), 1000);
    QCOMPARE(out.sends.size(), 1);
    const PlannedSend &s = out.sends.first();
    QCOMPARE(s.kind, Wire::Kind::DiscoveryReply);
    QCOMPARE(ipv4Text(s.sourceIp), QStringLiteral("10.99.0.5"));
    QCOMPARE(s.sourcePort, 4000);
    QTEST(ipv4Text(s.destinationIp), "destination");
    QTEST(static_cast<int>(s.destinationPort), "port");
    QTEST(s.interfaceIndex, "interfaceIndex");
    // With no delay set, a reply is due at the very time the request came in.
    QCOMPARE(s.dueMs, 1000);
    // Sequence echoed, own MAC at 14.
    QCOMPARE(s.bytes.mid(6, 2).toHex(), QByteArray("0102"));
    QCOMPARE(s.bytes.mid(14, 6).toHex(), QByteArray("000aff000005"));
}

void TestApsimResponder::discoveryLeavesOutSilentAndDownloadDevices()
{
    DeviceProfile silent = device("10.99.0.2", 2);
    silent.answer = false;
    DeviceProfile boot = device("10.99.0.3", 3);
    boot.mode = DeviceMode::Download;
    Responder responder(config({device("10.99.0.1", 1), silent, boot, device("10.99.0.4", 4)}));
    const Outcome out = discover(responder);
    QCOMPARE(out.sends.size(), 2);
    // The device number is the position in the configured list. Skipped devices keep their place,
    // so the last one is still 3.
    QCOMPARE(out.sends.at(0).device, 0);
    QCOMPARE(out.sends.at(1).device, 3);
}

// Each row breaks one thing in an otherwise well-formed request. Lengths must match exactly: 16
// bytes for a search, 32 for a static request, and one byte too many is as wrong as one too few.
void TestApsimResponder::malformedRequestsGetNoAnswer_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addRow("15 bytes") << discoveryRequest().left(15);
    QTest::addRow("17 bytes") << discoveryRequest() + QByteArray(1, '\0');
    QTest::addRow("wrong magic") << QByteArray::fromHex("87654322 1000 0102 112233445566 0000");
    QTest::addRow("unknown operation") << QByteArray::fromHex("87654321 1001 0102 112233445566 0000");
    QTest::addRow("static request of 31 bytes") << setIpDatagram("2010", 1, 1).left(31);
}

void TestApsimResponder::malformedRequestsGetNoAnswer()
{
    QFETCH(QByteArray, datagram);
    Responder responder(config({device("10.99.0.1", 1)}));
    const Outcome out = management(responder, datagram);
    QVERIFY(out.sends.isEmpty());
    // Bad input must leave no event either, not merely go unanswered.
    QVERIFY(out.events.isEmpty());
}

void TestApsimResponder::delayedReplyIsDueLater()
{
    DeviceProfile late = device("10.99.0.2", 2);
    late.delayMs = 750;
    Responder responder(config({device("10.99.0.1", 1), late}));
    const Outcome out = discover(responder, 5000);
    QCOMPARE(out.sends.size(), 2);
    // Due times are absolute, counted from the arrival: 5000 + 0 for the first device and 5000 +
    // 750 for the late one.
    QCOMPARE(out.sends.at(0).dueMs, 5000);
    QCOMPARE(out.sends.at(1).dueMs, 5750);
}

// An untouched reply has 92 bytes, and a truncateTo of -1 leaves it whole. Duplicates count the
// extra copies, so 2 gives three sends.
void TestApsimResponder::faults_data()
{
    QTest::addColumn<double>("drop");
    QTest::addColumn<int>("duplicates");
    QTest::addColumn<int>("truncateTo");
    QTest::addColumn<int>("sends");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("dropEvents");

    QTest::addRow("none") << 0.0 << 0 << -1 << 1 << 92 << 0;
    // A dropped reply is planned nowhere but leaves one event, so the log can still account for
    // it. The length is not compared, as there is no send to loop over.
    QTest::addRow("drop all") << 1.0 << 0 << -1 << 0 << 0 << 1;
    QTest::addRow("two extra copies") << 0.0 << 2 << -1 << 3 << 92 << 0;
    QTest::addRow("truncate to 40") << 0.0 << 0 << 40 << 1 << 40 << 0;
    // The limit only shortens: 500 must not pad the 92 bytes.
    QTest::addRow("truncate beyond the length") << 0.0 << 0 << 500 << 1 << 92 << 0;
    QTest::addRow("truncate and duplicate") << 0.0 << 1 << 59 << 2 << 59 << 0;
}

void TestApsimResponder::faults()
{
    QFETCH(double, drop);
    QFETCH(int, duplicates);
    QFETCH(int, truncateTo);
    DeviceProfile d = device("10.99.0.1", 1);
    // Filled by position: drop share, extra copies, length limit.
    d.faults = SendFaults{drop, duplicates, truncateTo};
    Responder responder(config({d}));
    const Outcome out = discover(responder);
    QTEST(static_cast<int>(out.sends.size()), "sends");
    for (const PlannedSend &s : out.sends) {
        QTEST(static_cast<int>(s.bytes.size()), "length");
        // Copies must match the first byte for byte, so truncation has to hit them all alike.
        QCOMPARE(s.bytes, out.sends.first().bytes);
    }
    QTEST(static_cast<int>(out.events.size()), "dropEvents");
    for (const DeviceEvent &e : out.events) {
        QCOMPARE(e.type, DeviceEvent::Type::Dropped);
        QCOMPARE(e.kind, Wire::Kind::DiscoveryReply);
    }
}

void TestApsimResponder::dropShareIsRepeatableAndPartial()
{
    QList<DeviceProfile> devices;
    for (int i = 0; i < 1000; ++i) {
        DeviceProfile d = device("10.99.0.1", 0);
        d.ip += static_cast<std::uint32_t>(i);
        d.faults.dropShare = 0.5;
        devices.append(d);
    }
    // Builds a new Responder on each call, so the random sequence starts again from the seed and
    // nothing carries over from the run before.
    const auto answered = [&devices](std::uint64_t seed) {
        SimConfig c = config(devices);
        c.seed = seed;
        Responder responder(c);
        QList<int> who;
        for (const PlannedSend &s : discover(responder).sends)
            who.append(s.device);
        return who;
    };
    const QList<int> first = answered(7);
    QCOMPARE(answered(7), first); // same seed, same devices answer
    QVERIFY(answered(8) != first);
    // Half of 1000, give or take what a fair coin does (far outside 5 sigma would be a bug).
    QVERIFY2(first.size() > 400 && first.size() < 600, qPrintable(QString::number(first.size())));
}

void TestApsimResponder::setIpAnswersOnlyTheNamedDevice()
{
    Responder responder(config({device("10.99.0.1", 1), device("10.99.0.2", 2), device("10.99.0.3", 3)}));
    const Outcome out = management(responder, setIpDatagram("2010", 2, 0x0304));
    QCOMPARE(out.sends.size(), 1);
    const PlannedSend &s = out.sends.first();
    // The request names the MAC ending in 02, which belongs to the second device in the list,
    // index 1.
    QCOMPARE(s.device, 1);
    QCOMPARE(s.kind, Wire::Kind::IpConfigReply);
    QCOMPARE(ipv4Text(s.sourceIp), QStringLiteral("10.99.0.2"));
    QCOMPARE(s.bytes.mid(6, 2).toHex(), QByteArray("0304"));
    // Offset 21 holds the result code, with 0 for success.
    QCOMPARE(s.bytes.at(21), '\0');
    // No device has a MAC ending in 09, so nobody may answer, not even with a failure.
    QVERIFY(management(responder, setIpDatagram("2010", 9, 0x0305)).sends.isEmpty());
}

void TestApsimResponder::setIpReplyBehaviour_data()
{
    QTest::addColumn<SetIpBehaviour>("behaviour");
    QTest::addColumn<QByteArray>("op");
    QTest::addColumn<int>("sends");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<qint64>("due");
    QTest::addColumn<int>("length");

    // A default-built behaviour answers at once with result 0, by unicast and with 24 bytes.
    QTest::addRow("static, success, unicast") << SetIpBehaviour{} << QByteArray("2010") << 1 << 0
                                              << QStringLiteral("10.77.0.1") << qint64(1000) << 24;
    QTest::addRow("dhcp, failure, broadcast")
        << SetIpBehaviour{true, 1, ReplyCast::Broadcast, 0, 24, false} << QByteArray("2011") << 1 << 1
        << QStringLiteral("255.255.255.255") << qint64(1000) << 24;
    // Fields go by position: answer, result, cast, delay, length, apply. The delay gives 1000 +
    // 4000 = 5000. The -1 in the result column tells the test not to compare the result byte.
    QTest::addRow("other result, late, 23 bytes")
        << SetIpBehaviour{true, 9, ReplyCast::Unicast, 4000, 23, false} << QByteArray("2010") << 1 << -1
        << QStringLiteral("10.77.0.1") << qint64(5000) << 23;
    // The columns after the send count are fillers: the test returns before it reads them.
    QTest::addRow("never") << SetIpBehaviour{false, 0, ReplyCast::Unicast, 0, 24, false} << QByteArray("2010")
                           << 0 << 0 << QString() << qint64(0) << 0;
}

void TestApsimResponder::setIpReplyBehaviour()
{
    QFETCH(SetIpBehaviour, behaviour);
    QFETCH(QByteArray, op);
    QFETCH(int, sends);
    QFETCH(int, result);
    DeviceProfile d = device("10.99.0.1", 1);
    d.setIp = behaviour;
    Responder responder(config({d}));
    const Outcome out = management(responder, setIpDatagram(op.constData(), 1, 0x0011));
    QCOMPARE(static_cast<int>(out.sends.size()), sends);
    // first() must not be called on an empty list.
    if (sends == 0)
        return;
    const PlannedSend &s = out.sends.first();
    QTEST(ipv4Text(s.destinationIp), "destination");
    QCOMPARE(s.destinationPort, 4001);
    QTEST(s.dueMs, "due");
    QTEST(static_cast<int>(s.bytes.size()), "length");
    // Goes through an unsigned byte so that a code of 128 or more would not come out negative.
    if (result >= 0)
        QCOMPARE(static_cast<int>(static_cast<std::uint8_t>(s.bytes.at(21))), result);
}

// The first row meets all the conditions for a change: apply is on, the result is 0, the request
// is static and the sequences match. Each later row breaks exactly one of them and expects the old
// address.
void TestApsimResponder::followUpAppliesTheNewAddress_data()
{
    QTest::addColumn<bool>("apply");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("requestOp");
    QTest::addColumn<int>("followUpSequence");
    QTest::addColumn<QString>("addressAfter");

    QTest::addRow("applied") << true << 0 << QByteArray("2010") << 0x0021 << QStringLiteral("10.99.1.1");
    QTest::addRow("not asked to apply")
        << false << 0 << QByteArray("2010") << 0x0021 << QStringLiteral("10.99.0.1");
    QTest::addRow("failure result") << true << 1 << QByteArray("2010") << 0x0021
                                    << QStringLiteral("10.99.0.1");
    QTest::addRow("follow-up of another request")
        << true << 0 << QByteArray("2010") << 0x0020 << QStringLiteral("10.99.0.1");
    QTest::addRow("DHCP carries no address")
        << true << 0 << QByteArray("2011") << 0x0021 << QStringLiteral("10.99.0.1");
}

void TestApsimResponder::followUpAppliesTheNewAddress()
{
    QFETCH(bool, apply);
    QFETCH(int, result);
    QFETCH(QByteArray, requestOp);
    QFETCH(int, followUpSequence);
    DeviceProfile d = device("10.99.0.1", 1);
    d.setIp.apply = apply;
    d.setIp.result = result;
    Responder responder(config({d}));
    // Must come before the follow-up, which refers back to it by sequence number. The request is
    // answered in every row, the failure result included.
    QCOMPARE(management(responder, setIpDatagram(requestOp.constData(), 1, 0x0021)).sends.size(), 1);
    const Outcome followUp =
        management(responder, setIpDatagram("a099", 1, static_cast<std::uint16_t>(followUpSequence)));
    QVERIFY(followUp.sends.isEmpty()); // the follow-up itself is not answered
    QTEST(ipv4Text(responder.device(0).ip), "addressAfter");
    // d is the test's own copy and still holds the address from before the exchange.
    const bool changed = responder.device(0).ip != d.ip;
    // A follow-up that changes nothing must not log an event.
    QCOMPARE(followUp.events.size(), changed ? 1 : 0);
    // The next search finds the device where it now is.
    QTEST(ipv4Text(discover(responder).sends.first().sourceIp), "addressAfter");
}

void TestApsimResponder::downloadModeAck_data()
{
    QTest::addColumn<DownloadBehaviour>("behaviour");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("sends");
    QTest::addColumn<qint64>("due");

    DownloadBehaviour late;
    // The late ack is still planned, at 1000 + 3500 = 4500; the responder does not know how long
    // the host waits.
    late.delayMs = 3500;
    DownloadBehaviour silent;
    silent.answer = false;
    QTest::addRow("ack at once") << DownloadBehaviour{} << setIpRequest("10.0.0.1") << 1 << qint64(1000);
    QTest::addRow("ack after the host gave up") << late << setIpRequest("10.0.0.1") << 1 << qint64(4500);
    QTest::addRow("silent") << silent << setIpRequest("10.0.0.1") << 0 << qint64(0);
    // Cuts off only the closing NUL; the address text before it is complete.
    QTest::addRow("request without its NUL")
        << DownloadBehaviour{} << setIpRequest("10.0.0.1").chopped(1) << 0 << qint64(0);
    // mid(10) removes the ten-byte tag, and one that differs only in its first letter takes its
    // place. The comparison must be case-sensitive.
    QTest::addRow("tag in another case")
        << DownloadBehaviour{} << QByteArrayLiteral("quorixWire") + setIpRequest("10.0.0.1").mid(10) << 0
        << qint64(0);
}

void TestApsimResponder::downloadModeAck()
{
    QFETCH(DownloadBehaviour, behaviour);
    QFETCH(QByteArray, request);
    DeviceProfile boot = device("10.99.0.9", 9);
    boot.mode = DeviceMode::Download;
    boot.download = behaviour;
    // The normal device comes first, so the expected index 1 also shows that it stays silent on
    // the download port.
    Responder responder(config({device("10.99.0.1", 1), boot}));
    const Outcome out = download(responder, request);
    QTEST(static_cast<int>(out.sends.size()), "sends");
    if (out.sends.isEmpty())
        return;
    const PlannedSend &s = out.sends.first();
    QCOMPARE(s.device, 1);
    QCOMPARE(s.kind, Wire::Kind::SetIpAck);
    QCOMPARE(s.bytes.toHex(), QByteArray("51756f7269785769726591"));
    QCOMPARE(ipv4Text(s.sourceIp), QStringLiteral("10.99.0.9"));
    QCOMPARE(s.sourcePort, 8888);
    QCOMPARE(ipv4Text(s.destinationIp), QStringLiteral("10.77.0.1"));
    QCOMPARE(s.destinationPort, 8001);
    QTEST(s.dueMs, "due");
}

// The steps build on each other: hidden from searches, then given an address, then switched to
// normal mode and found there. Reordering them changes what each one proves.
void TestApsimResponder::downloadModeAppliesAddressAndReturnsToNormal()
{
    DeviceProfile boot = device("10.99.0.9", 9);
    boot.mode = DeviceMode::Download;
    boot.download.apply = true;
    boot.download.returnToNormal = true;
    Responder responder(config({boot}));
    QVERIFY(discover(responder).sends.isEmpty());

    // Here the address takes effect with the request itself; no follow-up is needed, unlike on the
    // management side.
    const Outcome set = download(responder, setIpRequest("10.99.7.7"));
    QCOMPARE(set.sends.size(), 1);
    QCOMPARE(ipv4Text(set.sends.first().sourceIp), QStringLiteral("10.99.0.9")); // acked from the old address
    QCOMPARE(set.events.size(), 1);
    QCOMPARE(set.events.first().type, DeviceEvent::Type::AddressChanged);
    QCOMPARE(ipv4Text(responder.device(0).ip), QStringLiteral("10.99.7.7"));

    // Operation 80 is the tag and one byte, with no address or NUL. It gets no answer, so the
    // event is the only direct sign of the mode change.
    const Outcome back = download(responder, QByteArrayLiteral("QuorixWire") + QByteArray::fromHex("80"));
    QVERIFY(back.sends.isEmpty());
    QCOMPARE(back.events.size(), 1);
    QCOMPARE(back.events.first().type, DeviceEvent::Type::ModeChanged);
    const Outcome found = discover(responder);
    QCOMPARE(found.sends.size(), 1);
    // The address set in download mode must outlive the switch to normal mode.
    QCOMPARE(ipv4Text(found.sends.first().sourceIp), QStringLiteral("10.99.7.7"));
    // A normal-mode device no longer acks.
    QVERIFY(download(responder, setIpRequest("10.99.8.8")).sends.isEmpty());
}

void TestApsimResponder::diagnosticSequenceAtStartUp()
{
    DeviceProfile boot = device("10.99.0.9", 9);
    boot.mode = DeviceMode::Download;
    boot.download.diagnostic.enabled = true;
    boot.download.diagnostic.to = Host;
    boot.download.diagnostic.afterMs = 500;
    boot.download.diagnostic.gapMs = 20;
    boot.download.diagnostic.texts = {QByteArrayLiteral("RAM OK\r\n"), QByteArrayLiteral("Flash OK\r\n")};
    Responder responder(config({device("10.99.0.1", 1), boot}));
    // One device in download mode among normal ones is enough to need the port.
    QVERIFY(responder.needsDownloadPort());
    // No request triggers this sequence: the sends are planned from the start time alone, all in
    // one call.
    const Outcome out = responder.startUp(100);
    QCOMPARE(out.sends.size(), 4);
    const QList<Wire::Kind> kinds{Wire::Kind::DiagnosticStart, Wire::Kind::DiagnosticText,
                                  Wire::Kind::DiagnosticText, Wire::Kind::DiagnosticFinish};
    for (int i = 0; i < 4; ++i) {
        const PlannedSend &s = out.sends.at(i);
        QCOMPARE(s.kind, kinds.at(i));
        // 100 + 500 = 600 for the start message, then 620, 640 and 660, with the gap also kept
        // before the finish.
        QCOMPARE(s.dueMs, 600 + 20 * i);
        QCOMPARE(ipv4Text(s.destinationIp), QStringLiteral("10.77.0.1"));
        QCOMPARE(s.destinationPort, 8001);
        QCOMPARE(s.sourcePort, 8888);
        QCOMPARE(ipv4Text(s.sourceIp), QStringLiteral("10.99.0.9"));
    }
    // The literal is split because F is a hex digit: joined up, the compiler would read the escape
    // as a2F. The text follows the operation byte directly, with no NUL at the end.
    QCOMPARE(out.sends.at(2).bytes, QByteArrayLiteral("QuorixWire\xa2"
                                                      "Flash OK\r\n"));
    QVERIFY(!Responder(config({device("10.99.0.1", 1)})).needsDownloadPort());
}

// Runs on a core application without a GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestApsimResponder)
#include "tst_apsimresponder.moc"
