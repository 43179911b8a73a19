#include "downloadmode/diagnostic.h"
#include "downloadmode/setipd.h"
#include "ipconfig/quillipaddress.h"
#include "management/programvalues.h"
#include "platform/nativeplatform.h"
#include "support/fakehost.h"
#include "support/fieldtyping.h"
#include "support/testwire.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <memory>

namespace {

using TestWire::tagged;

QByteArray requestFor(const QByteArray &address)
{
    return QByteArrayLiteral("QuorixWire\x90") + address + QByteArray(1, '\0');
}

// Finds a button by object name at any depth. The result is null when the name does not match, and
// the callers use it unchecked.
QPushButton *button(QWidget &dialog, const char *name)
{
    return dialog.findChild<QPushButton *>(QLatin1String(name));
}

// Returns when the click handler does. While the dialog waits for an answer that can take seconds,
// and code placed after this call cannot influence the wait.
void clickOk(QWidget &dialog)
{
    QTest::mouseClick(button(dialog, "Command1"), Qt::LeftButton);
}

// Binds to a port of the system's choosing and releases it on return; 0 means that the bind
// failed.
quint16 freeLoopbackPort()
{
    QUdpSocket probe;
    if (!probe.bind(QHostAddress::LocalHost, 0))
        return 0;
    return probe.localPort();
}

// The dialog on fake endpoints, with the address already in the control.
struct FakeDialog
{
    // Members are built from the top down and destroyed from the bottom up, so the dialog goes
    // first, while the platform and values it was given still exist.
    FakePlatform fake;
    Platform platform = fake.platform();
    ProgramValues values;
    std::unique_ptr<SetIPD> dialog;

    explicit FakeDialog(const QString &address = QStringLiteral("10.0.0.254"))
    {
        dialog = std::make_unique<SetIPD>(values, platform);
        dialog->addressControl()->setIpAddress(address);
        dialog->show();
    }
    FakeEndpoint &endpoint() { return *fake.endpoints.created.at(0); }
    // On the fake clock: inside the acknowledgement wait that reaches that time.
    void deliverAfter(int ms, const QByteArray &datagram)
    {
        fake.clock.at(ms / 1000.0,
                      [this, datagram] { endpoint().deliver(datagram, QStringLiteral("10.1.2.3"), 8888); });
    }
};

// A platform whose endpoints are real sockets; the rest is fake.
struct LoopbackPlatform
{
    FakePlatform fake;
    NativeUdpEndpointFactory endpoints;
    Platform platform{fake.prompts, endpoints, fake.processes, fake.urls, fake.network, fake.system, [] {}};
};

} // namespace

class TestSetIPD : public QObject
{
    Q_OBJECT

private slots:
    void loadsBoundOnEveryAddressAndAimedAtTheBroadcast();
    void refusedAddresses_data();
    void refusedAddresses();
    void ackDuringTheWaitClosesAfterSetIpOk();
    void silenceGivesFailAndALateAckStillCloses();
    void secondOkDuringAWait_data();
    void secondOkDuringAWait();
    void cancelDuringAWaitClosesWithoutAFailure();
    void shownAgainAfterClosingListensAgain();
    void typedAddressOverRealSockets();
    void busyPortWhileDiagnosticIsOpen();
    void strayDatagramDoesNotRedirectTheRequest_data();
    void strayDatagramDoesNotRedirectTheRequest();
    void enterInAnAddressFieldSendsNothing_data();
    void enterInAnAddressFieldSendsNothing();
    void enterOnOkSendsOneRequest();
    void clickIntoFilledFieldThenTypeReplaces_data();
    void clickIntoFilledFieldThenTypeReplaces();
};

