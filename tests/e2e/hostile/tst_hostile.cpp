// The program's code with real sockets in the host namespace of hostile.sh's LAN,
// while a hostile host floods the host ports with random and half-valid datagrams.
// The slots run in order and share one main window: a search, the Set IP dialog
// waiting for its answer, a firmware upload to in.tftpd, and the download-mode Set IP
// dialog's wait, with the diagnostic window open through the first three; last, the
// diagnostic window alone under a flood of well-formed diagnostic text. Each phase
// starts its own flood; what the user sees afterwards must be exactly what the real
// devices sent, the upload must arrive byte for byte, and a timer must keep ticking.
#include "downloadmode/diagnostic.h"
#include "downloadmode/setipd.h"
#include "firmware/download.h"
#include "firmware/tftpupload.h"
#include "ipconfig/quillipaddress.h"
#include "ipconfig/setips.h"
#include "management/devicesearch.h"
#include "management/programvalues.h"
#include "platform/eventwait.h"
#include "platform/linuxhostnetwork.h"
#include "platform/linuxinterfaces.h"
#include "platform/socketudpendpoint.h"
#include "platform/udpendpoint.h"
#include "shell/devicelist.h"
#include "shell/dialogopener.h"
#include "shell/start.h"
#include "support/fakehost.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <functional>

namespace {

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

// One run of flood.py in the attacker's namespace.
class Flood
{
public:
    // Returns once the first datagram has gone out.
    bool start(int seed, const QString &rate = env("HOSTILE_FLOOD_RATE"), const QStringList &more = {})
    {
        m_output.clear();
        m_process.start(QStringLiteral("ip"),
                        QStringList{QStringLiteral("netns"), QStringLiteral("exec"),
                                    env("HOSTILE_ATTACKER_NS"), QStringLiteral("python3"),
                                    env("HOSTILE_FLOOD"), QStringLiteral("--target"), env("HOSTILE_HOST_IP"),
                                    QStringLiteral("--subnet-broadcast"), env("HOSTILE_SUBNET_BROADCAST"),
                                    QStringLiteral("--count"), count(), QStringLiteral("--rate"), rate,
                                    QStringLiteral("--seed"), QString::number(seed),
                                    QStringLiteral("--time-limit"), QStringLiteral("60")} +
                            more);
        const bool started = waitUntil(10.0, [this] {
            m_output += m_process.readAllStandardOutput();
            return m_output.contains("started\n") || m_process.state() == QProcess::NotRunning;
        });
        m_startedAt = s_clock.elapsed();
        return started && m_output.contains("started\n");
    }

    // Waits (events running) until the flood has sent everything; true when it did.
    bool finish()
    {
        waitUntil(90.0, [this] { return m_process.state() == QProcess::NotRunning; });
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
            return false;
        }
        m_endedAt = s_clock.elapsed();
        m_output += m_process.readAllStandardOutput();
        // The summary is the last line.
        const QByteArray last = m_output.trimmed().split('\n').last();
        const QJsonObject summary = QJsonDocument::fromJson(last).object();
        qInfo("flood: %s", last.constData());
        return m_process.exitCode() == 0 && summary.value(QStringLiteral("sent")).toInt() == count().toInt();
    }

    QString errors() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }
    qint64 startedAt() const { return m_startedAt; }
    qint64 endedAt() const { return m_endedAt; }

    static QElapsedTimer s_clock;

    static QString count() { return env("HOSTILE_FLOOD_COUNT"); }

private:
    QProcess m_process;
    QByteArray m_output;
    qint64 m_startedAt = 0;
    qint64 m_endedAt = 0;
};

QElapsedTimer Flood::s_clock;

// A 20 ms timer on the UI thread; its ticks show whether the event loop kept running.
class Heartbeat
{
public:
    Heartbeat()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_ticks.append(Flood::s_clock.elapsed()); });
        m_timer.start();
    }
    // The longest time without a tick between two moments on Flood::s_clock.
    qint64 longestGap(qint64 from, qint64 to) const
    {
        qint64 last = from;
        qint64 longest = 0;
        for (qint64 tick : m_ticks) {
            if (tick < from || tick > to)
                continue;
            longest = qMax(longest, tick - last);
            last = tick;
        }
        return qMax(longest, to - last);
    }

private:
    QTimer m_timer;
    QList<qint64> m_ticks;
};

