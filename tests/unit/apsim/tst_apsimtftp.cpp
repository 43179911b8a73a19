#include "apsim/tftpreceiver.h"
#include "apsim/tftpwire.h"

#include <QCryptographicHash>
#include <QTest>

Q_DECLARE_METATYPE(TftpOptionHandling)
Q_DECLARE_METATYPE(TftpAnswer::Type)
Q_DECLARE_METATYPE(TftpReceiver::End)

// A simulated device's TFTP write server: how it reads requests, what it answers to
// options by its behaviour, and how one transfer takes blocks, windows, repeats, gaps
// and silence. Driven with datagrams and times, no sockets.
class TestApsimTftp : public QObject
{
    Q_OBJECT

private slots:
    void decodeRequest_data();
    void decodeRequest();
    void answer_data();
    void answer();
    void takesAnImageInWindows_data();
    void takesAnImageInWindows();
    void gapIsAnsweredOnceWithTheLastBlockInOrder();
    void resentWindowDrawsOneAcknowledgement();
    void silenceRepeatsTheLastAnswerThenGivesUp();
    void finalAcknowledgementIsRepeatedWhileDallying();
    void badDatagramsEndTheTransfer_data();
    void badDatagramsEndTheTransfer();
    void repeatedRequestGetsTheFirstAnswerUntilBlocksArrive();
};

namespace {

QByteArray request(std::uint16_t opcode, const QList<QByteArray> &fields)
{
    QByteArray r;
    r.append(static_cast<char>(opcode >> 8)).append(static_cast<char>(opcode));
    for (const QByteArray &f : fields)
        r.append(f).append('\0');
    return r;
}

QByteArray data(std::uint16_t block, const QByteArray &payload)
{
    QByteArray d = QByteArray::fromHex("0003");
    d.append(static_cast<char>(block >> 8)).append(static_cast<char>(block));
    return d + payload;
}

QByteArray image(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return bytes;
}

TftpAnswer agreed(int blockSize, int windowSize)
{
    TftpAnswer a;
    a.type = TftpAnswer::Type::Transfer;
    a.reply = Tftp::optionAck({{"blksize", QByteArray::number(blockSize)}});
    a.blockSize = blockSize;
    a.windowSize = windowSize;
    return a;
}

TftpBehaviour quick(int timeoutMs = 100, int retries = 2)
{
    TftpBehaviour b;
    b.timeoutMs = timeoutMs;
    b.retries = retries;
    return b;
}

} // namespace

void TestApsimTftp::decodeRequest_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("wellFormed");
    QTest::addColumn<QByteArray>("fileName");
    QTest::addColumn<QString>("options"); // well formed: the options; else a word of the note

    QTest::addRow("write, no options") << request(2, {"/", "octet"}) << true << QByteArray("/") << QString();
    QTest::addRow("write with options in their order")
        << request(2, {"/", "octet", "windowsize", "16", "blksize", "1468", "tsize", "1000"}) << true
        << QByteArray("/") << QStringLiteral("windowsize=16 blksize=1468 tsize=1000");
    QTest::addRow("read request") << request(1, {"fw.bin", "octet"}) << true << QByteArray("fw.bin")
                                  << QString();
    QTest::addRow("empty") << QByteArray() << false << QByteArray() << QStringLiteral("too short");
    QTest::addRow("one byte") << QByteArray(1, '\0') << false << QByteArray() << QStringLiteral("too short");
    QTest::addRow("a data packet") << data(1, "abc") << false << QByteArray()
                                   << QStringLiteral("not a request");
    QTest::addRow("opcode 0x0102") << QByteArray::fromHex("0102") << false << QByteArray()
                                   << QStringLiteral("not a request");
    QTest::addRow("mode without its zero byte") << QByteArray::fromHex("0002") + "/" + '\0' + "octet" << false
                                                << QByteArray() << QStringLiteral("terminating zero");
    QTest::addRow("only a file name")
        << request(2, {"/"}) << false << QByteArray() << QStringLiteral("of the two fields");
    QTest::addRow("nothing after the opcode")
        << QByteArray::fromHex("0002") << false << QByteArray() << QStringLiteral("of the two fields");
    QTest::addRow("empty file name") << request(2, {"", "octet"}) << false << QByteArray()
                                     << QStringLiteral("empty file name");
    QTest::addRow("option without a value") << request(2, {"/", "octet", "blksize"}) << false << QByteArray()
                                            << QStringLiteral("blksize has no value");
}

