/*
 * Checks TftpUpload without options: 512-byte blocks, each waiting for its acknowledgement, from
 * the write request to one of several endings. The Harness records the upload's signals, and a
 * test plays the device by passing datagrams to fromDevice() and the clock by calling
 * HandleTick(). After start() the first acknowledgement of block 0 draws block 1 and settles which
 * port the transfer uses; later ones move it on. Most checks compare the number of packets before
 * and after an input, so a packet too many shows as well as one missing. The remaining tests call
 * static helpers for limits, rounding and error texts.
 */
#include "firmware/tftpupload.h"
#include "support/testwire.h"

#include <QList>
#include <QTest>

namespace {

const QString Device = QStringLiteral("192.168.1.254");
// Holds zero bytes inside, so it must be a literal of known length and not a C string. The same
// ten bytes also serve below to recognise that no block has been sent yet.
const QByteArray WriteRequest = QByteArrayLiteral("\x00\x02/\x00octet\x00");

using TestWire::ack;

// Both bytes of the code are given separately so that a test can set the high one, which the
// upload does not read.
QByteArray errorPacket(quint8 high, quint8 low, const QByteArray &text)
{
    QByteArray d;
    d.append('\0').append('\x05').append(static_cast<char>(high)).append(static_cast<char>(low));
    return d + text + '\0';
}

// Builds an error as the upload itself sends it: the high byte is 0 and the closing zero comes
// from errorPacket().
QByteArray ourError(int code, const char *text)
{
    return errorPacket(0, static_cast<quint8>(code), QByteArray(text));
}

// A pattern that differs from block to block, so that a wrong offset shows.
QByteArray image(int length)
{
    // 7 * i repeats after 256 bytes, so without i / 512 all full blocks would be alike. Byte 0 is
    // 0, while byte 512 is (3584 + 1) & 0xFF = 1. The pattern comes round after 256 blocks: block
    // 257 equals block 1.
    QByteArray d(length, '\0');
    for (int i = 0; i < length; ++i)
        d[i] = static_cast<char>((i * 7 + i / 512) & 0xFF);
    return d;
}

int blockNumber(const QByteArray &packet)
{
    // The unsigned casts keep a byte of 0x80 or more from turning negative: 0x7F 0xFF must give
    // 32767. Needs a packet of at least four bytes.
    return (static_cast<quint8>(packet.at(2)) << 8) | static_cast<quint8>(packet.at(3));
}

// Records everything the upload asks of its owner, with a timer that runs exactly
// while the upload wants it to.
struct Harness
{
    struct Sent
    {
        QByteArray packet;
        quint16 port;
    };

    TftpUpload upload;
    QList<Sent> sent;
    QList<int> progress;
    QStringList outcomes;
    QString peerText;
    bool timerRunning = false;
    // Tells a timer left running from one started afresh, which timerRunning alone cannot show.
    // Tests use it to prove that a stray packet does not lengthen the wait.
    int timerStarts = 0;

    // The connections must stand before start(), since the write request is emitted from within
    // StartUpload(). No option request is set, so the plain transfer is what runs.
    Harness()
    {
        QObject::connect(&upload, &TftpUpload::packetReady, [this](const QByteArray &p, quint16 port) {
            sent.append({p, port});
        });
        QObject::connect(&upload, &TftpUpload::timerStartRequested, [this] {
            timerRunning = true;
            ++timerStarts;
        });
        QObject::connect(&upload, &TftpUpload::timerStopRequested, [this] { timerRunning = false; });
        QObject::connect(&upload, &TftpUpload::UploadProgress, [this](int p) { progress.append(p); });
        QObject::connect(&upload, &TftpUpload::UploadFinished, [this] {
            // When this fails, only the lambda is left and no outcome is recorded, so the test
            // fails on its outcome list too.
            QVERIFY2(!timerRunning, "timer still running at the finish");
            outcomes.append(QStringLiteral("finished"));
        });
        QObject::connect(&upload, &TftpUpload::PeerError, [this](int code, const QString &text) {
            QVERIFY2(!timerRunning, "timer still running at a device error");
            outcomes.append(QStringLiteral("peer %1").arg(code));
            peerText = text;
        });
        QObject::connect(&upload, &TftpUpload::UploadRefused,
                         [this] { outcomes.append(QStringLiteral("refused")); });
        QObject::connect(&upload, &TftpUpload::UploadTimedOut, [this] {
            QVERIFY2(!timerRunning, "timer still running at the time-out");
            outcomes.append(QStringLiteral("timed out"));
        });
        QObject::connect(&upload, &TftpUpload::UploadAborted,
                         [this](int code) { outcomes.append(QStringLiteral("aborted %1").arg(code)); });
    }

