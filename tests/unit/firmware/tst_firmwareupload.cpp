#include "firmware/adaptiveretransmission.h"
#include "firmware/firmwareupload.h"
#include "firmware/tftpupload.h"
#include "support/fakeclock.h"
#include "support/fakeendpoint.h"
#include "support/testwire.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

namespace {

const QString DeviceA = QStringLiteral("10.0.0.2");
const QString DeviceB = QStringLiteral("10.0.0.3");

// A device found through eth3 (10.0.0.1), unless told otherwise.
DeviceTarget device(const QString &ip, const QString &adapterIp = QStringLiteral("10.0.0.1"),
                    const QString &interfaceName = QStringLiteral("eth3"))
{
    return {QByteArray::fromHex("000aff3c4100") + ip.section(QLatin1Char('.'), 3).toLatin1(),
            ip,
            adapterIp,
            {3, interfaceName}};
}

using TestWire::ack;

constexpr qint64 Ms = 1'000'000;

DeviceTarget searched(const QString &ip, std::optional<qint64> roundTrip)
{
    DeviceTarget target = device(ip);
    target.roundTrip = roundTrip;
    return target;
}

// What went out, one word a datagram: "69:WRQ", "40001:DATA1", "40002:ERR5".
QStringList wire(const QList<FakeEndpoint::Sent> &sent)
{
    QStringList words;
    for (const FakeEndpoint::Sent &s : sent) {
        const int opcode = s.data.size() >= 2 ? static_cast<quint8>(s.data.at(1)) : -1;
        const int number = s.data.size() >= 4
                               ? (static_cast<quint8>(s.data.at(2)) << 8) | static_cast<quint8>(s.data.at(3))
                               : -1;
        const QString kind = opcode == 2   ? QStringLiteral("WRQ")
                             : opcode == 3 ? QStringLiteral("DATA%1").arg(number)
                             : opcode == 5 ? QStringLiteral("ERR%1").arg(number)
                                           : QStringLiteral("OP%1").arg(opcode);
        words.append(QStringLiteral("%1:%2").arg(s.port).arg(kind));
    }
    return words;
}

// Joins bytes 2 and 3, high byte first. The quint8 casts matter where char is signed: a byte of
// 0x80 or more would otherwise turn negative and spoil the result. The packet must hold at least
// four bytes.
int blockNumber(const QByteArray &packet)
{
    return (static_cast<quint8>(packet.at(2)) << 8) | static_cast<quint8>(packet.at(3));
}

struct Ended
{
    DeviceTarget device;
    UploadResult result;
};

struct Fixture
{
    FakeEndpointFactory endpoints;
    FakeClock clock;
    FirmwareUpload upload{endpoints, clock};
    QList<Ended> ended;
    QList<QPair<QString, int>> progress;

    Fixture()
    {
        QObject::connect(&upload, &FirmwareUpload::ended,
                         [this](const DeviceTarget &device, const UploadResult &r) {
                             ended.append({device, r});
                         });
        QObject::connect(&upload, &FirmwareUpload::progress, [this](const DeviceTarget &device, int percent) {
            progress.append({device.ip, percent});
        });
    }
    FakeEndpoint &endpoint() { return *endpoints.created.first(); }
    QList<FakeEndpoint::Sent> sentTo(const QString &host)
    {
        QList<FakeEndpoint::Sent> to;
        for (const auto &s : endpoint().sent)
            if (s.host == host)
                to.append(s);
        return to;
    }
};

} // namespace

class TestFirmwareUpload : public QObject
{
    Q_OBJECT
private slots:
    void opensPort14321OnTheAdapter();
    void eachDeviceThroughItsOwnAdapter();
    void withoutAdapterTheRoutesChoose();
    void busyPortIsReportedInWords();
    void lostFinalAcknowledgementIsTold_data();
    void lostFinalAcknowledgementIsTold();
    void datagramsGoToTheTransferOfTheirAddress();
    void results_data();
    void results();
    void cancelEndsEveryTransfer();
    void stopTellsEveryDeviceThatAnswered();
    void windowLeavesInOneBatch();
    void requestResentAtTheSeed_data();
    void requestResentAtTheSeed();
    void secondServerStartsTheTransferOverOnce_data();
    void secondServerStartsTheTransferOverOnce();
    void refusalFromAnotherPortIsNoSecondServer();
};

