// The Windows build's main window under Wine, with the real Windows layer: the IP
// Helper's adapters and Winsock endpoints, inside the host namespace of the LAN that
// wine_lan.sh builds. The first search must list exactly the devices named in
// CORVANE_EXPECT (ip=adapter-ip pairs, comma-separated); CORVANE_SCREENSHOT, when set,
// names the PNG file that receives a grab of the window with its list.
#include "management/programvalues.h"
#include "shell/start.h"
#include "support/namespaceplatform.h"
#include "support/recordingdialogs.h"

#include "shell/devicelist.h"
#include <QApplication>
#include <QMap>
#include <QTest>

#include <QTreeWidget>

class TestWineWindow : public QObject
{
    Q_OBJECT

private slots:
    void firstSearchListsTheDevicesOfBothAdapters();
};

void TestWineWindow::firstSearchListsTheDevicesOfBothAdapters()
{
    QMap<QString, QString> expected; // device address -> address of the adapter it answered on
    const QStringList pairs =
        QString::fromLocal8Bit(qgetenv("CORVANE_EXPECT")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &pair : pairs)
        expected.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1, 1));
    QVERIFY2(!expected.isEmpty(), "CORVANE_EXPECT names no device");

    NamespacePlatform host;
    host.prompts.failOnUnexpected = true;
    ProgramValues values;
    RecordingDialogs dialogs;
    // The program's own timing: the first search half a second after the window shows.
    start window(values, host.platform, dialogs);
    window.startUp();
    QTreeWidget *list = window.deviceList();
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), int(expected.size()), 20000);
    QTest::qWait(500); // a further entry would show by now
    QCOMPARE(list->topLevelItemCount(), int(expected.size()));
    QMap<QString, QString> listed;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        listed.insert(list->topLevelItem(i)->text(1), QString());
    QCOMPARE(listed.keys(), expected.keys());
    // Both adapters were searched, each with its own endpoint: the adapter table holds
    // every address the devices answered on.
    QStringList adapterIps;
    for (int i = 0; i < values.AdapterCount; ++i)
        adapterIps.append(values.HostAdapters[static_cast<size_t>(i)].IpText);
    for (const QString &adapterIp : expected)
        QVERIFY2(adapterIps.contains(adapterIp), qPrintable(adapterIps.join(QLatin1Char(' '))));
    QVERIFY(host.prompts.messages.isEmpty());
    QVERIFY(dialogs.opened.isEmpty());
    QCOMPARE(host.ended, 0);

    const QString shot = QString::fromLocal8Bit(qgetenv("CORVANE_SCREENSHOT"));
    if (!shot.isEmpty()) {
        list->clearSelection();
        QVERIFY2(window.grab().save(shot, "PNG"), qPrintable(shot));
    }
}

QTEST_MAIN(TestWineWindow)
#include "tst_wine_window.moc"