void TestSetIPD::loadsBoundOnEveryAddressAndAimedAtTheBroadcast()
{
    FakeDialog d{QString()};
    FakeEndpoint &endpoint = d.endpoint();
    QCOMPARE(endpoint.state(), 1);
    QCOMPARE(endpoint.localPort(), quint16(8001));
    QCOMPARE(endpoint.localIp(), QStringLiteral("0.0.0.0"));
    QCOMPARE(endpoint.boundInterface, QString());
    // The dialog aims at the broadcast address and not at a selected device; its purpose is to
    // give a device an address.
    QCOMPARE(endpoint.remoteHost(), QStringLiteral("255.255.255.255"));
    QCOMPARE(endpoint.remotePort(), quint16(8888));
    // Loading only listens; the request waits for OK.
    QVERIFY(endpoint.sent.isEmpty());

    SetIPD &dialog = *d.dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Set IP"));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("Label1"))->text(), QStringLiteral("IP Address :"));
    QCOMPARE(button(dialog, "Command1")->text(), QStringLiteral("OK"));
    QCOMPARE(button(dialog, "Command2")->text(), QStringLiteral("Cancel"));
    QCOMPARE(dialog.addressControl()->objectName(), QStringLiteral("QuillIPAddress1"));
    // This is what OK would read from an untouched control, and refusedAddresses has a row showing
    // that it is turned down.
    QCOMPARE(dialog.addressControl()->ipAddress(), QStringLiteral("0.0.0.0"));
    // Only Cancel or an acknowledgement closes it: no close box, no system menu.
    QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowSystemMenuHint));
    QVERIFY(d.fake.prompts.messages.isEmpty());
}

// Two rules cover the readable rows: the first field must not be 0, and the fourth must be neither
// 0 nor 255.
void TestSetIPD::refusedAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addRow("network address") << QStringLiteral("192.168.1.0");
    QTest::addRow("first field 0") << QStringLiteral("0.1.2.3");
    QTest::addRow("fourth field 255") << QStringLiteral("10.0.0.255");
    // Refused by its fourth field already, with no rule of its own needed.
    QTest::addRow("limited broadcast") << QStringLiteral("255.255.255.255");
    QTest::addRow("as loaded") << QStringLiteral("0.0.0.0");
    // Judged as the inet_addr reading converts them, too.
    QTest::addRow("unreadable octal 09") << QStringLiteral("10.99.0.09");
    // A leading zero means octal to inet_addr, so "001" is 1 and the rest 0. The first field is
    // then 0.
    QTest::addRow("reads as 0.0.0.1") << QStringLiteral("000.000.000.001");
    // "000" has the value 0, so this counts as a network address although its text is not "0".
    QTest::addRow("reads as 10.99.0.0") << QStringLiteral("10.99.0.000");
    QTest::addRow("fourth field 00") << QStringLiteral("10.0.0.00");
    QTest::addRow("first field 00") << QStringLiteral("00.10.1.2");
}

void TestSetIPD::refusedAddresses()
{
    QFETCH(QString, address);
    FakeDialog d;
    // Keyboard focus goes to fields of the active window, and the loop below depends on it.
    QVERIFY(QTest::qWaitForWindowActive(d.dialog.get()));
    // Typed, so that the fields hold the texts as given ("09", "000").
    const QStringList parts = address.split(QLatin1Char('.'));
    for (int i = 0; i < 4; ++i) {
        // The fields are named txtIP0 to txtIP3 from left to right, matching the index into parts.
        auto *field = d.dialog->addressControl()->findChild<QLineEdit *>(QStringLiteral("txtIP%1").arg(i));
        // Every field is clicked anew, because typing three digits moves the focus on by itself
        // while shorter parts leave it where it was.
        QTest::mouseClick(field, Qt::LeftButton);
        QTRY_COMPARE(QApplication::focusWidget(), field);
        // The field already holds part of the default address. Without clearing it first the new
        // digits would be added to the old ones.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, parts[i]);
    }
    // Makes sure that the control hands over the text unnormalised; otherwise the octal rows would
    // test something else.
    QCOMPARE(d.dialog->addressControl()->ipAddress(), address);
    clickOk(*d.dialog);

    // The click returns at once here: a refused address starts no wait.
    QCOMPARE(d.fake.prompts.messages.size(), 1);
    const MessageBoxRequest &box = d.fake.prompts.messages[0];
    QCOMPARE(box.text, address + QStringLiteral(" is not a valid IP address"));
    QCOMPARE(box.icon, MessageBoxRequest::Icon::Exclamation);
    QCOMPARE(box.caption, std::optional<QString>(QStringLiteral("Corvane Wireless AP Utility")));
    QVERIFY(d.endpoint().sent.isEmpty());
    QVERIFY(d.dialog->isVisible());
}