void TestFirmwareUpload::opensPort14321OnTheAdapter()
{
    Fixture f;
    QCOMPARE(f.endpoints.created.size(), 1);
    QCOMPARE(f.endpoint().state(), 0);
    QVERIFY(f.upload.start(QByteArray(10, 'x'), device(DeviceA)));
    QCOMPARE(f.endpoints.created.size(), 1);
    QCOMPARE(f.endpoint().localPort(), quint16(14321));
    QCOMPARE(f.endpoint().localIp(), QStringLiteral("10.0.0.1"));
    QCOMPARE(f.endpoint().boundInterface, QStringLiteral("eth3"));
    QCOMPARE(f.endpoint().sent.size(), 1);
    QCOMPARE(f.endpoint().sent[0].host, DeviceA);
    QCOMPARE(f.endpoint().sent[0].port, quint16(69));
    QVERIFY(f.upload.timer1()->isActive());
    QCOMPARE(f.upload.timer1()->interval(), 1000);
    // One transfer per device; a second device of the adapter shares its endpoint.
    QVERIFY(!f.upload.start(QByteArray(10, 'x'), device(DeviceA)));
    QCOMPARE(f.endpoint().sent.size(), 1);
    QVERIFY(f.upload.start(QByteArray(10, 'x'), device(DeviceB)));
    QCOMPARE(f.endpoints.created.size(), 1);
    QCOMPARE(f.endpoint().bindCount, 1);
    QCOMPARE(f.endpoint().sent.size(), 2);
}

void TestFirmwareUpload::eachDeviceThroughItsOwnAdapter()
{
    // One address behind two adapters: a device on a direct cable (eth2) and a decoy
    // behind eth1's route. Only the device's own adapter carries its datagrams, and
    // only what arrives there belongs to its transfer.
    Fixture f;
    const DeviceTarget onCable =
        device(QStringLiteral("192.168.1.1"), QStringLiteral("10.1.0.1"), QStringLiteral("eth2"));
    QVERIFY(f.upload.start(QByteArray(600, 'c'), onCable));
    QVERIFY(f.upload.start(QByteArray(600, 'd'),
                           device(DeviceA, QStringLiteral("10.0.0.1"), QStringLiteral("eth1"))));
    QCOMPARE(f.endpoints.created.size(), 2);
    FakeEndpoint &eth2 = *f.endpoints.created[0];
    FakeEndpoint &eth1 = *f.endpoints.created[1];
    QCOMPARE(eth2.boundInterface, QStringLiteral("eth2"));
    QCOMPARE(eth2.localIp(), QStringLiteral("10.1.0.1"));
    QCOMPARE(eth1.boundInterface, QStringLiteral("eth1"));
    QCOMPARE(eth2.sent.size(), 1);
    QCOMPARE(eth2.sent[0].host, QStringLiteral("192.168.1.1"));
    QCOMPARE(eth1.sent.size(), 1);
    QCOMPARE(eth1.sent[0].host, DeviceA);

    // The decoy's answer on eth1 steers nothing.
    eth1.deliver(ack(0), QStringLiteral("192.168.1.1"), 40001);
    QCOMPARE(eth1.sent.size(), 1);
    QCOMPARE(eth2.sent.size(), 1);
    eth2.deliver(ack(0), QStringLiteral("192.168.1.1"), 40002);
    QCOMPARE(eth2.sent.size(), 2);
    QCOMPARE(eth2.sent[1].port, quint16(40002));
    eth2.deliver(ack(1), QStringLiteral("192.168.1.1"), 40002);
    eth2.deliver(ack(2), QStringLiteral("192.168.1.1"), 40002);
    QCOMPARE(f.ended.size(), 1);
    QCOMPARE(f.ended[0].device, onCable);
    QCOMPARE(f.ended[0].result.outcome, UploadOutcome::Finished);
    QCOMPARE(f.upload.running(), 1);
}