// The dialogs as the product opens them, each with a hook that drives it once it is up.
class HostileDialogs : public DialogOpener
{
public:
    HostileDialogs(ProgramValues &values, Platform &platform) : m_values(values), m_platform(platform) {}

    void showSetips(QWidget *owner) override
    {
        Setips dialog(m_values, m_platform, owner);
        if (onSetips)
            QTimer::singleShot(0, &dialog, [&] { onSetips(dialog); });
        dialog.exec();
    }
    void showDownload(QWidget *owner) override
    {
        Download dialog(m_values, m_platform, owner);
        if (onDownload)
            QTimer::singleShot(0, &dialog, [&] { onDownload(dialog); });
        downloadResult = dialog.exec();
    }
    void showDiagnostic(QWidget *owner) override
    {
        if (!diagnostic) {
            diagnostic = new Diagnostic(m_values, m_platform, owner);
            diagnostic->setAttribute(Qt::WA_DeleteOnClose);
        }
        diagnostic->show();
    }
    void showSetIPD(QWidget *) override {}
    void showAbout(QWidget *) override {}
    void layOutDiagnosticRequest(const QString &) override {}
    void returnToNormal() override {}

    std::function<void(Setips &)> onSetips;
    std::function<void(Download &)> onDownload;
    int downloadResult = -1;
    QPointer<Diagnostic> diagnostic;

private:
    ProgramValues &m_values;
    Platform &m_platform;
};

QStringList listLines(const QListWidget *list)
{
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines.append(list->item(i)->text());
    return lines;
}

QList<QStringList> rows(const QTreeWidget *list)
{
    QList<QStringList> result;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QStringList texts;
        for (int c = 0; c < 6; ++c)
            texts.append(list->topLevelItem(i)->text(c));
        result.append(texts);
    }
    std::sort(result.begin(), result.end());
    return result;
}

QPushButton *button(QWidget *dialog, const char *name)
{
    return dialog->findChild<QPushButton *>(QLatin1String(name));
}

// What the diagnostic sequence of flood phase 1 shows.
const QStringList DiagnosticLines = {QStringLiteral("Start Testing"),
                                     QString(),
                                     QStringLiteral("RAM OK"),
                                     QStringLiteral("Flash OK"),
                                     QString(),
                                     QStringLiteral("Radio"),
                                     QStringLiteral("OK"),
                                     QString(),
                                     QStringLiteral("Diagnostic Finish")};

// Longest stall of the UI thread that still counts as responsive: far above a timer
// interval, far below the length of a flood.
constexpr qint64 StallLimitMs = 1000;

} // namespace

class TestHostile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void searchWhileFlooded();
    void setIpWhileFlooded();
    void uploadWhileFlooded();
    void downloadModeSetIpWhileFlooded();
    void diagnosticTextFlood();

private:
    void checkResponsive(const Flood &flood, const char *phase);

    RecordingPrompts m_prompts;
    SocketUdpEndpointFactory m_endpoints;
    FakeProcessStarter m_processes;
    FakeUrlOpener m_urls;
    LinuxHostNetwork m_network;
    FakeHostSystem m_system;
    int m_ended = 0;
    Platform m_platform{m_prompts, m_endpoints, m_processes,          m_urls,
                        m_network, m_system,    [this] { ++m_ended; }};
    ProgramValues m_values;
    HostileDialogs m_dialogs{m_values, m_platform};
    std::unique_ptr<start> m_window;
    std::unique_ptr<Heartbeat> m_heartbeat;
};

void TestHostile::initTestCase()
{
    // Everything here sends and floods for real: only inside hostile.sh's LAN.
    const QString lan = env("HOSTILE_LAN_INTERFACES");
    if (lan.isEmpty())
        QSKIP("run by hostile.sh inside its namespaced LAN only");
    QStringList seen;
    for (const LinuxInterfaces::Interface &iface : LinuxInterfaces::usableInterfaces())
        seen.append(iface.name);
    if (seen != QStringList{lan})
        QSKIP(qPrintable(
            QStringLiteral("not inside the test LAN: adapters %1").arg(seen.join(QLatin1Char(' ')))));

    Flood::s_clock.start();
    m_heartbeat = std::make_unique<Heartbeat>();
    m_window = std::make_unique<start>(m_values, m_platform, m_dialogs, start::Timing{0.0, 0.01});
    m_window->show();
    // The diagnostic window stays open through the search, Set IP and the upload.
    m_dialogs.showDiagnostic(m_window.get());
    QVERIFY(m_dialogs.diagnostic && m_dialogs.diagnostic->isListening());
}