// Runs the dialog through exec(), so the wait for the answer is a loop nested inside the dialog's
// own.
void TestSetIPD::ackDuringTheWaitClosesAfterSetIpOk()
{
    FakeDialog d;
    bool openWhileBoxShown = false;
    // Called when a box would open, the one moment at which the order of box and closing can be
    // seen.
    d.fake.prompts.onMessage = [&](const MessageBoxRequest &) { openWhileBoxShown = d.dialog->isVisible(); };
    d.deliverAfter(300, tagged('\x91'));
    // A zero timer fires once exec() is running its loop. A click before exec() would finish the
    // whole exchange before the loop began.
    QTimer::singleShot(0, d.dialog.get(), [&] { clickOk(*d.dialog); });

    const int result = d.dialog->exec();

    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(d.fake.prompts.texts(), QStringList{QStringLiteral("Set IP OK")});
    QCOMPARE(d.fake.prompts.messages[0].icon, MessageBoxRequest::Icon::Information);
    QCOMPARE(d.fake.prompts.messages[0].caption,
             std::optional<QString>(QStringLiteral("Corvane Wireless AP Utility")));
    // The box comes up over the open dialog, which closes after it.
    QVERIFY(openWhileBoxShown);
    QVERIFY(!d.dialog->isVisible());
    QVERIFY(d.dialog->SetIpAcknowledged());
    // An accepted dialog must give up its port, or the next one to load could not bind it.
    QCOMPARE(d.endpoint().state(), 0);
    QCOMPARE(d.endpoint().sent.size(), 1);
    // Compared as spaced hex, so that a mismatch prints readably in spite of the control bytes.
    QCOMPARE(d.endpoint().sent[0].data.toHex(' '), requestFor("10.0.0.254").toHex(' '));
    QCOMPARE(d.endpoint().sent[0].host, QStringLiteral("255.255.255.255"));
    QCOMPARE(d.endpoint().sent[0].port, quint16(8888));
}

void TestSetIPD::silenceGivesFailAndALateAckStillCloses()
{
    FakeDialog d;
    // Nothing that is not a SetIpAck ends the wait.
    d.deliverAfter(100, tagged('\xa0'));
    d.deliverAfter(200, tagged('\xa2', "RAM OK\r\n"));
    d.deliverAfter(300, QByteArrayLiteral("QuorixWire"));
    d.deliverAfter(400, QByteArrayLiteral("quorixWire\x91"));
    d.deliverAfter(500, QByteArrayLiteral("QuorixWire\x90"
                                          "10.0.0.254"));

    const qint64 clickedAt = d.fake.clock.now;
    clickOk(*d.dialog);
    // One wait of the whole three seconds, through every datagram above.
    QCOMPARE(d.fake.clock.waits, QList<double>{3.0});
    QCOMPARE(d.fake.clock.now - clickedAt, FakeClock::toNanoseconds(3.0));

    QCOMPARE(d.fake.prompts.texts(), QStringList{QStringLiteral("Set IP Fail")});
    QCOMPARE(d.fake.prompts.messages[0].icon, MessageBoxRequest::Icon::Information);
    QCOMPARE(d.fake.prompts.messages[0].caption,
             std::optional<QString>(QStringLiteral("Corvane Wireless AP Utility")));
    QVERIFY(d.dialog->isVisible());
    QVERIFY(d.dialog->isListening());
    QCOMPARE(d.dialog->addressControl()->ipAddress(), QStringLiteral("10.0.0.254"));

    // The device answers after all, while the dialog is still open.
    d.endpoint().deliver(tagged('\x91'), QStringLiteral("10.1.2.3"), 8888);
    QCOMPARE(d.fake.prompts.texts(),
             (QStringList{QStringLiteral("Set IP Fail"), QStringLiteral("Set IP OK")}));
    QVERIFY(!d.dialog->isVisible());
    QCOMPARE(d.dialog->result(), int(QDialog::Accepted));
    QCOMPARE(d.endpoint().state(), 0);
}