    void start(const QByteArray &bytes) { QVERIFY(upload.StartUpload(bytes, Device)); }
    void fromDevice(const QByteArray &d, quint16 port = 50001) { upload.HandleDatagram(d, Device, port); }
    QByteArray last() const { return sent.isEmpty() ? QByteArray() : sent.last().packet; }

    // Acknowledges every block until the upload is over; at most `limit` rounds.
    void ackToTheEnd(quint16 port = 50001, int limit = 40000)
    {
        // Needs a started upload: with nothing sent, last() is empty and blockNumber() would read
        // past its end. The default limit leaves room for the largest image, which takes 32767 + 1
        // acknowledgements, and still stops an upload that hangs.
        for (int i = 0; i < limit && !upload.isOver(); ++i) {
            // The write request has no block number, so it is told apart by its bytes and answered
            // with 0. Any other packet is answered with the number it carries.
            const QByteArray latest = last();
            fromDevice(latest.startsWith(WriteRequest) ? ack(0) : ack(blockNumber(latest)), port);
        }
    }
};

} // namespace

// Qt Test runs the slots in the order declared, each once per row of its _data partner if it has
// one. A test body without a declaration here does not compile, and a declaration needs its body.
class TestTftpUpload : public QObject
{
    Q_OBJECT
private slots:
    void writeRequestIsFixed();
    void blocks_data();
    void blocks();
    void largestImage();
    void imageLimits_data();
    void imageLimits();
    void roundsHalfToEven_data();
    void roundsHalfToEven();
    void secondAckZeroResendsBlockOneByTheTimer();
    void ackZeroWhileLaterBlockWaitsMovesOn();
    void ackZeroAfterBlock32767IsOutOfSequence();
    void outOfSequenceAckSendsOneErrorAndEnds();
    void repeatedAckSendsNothing_data();
    void repeatedAckSendsNothing();
    void duplicatedAckLeavesLaterBlocksSentOnce();
    void progressRestartsTheRetryCount();
    void deviceError_data();
    void deviceError();
    void refusedOpcodes_data();
    void refusedOpcodes();
    void dataPacketFromDeviceIsIgnored();
    void shortDatagramsAreIgnored_data();
    void shortDatagramsAreIgnored();
    void otherHostIsIgnored();
    void transferIdentifierFollowsDevice();
    void silenceTimesOut_data();
    void silenceTimesOut();
    void nothingAfterAnOutcome_data();
    void nothingAfterAnOutcome();
    void cancelStopsSending();
    void errorTexts_data();
    void errorTexts();
};

void TestTftpUpload::writeRequestIsFixed()
{
    Harness h;
    h.start(image(1000));
    QCOMPARE(h.sent.size(), 1);
    QCOMPARE(h.sent[0].packet, WriteRequest);
    QCOMPARE(h.sent[0].packet.size(), 10);
    QCOMPARE(h.sent[0].port, quint16(69));
    QVERIFY(h.timerRunning);
    QCOMPARE(h.upload.state(), TftpUpload::State::Requesting);
    // Progress begins with the first data block, not with the request.
    QVERIFY(h.progress.isEmpty());
}

void TestTftpUpload::blocks_data()
{
    // The progress figures fit the bytes ahead of the block just sent, divided by a whole-number
    // hundredth of the length. For 2000 bytes that is 512 / 20 = 25.6, so 26, then 1024 / 20, so
    // 51, then 1536 / 20 = 76.8, so 77. No figure follows the final acknowledgement, which is why
    // 1000 bytes stop at 51.
    QTest::addColumn<int>("length");
    QTest::addColumn<QList<int>>("payloads");
    QTest::addColumn<QList<int>>("progress");

    QTest::addRow("1000 bytes") << 1000 << QList<int>{512, 488} << QList<int>{0, 51};
    QTest::addRow("300 bytes, one block") << 300 << QList<int>{300} << QList<int>{0};
    // A length that is a multiple of 512 needs an empty block at the end, since only a block under
    // 512 bytes tells the device that the transfer is complete.
    QTest::addRow("1024 bytes, empty third block")
        << 1024 << QList<int>{512, 512, 0} << QList<int>{0, 51, 100};
    QTest::addRow("512 bytes") << 512 << QList<int>{512, 0} << QList<int>{0, 100};
    QTest::addRow("511 bytes") << 511 << QList<int>{511} << QList<int>{0};
    QTest::addRow("513 bytes") << 513 << QList<int>{512, 1} << QList<int>{0, 100};
    // A hundredth of 549 is 5 as a whole number, and 512 / 5 is 102, which is cut to 100.
    QTest::addRow("549 bytes, figure held at 100") << 549 << QList<int>{512, 37} << QList<int>{0, 100};
    // A hundredth of 50 comes to 0 as a whole number. The division must then yield 0 and not fail.
    QTest::addRow("50 bytes, divisor 0") << 50 << QList<int>{50} << QList<int>{0};
    QTest::addRow("1 byte") << 1 << QList<int>{1} << QList<int>{0};
    QTest::addRow("2000 bytes") << 2000 << QList<int>{512, 512, 512, 464} << QList<int>{0, 26, 51, 77};
}