void TestFirmwareUpload::withoutAdapterTheRoutesChoose()
{
    Fixture f;
    QVERIFY(f.upload.start(QByteArray(10, 'x'), DeviceTarget{{}, DeviceA, {}, {}}));
    QCOMPARE(f.endpoint().localIp(), QStringLiteral("0.0.0.0"));
    QCOMPARE(f.endpoint().boundInterface, QString());
    QCOMPARE(f.endpoint().sent.size(), 1);
}

void TestFirmwareUpload::busyPortIsReportedInWords()
{
    Fixture f;
    f.endpoint().failBind = true;
    f.endpoints.configure = [](FakeEndpoint &endpoint, int) { endpoint.failBind = true; };
    QVERIFY(!f.upload.start(QByteArray(10, 'x'), device(DeviceA)));
    QCOMPARE(f.upload.startProblem(),
             QStringLiteral("Port 14321 cannot be opened on 10.0.0.1 (eth3): fake failure"));
    QVERIFY(f.endpoint().sent.isEmpty());
    QVERIFY(!f.upload.start(QByteArray(10, 'x'), DeviceTarget{{}, DeviceA, {}, {}}));
    QCOMPARE(f.upload.startProblem(), QStringLiteral("Port 14321 cannot be opened on 0.0.0.0: fake failure"));
    QCOMPARE(f.upload.running(), 0);
}

void TestFirmwareUpload::lostFinalAcknowledgementIsTold_data()
{
    QTest::addColumn<int>("acknowledged"); // blocks acknowledged before the silence
    QTest::addColumn<bool>("everyBlockSent");
    QTest::addRow("silent after the write request") << -1 << false;
    QTest::addRow("silent after block 1 of 2") << 0 << false;
    QTest::addRow("silent after the final block") << 1 << true;
}

void TestFirmwareUpload::lostFinalAcknowledgementIsTold()
{
    QFETCH(int, acknowledged);
    QFETCH(bool, everyBlockSent);
    Fixture f;
    // Ticks of a millisecond on the stepped clock, so that five silent ones pass quickly.
    f.upload.timer1()->setInterval(1);
    QVERIFY(f.upload.start(QByteArray(600, 'x'), device(DeviceA)));
    for (int block = 0; block <= acknowledged; ++block)
        f.endpoint().deliver(ack(block), DeviceA, 40001);
    QElapsedTimer bound;
    bound.start();
    while (f.ended.isEmpty() && bound.elapsed() < 20000) {
        f.clock.now += 2'000'000;
        QTest::qWait(2);
    }
    QCOMPARE(f.ended.size(), 1);
    QCOMPARE(f.ended[0].result.outcome, UploadOutcome::TimedOut);
    QCOMPARE(f.ended[0].result.text, QStringLiteral("Time Out"));
    QCOMPARE(f.ended[0].result.everyBlockSent, everyBlockSent);
}

