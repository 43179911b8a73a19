/*
 * Runs a TftpUpload that asks for TFTP options and checks which block size, window and fallback
 * follow from the device's answer. Neither a socket nor a real timer takes part: a test hands
 * datagrams to fromDevice(), lets time pass by calling HandleTick(), and reads what the Harness
 * recorded from the upload's signals. The option request must be set before the upload starts,
 * which the Harness constructor sees to. Index 0 of the recorded packets is the write request, so
 * data blocks are looked for from a later index. A function ending in _data supplies the rows for
 * the test of the same name.
 */
#include "firmware/tftpoptions.h"
#include "firmware/tftpupload.h"
#include "support/testwire.h"

#include <QList>
#include <QTest>

namespace {

const QString Device = QStringLiteral("10.231.0.2");
// Ten bytes: opcode 2, the file name "/", a zero, the mode "octet" and a zero, with no options
// behind them. QByteArrayLiteral takes the length from the literal, so the embedded zeros survive.
const QByteArray PlainRequest = QByteArrayLiteral("\x00\x02/\x00octet\x00");

using TestWire::ack;

// An option acknowledgement as a device lays it out: opcode 6, then name and value
// pairs, each ended by a zero byte.
QByteArray oack(const QList<QByteArray> &fields)
{
    // The explicit length is needed: without it the constructor would stop at the leading zero
    // byte and give an empty array.
    QByteArray d("\x00\x06", 2);
    for (const QByteArray &field : fields)
        d += field + '\0';
    return d;
}

// The third byte of the literal is the high byte of the error code, fixed at 0, so only codes up
// to 255 can be built. The closing zero is added even when the text is empty.
QByteArray error(int code, const QByteArray &text = QByteArray())
{
    QByteArray d("\x00\x05\x00", 3);
    d.append(static_cast<char>(code));
    return d + text + '\0';
}

// 13 * i alone repeats after 256 bytes; the i / 97 term breaks that. Byte 0 is 0, while byte 256
// is (3328 + 2) & 0xFF = 2, so data taken from a wrong offset does not compare equal.
QByteArray image(int length)
{
    QByteArray d(length, '\0');
    for (int i = 0; i < length; ++i)
        d[i] = static_cast<char>((i * 13 + i / 97) & 0xFF);
    return d;
}

int opcode(const QByteArray &packet)
{
    return static_cast<quint8>(packet.at(1));
}

// The casts to quint8 matter where char is signed: a byte of 0xFF would otherwise widen to -1 and
// spoil the sum. Bytes 2 and 3 of 0x01 0x2C give 256 + 44 = 300. The packet must hold at least
// four bytes.
int blockNumber(const QByteArray &packet)
{
    return (static_cast<quint8>(packet.at(2)) << 8) | static_cast<quint8>(packet.at(3));
}

struct Harness
{
    struct Sent
    {
        QByteArray packet;
        quint16 port;
    };

    TftpUpload upload;
    QList<Sent> sent;
    QStringList outcomes;
    QString problem;
    // Follows the upload's start and stop signals only. No clock is behind it, so a test calls
    // HandleTick() itself for each second that should pass.
    bool timerRunning = false;

    // Signals are connected here, before start(), because StartUpload() already emits the write
    // request and a later connection would miss it. The lambdas hold `this`, so the Harness has to
    // stay where it was built.
    explicit Harness(const TftpOptionRequest &request)
    {
        upload.setOptionRequest(request);
        QObject::connect(&upload, &TftpUpload::packetReady, [this](const QByteArray &p, quint16 port) {
            sent.append({p, port});
        });
        QObject::connect(&upload, &TftpUpload::timerStartRequested, [this] { timerRunning = true; });
        QObject::connect(&upload, &TftpUpload::timerStopRequested, [this] { timerRunning = false; });
        QObject::connect(&upload, &TftpUpload::UploadFinished, [this] {
            // A failing QVERIFY2 returns from the lambda, not from the test. The outcome is then
            // not appended, so the test's comparison of outcomes fails as well.
            QVERIFY2(!timerRunning, "timer still running at the finish");
            outcomes.append(QStringLiteral("finished"));
        });
        QObject::connect(&upload, &TftpUpload::PeerError, [this](int code, const QString &) {
            outcomes.append(QStringLiteral("peer %1").arg(code));
        });
        QObject::connect(&upload, &TftpUpload::UploadTimedOut,
                         [this] { outcomes.append(QStringLiteral("timed out")); });
        QObject::connect(&upload, &TftpUpload::UploadAborted,
                         [this](int code) { outcomes.append(QStringLiteral("aborted %1").arg(code)); });
        QObject::connect(&upload, &TftpUpload::UploadOptionsRejected, [this](const QString &why) {
            QVERIFY2(!timerRunning, "timer still running after error 8");
            outcomes.append(QStringLiteral("options rejected"));
            problem = why;
        });
        QObject::connect(&upload, &TftpUpload::UploadTooLarge, [this](int blockSize) {
            outcomes.append(QStringLiteral("too large %1").arg(blockSize));
        });
    }