void TestHostile::cleanupTestCase()
{
    QCOMPARE(m_ended, 0);
    m_window.reset();
}

void TestHostile::checkResponsive(const Flood &flood, const char *phase)
{
    const qint64 gap = m_heartbeat->longestGap(flood.startedAt(), flood.endedAt());
    qInfo("%s: flood %lld ms, longest time without a timer tick %lld ms", phase,
          flood.endedAt() - flood.startedAt(), gap);
    QVERIFY2(gap < StallLimitMs, qPrintable(QStringLiteral("the UI thread stalled for %1 ms").arg(gap)));
}

void TestHostile::searchWhileFlooded()
{
    Flood flood;
    QVERIFY2(flood.start(1), qPrintable(flood.errors()));
    // The diagnostic device reports while the flood runs.
    QProcess diag;
    diag.start(QStringLiteral("ip"),
               {QStringLiteral("netns"), QStringLiteral("exec"), env("HOSTILE_DEVICE_NS"),
                env("HOSTILE_APSIM"), QStringLiteral("diag"), QStringLiteral("--to"), env("HOSTILE_HOST_IP"),
                QStringLiteral("--from"), env("HOSTILE_DIAG_FROM"), QStringLiteral("--text"),
                QStringLiteral("RAM OK\\r\\nFlash OK\\r\\n"), QStringLiteral("--text"),
                QStringLiteral("Radio\\tOK\\r\\n"), QStringLiteral("--gap-ms"), QStringLiteral("400")});
    m_window->SearchDevices();
    QVERIFY2(flood.finish(), qPrintable(flood.errors()));
    QVERIFY(waitUntil(20.0, [&] { return diag.state() == QProcess::NotRunning; }));
    QCOMPARE(diag.exitCode(), 0);

    // Exactly the four devices in normal mode, each once; nothing of the flood.
    const QList<QStringList> expected = {
        {QStringLiteral("<b>AP</b>"), QStringLiteral("10.83.0.12"), QStringLiteral("Store"),
         QStringLiteral("3"), QStringLiteral("Disabled"), QStringLiteral("00-0A-FF-83-00-12")},
        {QStringLiteral("AP-Main"), QStringLiteral("10.83.0.2"), QStringLiteral("Hostile"),
         QStringLiteral("6"), QStringLiteral("Enabled"), QStringLiteral("00-0A-FF-83-00-02")},
        {QStringLiteral("AP-Three"), QStringLiteral("10.83.0.11"), QStringLiteral("<i>Lab</i>"),
         QStringLiteral("1"), QStringLiteral("Disabled"), QStringLiteral("00-0A-FF-83-00-11")},
        {QStringLiteral("AP-Two"), QStringLiteral("10.83.0.10"), QStringLiteral("Hostile"),
         QStringLiteral("11"), QStringLiteral("Disabled"), QStringLiteral("00-0A-FF-83-00-10")},
    };
    QTRY_COMPARE_WITH_TIMEOUT(m_window->deviceList()->topLevelItemCount(), 4, 5000);
    QCOMPARE(rows(m_window->deviceList()), expected);
    QCOMPARE(m_window->search().replyCount(), 4);
    QCOMPARE(m_values.SelectedAdapterIp, env("HOSTILE_HOST_IP"));

    QTRY_COMPARE_WITH_TIMEOUT(listLines(m_dialogs.diagnostic->list()), DiagnosticLines, 5000);
    QVERIFY2(m_prompts.messages.isEmpty(), qPrintable(m_prompts.texts().join(QLatin1Char('|'))));
    checkResponsive(flood, "search");
}

void TestHostile::init()
{
    // Each phase judges only its own boxes.
    m_prompts.clear();
    m_prompts.failOnUnexpected = true;
}