void TestApsimTftp::decodeRequest()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, wellFormed);
    QFETCH(QByteArray, fileName);
    QFETCH(QString, options);
    const Tftp::Request r = Tftp::decodeRequest(datagram);
    QCOMPARE(r.wellFormed, wellFormed);
    if (wellFormed) {
        QCOMPARE(r.fileName, fileName);
        QCOMPARE(r.mode, QByteArray("octet"));
        QCOMPARE(Tftp::optionsText(r.options), options);
        QVERIFY(r.note.isEmpty());
    } else {
        QVERIFY2(r.note.contains(options), qPrintable(r.note));
    }
}

void TestApsimTftp::answer_data()
{
    QTest::addColumn<TftpOptionHandling>("handling");
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<TftpAnswer::Type>("type");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("windowSize");
    QTest::addColumn<qint64>("transferSize");

    const auto Take = TftpOptionHandling::Take;
    const auto Transfer = TftpAnswer::Type::Transfer;
    const auto Refusal = TftpAnswer::Type::Refusal;
    const QByteArray ack0 = QByteArray::fromHex("00040000");
    const QByteArray refused = Tftp::error(Tftp::ErrorCode::OptionsRefused, "Option negotiation failed.");
    const QByteArray all =
        request(2, {"/", "octet", "blksize", "1468", "tsize", "1000000", "windowsize", "16"});
    const QByteArray plain = request(2, {"/", "octet"});

    QTest::addRow("take: every option agreed")
        << Take << all << Transfer
        << Tftp::optionAck({{"blksize", "1468"}, {"tsize", "1000000"}, {"windowsize", "16"}}) << 1468 << 16
        << qint64(1000000);
    QTest::addRow("take: capped at the device's maxima")
        << Take << request(2, {"/", "octet", "blksize", "9000", "windowsize", "100"}) << Transfer
        << Tftp::optionAck({{"blksize", "1468"}, {"windowsize", "64"}}) << 1468 << 64 << qint64(-1);
    QTest::addRow("take: names echoed as the client spelt them")
        << Take << request(2, {"/", "OCTET", "BlkSize", "1024"}) << Transfer
        << Tftp::optionAck({{"BlkSize", "1024"}}) << 1024 << 1 << qint64(-1);
    QTest::addRow("take: unknown options left out")
        << Take << request(2, {"/", "octet", "timeout", "3", "windowsize", "8"}) << Transfer
        << Tftp::optionAck({{"windowsize", "8"}}) << 512 << 8 << qint64(-1);
    QTest::addRow("take: only unknown options is a plain ACK 0")
        << Take << request(2, {"/", "octet", "multicast", ""}) << Transfer << ack0 << 512 << 1 << qint64(-1);
    QTest::addRow("take: the first of two counts")
        << Take << request(2, {"/", "octet", "blksize", "800", "blksize", "900"}) << Transfer
        << Tftp::optionAck({{"blksize", "800"}}) << 800 << 1 << qint64(-1);
    QTest::addRow("take: blksize 7") << Take << request(2, {"/", "octet", "blksize", "7"}) << Refusal
                                     << refused << 512 << 1 << qint64(-1);
    QTest::addRow("take: blksize 65465") << Take << request(2, {"/", "octet", "blksize", "65465"}) << Refusal
                                         << refused << 512 << 1 << qint64(-1);
    QTest::addRow("take: windowsize 0") << Take << request(2, {"/", "octet", "windowsize", "0"}) << Refusal
                                        << refused << 512 << 1 << qint64(-1);
    QTest::addRow("take: tsize not a number")
        << Take << request(2, {"/", "octet", "tsize", "-1"}) << Refusal << refused << 512 << 1 << qint64(-1);
    QTest::addRow("take: plain request") << Take << plain << Transfer << ack0 << 512 << 1 << qint64(-1);
    QTest::addRow("refuse: options") << TftpOptionHandling::Refuse << all << Refusal << refused << 512 << 1
                                     << qint64(-1);
    QTest::addRow("refuse: plain request taken")
        << TftpOptionHandling::Refuse << plain << Transfer << ack0 << 512 << 1 << qint64(-1);
    QTest::addRow("ignore: options answered with ACK 0")
        << TftpOptionHandling::Ignore << all << Transfer << ack0 << 512 << 1 << qint64(-1);
    QTest::addRow("deaf: options unanswered") << TftpOptionHandling::Deaf << all << TftpAnswer::Type::Silence
                                              << QByteArray() << 512 << 1 << qint64(-1);
    QTest::addRow("deaf: plain request taken")
        << TftpOptionHandling::Deaf << plain << Transfer << ack0 << 512 << 1 << qint64(-1);
    QTest::addRow("read request") << Take << request(1, {"/", "octet"}) << Refusal
                                  << Tftp::error(Tftp::ErrorCode::IllegalOperation,
                                                 "This device only takes writes")
                                  << 512 << 1 << qint64(-1);
    QTest::addRow("netascii") << Take << request(2, {"/", "netascii"}) << Refusal
                              << Tftp::error(Tftp::ErrorCode::IllegalOperation, "Only octet mode is taken")
                              << 512 << 1 << qint64(-1);
    QTest::addRow("malformed, even to a deaf device")
        << TftpOptionHandling::Deaf << request(2, {"/"}) << Refusal
        << Tftp::error(Tftp::ErrorCode::IllegalOperation, "Malformed request") << 512 << 1 << qint64(-1);
}