void TestFirmwareUpload::datagramsGoToTheTransferOfTheirAddress()
{
    Fixture f;
    QVERIFY(f.upload.start(QByteArray(1000, 'a'), device(DeviceA)));
    QVERIFY(f.upload.start(QByteArray(600, 'b'), device(DeviceB)));
    QCOMPARE(f.upload.running(), 2);

    f.endpoint().deliver(ack(0), DeviceA, 40001);
    QCOMPARE(f.sentTo(DeviceA).size(), 2);
    QCOMPARE(f.sentTo(DeviceA).last().port, quint16(40001));
    QCOMPARE(blockNumber(f.sentTo(DeviceA).last().data), 1);
    QCOMPARE(f.sentTo(DeviceB).size(), 1);

    // An address without a transfer steers nothing.
    f.endpoint().deliver(ack(0), QStringLiteral("10.0.0.9"), 40009);
    f.endpoint().deliver(ack(1), QStringLiteral("10.0.0.9"), 40009);
    QCOMPARE(f.endpoint().sent.size(), 3);

    f.endpoint().deliver(ack(0), DeviceB, 40002);
    QCOMPARE(f.sentTo(DeviceB).last().port, quint16(40002));
    QCOMPARE(f.sentTo(DeviceB).last().data, QByteArrayLiteral("\x00\x03\x00\x01") + QByteArray(512, 'b'));
    f.clock.now += 250'000'000;
    f.endpoint().deliver(ack(1), DeviceB, 40002);
    f.endpoint().deliver(ack(2), DeviceB, 40002);
    QCOMPARE(f.ended.size(), 1);
    QCOMPARE(f.ended[0].device.ip, DeviceB);
    QCOMPARE(f.ended[0].result.outcome, UploadOutcome::Finished);
    QCOMPARE(f.ended[0].result.text, QStringLiteral("Data transmit finish"));
    QCOMPARE(f.ended[0].result.bytes, qint64(600));
    QCOMPARE(f.ended[0].result.nanoseconds, qint64(250'000'000));
    QCOMPARE(f.upload.running(), 1);

    // DeviceA's transfer went on untouched, and ends by itself.
    f.endpoint().deliver(ack(1), DeviceA, 40001);
    f.endpoint().deliver(ack(2), DeviceA, 40001);
    QCOMPARE(f.ended.size(), 2);
    QCOMPARE(f.ended[1].device.ip, DeviceA);
    QCOMPARE(f.ended[1].result.bytes, qint64(1000));
    QCOMPARE(f.upload.running(), 0);
    QVERIFY(f.progress.contains(qMakePair(DeviceA, 51)));
}

void TestFirmwareUpload::results_data()
{
    QTest::addColumn<QByteArray>("ending");
    QTest::addColumn<UploadOutcome>("outcome");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("bytes");
    // The literal is split because `f` is a hex digit and would be read as part of the escape
    // `\x03`. The expected text belongs to code 3; the device's own word "full" is dropped.
    QTest::addRow("device error 3") << QByteArrayLiteral("\x00\x05\x00\x03"
                                                         "full\x00")
                                    << UploadOutcome::PeerError << 3
                                    << QStringLiteral("Disk full or allocation exceeded.") << qint64(512);
    QTest::addRow("device error 9, no words") << QByteArrayLiteral("\x00\x05\x00\x09\x00")
                                              << UploadOutcome::PeerError << 9 << QString() << qint64(512);
    QTest::addRow("request: refused") << QByteArrayLiteral("\x00\x01x\x00octet\x00") << UploadOutcome::Refused
                                      << 0 << QString() << qint64(512);
    QTest::addRow("out of sequence") << ack(9) << UploadOutcome::OutOfSequence << 0
                                     << QStringLiteral("Block number is out of sequence.") << qint64(512);
}

void TestFirmwareUpload::results()
{
    QFETCH(QByteArray, ending);
    QFETCH(UploadOutcome, outcome);
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(qint64, bytes);
    Fixture f;
    QVERIFY(f.upload.start(QByteArray(2000, 'x'), device(DeviceA)));
    f.endpoint().deliver(ack(0), DeviceA, 40001);
    f.endpoint().deliver(ack(1), DeviceA, 40001);
    f.endpoint().deliver(ending, DeviceA, 40001);
    QCOMPARE(f.ended.size(), 1);
    QCOMPARE(f.ended[0].result.outcome, outcome);
    QCOMPARE(f.ended[0].result.code, code);
    QCOMPARE(f.ended[0].result.text, text);
    QCOMPARE(f.ended[0].result.bytes, bytes);
    QVERIFY(!f.upload.timer1()->isActive());
}

void TestFirmwareUpload::cancelEndsEveryTransfer()
{
    Fixture f;
    QVERIFY(f.upload.start(QByteArray(2000, 'x'), device(DeviceA)));
    QVERIFY(f.upload.start(QByteArray(2000, 'x'), device(DeviceB)));
    const auto before = f.endpoint().sent.size();
    f.upload.cancel();
    QCOMPARE(f.endpoint().state(), 0);
    QCOMPARE(f.upload.running(), 0);
    QVERIFY(!f.upload.timer1()->isActive());
    f.endpoint().deliver(ack(0), DeviceA, 40001);
    QTest::qWait(30);
    QCOMPARE(f.endpoint().sent.size(), before);
    QVERIFY(f.ended.isEmpty());
}