// The second press always comes at 500 ms, inside the first wait; the rows vary its address and
// whether the device answers.
void TestSetIPD::secondOkDuringAWait_data()
{
    QTest::addColumn<QString>("secondAddress");
    QTest::addColumn<int>("ackAtMs"); // -1: the device stays silent
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QList<QByteArray>>("requests");
    QTest::addColumn<bool>("stillOpen");

    // Presses at 0 and 500 ms, acknowledgement at 1200 ms: both requests go out, but one answer
    // settles both and closes the dialog.
    QTest::addRow("ack after the second request")
        << QStringLiteral("10.0.0.9") << 1200 << QStringList{QStringLiteral("Set IP OK")}
        << QList<QByteArray>{requestFor("10.0.0.254"), requestFor("10.0.0.9")} << false;
    // Two requests and one failure box. If each press reported for itself there would be two.
    QTest::addRow("silence: one failure for both presses")
        << QStringLiteral("10.0.0.9") << -1 << QStringList{QStringLiteral("Set IP Fail")}
        << QList<QByteArray>{requestFor("10.0.0.254"), requestFor("10.0.0.9")} << true;
    // The refusal is told at once and sends nothing, so only the first request is on record, and
    // its failure follows when the first wait ends.
    QTest::addRow("second address refused, first wait goes on")
        << QStringLiteral("10.0.0.0") << -1
        << QStringList{QStringLiteral("10.0.0.0 is not a valid IP address"), QStringLiteral("Set IP Fail")}
        << QList<QByteArray>{requestFor("10.0.0.254")} << true;
}

void TestSetIPD::secondOkDuringAWait()
{
    QFETCH(QString, secondAddress);
    QFETCH(int, ackAtMs);
    QFETCH(QStringList, boxes);
    QFETCH(QList<QByteArray>, requests);
    QFETCH(bool, stillOpen);

    FakeDialog d;
    bool acknowledgedBeforeSecondPress = true;
    d.fake.clock.at(0.5, [&] {
        acknowledgedBeforeSecondPress = d.dialog->SetIpAcknowledged();
        d.dialog->addressControl()->setIpAddress(secondAddress);
        clickOk(*d.dialog);
    });
    if (ackAtMs >= 0)
        d.deliverAfter(ackAtMs, tagged('\x91'));

    clickOk(*d.dialog);

    QVERIFY(!acknowledgedBeforeSecondPress);
    QCOMPARE(d.fake.prompts.texts(), boxes);
    QList<QByteArray> sent;
    for (const auto &s : d.endpoint().sent)
        sent.append(s.data);
    QCOMPARE(sent, requests);
    QCOMPARE(d.dialog->isVisible(), stillOpen);
}

void TestSetIPD::cancelDuringAWaitClosesWithoutAFailure()
{
    FakeDialog d;
    d.fake.clock.at(0.3, [&] { QTest::mouseClick(button(*d.dialog, "Command2"), Qt::LeftButton); });
    clickOk(*d.dialog);

    QVERIFY(!d.dialog->isVisible());
    QCOMPARE(d.dialog->result(), int(QDialog::Rejected));
    QCOMPARE(d.endpoint().state(), 0);
    // A box after the dialog has gone would float without an owner.
    QVERIFY(d.fake.prompts.messages.isEmpty());
}

void TestSetIPD::shownAgainAfterClosingListensAgain()
{
    FakeDialog d;
    // No OK was pressed: an acknowledgement closes a listening dialog even without a request of
    // its own.
    d.endpoint().deliver(tagged('\x91'), QStringLiteral("10.1.2.3"), 8888);
    QVERIFY(!d.dialog->isVisible());
    QCOMPARE(d.endpoint().state(), 0);

    d.dialog->show();
    QCOMPARE(d.endpoint().state(), 1);
    // Showing it again loads it again on the same endpoint, hence the second bind.
    QCOMPARE(d.endpoint().bindCount, 2);
    // A new acknowledgement for the new request; the one from the first showing must not stand in
    // the way of this wait.
    d.deliverAfter(200, tagged('\x91'));
    clickOk(*d.dialog);
    // The first box belongs to the unrequested acknowledgement, the second to the press just made.
    QCOMPARE(d.fake.prompts.texts(), (QStringList{QStringLiteral("Set IP OK"), QStringLiteral("Set IP OK")}));
    QCOMPARE(d.endpoint().sent.size(), 1);
    QVERIFY(!d.dialog->isVisible());
}