void TestApsimTftp::answer()
{
    QFETCH(TftpOptionHandling, handling);
    QFETCH(QByteArray, datagram);
    QFETCH(TftpAnswer::Type, type);
    QFETCH(QByteArray, reply);
    QFETCH(int, blockSize);
    QFETCH(int, windowSize);
    QFETCH(qint64, transferSize);
    TftpBehaviour behaviour;
    behaviour.options = handling;
    const TftpAnswer a = answerRequest(behaviour, Tftp::decodeRequest(datagram));
    QCOMPARE(a.type, type);
    QCOMPARE(a.reply.toHex(' '), reply.toHex(' '));
    if (type == TftpAnswer::Type::Transfer) {
        QCOMPARE(a.blockSize, blockSize);
        QCOMPARE(a.windowSize, windowSize);
        QCOMPARE(a.transferSize, transferSize);
    } else {
        QVERIFY(!a.note.isEmpty()); // the log says why
    }
}

void TestApsimTftp::takesAnImageInWindows_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("windowSize");
    QTest::addColumn<QList<int>>("acked"); // blocks acknowledged, in order

    QTest::addRow("lock-step") << 1300 << 512 << 1 << QList<int>{1, 2, 3};
    QTest::addRow("exact multiple ends with an empty block") << 1024 << 512 << 1 << QList<int>{1, 2, 3};
    QTest::addRow("window of 4, final block mid-window") << 10 * 100 + 30 << 100 << 4 << QList<int>{4, 8, 11};
    QTest::addRow("window of 4, final block ends a window") << 7 * 100 + 1 << 100 << 4 << QList<int>{4, 8};
    QTest::addRow("empty image") << 0 << 512 << 16 << QList<int>{1};
}

void TestApsimTftp::takesAnImageInWindows()
{
    QFETCH(int, size);
    QFETCH(int, blockSize);
    QFETCH(int, windowSize);
    QFETCH(QList<int>, acked);
    const QByteArray bytes = image(size);
    TftpReceiver r(agreed(blockSize, windowSize), quick(), 0);
    QByteArray stored;
    QList<int> acks;
    const int blocks = size / blockSize + 1;
    for (int b = 1; b <= blocks; ++b) {
        QVERIFY(r.state() == TftpReceiver::State::Receiving);
        // The payload is a view into the datagram: keep the datagram while it is read.
        const QByteArray datagram = data(b, bytes.mid((b - 1) * blockSize, blockSize));
        const TftpReceiver::Step step = r.onDatagram(datagram, b);
        stored += step.payload.toByteArray();
        if (!step.reply.isEmpty()) {
            QCOMPARE(Tftp::opcodeOf(step.reply), static_cast<std::uint16_t>(Tftp::Opcode::Ack));
            acks.append(Tftp::blockOf(step.reply));
        }
        QCOMPARE(step.ended, b == blocks);
    }
    QCOMPARE(acks, acked);
    QCOMPARE(stored, bytes);
    QVERIFY(r.end() == TftpReceiver::End::Complete);
    QVERIFY(r.state() == TftpReceiver::State::Dallying);
    QCOMPARE(r.bytes(), qint64(size));
    QCOMPARE(r.blocks(), qint64(blocks));
    QCOMPARE(r.sha1(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha1));
    QCOMPARE(r.datagramsOut(), qint64(acked.size() + 1)); // and the first answer
}