void TestFirmwareUpload::stopTellsEveryDeviceThatAnswered()
{
    Fixture f;
    f.upload.setAdaptiveRetransmission(true);
    QVERIFY(f.upload.start(QByteArray(2000, 'x'), device(DeviceA)));
    QVERIFY(f.upload.start(QByteArray(2000, 'x'), device(DeviceB)));
    f.endpoint().deliver(ack(0), DeviceA, 40001);
    const auto before = f.endpoint().sent.size();
    f.upload.stop();
    // DeviceB never answered: it has no transfer to end.
    QCOMPARE(f.endpoint().sent.size(), before + 1);
    QCOMPARE(f.endpoint().sent.last().host, DeviceA);
    QCOMPARE(f.endpoint().sent.last().port, quint16(40001));
    QCOMPARE(f.endpoint().sent.last().data, QByteArrayLiteral("\x00\x05\x00\x00Upload stopped.\x00"));
    QCOMPARE(f.ended.size(), 2);
    for (const Ended &e : f.ended)
        QCOMPARE(e.result.outcome, UploadOutcome::Stopped);
    QCOMPARE(f.upload.running(), 0);
    QCOMPARE(f.endpoint().state(), 0);
    QTest::qWait(50);
    QCOMPARE(f.endpoint().sent.size(), before + 1);
}

void TestFirmwareUpload::windowLeavesInOneBatch()
{
    Fixture f;
    f.upload.timer1()->setInterval(1);
    f.upload.setOptionRequest({512, 4, false});
    // Ten blocks: two windows of four and one of two.
    QVERIFY(f.upload.start(QByteArray(9 * 512 + 100, 'w'), device(DeviceA)));
    const QByteArray oack = QByteArrayLiteral("\x00\x06"
                                              "blksize\x00"
                                              "512\x00"
                                              "windowsize\x00"
                                              "4\x00");
    f.endpoint().deliver(oack, DeviceA, 40001);
    QList<FakeEndpoint::Sent> sent = f.sentTo(DeviceA);
    QCOMPARE(sent.size(), 5); // the request, then blocks 1 to 4
    QCOMPARE(sent[0].batch, 0);
    for (int i = 1; i <= 4; ++i) {
        QCOMPARE(blockNumber(sent[i].data), i);
        QCOMPARE(sent[i].port, quint16(40001));
        QCOMPARE(sent[i].batch, sent[1].batch);
    }
    QVERIFY(sent[1].batch != 0);
    QVERIFY(!f.endpoint().inBatch());

    f.endpoint().deliver(ack(4), DeviceA, 40001);
    sent = f.sentTo(DeviceA);
    QCOMPARE(sent.size(), 9);
    for (int i = 5; i <= 8; ++i) {
        QCOMPARE(blockNumber(sent[i].data), i);
        QCOMPARE(sent[i].batch, sent[5].batch);
    }
    QVERIFY(sent[5].batch != sent[1].batch);

    // Silence: the tick resends the window from block 5 as one batch of its own.
    QElapsedTimer bound;
    bound.start();
    while (f.sentTo(DeviceA).size() < 13 && bound.elapsed() < 20000) {
        f.clock.now += 2'000'000;
        QTest::qWait(2);
    }
    sent = f.sentTo(DeviceA);
    QVERIFY(sent.size() >= 13);
    for (int i = 9; i <= 12; ++i) {
        QCOMPARE(blockNumber(sent[i].data), i - 4);
        QCOMPARE(sent[i].batch, sent[9].batch);
    }
    QVERIFY(sent[9].batch != sent[5].batch);
    QVERIFY(!f.endpoint().inBatch());
}