    void start(const QByteArray &bytes) { QVERIFY(upload.StartUpload(bytes, Device)); }
    void fromDevice(const QByteArray &d, quint16 port = 50001) { upload.HandleDatagram(d, Device, port); }
    QByteArray last() const { return sent.isEmpty() ? QByteArray() : sent.last().packet; }
    // The block numbers sent since packet `from`.
    QList<int> blocksSince(qsizetype from) const
    {
        QList<int> blocks;
        // Requests and error packets are passed over, so a result shows the data blocks in sending
        // order, repeats included. `from` itself is counted: callers take sent.size() before an
        // action to see just what that action sent.
        for (qsizetype i = from; i < sent.size(); ++i)
            if (opcode(sent[i].packet) == 3)
                blocks.append(blockNumber(sent[i].packet));
        return blocks;
    }
};

TftpOptionRequest request(int blockSize, int windowSize, bool transferSize = false)
{
    TftpOptionRequest r;
    r.blockSize = blockSize;
    r.windowSize = windowSize;
    r.transferSize = transferSize;
    return r;
}

// Both ends are included: range(5, 8) is 5, 6, 7, 8. It is empty when last is below first.
QList<int> range(int first, int last)
{
    QList<int> numbers;
    for (int n = first; n <= last; ++n)
        numbers.append(n);
    return numbers;
}

} // namespace

// Qt Test calls the private slots in the order of declaration and runs a test once per row where a
// slot with the same name plus _data exists. A new test must be declared here or it is never run.
class TestTftpNegotiation : public QObject
{
    Q_OBJECT
private slots:
    void requestCarriesTheOptions();
    void blockSizeForTheLink_data();
    void blockSizeForTheLink();
    void acknowledgement_data();
    void acknowledgement();
    void plainAckZeroGoesOnInLockStep();
    void errorEightSendsThePlainRequestOnce();
    void silenceThenThePlainRequest();
    void lateAcknowledgementAfterSilenceIsTaken();
    void windowMovesWithEachAcknowledgement();
    void gapMovesTheWindowToTheNextBlock();
    void timeOutResendsFromTheFirstUnacknowledged();
    void repeatedAcknowledgementResendsOncePerWindow();
    void lateAcknowledgementAfterAResendMovesOn();
    void acknowledgementOfUnsentBlockEnds();
    void imagePastTheLastBlock_data();
    void imagePastTheLastBlock();
    void checkWithOptions_data();
    void checkWithOptions();
};

void TestTftpNegotiation::requestCarriesTheOptions()
{
    Harness h(request(1468, 16, true));
    h.start(image(3000));
    QCOMPARE(h.sent.size(), 1);
    QCOMPARE(h.sent[0].port, quint16(69));
    // The literal is cut after each \x00 that a digit follows, since a hex escape takes in as many
    // hex digits as it finds and \x001468 would be read as one character. The value of tsize is
    // the image's length, 3000.
    QCOMPARE(h.last(), PlainRequest + QByteArrayLiteral("blksize\x00"
                                                        "1468\x00tsize\x00"
                                                        "3000\x00windowsize\x00"
                                                        "16\x00"));
    QCOMPARE(h.upload.agreement().negotiation, TftpNegotiation::Asked);
}