void TestHostile::setIpWhileFlooded()
{
    QTreeWidget *list = m_window->deviceList();
    QTreeWidgetItem *device = nullptr;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(1) == QLatin1String("10.83.0.2"))
            device = list->topLevelItem(i);
    QVERIFY(device);
    const QPoint at = list->visualItemRect(device).center();
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(m_values.SelectedDeviceIp, QStringLiteral("10.83.0.2"));

    // DHCP is selected when the dialog opens; OK sends the request at once and the
    // device answers 1.2 s later, into the flood.
    Flood flood;
    bool flooded = false;
    bool answered = false;
    bool landing = false;
    m_dialogs.onSetips = [&](Setips &dialog) {
        int arrivals = 0;
        auto *sock1 = dialog.findChild<UdpEndpoint *>(QStringLiteral("sock1"));
        QObject::connect(sock1, &UdpEndpoint::dataArrival, &dialog, [&arrivals] { ++arrivals; });
        if (!flood.start(2))
            return dialog.reject();
        // OK once the flood lands on sock1 and has moved its remote port away from the
        // devices' port 4000.
        landing = waitUntil(5.0, [&] { return arrivals >= 20 && sock1->remotePort() != 4000; });
        QTest::mouseClick(button(&dialog, "Command2"), Qt::LeftButton);
        flooded = flood.finish();
        answered = waitUntil(5.0, [&] { return !m_prompts.messages.isEmpty(); });
        // A moment more for whatever the flood might still make of its last datagrams.
        delay(0.5);
        QTest::mouseClick(button(&dialog, "Command1"), Qt::LeftButton);
    };
    m_window->findChild<QAction *>(QStringLiteral("setip"))->trigger();
    m_dialogs.onSetips = nullptr;
    QVERIFY2(flooded, qPrintable(flood.errors()));
    QVERIFY(landing);
    QVERIFY(answered);
    QCOMPARE(m_prompts.texts(), QStringList{QStringLiteral("Set DHCP OK")});
    checkResponsive(flood, "set IP");
}

void TestHostile::uploadWhileFlooded()
{
    // The largest image there is: 32767 blocks, each waiting for its acknowledgement.
    const qsizetype length = TftpUpload::MaxImageLength;
    QByteArray image(length, Qt::Uninitialized);
    QRandomGenerator generator(83);
    for (qsizetype i = 0; i < length; ++i)
        image[i] = static_cast<char>(generator.generate());
    const QString imagePath = QDir(env("HOSTILE_WORK")).filePath(QStringLiteral("image.bin"));
    QFile file(imagePath);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(image) == length);
    file.close();

    // Once the transfer runs, the whole flood comes as fast as the attacker can send,
    // well within the transfer's time.
    Flood flood;
    bool started = false;
    bool floodedWhileSending = false;
    qint64 uploadStartedAt = 0;
    m_dialogs.onDownload = [&](Download &dialog) {
        // Should the transfer never end, CANCEL ends the dialog and the test fails.
        QTimer::singleShot(180000, &dialog, [&dialog] { button(&dialog, "Command2")->click(); });
        uploadStartedAt = Flood::s_clock.elapsed();
        auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("Combo1"));
        combo->setEditText(imagePath);
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        started = flood.start(3, QStringLiteral("100000"));
        floodedWhileSending = dialog.isVisible() && dialog.upload().state() == TftpUpload::State::Sending;
    };
    m_window->findChild<QAction *>(QStringLiteral("Mload"))->trigger();
    const qint64 uploadEndedAt = Flood::s_clock.elapsed();
    m_dialogs.onDownload = nullptr;
    QVERIFY2(started, qPrintable(flood.errors()));
    QVERIFY2(flood.finish(), qPrintable(flood.errors()));
    QVERIFY(floodedWhileSending);
    qInfo("upload: %lld bytes in %lld ms; the flood began %lld ms into it", qint64(length),
          uploadEndedAt - uploadStartedAt, flood.startedAt() - uploadStartedAt);
    QCOMPARE(m_prompts.texts(), QStringList{QStringLiteral("Data transmit finish")});
    QCOMPARE(m_dialogs.downloadResult, int(QDialog::Accepted));

    // The server may still be writing its last block when its final ack goes out.
    const QString received = env("HOSTILE_TFTP_RECEIVED");
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(received).size(), qint64(length), 5000);
    QCOMPARE(QProcess::execute(QStringLiteral("cmp"), {imagePath, received}), 0);

    // Everything the flood sent to port 8001 meanwhile left the diagnostic list alone.
    QCOMPARE(listLines(m_dialogs.diagnostic->list()), DiagnosticLines);
    checkResponsive(flood, "upload");
}