namespace {

AdaptiveRetransmission &policy(Fixture &f)
{
    auto *adaptive = qobject_cast<AdaptiveRetransmission *>(f.upload.retransmission());
    Q_ASSERT(adaptive);
    return *adaptive;
}

// The next tick of the companion's retransmission, at its deadline on the test clock.
void tick(Fixture &f)
{
    f.clock.now = policy(f).deadline();
    policy(f).expire();
}

} // namespace

void TestFirmwareUpload::requestResentAtTheSeed_data()
{
    QTest::addColumn<qint64>("roundTrip"); // ms, as the search measured it; -1: none
    QTest::addColumn<qint64>("resend");    // ms after the first request
    QTest::addRow("searched, 2 ms: the 200 ms floor") << qint64(2) << qint64(200);
    QTest::addRow("searched, 150 ms: three round trips") << qint64(150) << qint64(450);
    QTest::addRow("named without a search: a second") << qint64(-1) << qint64(1000);
}

void TestFirmwareUpload::requestResentAtTheSeed()
{
    QFETCH(qint64, roundTrip);
    QFETCH(qint64, resend);
    Fixture f;
    f.upload.setAdaptiveRetransmission(true);
    const qint64 began = f.clock.now;
    QVERIFY(f.upload.start(QByteArray(600, 'x'),
                           searched(DeviceA, roundTrip < 0 ? std::nullopt : std::optional(roundTrip * Ms))));
    f.clock.now = began + resend * Ms - 1;
    policy(f).expire();
    QCOMPARE(wire(f.endpoint().sent), QStringList{QStringLiteral("69:WRQ")});
    // The request, or the server's first acknowledgement, was lost: the request again.
    f.clock.now = began + resend * Ms;
    policy(f).expire();
    QCOMPARE(wire(f.endpoint().sent), (QStringList{QStringLiteral("69:WRQ"), QStringLiteral("69:WRQ")}));

    f.endpoint().deliver(ack(0), DeviceA, 40002);
    f.endpoint().deliver(ack(1), DeviceA, 40002);
    f.endpoint().deliver(ack(2), DeviceA, 40002);
    // Two requests went out: a server that the second started may still open the file.
    // A seeded wait gives it twice as long as the answer took; after the unseeded
    // second, the tick comes at once.
    QVERIFY(f.ended.isEmpty());
    const qint64 answered = resend;
    QCOMPARE(policy(f).deadline(), roundTrip < 0 ? f.clock.now : began + resend * Ms + 2 * answered * Ms);
    tick(f);
    QCOMPARE(f.ended.size(), 1);
    QCOMPARE(f.ended[0].result.outcome, UploadOutcome::Finished);
    QCOMPARE(f.ended[0].result.bytes, qint64(600));
    QVERIFY(!f.ended[0].result.restarted);
    // The first server's own resend of its lost acknowledgement, later: nothing goes out.
    const auto sent = f.endpoint().sent.size();
    f.endpoint().deliver(ack(0), DeviceA, 40001);
    QCOMPARE(f.endpoint().sent.size(), sent);
}

void TestFirmwareUpload::secondServerStartsTheTransferOverOnce_data()
{
    QTest::addColumn<bool>("afterFinalBlock"); // the second server shows after the last acknowledgement
    QTest::addColumn<bool>("again");           // and one more after the restart
    QTest::addRow("while sending") << false << false;
    QTest::addRow("while confirming") << true << false;
    QTest::addRow("again after the restart") << false << true;
}