// The block is the MTU less 32 bytes: 20 for the IPv4 header, 8 for UDP and 4 for TFTP, so 1500
// gives 1468. The result is held between 512 and 65464: 500 - 32 = 468 is raised to 512, and 65536
// - 32 = 65504 is lowered to 65464.
void TestTftpNegotiation::blockSizeForTheLink_data()
{
    QTest::addColumn<int>("mtu");
    QTest::addColumn<int>("blockSize");
    QTest::addRow("Ethernet") << 1500 << 1468;
    QTest::addRow("jumbo frames") << 9000 << 8968;
    QTest::addRow("a link smaller than the plain block") << 500 << 512;
    QTest::addRow("loopback, held at the largest block") << 65536 << 65464;
}

void TestTftpNegotiation::blockSizeForTheLink()
{
    QFETCH(int, mtu);
    QFETCH(int, blockSize);
    QCOMPARE(TftpOptions::blockSizeForMtu(mtu), blockSize);
}

void TestTftpNegotiation::acknowledgement_data()
{
    QTest::addColumn<QByteArray>("answer");
    // 0 when the acknowledgement is refused with error 8.
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("windowSize");
    QTest::addColumn<bool>("transferSize");
    using L = QList<QByteArray>;
    // All rows answer the same request: blocks of 1468, a window of 16 and the size of a 3000-byte
    // image. An answer may lower the first two but must repeat the third exactly.
    QTest::addRow("all agreed") << oack(L{"blksize", "1468", "tsize", "3000", "windowsize", "16"}) << 1468
                                << 16 << true;
    QTest::addRow("a smaller block is taken")
        << oack(L{"blksize", "1024", "windowsize", "16"}) << 1024 << 16 << false;
    QTest::addRow("a smaller window is taken")
        << oack(L{"blksize", "1468", "windowsize", "4"}) << 1468 << 4 << false;
    QTest::addRow("names in capitals") << oack(L{"BLKSIZE", "1468", "WindowSize", "8"}) << 1468 << 8 << false;
    // An option left out of the answer falls back to the protocol's default, not to the value
    // asked for: 512 for the block, 1 for the window.
    QTest::addRow("block size missing: 512") << oack(L{"windowsize", "16"}) << 512 << 16 << false;
    QTest::addRow("window missing: lock-step") << oack(L{"blksize", "1468"}) << 1468 << 1 << false;
    // This answer is the bare opcode, two bytes long. It still counts as agreement, with both
    // defaults.
    QTest::addRow("nothing agreed") << oack(L{}) << 512 << 1 << false;
    QTest::addRow("larger block") << oack(L{"blksize", "1469"}) << 0 << 0 << false;
    QTest::addRow("larger window") << oack(L{"windowsize", "17"}) << 0 << 0 << false;
    QTest::addRow("block below 8") << oack(L{"blksize", "7"}) << 0 << 0 << false;
    QTest::addRow("window 0") << oack(L{"windowsize", "0"}) << 0 << 0 << false;
    // The timeout option was not in the request, so the whole answer is refused although its block
    // size alone would do.
    QTest::addRow("unknown option") << oack(L{"blksize", "1468", "timeout", "1"}) << 0 << 0 << false;
    QTest::addRow("another size") << oack(L{"tsize", "2999"}) << 0 << 0 << false;
    QTest::addRow("no number") << oack(L{"blksize", "1k"}) << 0 << 0 << false;
    QTest::addRow("a sign") << oack(L{"blksize", "-512"}) << 0 << 0 << false;
    QTest::addRow("agreed twice") << oack(L{"blksize", "1024", "blksize", "1024"}) << 0 << 0 << false;
    QTest::addRow("value missing") << oack(L{"blksize"}) << 0 << 0 << false;
    // Put together by hand because oack() would add the closing zero whose absence is the point of
    // this row.
    QTest::addRow("no final zero") << QByteArray("\x00\x06", 2) + QByteArrayLiteral("blksize\x00"
                                                                                    "1024")
                                   << 0 << 0 << false;
}