void TestTftpUpload::blocks()
{
    QFETCH(int, length);
    QFETCH(QList<int>, payloads);
    QFETCH(QList<int>, progress);

    Harness h;
    const QByteArray bytes = image(length);
    h.start(bytes);
    // A port other than the helper's default, to show that the blocks go to wherever the
    // acknowledgement came from.
    h.ackToTheEnd(40123);

    QCOMPARE(h.outcomes, QStringList{QStringLiteral("finished")});
    QCOMPARE(h.sent.size(), payloads.size() + 1);
    QByteArray received;
    for (int i = 0; i < payloads.size(); ++i) {
        // Shifted by one because packet 0 is the write request.
        const auto &s = h.sent[i + 1];
        QCOMPARE(s.packet.size(), 4 + payloads[i]);
        QCOMPARE(s.packet.left(2), QByteArrayLiteral("\x00\x03"));
        QCOMPARE(blockNumber(s.packet), i + 1);
        QCOMPARE(s.port, quint16(40123));
        received += s.packet.mid(4);
    }
    QCOMPARE(received, bytes);
    QCOMPARE(h.progress, progress);
    QCOMPARE(h.upload.state(), TftpUpload::State::Finished);
}

// The largest image is 32766 full blocks and one of 511 bytes: 32766 * 512 + 511 = 16776703. It
// has to end on block 32767, the highest value of the signed 16-bit block counter.
void TestTftpUpload::largestImage()
{
    Harness h;
    const QByteArray bytes = image(int(TftpUpload::MaxImageLength));
    h.start(bytes);
    h.ackToTheEnd();
    QCOMPARE(h.outcomes, QStringList{QStringLiteral("finished")});
    QCOMPARE(h.sent.size(), 32767 + 1);
    QCOMPARE(blockNumber(h.last()), 32767);
    QCOMPARE(h.last().size(), 4 + 511);
    QCOMPARE(h.last().mid(4), bytes.right(511));
    QCOMPARE(h.progress.last(), 100);
}

void TestTftpUpload::imageLimits_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<TftpUpload::ImageCheck>("check");
    QTest::addRow("empty") << qint64(0) << TftpUpload::ImageCheck::Empty;
    QTest::addRow("one byte") << qint64(1) << TftpUpload::ImageCheck::Ok;
    QTest::addRow("32767 blocks, the last of 511") << qint64(16776703) << TftpUpload::ImageCheck::Ok;
    QTest::addRow("one byte more needs block 32768") << qint64(16776704) << TftpUpload::ImageCheck::TooLarge;
    // The length is exactly 2 to the power 32. A check that narrowed it to 32 bits would see 0 and
    // answer Empty. Starting from qint64(1) keeps the product itself in 64 bits.
    QTest::addRow("4 GiB") << qint64(1) * 4096 * 1024 * 1024 << TftpUpload::ImageCheck::TooLarge;
}

void TestTftpUpload::imageLimits()
{
    QFETCH(qint64, length);
    QFETCH(TftpUpload::ImageCheck, check);
    QCOMPARE(TftpUpload::checkImageLength(length), check);
    // The huge row ends here: int(length) below could not hold it, and no such buffer should be
    // allocated.
    if (length > 16776704)
        return;
    Harness h;
    const bool started = h.upload.StartUpload(QByteArray(int(length), 'x'), Device);
    QCOMPARE(started, check == TftpUpload::ImageCheck::Ok);
    // A refused image, empty or too large, must leave no trace: StartUpload() returns false, sends
    // nothing and starts no timer.
    QCOMPARE(h.sent.isEmpty(), !started);
    QCOMPARE(h.timerRunning, started);
}

// An exact half goes to the even neighbour: 1.5 and 2.5 both give 2, and 0.5 gives 0. Ordinary
// rounding would give 3 and 1 for the last two. A zero denominator gives 0, which the progress of
// very short images depends on.
void TestTftpUpload::roundsHalfToEven_data()
{
    QTest::addColumn<qint64>("numerator");
    QTest::addColumn<qint64>("denominator");
    QTest::addColumn<qint64>("result");
    QTest::addRow("150/100 half up to even") << qint64(150) << qint64(100) << qint64(2);
    QTest::addRow("250/100 half down to even") << qint64(250) << qint64(100) << qint64(2);
    QTest::addRow("50/100 half down to 0") << qint64(50) << qint64(100) << qint64(0);
    QTest::addRow("51/100 above half") << qint64(51) << qint64(100) << qint64(1);
    QTest::addRow("513/10") << qint64(513) << qint64(10) << qint64(51);
    QTest::addRow("516/10 rounds up") << qint64(516) << qint64(10) << qint64(52);
    QTest::addRow("by zero") << qint64(7) << qint64(0) << qint64(0);
}

