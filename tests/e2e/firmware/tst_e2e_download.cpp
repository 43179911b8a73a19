#include "firmware/download.h"
#include "firmware/tftpupload.h"
#include "hostnet/hosthelpers.h"
#include "management/programvalues.h"
#include "platform/linuxhostnetwork.h"
#include "platform/platform.h"
#include "platform/qtprocessstarter.h"
#include "platform/qturlopener.h"
#include "platform/socketudpendpoint.h"
#include "support/recordingprompts.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <functional>

// Runs inside the host namespace of firmware_upload.sh, which starts in.tftpd in a
// device namespace and passes the addresses and directories in the environment.
namespace {

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

QByteArray randomImage(qsizetype length, quint32 seed)
{
    QByteArray bytes(length, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    const qsizetype words = length / 4;
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), words);
    for (qsizetype i = words * 4; i < length; ++i)
        bytes[i] = static_cast<char>(generator.generate());
    return bytes;
}

QString writeImage(const QByteArray &bytes, const QString &name)
{
    const QString path = QDir(env("FW_WORK")).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

QString receivedPath()
{
    return QDir(env("FW_ROOT")).filePath(env("FW_TARGET"));
}

// Packets counted by a named nft counter in the device namespace; -1 when unreadable.
qint64 deviceCounter(const QString &name)
{
    QProcess nft;
    nft.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), env("FW_DEVICE_NS"),
                                     QStringLiteral("nft"), QStringLiteral("list"), QStringLiteral("counter"),
                                     QStringLiteral("inet"), QStringLiteral("fwtest"), name});
    if (!nft.waitForFinished(10000) || nft.exitCode() != 0)
        return -1;
    const auto match =
        QRegularExpression(QStringLiteral("packets (\\d+)")).match(QString::fromLatin1(nft.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// What the scripted peer logged for `address`: one entry per datagram.
struct PeerEvent
{
    bool received;
    int opcode;
    int block;
    double seconds;
};

QList<PeerEvent> peerEvents(const QString &address)
{
    QList<PeerEvent> events;
    QFile log(env("FW_PEER_LOG"));
    if (!log.open(QIODevice::ReadOnly))
        return events;
    const QList<QByteArray> lines = log.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 5 && f[0] == address.toLatin1())
            events.append({f[1] == "recv", f[2].toInt(), f[3].toInt(), f[4].toDouble()});
    }
    return events;
}

QList<PeerEvent> matching(const QList<PeerEvent> &events, bool received, int opcode, int block)
{
    QList<PeerEvent> found;
    for (const PeerEvent &e : events)
        if (e.received == received && e.opcode == opcode && (block < 0 || e.block == block))
            found.append(e);
    return found;
}

struct Run
{
    int result = -1;
    bool hung = false;
    QStringList messages;
};

// The real program path: the real endpoint, the real ARP flush in this namespace,
// the dialog shown with exec() and the path entered with Enter.
class Rig
{
public:
    Rig()
    {
        values.SelectedDeviceIp = env("FW_DEVICE_IP");
        values.SelectedAdapterIp = env("FW_ADAPTER_IP");
        values.WindowsDirectory = ReadWindowsDirectory(system);
        values.OsPlatformId = ReadPlatformId(system);
        values.AdapterCount = 1;
        values.HostAdapters[0].IpText = env("FW_ADAPTER_IP");
        values.HostAdapters[0].InterfaceName = env("FW_IFACE");
    }

    // `whileRunning` is called every 10 ms while the dialog is open.
    Run upload(const QString &imagePath, int limitSeconds,
               const std::function<void(Download &)> &whileRunning = {})
    {
        Download dialog(values, platform);
        Run run;
        QTimer::singleShot(0, &dialog, [&] {
            auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("Combo1"));
            combo->setEditText(imagePath);
            QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        });
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
            if (whileRunning && dialog.isVisible())
                whileRunning(dialog);
        });
        poll.start();
        // A transfer that never ends must fail the test, not hold it.
        QTimer::singleShot(limitSeconds * 1000, &dialog, [&] {
            run.hung = true;
            QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("Command2")), Qt::LeftButton);
        });
        run.result = dialog.exec();
        run.messages = prompts.texts();
        prompts.clear();
        return run;
    }

    ProgramValues values;
    RecordingPrompts prompts;
    SocketUdpEndpointFactory endpoints;
    QtProcessStarter processes;
    QtUrlOpener urls;
    LinuxHostNetwork network;
    LinuxHostSystem system;
    Platform platform{
        prompts, endpoints, processes, urls, network, system, [] { qFatal("the program was ended"); }};
};

bool sameFile(const QString &a, const QString &b)
{
    return QProcess::execute(QStringLiteral("cmp"), {a, b}) == 0;
}

} // namespace

class TestE2eDownload : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void sizes_data();
    void sizes();
    void deviceError();
    void silentDevice();
    void cancelStopsSending();
    void lossyLink();
    void repeatedAckEndsInTimeOut();
    void deviceOwnWords();
    void duplicatedAckFromScriptedPeer();
    void duplicatedAckFromInTftpd();
};