void TestSetIPD::typedAddressOverRealSockets()
{
    QUdpSocket device;
    QVERIFY2(device.bind(QHostAddress::LocalHost, 0), qPrintable(device.errorString()));
    QList<QByteArray> heard;
    // Acts as the device. The slot runs on this same thread, from the event loop that the dialog
    // keeps turning while it waits.
    connect(&device, &QUdpSocket::readyRead, &device, [&] {
        // Reads until nothing is pending, since one signal can stand for several datagrams.
        while (device.hasPendingDatagrams()) {
            const QNetworkDatagram request = device.receiveDatagram();
            heard.append(request.data());
            // makeReply() swaps sender and receiver, so the answer goes to the port the dialog
            // bound.
            device.writeDatagram(request.makeReply(tagged('\x91')));
        }
    });

    LoopbackPlatform host;
    ProgramValues values;
    DownloadModeLink link;
    link.hostPort = freeLoopbackPort();
    link.localIp = QStringLiteral("127.0.0.1");
    // Points the "broadcast" at loopback, so the request reaches the socket above and does not
    // leave the machine.
    link.broadcastHost = QStringLiteral("127.0.0.1");
    link.devicePort = device.localPort();
    SetIPD dialog(values, host.platform, nullptr, link);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QVERIFY(dialog.isListening());

    dialog.addressControl()->setFocus();
    // Three digits move on to the next field by themselves; "." moves on from a shorter one.
    for (const QChar c : QStringLiteral("1921681.20")) {
        // Asked again for each character because the focus moves: "192" and "168" each fill a
        // field and step on, "1" needs the dot, and "20" stays in the last field.
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QTest::keyClick(focus, c.toLatin1());
    }
    QCOMPARE(dialog.addressControl()->ipAddress(), QStringLiteral("192.168.1.20"));
    // Request, reply and box all happen inside this click, so the checks below need no polling.
    clickOk(dialog);

    QCOMPARE(heard, QList<QByteArray>{requestFor("192.168.1.20")});
    QCOMPARE(host.fake.prompts.texts(), QStringList{QStringLiteral("Set IP OK")});
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.isListening());
}