void TestTftpNegotiation::acknowledgement()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, blockSize);
    QFETCH(int, windowSize);
    QFETCH(bool, transferSize);
    Harness h(request(1468, 16, true));
    const QByteArray bytes = image(3000);
    h.start(bytes);
    h.fromDevice(answer, 50001);
    if (blockSize == 0) {
        // Error 8 to the port the acknowledgement came from, and nothing after it.
        QCOMPARE(h.sent.size(), 2);
        QCOMPARE(h.sent[1].port, quint16(50001));
        QCOMPARE(h.last(), error(8, "Option negotiation failed."));
        QCOMPARE(h.outcomes, QStringList{QStringLiteral("options rejected")});
        QVERIFY(!h.problem.isEmpty());
        QCOMPARE(h.upload.state(), TftpUpload::State::OptionsRejected);
        // Neither an acknowledgement nor a tick may wake the upload once it has refused the
        // options.
        h.fromDevice(ack(1), 50001);
        h.upload.HandleTick();
        QCOMPARE(h.sent.size(), 2);
        return;
    }
    QCOMPARE(h.upload.agreement().negotiation, TftpNegotiation::Agreed);
    QCOMPARE(h.upload.agreement().blockSize, blockSize);
    QCOMPARE(h.upload.agreement().windowSize, windowSize);
    QCOMPARE(h.upload.agreement().transferSize, transferSize);
    // Acknowledge each window until the end: the device gets the image whole.
    QByteArray received;
    // Starts past the write request and carries on across rounds, so each packet is examined once.
    qsizetype seen = 1;
    // The bound of 100 rounds keeps an upload that never ends from hanging the test; the
    // comparison of outcomes below then fails.
    for (int round = 0; round < 100 && !h.upload.isOver(); ++round) {
        int highest = 0;
        for (; seen < h.sent.size(); ++seen) {
            const QByteArray &p = h.sent[seen].packet;
            QCOMPARE(opcode(p), 3);
            QCOMPARE(h.sent[seen].port, quint16(50001));
            // The first block of a round must follow the bytes already received: with blocks of
            // 512 and 1024 bytes in hand it is 1024 / 512 + 1 = 3. Later blocks of the round count
            // up by one.
            QCOMPARE(blockNumber(p), highest == 0 ? received.size() / blockSize + 1 : highest + 1);
            QVERIFY(p.size() <= 4 + blockSize);
            received += p.mid(4);
            highest = blockNumber(p);
        }
        // Fails if the last acknowledgement brought no new block although the upload is not over.
        QVERIFY(highest > 0);
        // The device acknowledges the highest block of each round, so after round 0 with a window
        // of 4 nothing past block 4 may have been sent.
        QVERIFY(highest <= (round + 1) * windowSize);
        h.fromDevice(ack(highest), 50001);
    }
    QCOMPARE(h.outcomes, QStringList{QStringLiteral("finished")});
    QCOMPARE(received, bytes);
    QCOMPARE(h.upload.acknowledgedBytes(), qint64(bytes.size()));
}

// An acknowledgement of block 0 in place of an option acknowledgement means the device passed over
// the options. The 1300 bytes then go as 512, 512 and 276, each block waiting for its own
// acknowledgement, even though 1468 was asked for.
void TestTftpNegotiation::plainAckZeroGoesOnInLockStep()
{
    Harness h(request(1468, 16, true));
    const QByteArray bytes = image(1300);
    h.start(bytes);
    h.fromDevice(ack(0));
    QCOMPARE(h.upload.agreement().negotiation, TftpNegotiation::Ignored);
    QCOMPARE(h.upload.agreement().blockSize, 512);
    // The window's transfer: 512 bytes, one block at a time.
    QCOMPARE(h.sent.size(), 2);
    QCOMPARE(h.last(), QByteArray("\x00\x03\x00\x01", 4) + bytes.left(512));
    h.fromDevice(ack(1));
    QCOMPARE(h.sent.size(), 3);
    QCOMPARE(h.last(), QByteArray("\x00\x03\x00\x02", 4) + bytes.mid(512, 512));
    h.fromDevice(ack(2));
    QCOMPARE(h.last(), QByteArray("\x00\x03\x00\x03", 4) + bytes.mid(1024));
    h.fromDevice(ack(3));
    QCOMPARE(h.outcomes, QStringList{QStringLiteral("finished")});
}