void TestApsimTftp::gapIsAnsweredOnceWithTheLastBlockInOrder()
{
    // Window 4 of 10-byte blocks; block 3 is lost. 4 draws "ACK 2", 5 and 6 nothing;
    // the client resends from 3 and the window counts afresh from there.
    const QByteArray block(10, 'x');
    TftpReceiver r(agreed(10, 4), quick(), 0);
    QVERIFY(r.onDatagram(data(1, block), 1).reply.isEmpty());
    QVERIFY(r.onDatagram(data(2, block), 2).reply.isEmpty());
    QCOMPARE(r.onDatagram(data(4, block), 3).reply, Tftp::ack(2));
    const TftpReceiver::Step five = r.onDatagram(data(5, block), 4);
    QVERIFY(five.reply.isEmpty());
    QVERIFY(five.payload.isEmpty());
    QVERIFY(r.onDatagram(data(6, block), 5).reply.isEmpty());
    QCOMPARE(r.outOfOrder(), qint64(3));
    QVERIFY(r.onDatagram(data(3, block), 6).reply.isEmpty());
    QVERIFY(r.onDatagram(data(4, block), 7).reply.isEmpty());
    QVERIFY(r.onDatagram(data(5, block), 8).reply.isEmpty());
    QCOMPARE(r.onDatagram(data(6, block), 9).reply, Tftp::ack(6));
    QCOMPARE(r.blocks(), qint64(6));
    QCOMPARE(r.bytes(), qint64(60));
}

void TestApsimTftp::resentWindowDrawsOneAcknowledgement()
{
    // "ACK 4" was lost: the client sends 1..4 again. One "ACK 4" answers them all.
    const QByteArray block(10, 'y');
    TftpReceiver r(agreed(10, 4), quick(), 0);
    for (int b = 1; b <= 3; ++b)
        QVERIFY(r.onDatagram(data(b, block), b).reply.isEmpty());
    QCOMPARE(r.onDatagram(data(4, block), 4).reply, Tftp::ack(4));
    QCOMPARE(r.onDatagram(data(1, block), 5).reply, Tftp::ack(4));
    for (int b = 2; b <= 4; ++b) {
        const TftpReceiver::Step step = r.onDatagram(data(b, block), 5 + b);
        QVERIFY(step.reply.isEmpty());
        QVERIFY(step.payload.isEmpty());
    }
    QCOMPARE(r.repeats(), qint64(4));
    QCOMPARE(r.bytes(), qint64(40));
}

void TestApsimTftp::silenceRepeatsTheLastAnswerThenGivesUp()
{
    const TftpAnswer a = agreed(10, 4);
    {
        // Nothing arrives: the OACK again, `retries` times, then the transfer ends.
        TftpReceiver r(a, quick(100, 2), 1000);
        QCOMPARE(r.deadlineMs(), 1100);
        QCOMPARE(r.onTimeout(1100), a.reply);
        QCOMPARE(r.deadlineMs(), 1200);
        QCOMPARE(r.onTimeout(1200), a.reply);
        QVERIFY(r.onTimeout(1300).isEmpty());
        QVERIFY(r.end() == TftpReceiver::End::TimedOut);
        QVERIFY(r.state() == TftpReceiver::State::Closed);
        QCOMPARE(r.datagramsOut(), qint64(3));
    }
    {
        // Silence mid-window: the last block in order is acknowledged, and the window
        // counts afresh from it. A block that arrives restores the retries.
        TftpReceiver r(a, quick(100, 1), 0);
        r.onDatagram(data(1, QByteArray(10, 'z')), 10);
        r.onDatagram(data(2, QByteArray(10, 'z')), 20);
        QCOMPARE(r.deadlineMs(), 120);
        QCOMPARE(r.onTimeout(120), Tftp::ack(2));
        r.onDatagram(data(3, QByteArray(10, 'z')), 150);
        QCOMPARE(r.onTimeout(250), Tftp::ack(3));
        QVERIFY(r.state() == TftpReceiver::State::Receiving);
        QVERIFY(r.onTimeout(350).isEmpty());
        QVERIFY(r.end() == TftpReceiver::End::TimedOut);
    }
}