void TestHostile::downloadModeSetIpWhileFlooded()
{
    // The diagnostic window frees port 8001 for the download-mode dialog.
    m_dialogs.diagnostic->close();
    QTRY_VERIFY(!m_dialogs.diagnostic);

    // The device acknowledges 4 s after the request, after the 3 s wait: the flood has
    // the whole wait to fake an acknowledgement ("Set IP Fail" shows it did not), and
    // the late real one still closes the dialog.
    SetIPD dialog(m_values, m_platform, m_window.get());
    QVERIFY(dialog.isListening());
    dialog.addressControl()->setIpAddress(QStringLiteral("10.83.0.77"));
    Flood flood;
    bool started = false;
    bool landing = false;
    int arrivals = 0;
    auto *winsock1 = dialog.findChild<UdpEndpoint *>(QStringLiteral("Winsock1"));
    QObject::connect(winsock1, &UdpEndpoint::dataArrival, &dialog, [&arrivals] { ++arrivals; });
    QTimer::singleShot(0, &dialog, [&] {
        if (!flood.start(4))
            return dialog.reject();
        started = true;
        // OK once the flood lands on port 8001 and has moved the endpoint's remote port
        // away from 8888: the request must still reach the devices' port.
        landing = waitUntil(5.0, [&] { return arrivals >= 20 && winsock1->remotePort() != 8888; });
        button(&dialog, "Command1")->click();
    });
    QTimer::singleShot(30000, &dialog, [&dialog] { button(&dialog, "Command2")->click(); });
    const int result = dialog.exec();
    QVERIFY2(started, qPrintable(flood.errors()));
    QVERIFY2(flood.finish(), qPrintable(flood.errors()));
    QVERIFY(landing);
    QCOMPARE(m_prompts.texts(), QStringList({QStringLiteral("Set IP Fail"), QStringLiteral("Set IP OK")}));
    QCOMPARE(result, int(QDialog::Accepted));
    checkResponsive(flood, "download-mode set IP");
}

void TestHostile::diagnosticTextFlood()
{
    // The diagnostic window takes diagnostic messages from anyone: a host that sends
    // nothing but well-formed ones must neither stall the window nor get anything but
    // its own lines, whole and in order, into the list.
    m_dialogs.showDiagnostic(m_window.get());
    QVERIFY(m_dialogs.diagnostic && m_dialogs.diagnostic->isListening());
    QListWidget *list = m_dialogs.diagnostic->list();
    QCOMPARE(list->count(), 0);
    constexpr int LinesPerDatagram = 10;
    Flood flood;
    QVERIFY2(
        flood.start(5, env("HOSTILE_FLOOD_RATE"),
                    {QStringLiteral("--kinds"), QStringLiteral("diagnostic"), QStringLiteral("--ports"),
                     QStringLiteral("8001"), QStringLiteral("--lines"), QString::number(LinesPerDatagram)}),
        qPrintable(flood.errors()));
    QVERIFY2(flood.finish(), qPrintable(flood.errors()));
    // Whatever was still queued is taken within a few passes of the event loop.
    int before = -1;
    QVERIFY(waitUntil(30.0, [&] {
        const int now = list->count();
        if (now == before)
            return true;
        before = now;
        delay(0.3);
        return false;
    }));

    // The datagrams' blocks in the order they were sent, each closed by an empty line; a
    // datagram that the kernel dropped while the flood ran may be missing.
    const QStringList lines = listLines(list);
    QCOMPARE(lines.size() % (LinesPerDatagram + 1), 0);
    int previous = -1;
    for (qsizetype at = 0; at < lines.size(); at += LinesPerDatagram + 1) {
        const int datagram = lines[at].mid(1, lines[at].indexOf(QLatin1Char('L')) - 1).toInt();
        QVERIFY2(datagram > previous, qPrintable(lines[at]));
        for (int j = 0; j < LinesPerDatagram; ++j)
            QCOMPARE(lines[at + j], QStringLiteral("D%1L%2").arg(datagram).arg(j));
        QCOMPARE(lines[at + LinesPerDatagram], QString());
        previous = datagram;
    }
    const qsizetype blocks = lines.size() / (LinesPerDatagram + 1);
    qInfo("diagnostic text: %lld of %s datagrams listed", qint64(blocks), qPrintable(Flood::count()));
    QVERIFY(blocks > 0);
    checkResponsive(flood, "diagnostic text");
    m_dialogs.diagnostic->close();
}

QTEST_MAIN(TestHostile)
#include "tst_hostile.moc"
