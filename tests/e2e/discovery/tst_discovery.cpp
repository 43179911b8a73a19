// The real search, real sockets and the real Linux adapter query, run inside the
// host namespace of a test LAN that discovery.sh builds. Each test function is one
// scenario; the script runs it by name after laying out the LAN it needs.
#include "management/devicesearch.h"
#include "management/programvalues.h"
#include "platform/linuxhostnetwork.h"
#include "platform/socketudpendpoint.h"
#include "platform/udpendpoint.h"
#include "platform/udpendpointarray.h"
#include "shell/devicelist.h"
#include "shell/pending.h"
#include "shell/start.h"
#include "support/fakehost.h"
#include "support/namespaceplatform.h"
#include "support/recordingdialogs.h"
#include "support/windowrig.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Real sockets and adapters; recorded boxes, processes and browser.
QStringList rowTexts(const QTreeWidgetItem *item)
{
    QStringList texts;
    for (int c = 0; c < 6; ++c)
        texts.append(item->text(c));
    return texts;
}

QList<QStringList> rows(const QTreeWidget *list)
{
    QList<QStringList> result;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        result.append(rowTexts(list->topLevelItem(i)));
    return result;
}

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

} // namespace

class TestDiscovery : public QObject
{
    Q_OBJECT

private:
    NamespacePlatform m_host;
    ProgramValues m_values;
    RecordingDialogs m_dialogs;

    std::unique_ptr<start> makeWindow(double stepSeconds = 0.01)
    {
        auto window =
            std::make_unique<start>(m_values, m_host.platform, m_dialogs, start::Timing{0.0, stepSeconds});
        window->show();
        return window;
    }

private slots:
    void init()
    {
        m_values = ProgramValues();
        m_host.prompts.clear();
        m_host.prompts.failOnUnexpected = true;
    }

    void cleanup()
    {
        QVERIFY2(m_host.prompts.messages.isEmpty(),
                 qPrintable(m_host.prompts.texts().join(QLatin1Char('|'))));
        QCOMPARE(m_host.ended, 0);
    }

    // One adapter: names by NameLength, WEP byte, a broadcast answer, and the reply
    // lengths 59 (dropped), 60 (no name) and 200.
    void oneAdapter()
    {
        auto window = makeWindow();
        window->SearchDevices();
        QTRY_COMPARE_WITH_TIMEOUT(window->deviceList()->topLevelItemCount(), 5, 5000);
        QTest::qWait(500); // a sixth entry (the 59-byte reply) would show by now
        QList<QStringList> listed = rows(window->deviceList());
        std::sort(listed.begin(), listed.end());
        QList<QStringList> expected = {
            {QStringLiteral("AP-01"), QStringLiteral("10.77.0.10"), QStringLiteral("Lobby"),
             QStringLiteral("11"), QStringLiteral("Enabled"), QStringLiteral("00-0A-FF-3C-41-9B")},
            {QString(), QStringLiteral("10.77.0.11"), QStringLiteral("Office"), QStringLiteral("0"),
             QStringLiteral("Disabled"), QStringLiteral("00-0A-FF-3C-41-9C")},
            {QStringLiteral("Warehouse AP"), QStringLiteral("10.77.0.12"), QStringLiteral("Store"),
             QStringLiteral("6"), QStringLiteral("Disabled"), QStringLiteral("00-0A-FF-3C-41-9D")},
            {QString(), QStringLiteral("10.77.0.14"), QStringLiteral("Short"), QStringLiteral("1"),
             QStringLiteral("Disabled"), QStringLiteral("00-0A-FF-3C-41-9F")},
            {QStringLiteral("Long reply"), QStringLiteral("10.77.0.15"), QStringLiteral("Long"),
             QStringLiteral("3"), QStringLiteral("Disabled"), QStringLiteral("00-0A-FF-3C-41-A0")},
        };
        std::sort(expected.begin(), expected.end());
        QCOMPARE(listed, expected);
        QCOMPARE(m_values.SelectedAdapterIp, QStringLiteral("10.77.0.1"));
        QCOMPARE(window->search().searchSequence(), qint16(1));
    }