// Both windows listen on one port, and whoever comes first holds it. The case follows the dialog
// from refusal to success without reopening it.
void TestSetIPD::busyPortWhileDiagnosticIsOpen()
{
    QUdpSocket device;
    QVERIFY2(device.bind(QHostAddress::LocalHost, 0), qPrintable(device.errorString()));

    LoopbackPlatform host;
    ProgramValues values;
    DownloadModeLink link;
    link.hostPort = freeLoopbackPort();
    link.localIp = QStringLiteral("127.0.0.1");
    link.broadcastHost = QStringLiteral("127.0.0.1");
    link.devicePort = device.localPort();

    // Shown first, so it owns the port when the dialog loads with the same link.
    Diagnostic diagnostic(values, host.platform, nullptr, link);
    diagnostic.show();
    QVERIFY(diagnostic.isListening());

    SetIPD dialog(values, host.platform, nullptr, link);
    dialog.addressControl()->setIpAddress(QStringLiteral("10.0.0.254"));
    dialog.show();
    QTRY_COMPARE_WITH_TIMEOUT(host.fake.prompts.messages.size(), 1, 5000);
    // A copy and not a reference: the list grows with the next box, and growing can move its
    // elements.
    const MessageBoxRequest box = host.fake.prompts.messages[0];
    QVERIFY2(box.text.contains(QString::number(link.hostPort)), qPrintable(box.text));
    QCOMPARE(box.icon, MessageBoxRequest::Icon::Exclamation);
    // The dialog stays open without a port, and the next press of OK tries again.
    QVERIFY(!dialog.isListening());

    // OK with the port still held: told again, and no wait.
    clickOk(dialog);
    QCOMPARE(host.fake.prompts.messages.size(), 2);
    // The same words as at load, because the same bind failed again.
    QCOMPARE(host.fake.prompts.messages[1].text, box.text);

    // The diagnostic window keeps working meanwhile.
    QCOMPARE(device.writeDatagram(tagged('\xa1'), QHostAddress::LocalHost, link.hostPort), qint64(11));
    // The datagram sent above is the ten-letter tag plus one code byte, hence 11. Its single row
    // shows that the dialog's failed binds did not disturb the window holding the port.
    QTRY_COMPARE_WITH_TIMEOUT(diagnostic.list()->count(), 1, 5000);
    QCOMPARE(diagnostic.list()->item(0)->text(), QStringLiteral("Diagnostic Finish"));
    // The refused press must not have sent a request. This works because nothing reads the device
    // socket yet; the reader is connected further down.
    QVERIFY(!device.hasPendingDatagrams());

    // Once the diagnostic window has let the port go, OK binds and sends.
    QList<QByteArray> heard;
    connect(&device, &QUdpSocket::readyRead, &device, [&] {
        while (device.hasPendingDatagrams()) {
            const QNetworkDatagram request = device.receiveDatagram();
            heard.append(request.data());
            device.writeDatagram(request.makeReply(tagged('\x91')));
        }
    });
    // Releases the port. The dialog is not shown again, so the bind has to come from OK itself.
    diagnostic.close();
    clickOk(dialog);
    QCOMPARE(heard, QList<QByteArray>{requestFor("10.0.0.254")});
    // Only the last box is compared, since two failures were recorded before it.
    QCOMPARE(host.fake.prompts.texts().last(), QStringLiteral("Set IP OK"));
    QVERIFY(!dialog.isVisible());
}

void TestSetIPD::strayDatagramDoesNotRedirectTheRequest_data()
{
    // Whatever reaches port 8001 before OK, from wherever: the endpoint's remote port
    // follows its sender, but the request is for the devices on port 8888.
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<int>("sourcePort");
    // The source ports all differ from 8888, so a request that followed the last sender would give
    // itself away.
    QTest::addRow("untagged bytes from port 4321") << QByteArrayLiteral("hello") << 4321;
    QTest::addRow("a tagged unknown code from port 69") << tagged('\x42') << 69;
    // A valid message, but one meant for the diagnostic window; here it counts as stray.
    QTest::addRow("a diagnostic notice from port 8889") << tagged('\xa0') << 8889;
    QTest::addRow("empty datagram from port 1") << QByteArray() << 1;
}

void TestSetIPD::strayDatagramDoesNotRedirectTheRequest()
{
    QFETCH(QByteArray, datagram);
    QFETCH(int, sourcePort);
    FakeDialog d;
    // Comes before OK, while the dialog is idle. The column holds an int, hence the cast to a
    // port.
    d.endpoint().deliver(datagram, QStringLiteral("10.0.0.66"), static_cast<quint16>(sourcePort));
    d.deliverAfter(100, tagged('\x91'));
    QTimer::singleShot(0, d.dialog.get(), [&] { clickOk(*d.dialog); });
    QCOMPARE(d.dialog->exec(), int(QDialog::Accepted));
    QCOMPARE(d.endpoint().sent.size(), 1);
    QCOMPARE(d.endpoint().sent[0].host, QStringLiteral("255.255.255.255"));
    QCOMPARE(d.endpoint().sent[0].port, quint16(8888));
}

void TestSetIPD::enterInAnAddressFieldSendsNothing_data()
{
    QTest::addColumn<int>("field");
    for (int i = 0; i < 4; ++i)
        QTest::addRow("txtIP%d", i) << i;
}