void TestTftpUpload::roundsHalfToEven()
{
    QFETCH(qint64, numerator);
    QFETCH(qint64, denominator);
    QFETCH(qint64, result);
    QCOMPARE(TftpUpload::roundHalfEven(numerator, denominator), result);
}

// A repeated acknowledgement of 0 while block 1 waits neither resends it nor restarts the timer.
// The next tick resends block 1 as usual, and the transfer then goes on with acknowledgement 1.
void TestTftpUpload::secondAckZeroResendsBlockOneByTheTimer()
{
    Harness h;
    h.start(image(1000));
    h.fromDevice(ack(0));
    QCOMPARE(h.sent.size(), 2);
    const QByteArray block1 = h.last();
    QCOMPARE(blockNumber(block1), 1);
    const int starts = h.timerStarts;
    h.fromDevice(ack(0));
    QCOMPARE(h.sent.size(), 2);
    QCOMPARE(h.upload.currentBlock(), qint16(1));
    QVERIFY(h.timerRunning);
    QCOMPARE(h.timerStarts, starts);
    h.upload.HandleTick();
    QCOMPARE(h.sent.size(), 3);
    QCOMPARE(h.last(), block1);
    QVERIFY(h.outcomes.isEmpty());
    h.fromDevice(ack(1));
    QCOMPARE(blockNumber(h.last()), 2);
}

// While block 5 waits, an acknowledgement of 0 counts as one for block 5, unlike the case where
// block 1 waits. The seven packets are the write request and blocks 1 to 6.
void TestTftpUpload::ackZeroWhileLaterBlockWaitsMovesOn()
{
    Harness h;
    const QByteArray bytes = image(5000);
    h.start(bytes);
    for (int b = 0; b <= 4; ++b)
        h.fromDevice(ack(b));
    QCOMPARE(blockNumber(h.last()), 5);
    h.fromDevice(ack(0));
    QCOMPARE(h.sent.size(), 7);
    QCOMPARE(blockNumber(h.last()), 6);
    QCOMPARE(h.last().mid(4), bytes.mid(5 * 512, 512));
    QCOMPARE(h.upload.currentBlock(), qint16(6));
    QVERIFY(h.timerRunning);
}

// At the last possible block the zero is no longer taken as an acknowledgement: the upload sends
// error 0 and ends. The loop stops at 32766, whose acknowledgement draws block 32767.
void TestTftpUpload::ackZeroAfterBlock32767IsOutOfSequence()
{
    Harness h;
    h.start(image(int(TftpUpload::MaxImageLength)));
    for (int b = 0; b < 32767; ++b)
        h.fromDevice(ack(b));
    QCOMPARE(blockNumber(h.last()), 32767);
    const auto before = h.sent.size();
    h.fromDevice(ack(0));
    QCOMPARE(h.sent.size(), before + 1);
    QCOMPARE(h.last(), ourError(0, "Block number is out of sequence."));
    QCOMPARE(h.outcomes, QStringList{QStringLiteral("aborted 0")});
}

void TestTftpUpload::outOfSequenceAckSendsOneErrorAndEnds()
{
    Harness h;
    h.start(image(5000));
    for (int b = 0; b <= 2; ++b)
        h.fromDevice(ack(b), 50001);
    QCOMPARE(blockNumber(h.last()), 3);
    const auto before = h.sent.size();
    // Block 3 is waiting, so 7 is neither its number nor a repeat of an earlier one.
    h.fromDevice(ack(7), 50001);
    QCOMPARE(h.sent.size(), before + 1);
    QCOMPARE(h.last(), ourError(0, "Block number is out of sequence."));
    QCOMPARE(h.sent.last().port, quint16(50001));
    QVERIFY(!h.timerRunning);
    QCOMPARE(h.outcomes, QStringList{QStringLiteral("aborted 0")});
    QCOMPARE(h.upload.state(), TftpUpload::State::Aborted);

    // The device already counts the transfer as ended: nothing more goes out.
    h.fromDevice(ack(3));
    h.upload.HandleTick();
    QCOMPARE(h.sent.size(), before + 1);
    QCOMPARE(h.outcomes.size(), 1);
}

void TestTftpUpload::repeatedAckSendsNothing_data()
{
    QTest::addColumn<int>("repeatsPerTick");
    QTest::addRow("one duplicate") << 1;
    QTest::addRow("a device repeating itself between ticks") << 3;
}

