// The host side of the download-mode LAN test; downloadmode_lan.sh runs one test
// function at a time inside the host namespace, with apsim playing the devices.

#include "downloadmode/diagnostic.h"
#include "downloadmode/setipd.h"
#include "ipconfig/quillipaddress.h"
#include "management/programvalues.h"
#include "platform/linuxinterfaces.h"
#include "platform/socketudpendpoint.h"
#include "support/fakehost.h"

#include <QAbstractItemModel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

QStringList listLines(const Diagnostic &window)
{
    QStringList lines;
    for (int i = 0; i < window.list()->count(); ++i)
        lines.append(window.list()->item(i)->text());
    return lines;
}

// Runs the dialog as the main window does, pressing OK once it is up. A watchdog ends
// it should no acknowledgement ever come.
int pressOkInModalDialog(SetIPD &dialog, int watchdogMs)
{
    QTimer::singleShot(0, &dialog, [&dialog] {
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
    });
    QTimer::singleShot(watchdogMs, &dialog, &QDialog::reject);
    return dialog.exec();
}

} // namespace

class DownloadModeLan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void setIpAcknowledged();
    void setIpAcknowledgedLate();
    void diagnosticSequence();

private:
    FakePlatform m_fake;
    SocketUdpEndpointFactory m_endpoints;
    Platform m_platform{m_fake.prompts, m_endpoints, m_fake.processes, m_fake.urls, m_fake.network,
                        m_fake.system,  [] {}};
    ProgramValues m_values;
};

void DownloadModeLan::initTestCase()
{
    // Everything here sends for real: refuse to run anywhere but in the test's own LAN.
    const QStringList lan = env("CORVANE_E2E_LAN_INTERFACES").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (lan.isEmpty())
        QSKIP("run by downloadmode_lan.sh inside the namespaced LAN only");
    const auto interfaces = LinuxInterfaces::usableInterfaces();
    QStringList seen;
    for (const LinuxInterfaces::Interface &iface : interfaces)
        seen.append(iface.name);
    seen.sort();
    QStringList expected = lan;
    expected.sort();
    if (seen != expected)
        QSKIP(qPrintable(
            QStringLiteral("not inside the test LAN: adapters %1").arg(seen.join(QLatin1Char(' ')))));
}

void DownloadModeLan::setIpAcknowledged()
{
    m_fake.prompts.clear();
    SetIPD dialog(m_values, m_platform);
    dialog.addressControl()->setIpAddress(env("CORVANE_E2E_SETIP_ADDRESS"));
    QVERIFY(dialog.isListening());

    QCOMPARE(pressOkInModalDialog(dialog, 10000), int(QDialog::Accepted));
    QCOMPARE(m_fake.prompts.texts(), QStringList{QStringLiteral("Set IP OK")});
    QVERIFY(!dialog.isListening());
}

void DownloadModeLan::setIpAcknowledgedLate()
{
    m_fake.prompts.clear();
    SetIPD dialog(m_values, m_platform);
    dialog.addressControl()->setIpAddress(env("CORVANE_E2E_SETIP_ADDRESS"));
    QVERIFY(dialog.isListening());

    // The device answers after the three seconds: the failure comes first, and the
    // answer still closes the dialog that was left open.
    QCOMPARE(pressOkInModalDialog(dialog, 15000), int(QDialog::Accepted));
    QCOMPARE(m_fake.prompts.texts(),
             (QStringList{QStringLiteral("Set IP Fail"), QStringLiteral("Set IP OK")}));
}

void DownloadModeLan::diagnosticSequence()
{
    m_fake.prompts.clear();
    m_values.SelectedDeviceIp = env("CORVANE_E2E_DEVICE_IP");
    Diagnostic window(m_values, m_platform);
    window.show();
    QVERIFY(window.isListening());

    QStringList texts{QStringLiteral("RAM OK\\r\\nFlash OK\\r\\n"), QStringLiteral("Ethernet\\tOK\\t")};
    QStringList expected{QStringLiteral("Start Testing"),
                         QString(),
                         QStringLiteral("RAM OK"),
                         QStringLiteral("Flash OK"),
                         QString(),
                         QStringLiteral("Ethernet"),
                         QStringLiteral("OK"),
                         QString()};
    // More lines than the device's table of 21 ever held: every one is shown.
    QString many;
    for (int i = 1; i <= 25; ++i) {
        const QString line = QStringLiteral("T%1").arg(i, 2, 10, QLatin1Char('0'));
        many += line + QStringLiteral("\\n");
        expected.append(line);
    }
    texts.append(many);
    expected.append(QString());
    expected.append(QStringLiteral("Diagnostic Finish"));

    QStringList arguments{
        QStringLiteral("netns"),    QStringLiteral("exec"),     env("CORVANE_E2E_DEVICE_NS"),
        env("CORVANE_E2E_APSIM"),   QStringLiteral("diag"),     QStringLiteral("--to"),
        env("CORVANE_E2E_HOST_IP"), QStringLiteral("--gap-ms"), QStringLiteral("100"),
        QStringLiteral("--log"),    env("CORVANE_E2E_DIAG_LOG")};
    for (const QString &text : texts)
        arguments << QStringLiteral("--text") << text;
    // The list's length after each insertion: one step per message as it came in.
    QList<int> steps;
    connect(window.list()->model(), &QAbstractItemModel::rowsInserted, &window,
            [&] { steps.append(window.list()->count()); });

    QProcess device;
    device.start(QStringLiteral("ip"), arguments);
    QVERIFY2(device.waitForStarted(5000), qPrintable(device.errorString()));

    QTRY_COMPARE_WITH_TIMEOUT(listLines(window), expected, 15000);
    QCOMPARE(steps, (QList<int>{2, 5, 8, 34, 35}));
    // waitForFinished() is false for a process that has already ended.
    if (device.state() != QProcess::NotRunning)
        QVERIFY(device.waitForFinished(10000));
    QCOMPARE(device.exitStatus(), QProcess::NormalExit);
    QCOMPARE(device.exitCode(), 0);
    QVERIFY(m_fake.prompts.messages.isEmpty());
}

QTEST_MAIN(DownloadModeLan)
#include "e2e_downloadmode_host.moc"