// In a QDialog, Enter in a field normally presses the default button, which here would broadcast a
// half-typed address.
void TestSetIPD::enterInAnAddressFieldSendsNothing()
{
    QFETCH(int, field);
    FakeDialog d;
    QVERIFY(QTest::qWaitForWindowActive(d.dialog.get()));
    auto *target = d.dialog->addressControl()->findChild<QLineEdit *>(QStringLiteral("txtIP%1").arg(field));
    QVERIFY(target);
    // Arrives as if by the Tab key, the way a keyboard user reaches the field.
    target->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), target);
    // Return on the main block and Enter on the keypad are different key codes, so both are tried.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(target, key);
    QVERIFY(d.endpoint().sent.isEmpty());
    // No box either: an OK that refused the address would also leave the sent list empty.
    QCOMPARE(d.fake.prompts.texts(), QStringList());
    QVERIFY(d.dialog->isVisible());
    // Guards the cause as well as the effect. A button with autoDefault set can become the default
    // when the focus moves, and would then take Enter from a field.
    for (QPushButton *b : d.dialog->findChildren<QPushButton *>())
        QVERIFY2(!b->isDefault() && !b->autoDefault(), qPrintable(b->objectName()));
}

// The counterpart of the case above: with OK itself focused, Return does press it.
void TestSetIPD::enterOnOkSendsOneRequest()
{
    FakeDialog d;
    QVERIFY(QTest::qWaitForWindowActive(d.dialog.get()));
    QPushButton *ok = button(*d.dialog, "Command1");
    ok->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), ok);
    // Scheduled before the key, because the key press is what enters the wait.
    d.deliverAfter(50, tagged('\x91'));
    QTest::keyClick(ok, Qt::Key_Return);
    // Exactly one, so the key is not acted on twice, once by the button and again by the dialog.
    QCOMPARE(d.endpoint().sent.size(), 1);
    QCOMPARE(d.endpoint().sent[0].data, requestFor("10.0.0.254"));
    QCOMPARE(d.fake.prompts.texts(), QStringList{QStringLiteral("Set IP OK")});
    QTRY_VERIFY(!d.dialog->isVisible());
}

QTEST_MAIN(TestSetIPD)
#include "tst_setipd.moc"

void TestSetIPD::clickIntoFilledFieldThenTypeReplaces_data()
{
    // A filled control; the user clicks into one field and types the address from there
    // on. Clicks at the start, the middle and the end of the field's text.
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("caretAt");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    const struct
    {
        int field;
        const char *typed;
        const char *expected;
    } cases[] = {
        {0, "10.99.0.22", "10.99.0.22"},
        {2, "7.8", "192.168.7.8"},
        {3, "20", "192.168.100.20"},
    };
    const char *places[] = {"start", "middle", "end"};
    for (const auto &c : cases)
        for (int place = 0; place < 3; ++place)
            QTest::addRow("field %d, click at the %s", c.field, places[place])
                << c.field << place << QString::fromLatin1(c.typed) << QString::fromLatin1(c.expected);
}

void TestSetIPD::clickIntoFilledFieldThenTypeReplaces()
{
    QFETCH(int, field);
    QFETCH(int, caretAt);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    FakeDialog d{QStringLiteral("192.168.100.254")};
    QVERIFY(QTest::qWaitForWindowActive(d.dialog.get()));
    QuillIPAddress &control = *d.dialog->addressControl();
    auto *target = control.findChild<QLineEdit *>(QStringLiteral("txtIP%1").arg(field));
    const int length = static_cast<int>(target->text().size());
    QTest::mouseClick(target, Qt::LeftButton, {},
                      caretPoint(*target, caretAt == 0   ? 0
                                          : caretAt == 1 ? length / 2
                                                         : length));
    QTRY_COMPARE(QApplication::focusWidget(), target);
    QCOMPARE(target->selectedText(), target->text());
    typeWhereFocused(typed);
    QCOMPARE(control.ipAddress(), expected);

    // OK sends what the control holds; the answer ends the wait at once.
    d.deliverAfter(0, tagged('\x91'));
    clickOk(*d.dialog);
    QCOMPARE(d.endpoint().sent.size(), 1);
    QCOMPARE(d.endpoint().sent[0].data, requestFor(expected.toLatin1()));
}