// The repeats arrive ahead of each tick, so a resend or a timer restart caused by them would break
// the counts at once. Before tick 3, for instance, exactly two copies of block 2 may have been
// added.
void TestTftpUpload::repeatedAckSendsNothing()
{
    QFETCH(int, repeatsPerTick);
    Harness h;
    h.start(image(5000));
    h.fromDevice(ack(0));
    h.fromDevice(ack(1));
    const QByteArray block2 = h.last();
    QCOMPARE(blockNumber(block2), 2);
    const auto sentWithBlock2 = h.sent.size();
    const int starts = h.timerStarts;

    // Repeats of acknowledgement 1 neither resend block 2 nor restart its wait: the
    // retransmissions are the timer's, and the fifth still ends the upload.
    for (int tick = 1; tick <= TftpUpload::MaxRetransmissions; ++tick) {
        for (int r = 0; r < repeatsPerTick; ++r)
            h.fromDevice(ack(1));
        QCOMPARE(h.sent.size(), sentWithBlock2 + tick - 1);
        QVERIFY(h.timerRunning);
        // Holds across ticks too: HandleTick() resends without asking for the timer to be started
        // again, so the owner's timer has to be a repeating one.
        QCOMPARE(h.timerStarts, starts);
        QVERIFY2(h.outcomes.isEmpty(), qPrintable(QStringLiteral("outcome before tick %1").arg(tick)));
        h.upload.HandleTick();
        QCOMPARE(h.last(), block2);
    }
    QCOMPARE(h.sent.size(), sentWithBlock2 + TftpUpload::MaxRetransmissions);
    QCOMPARE(h.outcomes, QStringList{QStringLiteral("timed out")});
}

// If the extra acknowledgement of 3 made block 4 go out twice, a receiver that answers both copies
// would double each block after it as well. 20 * 512 + 7 bytes make 21 blocks, so 22 packets with
// the request is the whole traffic allowed.
void TestTftpUpload::duplicatedAckLeavesLaterBlocksSentOnce()
{
    Harness h;
    const QByteArray bytes = image(20 * 512 + 7);
    h.start(bytes);
    // A receiver that acknowledges every copy, with one acknowledgement duplicated.
    h.fromDevice(ack(0));
    for (int b = 1; b <= 21; ++b) {
        h.fromDevice(ack(b));
        if (b == 3)
            h.fromDevice(ack(3));
    }
    QCOMPARE(h.outcomes, QStringList{QStringLiteral("finished")});
    QCOMPARE(h.sent.size(), 1 + 21);
    for (int b = 1; b <= 21; ++b)
        QCOMPARE(blockNumber(h.sent[b].packet), b);
}

// Only an acknowledgement that moves the transfer on clears the count. The repeated 0 leaves it at
// 4, the 1 sets it to 0, and the next block then gets its full five ticks.
void TestTftpUpload::progressRestartsTheRetryCount()
{
    Harness h;
    h.start(image(5000));
    h.fromDevice(ack(0));
    for (int tick = 0; tick < TftpUpload::MaxRetransmissions - 1; ++tick)
        h.upload.HandleTick();
    QCOMPARE(h.upload.retryCount(), qint16(4));
    h.fromDevice(ack(0));
    QCOMPARE(h.upload.retryCount(), qint16(4));
    h.fromDevice(ack(1));
    QCOMPARE(h.upload.retryCount(), qint16(0));
    for (int tick = 0; tick < TftpUpload::MaxRetransmissions - 1; ++tick)
        h.upload.HandleTick();
    QVERIFY(h.outcomes.isEmpty());
    h.upload.HandleTick();
    QCOMPARE(h.outcomes, QStringList{QStringLiteral("timed out")});
}