    // A reply that belongs to the previous search arrives while the next one waits in
    // its progress dialog: it is ignored, and the answer to the new search is listed.
    void lateReplyIgnored()
    {
        auto window = makeWindow(0.2);
        window->SearchDevices(); // the device answers this one after 1 s
        QCOMPARE(window->deviceList()->topLevelItemCount(), 0);
        window->SearchDevices(); // ... which is inside this search's 3 s wait
        QCOMPARE(window->search().replyCount(), 0);
        QCOMPARE(window->deviceList()->topLevelItemCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(window->deviceList()->topLevelItemCount(), 1, 4000);
        QCOMPARE(window->search().searchSequence(), qint16(2));
    }

    // Two adapters, a device behind each and one reachable through both.
    void twoAdapters()
    {
        auto window = makeWindow();
        QTreeWidget *list = window->deviceList();
        QStringList arrivals;
        auto *endpoints = window->findChild<UdpEndpointArray *>(QStringLiteral("udpPeerA"));
        QVERIFY(endpoints);
        connect(endpoints, &UdpEndpointArray::dataArrival, this, [&](int index, qint64 bytes) {
            arrivals.append(
                QStringLiteral("%1:%2:%3").arg(index).arg(endpoints->at(index)->remoteHostIp()).arg(bytes));
        });
        window->SearchDevices();
        QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 3, 5000);
        QTest::qWait(700);
        QCOMPARE(list->topLevelItemCount(), 3);
        // The shared device answered twice.
        QVERIFY2(window->search().replyCount() == 4, qPrintable(arrivals.join(QLatin1Char(' '))));
        QVERIFY(rowForIp(list, QStringLiteral("10.77.0.10")));
        QVERIFY(rowForIp(list, QStringLiteral("10.80.0.5")));
        // Listed last, behind the second adapter.
        QCOMPARE(list->topLevelItem(2)->text(1), QStringLiteral("10.78.0.10"));
        QCOMPARE(m_values.SelectedAdapterIp, QStringLiteral("10.78.0.1"));

        clickRow(list, rowForIp(list, QStringLiteral("10.77.0.10")));
        QCOMPARE(m_values.SelectedDeviceIp, QStringLiteral("10.77.0.10"));
        QCOMPARE(m_values.SelectedAdapterIp, QStringLiteral("10.77.0.1"));
        clickRow(list, rowForIp(list, QStringLiteral("10.78.0.10")));
        QCOMPARE(m_values.SelectedAdapterIp, QStringLiteral("10.78.0.1"));
    }

    // An adapter without an IPv4 address still searches its cable; the device answers
    // by broadcast.
    void adapterWithoutAddress()
    {
        auto window = makeWindow();
        window->SearchDevices();
        QCOMPARE(m_values.AdapterCount, qint16(1));
        QCOMPARE(m_values.HostAdapters[0].IpText, QStringLiteral("0.0.0.0"));
        QTRY_COMPARE_WITH_TIMEOUT(window->deviceList()->topLevelItemCount(), 1, 5000);
        QCOMPARE(window->deviceList()->topLevelItem(0)->text(1), QStringLiteral("10.99.0.7"));
        QCOMPARE(m_values.SelectedAdapterIp, QStringLiteral("0.0.0.0"));
    }

    // The first adapter cannot send (its port is taken); the second is searched.
    void firstAdapterFails()
    {
        auto window = makeWindow();
        window->SearchDevices();
        QCOMPARE(m_values.AdapterCount, qint16(2));
        QTRY_COMPARE_WITH_TIMEOUT(window->deviceList()->topLevelItemCount(), 1, 5000);
        QCOMPARE(window->deviceList()->topLevelItem(0)->text(1), QStringLiteral("10.78.0.10"));
    }