// Error 8 before any data is not reported as a peer error: the upload starts again with the plain
// request, sent to port 69 and not to the port the error came from.
void TestTftpNegotiation::errorEightSendsThePlainRequestOnce()
{
    Harness h(request(1468, 16, true));
    h.start(image(600));
    h.fromDevice(error(8, "no options"), 50001);
    QCOMPARE(h.upload.agreement().negotiation, TftpNegotiation::Refused);
    QCOMPARE(h.sent.size(), 2);
    QCOMPARE(h.last(), PlainRequest);
    QCOMPARE(h.sent.last().port, quint16(69));
    QVERIFY(h.timerRunning);
    // A second error 8 answers an earlier copy of the option request.
    h.fromDevice(error(8), 50003);
    QCOMPARE(h.sent.size(), 2);
    QVERIFY(h.outcomes.isEmpty());
    // The plain request is answered from a port of its own.
    h.fromDevice(ack(0), 50002);
    QCOMPARE(h.sent.size(), 3);
    QCOMPARE(h.sent.last().port, quint16(50002));
    QCOMPARE(blockNumber(h.last()), 1);
    QCOMPARE(h.last().size(), 4 + 512);
    h.fromDevice(ack(1), 50002);
    h.fromDevice(ack(2), 50002);
    QCOMPARE(h.outcomes, QStringList{QStringLiteral("finished")});
    // The plain acknowledgement does not turn Refused into Ignored: the first reason for falling
    // back is kept.
    QCOMPARE(h.upload.agreement().negotiation, TftpNegotiation::Refused);
}

// The first tick repeats the option request and the second gives it up for the plain one. With
// five resends after that, the packets come to 1 + 1 + 1 + 5 = 8, the last of them sent by the
// tick that reports the time-out.
void TestTftpNegotiation::silenceThenThePlainRequest()
{
    Harness h(request(1468, 16, true));
    h.start(image(600));
    const QByteArray optionRequest = h.last();
    h.upload.HandleTick();
    QCOMPARE(h.sent.size(), 2);
    QCOMPARE(h.last(), optionRequest);
    h.upload.HandleTick();
    QCOMPARE(h.sent.size(), 3);
    QCOMPARE(h.last(), PlainRequest);
    QCOMPARE(h.sent.last().port, quint16(69));
    QCOMPARE(h.upload.agreement().negotiation, TftpNegotiation::Unanswered);
    // The plain request then has the whole time-out of its own: five resends.
    for (int i = 0; i < 5; ++i) {
        QVERIFY(h.outcomes.isEmpty());
        h.upload.HandleTick();
        QCOMPARE(h.last(), PlainRequest);
    }
    QCOMPARE(h.outcomes, QStringList{QStringLiteral("timed out")});
    QCOMPARE(h.sent.size(), 8);
}

void TestTftpNegotiation::lateAcknowledgementAfterSilenceIsTaken()
{
    Harness h(request(1468, 4));
    h.start(image(5000));
    h.upload.HandleTick();
    h.upload.HandleTick();
    QCOMPARE(h.last(), PlainRequest);
    // The device's answer to the options was only slow: it is taken, and the answer to
    // the plain request, from another port, is told it is no transfer of ours.
    h.fromDevice(oack({"blksize", "1468", "windowsize", "4"}), 50001);
    QCOMPARE(h.upload.agreement().negotiation, TftpNegotiation::Agreed);
    // Packets 0 to 2 are the option request, its copy and the plain request, so the data begins at
    // index 3. 5000 bytes in blocks of 1468 make four blocks, just one window.
    QCOMPARE(h.blocksSince(3), range(1, 4));
    const qsizetype before = h.sent.size();
    h.fromDevice(ack(0), 50002);
    QCOMPARE(h.sent.size(), before + 1);
    QCOMPARE(h.sent.last().port, quint16(50002));
    QCOMPARE(h.last(), error(5, "Unknown transfer ID."));
}

// The agreed values, 100 and 4, lie below those asked for, 1468 and 8, so a window of the
// requested size would show at once as blocks 1 to 8.
void TestTftpNegotiation::windowMovesWithEachAcknowledgement()
{
    Harness h(request(1468, 8));
    const QByteArray bytes = image(1000);
    h.start(bytes);
    h.fromDevice(oack({"blksize", "100", "windowsize", "4"}));
    // 1000 bytes in blocks of 100: ten full blocks and an empty eleventh.
    QCOMPARE(h.blocksSince(1), range(1, 4));
    QVERIFY(h.timerRunning);
    qsizetype mark = h.sent.size();
    h.fromDevice(ack(4));
    QCOMPARE(h.blocksSince(mark), range(5, 8));
    mark = h.sent.size();
    h.fromDevice(ack(8));
    // The window has room for block 12, but the image ends with block 11.
    QCOMPARE(h.blocksSince(mark), range(9, 11));
    QCOMPARE(h.sent.last().packet.size(), 4);
    QCOMPARE(h.sent[h.sent.size() - 2].packet, QByteArray("\x00\x03\x00\x0a", 4) + bytes.mid(900));
    QCOMPARE(h.upload.acknowledgedBytes(), qint64(800));
    h.fromDevice(ack(11));
    QCOMPARE(h.outcomes, QStringList{QStringLiteral("finished")});
    // Block 11 carries no data, so the count stops at the image's 1000 bytes and not at 11 * 100.
    QCOMPARE(h.upload.acknowledgedBytes(), qint64(1000));
}

