#include "downloadmode/diagnostic.h"
#include "management/programvalues.h"
#include "platform/nativeplatform.h"
#include "support/fakehost.h"
#include "support/testwire.h"

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <QUdpSocket>

namespace {

using TestWire::tagged;

// Puts rows, order and blank lines into one value, so that a single QCOMPARE catches a missing,
// extra or misplaced row.
QStringList listLines(const Diagnostic &window)
{
    QStringList lines;
    for (int i = 0; i < window.list()->count(); ++i)
        lines.append(window.list()->item(i)->text());
    return lines;
}

// The probe is destroyed on return, which releases the port so that the window under test can bind
// it. A result of 0 means that no port could be bound; the caller checks for it.
quint16 freeLoopbackPort()
{
    QUdpSocket probe;
    // Port 0 leaves the choice to the system, so test runs do not compete for one fixed number.
    if (!probe.bind(QHostAddress::LocalHost, 0))
        return 0;
    return probe.localPort();
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot whose name ends in _data supplies
// rows for its namesake, which then runs once per row.
class TestDiagnostic : public QObject
{
    Q_OBJECT

private slots:
    void loadBindsHostPortAndAddressesTheDevice();
    void messagesFillTheList_data();
    void messagesFillTheList();
    void startClearsWhatCameBefore();
    void reshowKeepsTheListAndCloseFreesThePort();
    void listKeepsItsSizeWhenResized();
    void realDatagramsOnLoopback();
    void busyPortIsReportedAndWindowStaysUsable();
    void burstEndsScrolledToItsLastLine();
};

void TestDiagnostic::loadBindsHostPortAndAddressesTheDevice()
{
    FakePlatform fake;
    Platform platform = fake.platform();
    ProgramValues values;
    values.SelectedDeviceIp = QStringLiteral("192.168.1.254");
    Diagnostic window(values, platform);
    window.show();

    QCOMPARE(fake.endpoints.created.size(), 1);
    FakeEndpoint &endpoint = *fake.endpoints.created[0];
    // State 1 goes with a bound endpoint; closing the window brings it back to 0, as the reshow
    // case checks.
    QCOMPARE(endpoint.state(), 1);
    QCOMPARE(endpoint.localPort(), quint16(8001));
    // The wildcard address together with an empty interface name ties reception to no particular
    // adapter.
    QCOMPARE(endpoint.localIp(), QStringLiteral("0.0.0.0"));
    QCOMPARE(endpoint.boundInterface, QString());
    // The selected device sets where the endpoint is aimed, not whom it listens to:
    // messagesFillTheList delivers from an address that was never selected.
    QCOMPARE(endpoint.remoteHost(), QStringLiteral("192.168.1.254"));
    QCOMPARE(endpoint.remotePort(), quint16(8888));
    QCOMPARE(window.windowTitle(), QStringLiteral("Diagnostic"));
    QCOMPARE(window.list()->count(), 0);
    QVERIFY(window.isWindow());
    QVERIFY(!window.isModal());
    QVERIFY(fake.prompts.messages.isEmpty());
}

// Each row pairs the datagrams, in order of arrival, with the complete list expected at the end.
void TestDiagnostic::messagesFillTheList_data()
{
    QTest::addColumn<QList<QByteArray>>("datagrams");
    QTest::addColumn<QStringList>("lines");

    // A null QString compares equal to an empty one, so this matches blank rows whichever way they
    // were made.
    const QString empty;
    // The start gives its title and a blank (2 rows), the first text two lines and a blank (3),
    // the second A, B and a blank (3), the finish 1: nine in all. Tabs split text as line ends do,
    // and two in a row leave no blank row between A and B.
    QTest::addRow("a whole test run")
        << QList<QByteArray>{tagged('\xa0'), tagged('\xa2', "RAM OK\r\nFlash OK\r\n"),
                             tagged('\xa2', "A\t\tB\t"), tagged('\xa1')}
        << QStringList{QStringLiteral("Start Testing"),
                       empty,
                       QStringLiteral("RAM OK"),
                       QStringLiteral("Flash OK"),
                       empty,
                       QStringLiteral("A"),
                       QStringLiteral("B"),
                       empty,
                       QStringLiteral("Diagnostic Finish")};
    // Without a start nothing is cleared, so the second run lands below the first: 3 + 3 rows. A
    // bare line feed ends a line just as CR LF does.
    QTest::addRow("text and finish without a start accumulate")
        << QList<QByteArray>{tagged('\xa2', "one\n"), tagged('\xa1'), tagged('\xa2', "two\n"), tagged('\xa1')}
        << QStringList{QStringLiteral("one"), empty, QStringLiteral("Diagnostic Finish"),
                       QStringLiteral("two"), empty, QStringLiteral("Diagnostic Finish")};
    // The first datagram leaves two rows, so that a wrong clear would show as well as a wrong
    // addition. The five after it carry other codes, the tag without a code, the tag in the wrong
    // case, and nothing at all.
    QTest::addRow("foreign and damaged datagrams change nothing")
        << QList<QByteArray>{tagged('\xa2', "kept\n"),
                             tagged('\x91'),
                             tagged('\x90', "10.0.0.1"),
                             QByteArrayLiteral("QuorixWire"),
                             QByteArrayLiteral("quorixwire\xa0"),
                             QByteArray()}
        << QStringList{QStringLiteral("kept"), empty};
}

void TestDiagnostic::messagesFillTheList()
{
    QFETCH(QList<QByteArray>, datagrams);
    QFETCH(QStringList, lines);

    FakePlatform fake;
    Platform platform = fake.platform();
    ProgramValues values;
    Diagnostic window(values, platform);
    window.show();
    // Taken after show() and kept for the rest of the case; the window goes on using this one
    // endpoint.
    FakeEndpoint &endpoint = *fake.endpoints.created[0];
    for (const QByteArray &datagram : datagrams)
        endpoint.deliver(datagram, QStringLiteral("10.9.9.9"), 8888);

    QCOMPARE(listLines(window), lines);
    // The window listens without answering, whatever the row delivered.
    QVERIFY(endpoint.sent.isEmpty());
}

void TestDiagnostic::startClearsWhatCameBefore()
{
    FakePlatform fake;
    Platform platform = fake.platform();
    ProgramValues values;
    Diagnostic window(values, platform);
    window.show();
    FakeEndpoint &endpoint = *fake.endpoints.created[0];
    endpoint.deliver(tagged('\xa0'), QStringLiteral("10.0.0.2"));
    endpoint.deliver(tagged('\xa2', "old run\r\n"), QStringLiteral("10.0.0.2"));
    endpoint.deliver(tagged('\xa1'), QStringLiteral("10.0.0.2"));
    // Start 2, text with its blank 2, finish 1. The count proves that there is something to clear
    // before the second start.
    QCOMPARE(window.list()->count(), 5);

    // A start from another device clears too: the sender is not examined.
    endpoint.deliver(tagged('\xa0'), QStringLiteral("10.0.0.3"));
    // The clear comes before the start's own two rows are added; the other order would leave an
    // empty list.
    QCOMPARE(listLines(window), (QStringList{QStringLiteral("Start Testing"), QString()}));
}

void TestDiagnostic::reshowKeepsTheListAndCloseFreesThePort()
{
    FakePlatform fake;
    Platform platform = fake.platform();
    ProgramValues values;
    values.SelectedDeviceIp = QStringLiteral("10.0.0.2");
    Diagnostic window(values, platform);
    window.show();
    FakeEndpoint &endpoint = *fake.endpoints.created[0];
    endpoint.deliver(tagged('\xa2', "line\n"), QStringLiteral("10.0.0.2"));

    // The Diagnostic command on an open window only brings it forward.
    window.show();
    window.raise();
    window.activateWindow();
    QCOMPARE(listLines(window), (QStringList{QStringLiteral("line"), QString()}));
    // A second load would have bound again and emptied the list, so the count shows that show() on
    // an open window does not reload it.
    QCOMPARE(endpoint.bindCount, 1);

    window.close();
    // The port has to be free again for whatever binds it next.
    QCOMPARE(endpoint.state(), 0);
    QVERIFY(!window.isListening());

    // Opened again after closing: loaded afresh, addressed to the device selected now.
    values.SelectedDeviceIp = QStringLiteral("10.0.0.7");
    window.show();
    QCOMPARE(endpoint.state(), 1);
    // The count runs over the endpoint's whole life: the same object is bound a second time, not
    // replaced.
    QCOMPARE(endpoint.bindCount, 2);
    QCOMPARE(endpoint.remoteHost(), QStringLiteral("10.0.0.7"));
    QCOMPARE(window.list()->count(), 0);
}

void TestDiagnostic::listKeepsItsSizeWhenResized()
{
    FakePlatform fake;
    Platform platform = fake.platform();
    ProgramValues values;
    Diagnostic window(values, platform);
    window.show();
    const QRect before = window.list()->geometry();
    // Two empty rectangles would compare equal and let the case pass without proving anything.
    QVERIFY(before.width() > 0 && before.height() > 0);
    window.resize(window.width() * 2, window.height() * 2);
    QCOMPARE(window.list()->geometry(), before);
}

void TestDiagnostic::realDatagramsOnLoopback()
{
    FakePlatform fake;
    NativeUdpEndpointFactory endpoints;
    Platform platform{fake.prompts, endpoints, fake.processes, fake.urls, fake.network, fake.system, [] {}};
    ProgramValues values;
    DownloadModeLink link;
    link.hostPort = freeLoopbackPort();
    link.localIp = QStringLiteral("127.0.0.1");
    QVERIFY(link.hostPort != 0);
    Diagnostic window(values, platform, nullptr, link);
    window.show();
    QVERIFY(window.isListening());

    QUdpSocket device;
    QVERIFY2(device.bind(QHostAddress::LocalHost, 0), qPrintable(device.errorString()));
    const QList<QByteArray> sequence{tagged('\xa0'), tagged('\xa2', "RAM OK\r\nFlash OK\r\n"),
                                     tagged('\xa1')};
    for (const QByteArray &datagram : sequence)
        QCOMPARE(device.writeDatagram(datagram, QHostAddress::LocalHost, link.hostPort), datagram.size());

    const QStringList expected{
        QStringLiteral("Start Testing"), QString(), QStringLiteral("RAM OK"),
        QStringLiteral("Flash OK"),      QString(), QStringLiteral("Diagnostic Finish")};
    QTRY_COMPARE_WITH_TIMEOUT(listLines(window), expected, 5000);
    QVERIFY(fake.prompts.messages.isEmpty());
}

void TestDiagnostic::busyPortIsReportedAndWindowStaysUsable()
{
    QUdpSocket holder;
    QVERIFY2(holder.bind(QHostAddress::LocalHost, 0), qPrintable(holder.errorString()));

    FakePlatform fake;
    NativeUdpEndpointFactory endpoints;
    Platform platform{fake.prompts, endpoints, fake.processes, fake.urls, fake.network, fake.system, [] {}};
    ProgramValues values;
    DownloadModeLink link;
    link.hostPort = holder.localPort();
    link.localIp = QStringLiteral("127.0.0.1");
    Diagnostic window(values, platform, nullptr, link);
    window.show();

    QTRY_COMPARE_WITH_TIMEOUT(fake.prompts.messages.size(), 1, 5000);
    const MessageBoxRequest &box = fake.prompts.messages[0];
    QVERIFY2(box.text.contains(QString::number(link.hostPort)), qPrintable(box.text));
    QCOMPARE(box.caption, std::optional<QString>(QStringLiteral("Corvane Wireless AP Utility")));
    QCOMPARE(box.icon, MessageBoxRequest::Icon::Exclamation);
    QVERIFY(!window.isListening());
    QVERIFY(window.isVisible());

    // Once the port is free, closing and opening the window again listens.
    holder.close();
    window.close();
    window.show();
    QVERIFY(window.isListening());
    QCOMPARE(fake.prompts.messages.size(), 1);
}

void TestDiagnostic::burstEndsScrolledToItsLastLine()
{
    FakePlatform fake;
    Platform platform = fake.platform();
    ProgramValues values;
    Diagnostic window(values, platform);
    window.show();
    // Row rectangles and the viewport mean something only once the window has really been laid out
    // on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A burst arrives within one pass of the event loop, as a drained socket hands it over.
    for (int n = 0; n < 40; ++n)
        fake.endpoints.created.value(0)->deliver(tagged('\xa2', "line " + QByteArray::number(n) + "\r\n"),
                                                 QStringLiteral("10.0.0.9"), 8888);
    QListWidget *list = window.list();
    // 40 datagrams of two rows each: row 78 holds the last text and row 79 the blank after it.
    QCOMPARE(list->count(), 80);
    QCOMPARE(list->item(78)->text(), QStringLiteral("line 39"));
    // The last line ends in view.
    QTRY_VERIFY(list->viewport()->rect().contains(list->visualItemRect(list->item(79)).bottomLeft()));
    // The last text has to show too, not just the blank row beneath it.
    QVERIFY(list->viewport()->rect().intersects(list->visualItemRect(list->item(78))));
}

QTEST_MAIN(TestDiagnostic)
#include "tst_diagnostic.moc"