void TestTftpUpload::deviceError_data()
{
    QTest::addColumn<quint8>("high");
    QTest::addColumn<quint8>("low");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addRow("code 1") << quint8(0) << quint8(1) << QByteArray("no such file") << 1
                            << QStringLiteral("File not found.");
    // Read as 16 bits the code would be 257; the upload goes by the low byte and reports 1.
    QTest::addRow("code 0x0101 reads its low byte")
        << quint8(1) << quint8(1) << QByteArray("x") << 1 << QStringLiteral("File not found.");
    QTest::addRow("code 9 has no text") << quint8(0) << quint8(9) << QByteArray("odd") << 9 << QString();
    QTest::addRow("code 3") << quint8(0) << quint8(3) << QByteArray() << 3
                            << QStringLiteral("Disk full or allocation exceeded.");
    // For code 0 the device's own message is shown if it holds more than blanks; otherwise the
    // fixed text steps in. The other codes with a fixed text keep it whatever the device wrote, as
    // the row for code 2 shows.
    QTest::addRow("code 0, no text from the device")
        << quint8(0) << quint8(0) << QByteArray() << 0 << QStringLiteral("Block number is out of sequence.");
    QTest::addRow("code 0 in the device's own words")
        << quint8(0) << quint8(0) << QByteArray("Image signature invalid") << 0
        << QStringLiteral("Image signature invalid");
    QTest::addRow("code 0x0100 reads its low byte: the device's words")
        << quint8(1) << quint8(0) << QByteArray("Wrong model") << 0 << QStringLiteral("Wrong model");
    QTest::addRow("code 0, blanks only") << quint8(0) << quint8(0) << QByteArray("  ") << 0
                                         << QStringLiteral("Block number is out of sequence.");
    QTest::addRow("code 2 keeps its own text")
        << quint8(0) << quint8(2) << QByteArray("Image signature invalid") << 2
        << QStringLiteral("Access violation.");
}

void TestTftpUpload::deviceError()
{
    QFETCH(quint8, high);
    QFETCH(quint8, low);
    QFETCH(QByteArray, message);
    QFETCH(int, code);
    QFETCH(QString, text);

    Harness h;
    h.start(image(2000));
    h.fromDevice(ack(0));
    const auto before = h.sent.size();
    h.fromDevice(errorPacket(high, low, message));
    QCOMPARE(h.outcomes, QStringList{QStringLiteral("peer %1").arg(code)});
    QCOMPARE(h.peerText, text);
    // An error from the device is not answered: it ends the transfer on both sides.
    QCOMPARE(h.sent.size(), before);
    QVERIFY(!h.timerRunning);
    QCOMPARE(h.upload.state(), TftpUpload::State::Failed);
}

void TestTftpUpload::refusedOpcodes_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QByteArray>("reply");
    // Cut in two because the letter a is a hex digit and \x01a would be read as one escape. The
    // break before the 1 in the option row below has the same reason.
    QTest::addRow("read request") << QByteArrayLiteral("\x00\x01"
                                                       "a\x00octet\x00")
                                  << ourError(2, "Access violation.");
    QTest::addRow("write request") << QByteArrayLiteral("\x00\x02/\x00octet\x00")
                                   << ourError(2, "Access violation.");
    QTest::addRow("opcode 0") << QByteArrayLiteral("\x00\x00\x00\x01")
                              << ourError(4, "Illegal TFTP operation.");
    // No options were asked for here, so an option acknowledgement is as illegal as an unknown
    // opcode.
    QTest::addRow("opcode 6, option ack") << QByteArrayLiteral("\x00\x06tsize\x00"
                                                               "1\x00")
                                          << ourError(4, "Illegal TFTP operation.");
    // Two bytes are enough to refuse an opcode, whereas a two-byte acknowledgement or error is
    // dropped as too short.
    QTest::addRow("two bytes, opcode 255")
        << QByteArrayLiteral("\x00\xff") << ourError(4, "Illegal TFTP operation.");
    QTest::addRow("byte 0 not examined")
        << QByteArrayLiteral("\x01\x02/\x00") << ourError(2, "Access violation.");
}

// A refused packet gets one error in reply, sent to the device's port, and ends the upload with
// the timer stopped.
void TestTftpUpload::refusedOpcodes()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QByteArray, reply);
    Harness h;
    h.start(image(2000));
    h.fromDevice(ack(0), 50001);
    const auto before = h.sent.size();
    h.fromDevice(datagram, 50001);
    QCOMPARE(h.sent.size(), before + 1);
    QCOMPARE(h.last(), reply);
    QCOMPARE(h.sent.last().port, quint16(50001));
    QCOMPARE(h.outcomes, QStringList{QStringLiteral("refused")});
    QVERIFY(!h.timerRunning);
}

// Opcode 3 is the one the upload itself sends. Coming back from the device it is neither refused
// nor taken as progress, and the wait for block 1 goes on without a new timer start.
void TestTftpUpload::dataPacketFromDeviceIsIgnored()
{
    Harness h;
    h.start(image(2000));
    h.fromDevice(ack(0));
    const auto before = h.sent.size();
    const int starts = h.timerStarts;
    h.fromDevice(QByteArrayLiteral("\x00\x03\x00\x01payload"));
    QCOMPARE(h.sent.size(), before);
    QVERIFY(h.timerRunning);
    QCOMPARE(h.timerStarts, starts);
    QVERIFY(h.outcomes.isEmpty());
    h.fromDevice(ack(1));
    QCOMPARE(blockNumber(h.last()), 2);
}