    // Cancel ends the wait and the request goes out at once.
    void cancelSendsAtOnce()
    {
        auto window = makeWindow(0.2);
        QTimer::singleShot(300, window.get(), [&window] {
            auto *dialog = window->findChild<pending *>();
            QVERIFY(dialog && dialog->isVisible());
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
        });
        QElapsedTimer elapsed;
        elapsed.start();
        window->SearchDevices();
        // The full wait is 15 steps of 0.2 s.
        QVERIFY2(elapsed.elapsed() < 2000, qPrintable(QString::number(elapsed.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(window->deviceList()->topLevelItemCount(), 1, 3000);
    }

    // The Set-IP command closes the search endpoints; the next search binds them again.
    void secondSearchRebinds()
    {
        auto window = makeWindow();
        window->SearchDevices();
        QTRY_COMPARE_WITH_TIMEOUT(window->deviceList()->topLevelItemCount(), 1, 5000);
        window->CloseSearchEndpoints();
        window->SearchDevices();
        QCOMPARE(window->deviceList()->topLevelItemCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(window->deviceList()->topLevelItemCount(), 1, 5000);
        QCOMPARE(window->search().searchSequence(), qint16(2));
    }

    // Two devices on one address with two MACs (one of them answering twice): both
    // listed, each once.
    void sharedAddress()
    {
        auto window = makeWindow();
        window->SearchDevices();
        QTRY_COMPARE_WITH_TIMEOUT(window->deviceList()->topLevelItemCount(), 2, 5000);
        QTest::qWait(500);
        QList<QStringList> listed = rows(window->deviceList());
        std::sort(listed.begin(), listed.end());
        QCOMPARE(listed.size(), 2);
        QCOMPARE(listed[0][1], QStringLiteral("10.77.0.50"));
        QCOMPARE(listed[1][1], QStringLiteral("10.77.0.50"));
        QCOMPARE(listed[0][5], QStringLiteral("00-0A-FF-00-05-01"));
        QCOMPARE(listed[1][5], QStringLiteral("00-0A-FF-00-05-02"));
    }

    // Fourteen adapters, more than the eleven of the old table: every one is bound,
    // sends, and hears the device on its cable.
    void fourteenAdapters()
    {
        auto window = makeWindow();
        auto *endpoints = window->findChild<UdpEndpointArray *>(QStringLiteral("udpPeerA"));
        QSet<int> heardOn;
        connect(endpoints, &UdpEndpointArray::dataArrival, this,
                [&](int index, qint64) { heardOn.insert(index); });
        window->SearchDevices();
        QCOMPARE(m_values.AdapterCount, qint16(14));
        for (int i = 0; i < 14; ++i)
            QVERIFY2(endpoints->at(i) && endpoints->at(i)->state() == 1, qPrintable(QString::number(i)));
        QTRY_COMPARE_WITH_TIMEOUT(heardOn.size(), 14, 5000);
        QCOMPARE(window->deviceList()->topLevelItemCount(), 1);
    }

    // Port 4001 is held on the only adapter: a box says so, the window stays, and the
    // next search (the port free again) lists the device.
    void portHeld()
    {
        m_host.prompts.queueAnswer(MessageBoxRequest::Answer::Ok);
        auto window = makeWindow();
        window->SearchDevices();
        const QStringList texts = m_host.prompts.texts();
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.first().contains(QLatin1String("UDP port 4001")), qPrintable(texts.first()));
        QCOMPARE(window->deviceList()->topLevelItemCount(), 0);
        m_host.prompts.clear();
        m_host.prompts.failOnUnexpected = true;

        // The program holding the port lets go once this file exists, and removes it.
        const QString release = qEnvironmentVariable("CORVANE_E2E_RELEASE");
        QFile signal(release);
        QVERIFY(signal.open(QIODevice::WriteOnly));
        signal.close();
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(release), 5000);
        window->SearchDevices();
        QVERIFY2(m_host.prompts.messages.isEmpty(),
                 qPrintable(m_host.prompts.texts().join(QLatin1Char('|'))));
        QTRY_COMPARE_WITH_TIMEOUT(window->deviceList()->topLevelItemCount(), 1, 5000);
    }

    // Many devices answering within milliseconds: every one listed, once.
    void burst()
    {
        const int count = envInt("CORVANE_E2E_DEVICES", 1000);
        auto window = makeWindow();
        window->SearchDevices();
        QTRY_COMPARE_WITH_TIMEOUT(window->deviceList()->topLevelItemCount(), count, 20000);
        QTest::qWait(300);
        QCOMPARE(window->deviceList()->topLevelItemCount(), count);
        QSet<QString> ips;
        for (const QStringList &row : rows(window->deviceList()))
            ips.insert(row[1]);
        QCOMPARE(ips.size(), count);
    }
};

QTEST_MAIN(TestDiscovery)
#include "tst_discovery.moc"