void TestE2eDownload::init()
{
    if (env("FW_DEVICE_IP").isEmpty())
        QSKIP("run by firmware_upload.sh inside its namespaces");
    QFile::remove(receivedPath());
}

void TestE2eDownload::sizes_data()
{
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<bool>("onAdapter");
    QTest::addRow("300 bytes") << qsizetype(300) << true;
    QTest::addRow("1000 bytes") << qsizetype(1000) << true;
    QTest::addRow("1000 bytes, adapter unknown") << qsizetype(1000) << false;
    QTest::addRow("1024 bytes") << qsizetype(1024) << true;
    QTest::addRow("1000000 bytes") << qsizetype(1000000) << true;
    QTest::addRow("16776703 bytes, block 32767") << qsizetype(TftpUpload::MaxImageLength) << true;
}

void TestE2eDownload::sizes()
{
    QFETCH(qsizetype, length);
    QFETCH(bool, onAdapter);

    Rig rig;
    if (!onAdapter)
        rig.values.AdapterCount = 0;
    const QString image = writeImage(randomImage(length, quint32(length)), QStringLiteral("image.bin"));
    QVERIFY(!image.isEmpty());
    const Run run = rig.upload(image, 120);
    QVERIFY(!run.hung);
    QCOMPARE(run.messages, QStringList{QStringLiteral("Data transmit finish")});
    QCOMPARE(run.result, int(QDialog::Accepted));
    // The server may still be writing out its last block when its final ack arrives.
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(receivedPath()).size(), qint64(length), 5000);
    QVERIFY2(sameFile(image, receivedPath()), "the received file differs from the image");
}

void TestE2eDownload::deviceError()
{
    // The server refuses to overwrite a file of its own user that is not
    // world-writable, with code 2 and a message of its own.
    QFile target(receivedPath());
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.close();
    QVERIFY(target.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    QCOMPARE(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("nobody"), receivedPath()}), 0);

    Rig rig;
    const Run run = rig.upload(writeImage(randomImage(5000, 7), QStringLiteral("image.bin")), 60);
    QVERIFY(!run.hung);
    QCOMPARE(run.messages, QStringList{QStringLiteral("Access violation.")});
    QCOMPARE(QFileInfo(receivedPath()).size(), qint64(0));
}

void TestE2eDownload::silentDevice()
{
    const qint64 before = deviceCounter(QStringLiteral("silent"));
    QVERIFY(before >= 0);
    Rig rig;
    rig.values.SelectedDeviceIp = env("FW_SILENT_IP");
    const Run run = rig.upload(writeImage(randomImage(1000, 3), QStringLiteral("image.bin")), 60);
    QVERIFY(!run.hung);
    QCOMPARE(run.messages, QStringList{QStringLiteral("Time Out")});
    // The write request went out six times, and nothing after the time-out.
    QCOMPARE(deviceCounter(QStringLiteral("silent")) - before, qint64(6));
    QTest::qWait(1500);
    QCOMPARE(deviceCounter(QStringLiteral("silent")) - before, qint64(6));
}

void TestE2eDownload::cancelStopsSending()
{
    const qsizetype length = TftpUpload::MaxImageLength;
    Rig rig;
    const qint64 errorsBefore = deviceCounter(QStringLiteral("errorpackets"));
    const qint64 toTransferBefore = deviceCounter(QStringLiteral("errorstotransfer"));
    QVERIFY(errorsBefore >= 0 && toTransferBefore >= 0);
    bool cancelled = false;
    const Run run = rig.upload(
        writeImage(randomImage(length, 11), QStringLiteral("image.bin")), 120, [&](Download &dialog) {
            const QString shown = dialog.findChild<QLabel *>(QStringLiteral("Label1"))->text();
            if (cancelled || shown.isEmpty() || shown == QLatin1String("0%"))
                return;
            cancelled = true;
            QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("Command2")), Qt::LeftButton);
        });
    QVERIFY(cancelled);
    QVERIFY(!run.hung);
    QCOMPARE(run.result, int(QDialog::Rejected));
    QVERIFY(run.messages.isEmpty());

    // Whatever was in flight has arrived after a moment; after that nothing more
    // comes from port 14321, although the server goes on waiting for the next block.
    QTest::qWait(300);
    const qint64 settled = deviceCounter(QStringLiteral("fromhost"));
    QVERIFY(settled > 0);
    QTest::qWait(2500);
    QCOMPARE(deviceCounter(QStringLiteral("fromhost")), settled);
    QVERIFY(QFileInfo(receivedPath()).size() < length);
    // CANCEL told the server: one error packet, to the port its transfer runs on.
    QCOMPARE(deviceCounter(QStringLiteral("errorpackets")) - errorsBefore, qint64(1));
    QCOMPARE(deviceCounter(QStringLiteral("errorstotransfer")) - toTransferBefore, qint64(1));
}