void TestFirmwareUpload::secondServerStartsTheTransferOverOnce()
{
    QFETCH(bool, afterFinalBlock);
    QFETCH(bool, again);
    Fixture f;
    f.upload.setAdaptiveRetransmission(true);
    QVERIFY(f.upload.start(QByteArray(600, 'x'), searched(DeviceA, 2 * Ms)));
    tick(f); // the first server is slow, not lost: the request goes out again
    QStringList expected{QStringLiteral("69:WRQ"), QStringLiteral("69:WRQ")};
    f.endpoint().deliver(ack(0), DeviceA, 40001);
    expected << QStringLiteral("40001:DATA1");
    if (afterFinalBlock) {
        f.endpoint().deliver(ack(1), DeviceA, 40001);
        f.endpoint().deliver(ack(2), DeviceA, 40001);
        expected << QStringLiteral("40001:DATA2");
        QVERIFY(f.ended.isEmpty());
    }
    // The second copy's server has opened the file (cut it short) and answers.
    f.endpoint().deliver(ack(0), DeviceA, 40002);
    expected << QStringLiteral("40002:ERR5") << QStringLiteral("40001:ERR0") << QStringLiteral("69:WRQ");
    QCOMPARE(wire(f.endpoint().sent), expected);
    QCOMPARE(f.endpoint().sent[expected.size() - 2].data,
             QByteArrayLiteral("\x00\x05\x00\x00") + TftpUpload::restartText().toLatin1() + '\0');
    // The old servers are told error 5 and never taken for the new transfer's.
    f.endpoint().deliver(ack(1), DeviceA, 40001);
    f.endpoint().deliver(ack(0), DeviceA, 40002);
    expected << QStringLiteral("40001:ERR5") << QStringLiteral("40002:ERR5");
    f.endpoint().deliver(ack(0), DeviceA, 40003);
    expected << QStringLiteral("40003:DATA1");
    QCOMPARE(wire(f.endpoint().sent), expected);
    QVERIFY(f.ended.isEmpty());
    if (again) {
        f.endpoint().deliver(ack(0), DeviceA, 40004);
        expected << QStringLiteral("40004:ERR5") << QStringLiteral("40003:ERR0");
        QCOMPARE(wire(f.endpoint().sent), expected);
        QCOMPARE(f.ended.size(), 1);
        QCOMPARE(f.ended[0].result.outcome, UploadOutcome::SecondServer);
        QCOMPARE(f.ended[0].result.text, TftpUpload::secondServerText());
        QVERIFY(f.ended[0].result.restarted);
        return;
    }
    // One request in the new attempt: its final acknowledgement ends it.
    f.endpoint().deliver(ack(1), DeviceA, 40003);
    f.endpoint().deliver(ack(2), DeviceA, 40003);
    expected << QStringLiteral("40003:DATA2");
    QCOMPARE(wire(f.endpoint().sent), expected);
    QCOMPARE(f.ended.size(), 1);
    QCOMPARE(f.ended[0].result.outcome, UploadOutcome::Finished);
    QCOMPARE(f.ended[0].result.bytes, qint64(600));
    QVERIFY(f.ended[0].result.restarted);
    QCOMPARE(f.sentTo(DeviceA).last().data, QByteArrayLiteral("\x00\x03\x00\x02") + QByteArray(88, 'x'));
}

void TestFirmwareUpload::refusalFromAnotherPortIsNoSecondServer()
{
    // A server that answers with an error packet did not take the file.
    Fixture f;
    f.upload.setAdaptiveRetransmission(true);
    QVERIFY(f.upload.start(QByteArray(600, 'x'), searched(DeviceA, 2 * Ms)));
    tick(f);
    f.endpoint().deliver(ack(0), DeviceA, 40001);
    f.endpoint().deliver(QByteArrayLiteral("\x00\x05\x00\x02no\x00"), DeviceA, 40002);
    f.endpoint().deliver(ack(1), DeviceA, 40001);
    f.endpoint().deliver(ack(2), DeviceA, 40001);
    QCOMPARE(wire(f.endpoint().sent),
             (QStringList{QStringLiteral("69:WRQ"), QStringLiteral("69:WRQ"), QStringLiteral("40001:DATA1"),
                          QStringLiteral("40002:ERR5"), QStringLiteral("40001:DATA2")}));
    tick(f);
    QCOMPARE(f.ended.size(), 1);
    QCOMPARE(f.ended[0].result.outcome, UploadOutcome::Finished);
    QVERIFY(!f.ended[0].result.restarted);
}

// The guiless main still supplies the event loop that timers and qWait need. The moc include below
// is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestFirmwareUpload)
#include "tst_firmwareupload.moc"