void TestTftpUpload::shortDatagramsAreIgnored_data()
{
    // An acknowledgement and an error both need four bytes, opcode and number, before they can be
    // read; below two bytes there is not even an opcode.
    QTest::addColumn<QByteArray>("datagram");
    QTest::addRow("empty") << QByteArray();
    QTest::addRow("one byte") << QByteArrayLiteral("\x04");
    QTest::addRow("acknowledgement of 3 bytes") << QByteArrayLiteral("\x00\x04\x00");
    QTest::addRow("acknowledgement of 2 bytes") << QByteArrayLiteral("\x00\x04");
    QTest::addRow("error of 3 bytes") << QByteArrayLiteral("\x00\x05\x00");
}

void TestTftpUpload::shortDatagramsAreIgnored()
{
    QFETCH(QByteArray, datagram);
    Harness h;
    h.start(image(2000));
    h.fromDevice(ack(0), 50001);
    const auto before = h.sent.size();
    // Comes from a port the transfer does not use, yet draws no unknown-transfer error either, and
    // the known port stays as it was.
    h.fromDevice(datagram, 50009);
    QCOMPARE(h.sent.size(), before);
    QVERIFY(h.timerRunning);
    QVERIFY(h.outcomes.isEmpty());
    QCOMPARE(h.upload.devicePort(), quint16(50001));
    // The retransmission still goes to the device's port.
    h.upload.HandleTick();
    QCOMPARE(h.sent.last().port, quint16(50001));
    QCOMPARE(blockNumber(h.last()), 1);
}

// The sender's address is checked before its port is taken over. Before the first answer a stray
// acknowledgement must leave the port at 69, so that the repeated request still reaches the
// device's server.
void TestTftpUpload::otherHostIsIgnored()
{
    Harness h;
    h.start(image(2000));
    h.upload.HandleDatagram(ack(0), QStringLiteral("192.168.1.20"), 50100);
    QCOMPARE(h.sent.size(), 1);
    QVERIFY(h.timerRunning);
    QCOMPARE(h.upload.devicePort(), quint16(69));
    h.upload.HandleTick();
    QCOMPARE(h.sent.last().port, quint16(69));

    h.fromDevice(ack(0), 50001);
    // A stray host must not redirect the transfer, nor end it.
    h.upload.HandleDatagram(ack(1), QStringLiteral("192.168.1.20"), 50100);
    // Had the address not been checked, the acknowledgement before this would have drawn block 2
    // and this error would have ended the upload.
    h.upload.HandleDatagram(errorPacket(0, 1, "x"), QStringLiteral("192.168.1.20"), 50100);
    QCOMPARE(blockNumber(h.last()), 1);
    QVERIFY(h.outcomes.isEmpty());
    h.fromDevice(ack(1), 50001);
    QCOMPARE(blockNumber(h.last()), 2);
    QCOMPARE(h.sent.last().port, quint16(50001));
}

void TestTftpUpload::transferIdentifierFollowsDevice()
{
    Harness h;
    h.start(image(2000));
    QCOMPARE(h.sent.last().port, quint16(69));
    // The first answer fixes the port: a TFTP server takes the request on 69 and replies from a
    // port chosen for the transfer.
    h.fromDevice(ack(0), 3456);
    QCOMPARE(h.sent.last().port, quint16(3456));
    QCOMPARE(blockNumber(h.last()), 1);

    // The server answered a retransmitted write request a second time, from another
    // port: that transfer is told it is unknown, and ours goes on unchanged.
    h.fromDevice(ack(0), 4567);
    QCOMPARE(h.sent.last().port, quint16(4567));
    QCOMPARE(h.last(), QByteArrayLiteral("\x00\x05\x00\x05Unknown transfer ID.\x00"));
    QVERIFY(h.timerRunning);
    QVERIFY(h.outcomes.isEmpty());
    QCOMPARE(h.upload.devicePort(), quint16(3456));
    // The resend proves that the reply to 4567 did not change where the blocks go.
    h.upload.HandleTick();
    QCOMPARE(h.sent.last().port, quint16(3456));
    QCOMPARE(blockNumber(h.last()), 1);

    // Nor can an error from that second transfer end ours.
    h.fromDevice(errorPacket(1, 0, "gone"), 4567);
    QVERIFY(h.outcomes.isEmpty());
    h.fromDevice(ack(1), 3456);
    QCOMPARE(blockNumber(h.last()), 2);
    QCOMPARE(h.sent.last().port, quint16(3456));
}

void TestTftpUpload::silenceTimesOut_data()
{
    QTest::addColumn<int>("acks");
    // With 0 acknowledgements the write request itself goes unanswered. With 3 the loop sends
    // numbers 0, 1 and 2, which leaves block 3 waiting.
    QTest::addRow("write request unanswered") << 0;
    QTest::addRow("block 3 unanswered") << 3;
}