void TestApsimTftp::finalAcknowledgementIsRepeatedWhileDallying()
{
    TftpReceiver r(agreed(10, 1), quick(100, 2), 0);
    r.onDatagram(data(1, QByteArray(10, 'a')), 0);
    QCOMPARE(r.onDatagram(data(2, "end"), 5).reply, Tftp::ack(2));
    QVERIFY(r.state() == TftpReceiver::State::Dallying);
    // The final ACK was lost: the client sends the block again and gets it again; an
    // older block or a stray packet changes nothing now.
    const TftpReceiver::Step again = r.onDatagram(data(2, "end"), 50);
    QCOMPARE(again.reply, Tftp::ack(2));
    QVERIFY(!again.ended);
    QVERIFY(again.payload.isEmpty());
    QVERIFY(r.onDatagram(data(1, QByteArray(10, 'a')), 60).reply.isEmpty());
    QVERIFY(r.onDatagram(QByteArray::fromHex("0004"), 70).reply.isEmpty());
    QCOMPARE(r.bytes(), qint64(13));
    QVERIFY(r.onTimeout(r.deadlineMs()).isEmpty());
    QVERIFY(r.state() == TftpReceiver::State::Closed);
    QVERIFY(r.end() == TftpReceiver::End::Complete);
}

void TestApsimTftp::badDatagramsEndTheTransfer_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<TftpReceiver::End>("end");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("note");

    const QByteArray illegal = Tftp::error(Tftp::ErrorCode::IllegalOperation, "Illegal TFTP operation");
    QTest::addRow("block larger than agreed")
        << data(1, QByteArray(11, 'b')) << TftpReceiver::End::Rejected
        << Tftp::error(Tftp::ErrorCode::IllegalOperation, "Block larger than agreed")
        << QStringLiteral("block 1 has 11 bytes, the agreed size is 10");
    QTest::addRow("three bytes") << QByteArray::fromHex("000300") << TftpReceiver::End::Rejected << illegal
                                 << QStringLiteral("a datagram of 3 bytes");
    QTest::addRow("an acknowledgement") << Tftp::ack(1) << TftpReceiver::End::Rejected << illegal
                                        << QStringLiteral("opcode 4 in a write transfer");
    QTest::addRow("a second write request")
        << request(2, {"/", "octet"}) << TftpReceiver::End::Rejected << illegal << QStringLiteral("opcode 2");
    QTest::addRow("client error") << Tftp::error(Tftp::ErrorCode::NotDefined, "Cancelled")
                                  << TftpReceiver::End::Aborted << QByteArray()
                                  << QStringLiteral("the client sent ERROR 0: Cancelled");
    QTest::addRow("client error without text") << QByteArray::fromHex("0005") << TftpReceiver::End::Aborted
                                               << QByteArray() << QStringLiteral("ERROR 0: ");
}

void TestApsimTftp::badDatagramsEndTheTransfer()
{
    QFETCH(QByteArray, datagram);
    QFETCH(TftpReceiver::End, end);
    QFETCH(QByteArray, reply);
    QFETCH(QString, note);
    TftpReceiver r(agreed(10, 4), quick(), 0);
    const TftpReceiver::Step step = r.onDatagram(datagram, 1);
    QVERIFY(step.ended);
    QCOMPARE(step.reply.toHex(' '), reply.toHex(' '));
    QCOMPARE(r.end(), end);
    QVERIFY2(r.endNote().contains(note), qPrintable(r.endNote()));
    QVERIFY(r.state() == TftpReceiver::State::Closed);
    // Nothing after the end is taken or answered.
    const TftpReceiver::Step after = r.onDatagram(data(1, "x"), 2);
    QVERIFY(after.reply.isEmpty());
    QVERIFY(after.payload.isEmpty());
    QVERIFY(r.onTimeout(r.deadlineMs()).isEmpty());
}

void TestApsimTftp::repeatedRequestGetsTheFirstAnswerUntilBlocksArrive()
{
    const TftpAnswer a = agreed(10, 4);
    TftpReceiver r(a, quick(), 0);
    QCOMPARE(r.repeatFirstReply(), a.reply);
    // A block before anything else went missing on the way: the OACK once more.
    TftpReceiver gap(a, quick(), 0);
    QCOMPARE(gap.onDatagram(data(2, QByteArray(10, 'c')), 1).reply, a.reply);
    r.onDatagram(data(1, QByteArray(10, 'c')), 1);
    QVERIFY(r.started());
    QVERIFY(r.repeatFirstReply().isEmpty());
}

QTEST_GUILESS_MAIN(TestApsimTftp)
#include "tst_apsimtftp.moc"