void TestTftpNegotiation::gapMovesTheWindowToTheNextBlock()
{
    Harness h(request(1468, 8));
    h.start(image(100 * 64));
    h.fromDevice(oack({"blksize", "100", "windowsize", "8"}));
    QCOMPARE(h.blocksSince(1), range(1, 8));
    // Block 4 was lost: the device acknowledges 3, the last it got in order, and the
    // whole window from 4 goes out, 5 to 8 again with it.
    qsizetype mark = h.sent.size();
    h.fromDevice(ack(3));
    QCOMPARE(h.blocksSince(mark), range(4, 11));
    mark = h.sent.size();
    h.fromDevice(ack(11));
    QCOMPARE(h.blocksSince(mark), range(12, 19));
    QVERIFY(h.outcomes.isEmpty());
}

// 4000 bytes in blocks of 100. A tick resends without moving the window, so the first
// unacknowledged block stays 9 until an acknowledgement arrives, and that acknowledgement sets the
// retry count back to 0.
void TestTftpNegotiation::timeOutResendsFromTheFirstUnacknowledged()
{
    Harness h(request(1468, 8));
    h.start(image(100 * 40));
    h.fromDevice(oack({"blksize", "100", "windowsize", "8"}));
    h.fromDevice(ack(8));
    QCOMPARE(h.blocksSince(1), range(1, 16));
    // Nothing more comes back: the window from block 9 again, since the device answers
    // only a whole window past its latest acknowledgement; from the second time-out on
    // the next window with it, for a device further on than its lost acknowledgements
    // told.
    qsizetype mark = h.sent.size();
    h.upload.HandleTick();
    QCOMPARE(h.blocksSince(mark), range(9, 16));
    for (int i = 0; i < 3; ++i) {
        mark = h.sent.size();
        h.upload.HandleTick();
        QCOMPARE(h.blocksSince(mark), range(9, 24));
    }
    // Those count as sent: the device may acknowledge them.
    h.fromDevice(ack(24));
    QVERIFY(h.outcomes.isEmpty());
    QCOMPARE(h.upload.acknowledgedBytes(), qint64(2400));
    QCOMPARE(h.upload.retryCount(), qint16(0));
    // With the count back at 0 the upload again bears four silent ticks and ends on the fifth.
    for (int i = 0; i < 4; ++i)
        h.upload.HandleTick();
    QVERIFY(h.outcomes.isEmpty());
    h.upload.HandleTick();
    QCOMPARE(h.outcomes, QStringList{QStringLiteral("timed out")});
    QCOMPARE(h.upload.acknowledgedBytes(), qint64(2400));
    QCOMPARE(h.upload.retryCount(), qint16(TftpUpload::MaxRetransmissions));
}

void TestTftpNegotiation::repeatedAcknowledgementResendsOncePerWindow()
{
    Harness h(request(1468, 4));
    h.start(image(100 * 20));
    h.fromDevice(oack({"blksize", "100", "windowsize", "4"}));
    h.fromDevice(ack(4));
    QCOMPARE(h.blocksSince(1), range(1, 8));
    // Block 5 was lost and the device saw 6: it acknowledges 4 again.
    qsizetype mark = h.sent.size();
    h.fromDevice(ack(4));
    QCOMPARE(h.blocksSince(mark), range(5, 8));
    mark = h.sent.size();
    // A second repeat for the same window sends nothing. The resent blocks may themselves draw
    // repeated acknowledgements, and answering each with a whole window would multiply the
    // traffic.
    h.fromDevice(ack(4));
    h.fromDevice(ack(3));
    QCOMPARE(h.sent.size(), mark);
    // The device repeating its option acknowledgement is as old as these.
    h.fromDevice(oack({"blksize", "100", "windowsize", "4"}));
    QCOMPARE(h.sent.size(), mark);
    QVERIFY(h.outcomes.isEmpty());
}