void TestTftpUpload::silenceTimesOut()
{
    QFETCH(int, acks);
    Harness h;
    h.start(image(5000));
    for (int b = 0; b < acks; ++b)
        h.fromDevice(ack(b));
    const auto before = h.sent.size();
    const QByteArray waiting = h.last();

    // The timer ticks once a second: the fifth tick, five seconds after the first
    // send, sends the fifth retransmission and reports the time-out.
    for (int tick = 1; tick <= 4; ++tick) {
        h.upload.HandleTick();
        QVERIFY(h.outcomes.isEmpty());
        QVERIFY(h.timerRunning);
    }
    h.upload.HandleTick();
    QCOMPARE(h.outcomes, QStringList{QStringLiteral("timed out")});
    QCOMPARE(h.sent.size(), before + 5);
    // Begins at the packet that was already waiting, so the original and its five copies, six in
    // all, must be identical.
    for (auto i = before - 1; i < h.sent.size(); ++i)
        QCOMPARE(h.sent[i].packet, waiting);
    // The upload has ended, so a tick that still arrives must not send a sixth copy.
    h.upload.HandleTick();
    QCOMPARE(h.sent.size(), before + 5);
}

void TestTftpUpload::nothingAfterAnOutcome_data()
{
    QTest::addColumn<QByteArray>("ending");
    QTest::addColumn<QString>("outcome");
    // Each row is played against a 300-byte image whose single block is waiting: 1 completes it,
    // and 9 matches nothing that was sent.
    QTest::addRow("finished") << ack(1) << QStringLiteral("finished");
    QTest::addRow("device error") << errorPacket(0, 2, "no") << QStringLiteral("peer 2");
    QTest::addRow("refused") << QByteArrayLiteral("\x00\x01x\x00octet\x00") << QStringLiteral("refused");
    QTest::addRow("out of sequence") << ack(9) << QStringLiteral("aborted 0");
}

void TestTftpUpload::nothingAfterAnOutcome()
{
    QFETCH(QByteArray, ending);
    QFETCH(QString, outcome);
    Harness h;
    h.start(image(300));
    h.fromDevice(ack(0));
    h.fromDevice(ending);
    QCOMPARE(h.outcomes, QStringList{outcome});
    const auto before = h.sent.size();
    // A device that acknowledges the final block twice, and any later input.
    h.fromDevice(ack(1));
    h.fromDevice(ack(0));
    h.fromDevice(QByteArrayLiteral("\x00\x02/\x00octet\x00"));
    // Six ticks, one more than the five that end a silent transfer, so a late time-out would show
    // up as a second outcome.
    for (int tick = 0; tick < 6; ++tick)
        h.upload.HandleTick();
    QCOMPARE(h.outcomes, QStringList{outcome});
    QCOMPARE(h.sent.size(), before);
    QVERIFY(!h.timerRunning);
}

// Cancelling stops the timer and blocks later sending, but it reports no outcome and sends the
// device no error. The owner who cancels has to read the state to see it.
void TestTftpUpload::cancelStopsSending()
{
    Harness h;
    h.start(image(5000));
    h.fromDevice(ack(0));
    const auto before = h.sent.size();
    h.upload.Cancel();
    QVERIFY(!h.timerRunning);
    h.upload.HandleTick();
    h.fromDevice(ack(1));
    QCOMPARE(h.sent.size(), before);
    QVERIFY(h.outcomes.isEmpty());
    QCOMPARE(h.upload.state(), TftpUpload::State::Cancelled);
}

void TestTftpUpload::errorTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addRow("0") << 0 << QStringLiteral("Block number is out of sequence.");
    QTest::addRow("1") << 1 << QStringLiteral("File not found.");
    QTest::addRow("2") << 2 << QStringLiteral("Access violation.");
    QTest::addRow("3") << 3 << QStringLiteral("Disk full or allocation exceeded.");
    QTest::addRow("4") << 4 << QStringLiteral("Illegal TFTP operation.");
    QTest::addRow("5") << 5 << QStringLiteral("Unknown transfer ID.");
    QTest::addRow("6") << 6 << QStringLiteral("File already exists.");
    QTest::addRow("7") << 7 << QStringLiteral("No such user.");
    // The table of texts ends at 7. Codes beyond it give an empty string, and the caller must be
    // ready for that.
    QTest::addRow("8") << 8 << QString();
    QTest::addRow("255") << 255 << QString();
}

void TestTftpUpload::errorTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(TftpUpload::TftpErrorText(code), text);
}

// Needs no GUI application. The moc output is included afterwards because the test class lives in
// this .cpp.
QTEST_GUILESS_MAIN(TestTftpUpload)
#include "tst_tftpupload.moc"