void TestE2eDownload::lossyLink()
{
    if (env("FW_LOSSY").isEmpty())
        QSKIP("needs the lossy link of firmware_upload.sh");
    const qsizetype length = 64 * 1024;
    Rig rig;
    const QString image = writeImage(randomImage(length, 64), QStringLiteral("image.bin"));
    // Every lost datagram costs a one-second retransmission.
    const Run run = rig.upload(image, 300);
    QVERIFY(!run.hung);
    QCOMPARE(run.messages, QStringList{QStringLiteral("Data transmit finish")});
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(receivedPath()).size(), qint64(length), 5000);
    QVERIFY2(sameFile(image, receivedPath()), "the received file differs from the image");
}

void TestE2eDownload::repeatedAckEndsInTimeOut()
{
    // The peer acknowledges blocks 1 and 2, then only repeats acknowledgement 2 every
    // 0.9 s for 20 s. Only progress holds off the time-out, and a repeat is never
    // answered: block 3 goes out once and then five times by the one-second timer.
    Rig rig;
    rig.values.SelectedDeviceIp = env("FW_REPEAT_IP");
    const Run run = rig.upload(writeImage(randomImage(5000, 5), QStringLiteral("image.bin")), 15);
    QVERIFY2(!run.hung, "the repeated acknowledgement kept the upload alive");
    QCOMPARE(run.messages, QStringList{QStringLiteral("Time Out")});
    // The fifth retransmission goes out with the time-out; give it time to arrive, and
    // the timer time to show that it has stopped.
    const QString peer = env("FW_REPEAT_IP");
    QTRY_COMPARE_WITH_TIMEOUT(matching(peerEvents(peer), true, 3, 3).size(), 6, 5000);
    QTest::qWait(1500);
    const QList<PeerEvent> events = peerEvents(peer);
    const QList<PeerEvent> block3 = matching(events, true, 3, 3);
    QCOMPARE(block3.size(), 6);
    const QList<PeerEvent> repeats = matching(events, false, 4, 2);
    // Acknowledgement 2 once for the block, then repeats while block 3 waited.
    QVERIFY2(repeats.size() >= 5, qPrintable(QString::number(repeats.size())));
    // Five seconds from the last progress (block 3's first copy) to the fifth
    // retransmission; a late tick can only make it longer.
    QVERIFY2(block3.last().seconds - block3.first().seconds >= 4.5,
             qPrintable(QString::number(block3.last().seconds - block3.first().seconds)));
}

void TestE2eDownload::deviceOwnWords()
{
    Rig rig;
    rig.values.SelectedDeviceIp = env("FW_EXPLAIN_IP");
    const Run run = rig.upload(writeImage(randomImage(5000, 6), QStringLiteral("image.bin")), 15);
    QVERIFY(!run.hung);
    QCOMPARE(run.messages, QStringList{QStringLiteral("Image signature invalid")});
}

void TestE2eDownload::duplicatedAckFromScriptedPeer()
{
    const int blocks = 20;
    Rig rig;
    rig.values.SelectedDeviceIp = env("FW_DUPACK_IP");
    const Run run =
        rig.upload(writeImage(randomImage((blocks - 1) * 512 + 100, 8), QStringLiteral("image.bin")), 30);
    QVERIFY(!run.hung);
    QCOMPARE(run.messages, QStringList{QStringLiteral("Data transmit finish")});
    const QList<PeerEvent> events = peerEvents(env("FW_DUPACK_IP"));
    QCOMPARE(matching(events, false, 4, 3).size(), 2);
    QCOMPARE(matching(events, true, 3, -1).size(), blocks);
    for (int b = 1; b <= blocks; ++b)
        QCOMPARE(matching(events, true, 3, b).size(), 1);
}

void TestE2eDownload::duplicatedAckFromInTftpd()
{
    if (env("FW_DUPLICATED").isEmpty())
        QSKIP("needs the duplicated acknowledgement of firmware_upload.sh");
    // A receiver that acknowledges every copy it gets: had the duplicate been answered,
    // every later block would have gone twice.
    const qsizetype length = 200 * 512 + 77;
    Rig rig;
    const QString image = writeImage(randomImage(length, 9), QStringLiteral("image.bin"));
    const qint64 before = deviceCounter(QStringLiteral("datapackets"));
    QVERIFY(before >= 0);
    const Run run = rig.upload(image, 60);
    QVERIFY(!run.hung);
    QCOMPARE(run.messages, QStringList{QStringLiteral("Data transmit finish")});
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(receivedPath()).size(), qint64(length), 5000);
    QVERIFY2(sameFile(image, receivedPath()), "the received file differs from the image");
    QCOMPARE(deviceCounter(QStringLiteral("datapackets")) - before, qint64(length / 512 + 1));
}

QTEST_MAIN(TestE2eDownload)
#include "tst_e2e_download.moc"