void TestTftpNegotiation::lateAcknowledgementAfterAResendMovesOn()
{
    Harness h(request(1468, 8));
    h.start(image(100 * 40));
    h.fromDevice(oack({"blksize", "100", "windowsize", "8"}));
    h.upload.HandleTick();
    QCOMPARE(h.blocksSince(1), (range(1, 8) + range(1, 8)));
    // The acknowledgement of the whole first window was only late: it moves the
    // window on, though the resend has just sent those blocks again.
    const qsizetype mark = h.sent.size();
    h.fromDevice(ack(8));
    QVERIFY(h.outcomes.isEmpty());
    // first() needs a non-empty list. Only the start of the new window is checked: it must be 9,
    // not a block already covered by the acknowledgement.
    QCOMPARE(h.blocksSince(mark).first(), 9);
    QCOMPARE(h.upload.acknowledgedBytes(), qint64(800));
}

// With a window of 4 only blocks 1 to 4 are out, so an acknowledgement of 5 cannot belong to this
// transfer's state. The device is sent error 0 and the upload ends.
void TestTftpNegotiation::acknowledgementOfUnsentBlockEnds()
{
    Harness h(request(1468, 4));
    h.start(image(100 * 20));
    h.fromDevice(oack({"blksize", "100", "windowsize", "4"}));
    h.fromDevice(ack(5));
    QCOMPARE(h.last(), error(0, "Block number is out of sequence."));
    QCOMPARE(h.outcomes, QStringList{QStringLiteral("aborted 0")});
}

void TestTftpNegotiation::imagePastTheLastBlock_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("blockSize");
    // 65535 blocks of 8 bytes hold 524279 bytes; one more needs block 65536.
    QTest::addRow("agreed blocks of 8") << oack({"blksize", "8"}) << 524280 << 8;
    // 16776704 is 32767 * 512, so the closing empty block would be 32768, one past the limit for a
    // transfer without agreed options.
    QTest::addRow("plain acknowledgement, 32767 blocks of 512") << ack(0) << 16776704 << 512;
}

// The start succeeds because both lengths fit in blocks of 1468. The answer brings a smaller
// block, so the length has to be judged again at that point, before any data goes out.
void TestTftpNegotiation::imagePastTheLastBlock()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, length);
    QFETCH(int, blockSize);
    Harness h(request(1468, 16));
    h.start(QByteArray(length, 'x'));
    h.fromDevice(answer);
    QCOMPARE(h.outcomes, QStringList{QStringLiteral("too large %1").arg(blockSize)});
    // No data block: the device is told why the transfer ends.
    QCOMPARE(h.sent.size(), 2);
    QCOMPARE(opcode(h.last()), 5);
    // mid(4) drops the opcode and the error code, chopped(1) the closing zero, which leaves the
    // bare text.
    QCOMPARE(h.last().mid(4).chopped(1), TftpUpload::tooLargeText(blockSize).toLatin1());
    QVERIFY(!h.timerRunning);
}

void TestTftpNegotiation::checkWithOptions_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<TftpUpload::ImageCheck>("check");
    // The last of the 65535 blocks must be short, so the limit is one byte under the full product:
    // 96205379 passes and 96205380 does not.
    QTest::addRow("65535 blocks of 1468") << qint64(65535) * 1468 - 1 << 1468 << TftpUpload::ImageCheck::Ok;
    QTest::addRow("one byte more") << qint64(65535) * 1468 << 1468 << TftpUpload::ImageCheck::TooLarge;
    QTest::addRow("past the plain limit, not past this one")
        << qint64(16776704) << 1468 << TftpUpload::ImageCheck::Ok;
    QTest::addRow("empty") << qint64(0) << 1468 << TftpUpload::ImageCheck::Empty;
}

void TestTftpNegotiation::checkWithOptions()
{
    QFETCH(qint64, length);
    QFETCH(int, blockSize);
    QFETCH(TftpUpload::ImageCheck, check);
    QCOMPARE(TftpUpload::checkImageLength(length, request(blockSize, 16)), check);
}

// Runs without a GUI application. The moc file is included below because the Q_OBJECT class is
// declared in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestTftpNegotiation)
#include "tst_tftpnegotiation.moc"
