/*
 * Runs the Setips dialog against a fake platform whose endpoints and message boxes just record, so
 * no packet leaves the machine. Each test adjusts m_values if needed, calls open(), works the
 * controls by mouse and keys, and reads the request bytes from the first endpoint. Replies are put
 * in with deliver() and judged by the message shown and the follow-up sent. A request has 32
 * bytes: 4 of magic, 2 of code, 2 of sequence, the device's MAC, the adapter's MAC, then address,
 * mask and gateway with 4 bytes each.
 */
#include "ipconfig/quillipaddress.h"
#include "ipconfig/setips.h"
#include "management/programvalues.h"
#include "platform/twips.h"
#include "support/fakehost.h"
#include "support/fieldtyping.h"
#include "support/testwire.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <memory>

namespace {

// Expected in bytes 8..13 of each request that OK sends.
const QByteArray DeviceMac = QByteArray::fromHex("000aff3c419b");
// The caption expected on the dialog's boxes, apart from the DHCP failure box, which has an empty
// one.
const QString Title = QStringLiteral("Corvane Wireless AP Utility");

// Builds one adapter entry. MacText is derived from the bytes, so the two forms cannot disagree.
// InterfaceIndex is not set here; the tests that need it fill it in afterwards.
HostAdapter adapter(const char *ip, const char *mask, const char *gateway, const char *mac,
                    const char *ifname)
{
    HostAdapter entry;
    entry.IpText = QLatin1String(ip);
    entry.MaskText = QLatin1String(mask);
    entry.GatewayText = QLatin1String(gateway);
    entry.MacAddress = QByteArray::fromHex(mac);
    entry.MacText = macText(entry.MacAddress);
    entry.InterfaceName = QLatin1String(ifname);
    return entry;
}

// Makes a device reply. The default of 24 bytes is a length the dialog accepts; ignoredDatagrams()
// asks for 23 to get one that is too short.
QByteArray reply(qint16 sequence, quint8 result, int length = 24)
{
    TestWire::SetIpReply reply;
    reply.sequence = sequence;
    reply.result = result;
    reply.length = length;
    return reply.bytes();
}

enum class Mode
{
    Static,
    Dhcp
};

} // namespace

// Needed for the Mode column of replyHandling_data(), and has to stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Mode)

class TestSetips : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadsInDhcpStateOnTheAdapter();
    void designLayout_data();
    void designLayout();
    void controlsNeitherOverlapNorStrayFromTheirFields();
    void addressLessAdaptersToldApartByInterface_data();
    void addressLessAdaptersToldApartByInterface();
    void adapterChoiceDrivesProposalAndRequest_data();
    void adapterChoiceDrivesProposalAndRequest();
    void proposalIsHeldTo255_data();
    void proposalIsHeldTo255();
    void refusedInput_data();
    void refusedInput();
    void twoRefusedClicksThenValidCarrySequence3();
    void typedAddressesAreConverted_data();
    void typedAddressesAreConverted();
    void dhcpAfterStaticRepeatsAddressBytes();
    void clickIntoFilledFieldThenTypeReplaces_data();
    void clickIntoFilledFieldThenTypeReplaces();

    void replyHandling_data();
    void replyHandling();
    void ignoredDatagrams_data();
    void ignoredDatagrams();
    void answerBeforeAnyRequestUsesDhcpWords();

    void bindFailureIsReportedAndDialogStaysUsable();
    void sendFailureIsReportedAndNextClickSends();
    void exitClosesSock1();

    void enterOffTheButtonsSendsNothing_data();
    void enterOffTheButtonsSendsNothing();
    void enterOnAButtonActsOnThatButton_data();
    void enterOnAButtonActsOnThatButton();

    void valuesOutliveAnOpening();

private:
    void open();
    // The first endpoint the fake handed out, or null before a dialog has made one, which open()
    // checks.
    FakeEndpoint *sock1() const { return m_fake->endpoints.created.value(0); }
    // Takes 1 for the address, 2 for the mask and 3 for the gateway.
    QuillIPAddress *address(int n) const
    {
        return m_dialog->findChild<QuillIPAddress *>(QStringLiteral("QuillIPAddress%1").arg(n));
    }
    // Null when no child has both this type and this name; click() turns that into a test failure.
    template <typename T> T *control(const char *name) const
    {
        return m_dialog->findChild<T *>(QLatin1String(name));
    }
    void click(QWidget *widget);
    void selectOption(const char *name);
    void type(QuillIPAddress *target, const QString &dotted);
    void clickOk() { click(control<QPushButton>("Command2")); }

    // The dialog is built on m_values and on the Platform, which in turn comes from the fake.
    // Declaring them in this order makes the dialog go first when the members are destroyed.
    std::unique_ptr<FakePlatform> m_fake;
    std::unique_ptr<Platform> m_platform;
    ProgramValues m_values;
    std::unique_ptr<Setips> m_dialog;
};

void TestSetips::init()
{
    m_fake = std::make_unique<FakePlatform>();
    m_platform = std::make_unique<Platform>(m_fake->platform());
    // Starts from a blank record, since opening a dialog writes SelectedAdapterIndex back into it.
    m_values = ProgramValues();
    m_values.HostAdapters[0] =
        adapter("192.168.1.1", "255.255.255.0", "192.168.1.254", "020000000001", "eth-a");
    m_values.HostAdapters[1] = adapter("192.168.1.10", "255.255.0.0", "192.168.0.1", "020000000002", "eth-b");
    m_values.AdapterCount = 2;
    m_values.SelectedAdapterIp = QStringLiteral("192.168.1.1");
    // Deliberately outside the two entries, so a load that fails to set the index is noticed.
    m_values.SelectedAdapterIndex = 5;
    m_values.SelectedDeviceMac = DeviceMac;
    m_values.SelectedDeviceIp = QStringLiteral("192.168.1.77");
}

// Goes from user to used: the dialog holds on to the platform, and the platform to the fake.
void TestSetips::cleanup()
{
    m_dialog.reset();
    m_platform.reset();
    m_fake.reset();
}

// Tests that need other adapters must change m_values before this call, because the dialog picks
// its adapter and binds while it opens. As in the other helpers, a failed check here returns to
// the test, which carries on.
void TestSetips::open()
{
    m_dialog = std::make_unique<Setips>(m_values, *m_platform);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
    QVERIFY(sock1());
}

void TestSetips::click(QWidget *widget)
{
    QVERIFY(widget);
    // A small option button takes clicks on its indicator, at its left.
    const QPoint at =
        qobject_cast<QRadioButton *>(widget) ? QPoint(4, widget->height() / 2) : widget->rect().center();
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
}

void TestSetips::selectOption(const char *name)
{
    auto *option = control<QRadioButton>(name);
    click(option);
    QTRY_VERIFY(option->isChecked());
}

// Types a dotted address digit by digit, going into each field by mouse, so nothing depends on the
// automatic move to the next field. The old text is removed first.
void TestSetips::type(QuillIPAddress *target, const QString &dotted)
{
    const QStringList parts = dotted.split(QLatin1Char('.'));
    // The loop reads parts[0] to parts[3], so a text with fewer parts must stop here.
    QCOMPARE(parts.size(), 4);
    for (int i = 0; i < 4; ++i) {
        auto *field = target->findChild<QLineEdit *>(QStringLiteral("txtIP%1").arg(i));
        QTest::mouseClick(field, Qt::LeftButton);
        QTRY_COMPARE(QApplication::focusWidget(), field);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, parts[i]);
        // Compares text, not numbers: 010 or 000 must stay as typed, since later tests depend on
        // the leading zeros.
        QCOMPARE(field->text(), parts[i]);
    }
}

// The state right after opening: DHCP chosen, address controls off, the socket bound but nothing
// sent yet.
void TestSetips::loadsInDhcpStateOnTheAdapter()
{
    open();
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Set IP"));
    QVERIFY(m_dialog->windowIcon().isNull());
    QVERIFY(control<QRadioButton>("Option2")->isChecked());
    QVERIFY(!control<QRadioButton>("Option1")->isChecked());
    for (int n = 1; n <= 3; ++n) {
        QVERIFY(!address(n)->isEnabled());
        QCOMPARE(address(n)->ipAddress(), QStringLiteral("0.0.0.0"));
    }
    // init() set 5; the entry whose address equals the selected one is at 0.
    QCOMPARE(m_values.SelectedAdapterIndex, 0);
    // State 1 is the bound socket; exitClosesSock1() sees 0 after closing.
    QCOMPARE(sock1()->state(), 1);
    QCOMPARE(sock1()->localPort(), quint16(4001));
    // Bound to the chosen adapter on port 4001, while requests go out as a broadcast to port 4000.
    QCOMPARE(sock1()->localIp(), QStringLiteral("192.168.1.1"));
    QCOMPARE(sock1()->boundInterface, QStringLiteral("eth-a"));
    QCOMPARE(sock1()->remoteHost(), QStringLiteral("255.255.255.255"));
    QCOMPARE(sock1()->remotePort(), quint16(4000));
    QVERIFY(sock1()->sent.isEmpty());
    QVERIFY(m_fake->prompts.messages.isEmpty());
}

void TestSetips::designLayout_data()
{
    // The control tree and the program's words; where each control sits is checked by
    // what can go wrong with it (outside its frame, on top of another, cut off, beside
    // the wrong field), not by restating its coordinates.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QString>("caption");
    QTest::addRow("Frame1") << "Frame1"
                            << "Setips"
                            << "Set IP";
    // The option buttons carry no text of their own. Label3 and Label1 beside them are their
    // captions, and that is why the layout test checks that these pairs stay together.
    QTest::addRow("Option1") << "Option1"
                             << "Frame1"
                             << "";
    QTest::addRow("Label3") << "Label3"
                            << "Frame1"
                            << "Set IP";
    QTest::addRow("Label2") << "Label2"
                            << "Frame1"
                            << "IP";
    QTest::addRow("Label4") << "Label4"
                            << "Frame1"
                            << "Mask";
    QTest::addRow("Label5") << "Label5"
                            << "Frame1"
                            << "Gateway";
    QTest::addRow("Option2") << "Option2"
                             << "Frame1"
                             << "";
    QTest::addRow("Label1") << "Label1"
                            << "Frame1"
                            << "Enable DHCP";
    QTest::addRow("Command2") << "Command2"
                              << "Setips"
                              << "OK";
    QTest::addRow("Command1") << "Command1"
                              << "Setips"
                              << "EXIT";
}

// The kind of check follows the type of control: a frame must hold its children, an option button
// must show its whole circle, a label must have room for its text.
void TestSetips::designLayout()
{
    QFETCH(QString, name);
    QFETCH(QString, parentName);
    QFETCH(QString, caption);
    open();
    auto *widget = m_dialog->findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget()->objectName(), parentName);
    if (name == QLatin1String("Frame1")) {
        QVERIFY2(widget->rect().contains(widget->childrenRect()), "a control sticks out of the frame");
    } else if (auto *option = qobject_cast<QRadioButton *>(widget)) {
        // The size of the circle depends on the style and the screen, so it is asked from the
        // style in use instead of being written down here.
        QStyleOptionButton style;
        style.initFrom(option);
        const QRect circle = option->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &style, option);
        QVERIFY2(option->rect().contains(circle), "the option button's circle is cut off");
    } else if (auto *label = qobject_cast<QLabel *>(widget)) {
        // sizeHint() is what the text needs in the current font, so a wider font that cuts the
        // caption off fails here.
        QVERIFY2(label->width() >= label->sizeHint().width() && label->height() >= label->sizeHint().height(),
                 "the label's text is cut off");
    }
    // QLabel, the buttons and QGroupBox keep their caption under different names. QAbstractButton
    // covers option buttons and push buttons alike.
    QString text;
    if (auto *label = qobject_cast<QLabel *>(widget))
        text = label->text();
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        text = button->text();
    else if (auto *frame = qobject_cast<QGroupBox *>(widget))
        text = frame->title();
    QCOMPARE(text, caption);
    // A widget's position is relative to its parent, and most of these sit in Frame1, so the
    // corner is first mapped to the dialog.
    QVERIFY2(m_dialog->rect().contains(widget->mapTo(m_dialog.get(), widget->rect().bottomRight())),
             "every control is inside the window");
}

// Checks relations between controls instead of positions, so the layout may shift with fonts and
// styles as long as nothing overlaps and each caption stays beside its field.
void TestSetips::controlsNeitherOverlapNorStrayFromTheirFields()
{
    open();
    // What is drawn: a label's text where its alignment puts it, every other control whole.
    const auto drawn = [this](const QWidget *w) {
        QRect r = w->rect();
        if (auto *label = qobject_cast<const QLabel *>(w))
            r = QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                    label->fontMetrics().size(0, label->text()), label->contentsRect());
        // Everything is brought to dialog coordinates, so controls in the frame can be compared
        // with those directly in the window.
        return QRect(w->mapTo(m_dialog.get(), r.topLeft()), r.size());
    };
    // Hides the member template of the same name. It finds widgets of all types and names the one
    // that is not there, so a failure can be traced.
    const auto control = [this](const char *name) {
        auto *w = m_dialog->findChild<QWidget *>(QLatin1String(name));
        if (!w)
            qWarning("no control %s", name);
        return w;
    };
    // The controls inside the frame and those in the window form separate groups. Compared across
    // them, Frame1 would count as overlapping everything it holds.
    const QList<const char *> inFrame{"Option1", "Label3",          "Label2",          "Label4",
                                      "Label5",  "QuillIPAddress1", "QuillIPAddress2", "QuillIPAddress3",
                                      "Option2", "Label1"};
    const QList<const char *> inWindow{"Frame1", "Command2", "Command1"};
    for (const QList<const char *> &group : {inFrame, inWindow}) {
        for (qsizetype a = 0; a < group.size(); ++a) {
            // Starting at a + 1 takes each pair once: 45 pairs for the ten controls in the frame
            // and 3 for the window.
            for (qsizetype b = a + 1; b < group.size(); ++b) {
                QWidget *first = control(group[a]), *second = control(group[b]);
                // Has to come before drawn(), which uses the pointer at once.
                QVERIFY(first && second);
                QVERIFY2(!drawn(first).intersects(drawn(second)),
                         qPrintable(QStringLiteral("%1 overlaps %2")
                                        .arg(QLatin1String(group[a]), QLatin1String(group[b]))));
            }
        }
    }

    // Each caption sits on its field's line, to its left; each option button left of
    // its caption; the buttons below the frame, OK left of EXIT.
    const QList<std::pair<const char *, const char *>> besides{{"Label2", "QuillIPAddress1"},
                                                               {"Label4", "QuillIPAddress2"},
                                                               {"Label5", "QuillIPAddress3"},
                                                               {"Option1", "Label3"},
                                                               {"Option2", "Label1"}};
    for (const auto &[left, right] : besides) {
        const QRect l = drawn(control(left)), r = drawn(control(right));
        const QString pair = QStringLiteral("%1 and %2").arg(QLatin1String(left), QLatin1String(right));
        // QRect::right() is the last pixel inside, so neighbours that just touch pass: a width of
        // 10 at x = 0 ends at 9, and the next may start at 10.
        QVERIFY2(l.right() < r.left(), qPrintable(pair + QStringLiteral(": not side by side")));
        // The centres may differ by half the taller height plus 1. For a text 13 high beside a
        // field 24 high that allows 13 pixels.
        QVERIFY2(qAbs(l.center().y() - r.center().y()) <= qMax(l.height(), r.height()) / 2 + 1,
                 qPrintable(pair + QStringLiteral(": not on one line")));
    }
    const QList<const char *> topToBottom{"Option1", "QuillIPAddress1", "QuillIPAddress2", "QuillIPAddress3",
                                          "Option2"};
    // Each entry must end above the next one's top, so two rows that share even a single line of
    // pixels fail.
    for (qsizetype i = 1; i < topToBottom.size(); ++i)
        QVERIFY2(drawn(control(topToBottom[i - 1])).bottom() < drawn(control(topToBottom[i])).top(),
                 topToBottom[i]);
    const QRect frame = drawn(control("Frame1")), ok = drawn(control("Command2")),
                exit = drawn(control("Command1"));
    QVERIFY(frame.bottom() < ok.top() && frame.bottom() < exit.top());
    QVERIFY(ok.right() < exit.left());
}

void TestSetips::addressLessAdaptersToldApartByInterface_data()
{
    QTest::addColumn<QString>("entryInterface");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("boundInterface");
    QTest::addRow("the first cable's device") << "eth-x" << 0 << "eth-x";
    QTest::addRow("the second cable's device") << "eth-y" << 1 << "eth-y";
    // An interface that is gone since the search: the address alone decides.
    QTest::addRow("unknown interface: the last adapter with the address") << "eth-gone" << 1 << "eth-y";
}

void TestSetips::addressLessAdaptersToldApartByInterface()
{
    QFETCH(QString, entryInterface);
    QFETCH(int, index);
    QFETCH(QString, boundInterface);
    // Two direct cables, neither adapter with an address.
    m_values.HostAdapters[0] = adapter("0.0.0.0", "0.0.0.0", "0.0.0.0", "020000000011", "eth-x");
    m_values.HostAdapters[0].InterfaceIndex = 7;
    m_values.HostAdapters[1] = adapter("0.0.0.0", "0.0.0.0", "0.0.0.0", "020000000012", "eth-y");
    m_values.HostAdapters[1].InterfaceIndex = 8;
    m_values.SelectedAdapterIp = QStringLiteral("0.0.0.0");
    // Interface number and name are set as a pair that matches one of the two adapters. The third
    // row gets 9 and a name that neither has.
    m_values.SelectedAdapterInterface = {entryInterface == QLatin1String("eth-x")   ? 7u
                                         : entryInterface == QLatin1String("eth-y") ? 8u
                                                                                    : 9u,
                                         entryInterface};
    open();
    QCOMPARE(m_values.SelectedAdapterIndex, index);
    // The same in all rows, so the bound interface is what shows which cable is used.
    QCOMPARE(sock1()->localIp(), QStringLiteral("0.0.0.0"));
    QCOMPARE(sock1()->boundInterface, boundInterface);
}

void TestSetips::adapterChoiceDrivesProposalAndRequest_data()
{
    QTest::addColumn<QString>("selectedIp");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("interfaceName");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QByteArray>("requestTail");
    // 192.168.1.1 must not take the 192.168.1.10 adapter that follows it.
    QTest::addRow("192.168.1.1") << "192.168.1.1" << 0 << "eth-a"
                                 << "192.168.1.2"
                                 << "255.255.255.0"
                                 << "192.168.1.254"
                                 << QByteArray::fromHex("020000000001c0a80102ffffff00c0a801fe");
    QTest::addRow("192.168.1.10") << "192.168.1.10" << 1 << "eth-b"
                                  << "192.168.1.11"
                                  << "255.255.0.0"
                                  << "192.168.0.1"
                                  << QByteArray::fromHex("020000000002c0a8010bffff0000c0a80001");
    QTest::addRow("no match keeps the previous index, bound to the address only")
        << "10.9.9.9" << 1 << ""
        << "192.168.1.11"
        << "255.255.0.0"
        << "192.168.0.1" << QByteArray::fromHex("020000000002c0a8010bffff0000c0a80001");
}

void TestSetips::adapterChoiceDrivesProposalAndRequest()
{
    QFETCH(QString, selectedIp);
    QFETCH(int, index);
    QFETCH(QString, interfaceName);
    QFETCH(QString, ip);
    QFETCH(QString, mask);
    QFETCH(QString, gateway);
    QFETCH(QByteArray, requestTail);
    m_values.SelectedAdapterIp = selectedIp;
    // Set to 1 so that the first row has to change it and the last row has to leave it alone.
    m_values.SelectedAdapterIndex = 1;
    open();
    QCOMPARE(m_values.SelectedAdapterIndex, index);
    QCOMPARE(sock1()->localIp(), selectedIp);
    QCOMPARE(sock1()->boundInterface, interfaceName);

    selectOption("Option1");
    const QStringList expected{ip, mask, gateway};
    for (int n = 1; n <= 3; ++n) {
        QVERIFY(address(n)->isEnabled());
        QCOMPARE(address(n)->ipAddress(), expected[n - 1]);
    }
    clickOk();
    // Comparing with an empty list prints the text of an unexpected message when it fails.
    QCOMPARE(m_fake->prompts.texts(), QStringList());
    QCOMPARE(sock1()->sent.size(), 1);
    const FakeEndpoint::Sent request = sock1()->sent[0];
    QCOMPARE(request.host, QStringLiteral("255.255.255.255"));
    QCOMPARE(request.port, quint16(4000));
    QCOMPARE(request.data.size(), 32);
    // The first 14 bytes: magic, code 2010 for a static address, sequence 0001 and the device's
    // MAC. fromHex() skips the blanks in the literal.
    QCOMPARE(request.data.left(14).toHex(' '),
             QByteArray::fromHex("876543212010 0001 000aff3c419b").toHex(' '));
    QCOMPARE(request.data.mid(14).toHex(' '), requestTail.toHex(' '));
}

void TestSetips::proposalIsHeldTo255_data()
{
    QTest::addColumn<QString>("adapterIp");
    QTest::addRow("10.0.0.254") << "10.0.0.254";
    QTest::addRow("10.0.0.255") << "10.0.0.255";
}

// 254 + 1 gives 255, and 255 + 1 is held there, so both adapters lead to a proposal of 10.0.0.255.
// OK then refuses it, because an address may not end in 255.
void TestSetips::proposalIsHeldTo255()
{
    QFETCH(QString, adapterIp);
    // The entry and the selected address must change together, or the adapter would no longer be
    // found by its address.
    m_values.HostAdapters[0].IpText = adapterIp;
    m_values.SelectedAdapterIp = adapterIp;
    open();
    selectOption("Option1");
    QCOMPARE(address(1)->ipAddress(), QStringLiteral("10.0.0.255"));
    clickOk();
    QCOMPARE(m_fake->prompts.texts(), QStringList{QStringLiteral("10.0.0.255 is not a valid IP address")});
    QCOMPARE(m_fake->prompts.messages[0].icon, MessageBoxRequest::Icon::Exclamation);
    QCOMPARE(m_fake->prompts.messages[0].caption, std::optional<QString>(Title));
    QVERIFY(sock1()->sent.isEmpty());
}

// An address is refused when its first part is 0 or its last part is 0 or 255 after conversion, so
// 000 and 00 count as 0. The warning quotes the address as it was typed.
void TestSetips::refusedInput_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("warning");
    const QString mask = QStringLiteral("255.255.255.0");
    // As typed, and as the inet_addr reading converts them: 10.99.0.09 cannot be read
    // (09 is no octal number) and would go out as 255.255.255.255.
    for (const char *ip : {"0.0.0.0", "255.255.255.255", "0.10.1.2", "10.1.2.0", "10.1.2.255", "10.99.0.09",
                           "000.000.000.001", "10.99.0.000", "00.10.1.2", "10.1.2.00"})
        QTest::addRow("%s", ip) << QString::fromLatin1(ip) << mask
                                << QString::fromLatin1(ip) + QStringLiteral(" is not a valid IP address");
    QTest::addRow("mask 0.0.0.0") << "10.1.2.3"
                                  << "0.0.0.0"
                                  << "Subnet mask can't set 0.0.0.0";
    // The mask too is judged by its converted value, so other spellings of zero are caught. The
    // words stay the same and do not repeat the typed form.
    QTest::addRow("mask 00.0.0.0") << "10.1.2.3"
                                   << "00.0.0.0"
                                   << "Subnet mask can't set 0.0.0.0";
    QTest::addRow("mask 000.000.00.0") << "10.1.2.3"
                                       << "000.000.00.0"
                                       << "Subnet mask can't set 0.0.0.0";
}

void TestSetips::refusedInput()
{
    QFETCH(QString, ip);
    QFETCH(QString, mask);
    QFETCH(QString, warning);
    open();
    // The address controls are off until the static option is chosen, and a disabled field takes
    // no typing.
    selectOption("Option1");
    type(address(1), ip);
    type(address(2), mask);
    clickOk();
    QCOMPARE(m_fake->prompts.texts(), QStringList{warning});
    QCOMPARE(m_fake->prompts.messages[0].icon, MessageBoxRequest::Icon::Exclamation);
    QCOMPARE(m_fake->prompts.messages[0].caption, std::optional<QString>(Title));
    QVERIFY(sock1()->sent.isEmpty());
}

// Every click on OK uses up a sequence number, refused or not: one for the address ending in 0,
// one for the zero mask, so the first request to go out is number 3.
void TestSetips::twoRefusedClicksThenValidCarrySequence3()
{
    open();
    selectOption("Option1");
    type(address(1), QStringLiteral("10.1.2.0"));
    clickOk();
    type(address(1), QStringLiteral("10.1.2.3"));
    type(address(2), QStringLiteral("0.0.0.0"));
    clickOk();
    QCOMPARE(m_fake->prompts.texts(), (QStringList{QStringLiteral("10.1.2.0 is not a valid IP address"),
                                                   QStringLiteral("Subnet mask can't set 0.0.0.0")}));
    QVERIFY(sock1()->sent.isEmpty());
    type(address(2), QStringLiteral("255.0.0.0"));
    clickOk();
    QCOMPARE(sock1()->sent.size(), 1);
    // Bytes 4..7 are the code 2010 followed by the sequence.
    QCOMPARE(sock1()->sent[0].data.mid(4, 4).toHex(), QByteArray("20100003"));
}

void TestSetips::clickIntoFilledFieldThenTypeReplaces_data()
{
    // The proposal fills all three controls; a user clicks into one field and types the
    // address from there on. Clicks at the start, the middle and the end of the text.
    QTest::addColumn<int>("control");
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("caretAt");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    const struct
    {
        int control;
        int field;
        const char *typed;
        const char *expected;
    } cases[] = {
        {1, 0, "10.99.0.22", "10.99.0.22"}, {1, 1, "99.0.22", "192.99.0.22"},
        {1, 3, "7", "192.168.1.7"},         {2, 0, "10.20.30.40", "10.20.30.40"},
        {2, 1, "0.0", "255.0.0.0"},         {3, 0, "10.0.0.1", "10.0.0.1"},
        {3, 3, "1", "192.168.1.1"},
    };
    const char *places[] = {"start", "middle", "end"};
    // Seven cases at three places each make 21 rows.
    for (const auto &c : cases)
        for (int place = 0; place < 3; ++place)
            QTest::addRow("QuillIPAddress%d field %d, click at the %s", c.control, c.field, places[place])
                << c.control << c.field << place << QString::fromLatin1(c.typed)
                << QString::fromLatin1(c.expected);
}

// Wherever in the text the first click lands, the field must come up selected whole, so that
// typing replaces the proposal instead of mixing with it.
void TestSetips::clickIntoFilledFieldThenTypeReplaces()
{
    QFETCH(int, control);
    QFETCH(int, field);
    QFETCH(int, caretAt);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    open();
    selectOption("Option1");
    // Checked first because the expected results are built from the parts of these three proposals
    // that stay.
    QCOMPARE(address(1)->ipAddress(), QStringLiteral("192.168.1.2"));
    QCOMPARE(address(2)->ipAddress(), QStringLiteral("255.255.255.0"));
    QCOMPARE(address(3)->ipAddress(), QStringLiteral("192.168.1.254"));

    auto *target = address(control)->findChild<QLineEdit *>(QStringLiteral("txtIP%1").arg(field));
    const int length = static_cast<int>(target->text().size());
    // For 192 the three places are the caret positions 0, 1 and 3.
    QTest::mouseClick(target, Qt::LeftButton, {},
                      caretPoint(*target, caretAt == 0   ? 0
                                          : caretAt == 1 ? length / 2
                                                         : length));
    QTRY_COMPARE(QApplication::focusWidget(), target);
    QCOMPARE(target->selectedText(), target->text());
    // The keys have to follow the focus here, as each dot in the text moves it to the next field;
    // type() in contrast clicks every field.
    typeWhereFocused(typed);
    QCOMPARE(address(control)->ipAddress(), expected);
    QVERIFY(m_fake->prompts.messages.isEmpty());

    // A second click into the field that has the focus places the caret as usual.
    QWidget *now = QApplication::focusWidget();
    auto *again = qobject_cast<QLineEdit *>(now);
    QVERIFY(again);
    QTest::mouseClick(again, Qt::LeftButton, {}, caretPoint(*again, 0));
    QVERIFY(!again->hasSelectedText());
    QCOMPARE(again->cursorPosition(), 0);
}

// Bytes 20..31 are address, mask and gateway. A part with a leading zero is read as octal on its
// way out: 010 becomes 8 and 012 becomes 10.
void TestSetips::typedAddressesAreConverted_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QByteArray>("bytes20to31");
    QTest::addRow("10.99.0.010 goes out as 10.99.0.8")
        << "10.99.0.010"
        << "255.255.0.0"
        << "10.99.0.254" << QByteArray::fromHex("0a630008ffff00000a6300fe");
    QTest::addRow("012.99.0.1 goes out as 10.99.0.1")
        << "012.99.0.1"
        << "255.000.0.0"
        << "0.0.0.0" << QByteArray::fromHex("0a630001ff00000000000000");
    QTest::addRow("192.168.010.5 goes out as 192.168.8.5")
        << "192.168.010.5"
        << "255.255.255.0"
        << "192.168.1.254" << QByteArray::fromHex("c0a80805ffffff00c0a801fe");
    // A gateway of all zeros goes through, although the same value is refused as an address and as
    // a mask.
    QTest::addRow("gateway 0.0.0.0 is accepted")
        << "10.1.2.3"
        << "255.0.0.0"
        << "0.0.0.0" << QByteArray::fromHex("0a010203ff00000000000000");
    // 09 is no octal number. As an address that is refused, but as a gateway it goes out as
    // ffffffff.
    QTest::addRow("unreadable octal gateway goes out as all ones")
        << "10.1.2.3"
        << "255.0.0.0"
        << "10.1.2.09" << QByteArray::fromHex("0a010203ff000000ffffffff");
}

void TestSetips::typedAddressesAreConverted()
{
    QFETCH(QString, ip);
    QFETCH(QString, mask);
    QFETCH(QString, gateway);
    QFETCH(QByteArray, bytes20to31);
    open();
    selectOption("Option1");
    type(address(1), ip);
    type(address(2), mask);
    type(address(3), gateway);
    // The control still shows the typed form; the octal reading affects the bytes sent and not the
    // text.
    QCOMPARE(address(1)->ipAddress(), ip);
    clickOk();
    QCOMPARE(m_fake->prompts.texts(), QStringList());
    QCOMPARE(sock1()->sent.size(), 1);
    QCOMPARE(sock1()->sent[0].data.mid(20).toHex(' '), bytes20to31.toHex(' '));
}

// Switching to DHCP turns the address controls off but keeps their contents, and the request
// repeats the static one from byte 8 on. The differences lie in the code, 2011 for 2010, and in
// the sequence, now 2.
void TestSetips::dhcpAfterStaticRepeatsAddressBytes()
{
    open();
    selectOption("Option1");
    clickOk();
    selectOption("Option2");
    for (int n = 1; n <= 3; ++n)
        QVERIFY(!address(n)->isEnabled());
    QCOMPARE(address(1)->ipAddress(), QStringLiteral("192.168.1.2"));
    clickOk();
    QCOMPARE(sock1()->sent.size(), 2);
    const QByteArray first = sock1()->sent[0].data;
    const QByteArray second = sock1()->sent[1].data;
    QCOMPARE(second.left(8).toHex(' '), QByteArray::fromHex("8765432120110002").toHex(' '));
    QCOMPARE(second.mid(8).toHex(' '), first.mid(8).toHex(' '));
}

// Result 0 is success and 1 failure, each with words for static or DHCP; a 2 is passed over in
// silence. A follow-up is sent after success alone.
void TestSetips::replyHandling_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<QString>>("caption");
    QTest::addColumn<bool>("followUp");
    QTest::addRow("static, success") << Mode::Static << 0 << "Set IP OK" << std::optional<QString>(Title)
                                     << true;
    QTest::addRow("DHCP, success") << Mode::Dhcp << 0 << "Set DHCP OK" << std::optional<QString>(Title)
                                   << true;
    // The blank at the end belongs to the expected text and is compared too.
    QTest::addRow("static, failure") << Mode::Static << 1 << "Set IP Failure "
                                     << std::optional<QString>(Title) << false;
    QTest::addRow("DHCP, failure, empty caption")
        << Mode::Dhcp << 1 << "Set DHCP Failure" << std::optional<QString>(QString()) << false;
    QTest::addRow("other result: nothing") << Mode::Static << 2 << "" << std::optional<QString>() << false;
}

// Sends one request, answers it with sequence 1 and checks the box, the follow-up and that the
// dialog stays open.
void TestSetips::replyHandling()
{
    QFETCH(Mode, mode);
    QFETCH(int, result);
    QFETCH(QString, text);
    QFETCH(std::optional<QString>, caption);
    QFETCH(bool, followUp);
    open();
    if (mode == Mode::Static)
        selectOption("Option1");
    clickOk();
    QCOMPARE(sock1()->sent.size(), 1);
    const QByteArray request = sock1()->sent[0].data;

    // -1 means that no box came up. With a box, the count read while it is shown must be 1, which
    // proves that the follow-up waits until the user has been told.
    qsizetype sentWhileBoxShown = -1;
    m_fake->prompts.onMessage = [&](const MessageBoxRequest &) { sentWhileBoxShown = sock1()->sent.size(); };
    // The device answers from a port of its own; the follow-up still goes to 4000.
    sock1()->deliver(reply(1, static_cast<quint8>(result)), QStringLiteral("192.168.1.77"), 4321);

    if (text.isEmpty()) {
        QVERIFY(m_fake->prompts.messages.isEmpty());
    } else {
        QCOMPARE(m_fake->prompts.texts(), QStringList{text});
        QCOMPARE(m_fake->prompts.messages[0].caption, caption);
        QCOMPARE(m_fake->prompts.messages[0].icon, MessageBoxRequest::Icon::Information);
        QCOMPARE(sentWhileBoxShown, 1);
    }
    QCOMPARE(sock1()->sent.size(), followUp ? 2 : 1);
    if (followUp) {
        // The follow-up is the request once more with a099 in place of its code; sequence, MACs
        // and addresses stay as they were.
        QByteArray expected = request;
        expected[4] = static_cast<char>(0xA0);
        expected[5] = static_cast<char>(0x99);
        QCOMPARE(sock1()->sent[1].data.toHex(' '), expected.toHex(' '));
        QCOMPARE(sock1()->sent[1].host, QStringLiteral("255.255.255.255"));
        QCOMPARE(sock1()->sent[1].port, quint16(4000));
    }
    QVERIFY(m_dialog->isVisible());
}

// The test clicks OK twice, so 2 is the sequence now awaited. Each row breaks one condition for
// accepting a reply: length, sequence, magic or source address.
void TestSetips::ignoredDatagrams_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("source");
    QTest::addRow("23 bytes") << reply(2, 0, 23) << QStringLiteral("192.168.1.77");
    QTest::addRow("late reply to the first request") << reply(1, 0) << QStringLiteral("192.168.1.77");
    // Changes the last of the four magic bytes and leaves the rest as a good reply to the second
    // request.
    QTest::addRow("other magic") << QByteArray(reply(2, 0)).replace(3, 1, "\x22")
                                 << QStringLiteral("192.168.1.77");
    // Right magic and sequence, but not from the selected device: another device
    // answering another host, or a late discovery reply.
    QTest::addRow("another device's success") << reply(2, 0) << QStringLiteral("192.168.1.78");
    QTest::addRow("from the host's own adapter") << reply(2, 0) << QStringLiteral("192.168.1.1");
    QTest::addRow("from no address") << reply(2, 0) << QStringLiteral("0.0.0.0");
}

void TestSetips::ignoredDatagrams()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QString, source);
    open();
    clickOk();
    clickOk();
    QCOMPARE(sock1()->sent.size(), 2);
    // An ignored datagram must bring neither a message nor a follow-up, so the count of sent
    // packets stays at 2.
    sock1()->deliver(datagram, source, 4000);
    QVERIFY(m_fake->prompts.messages.isEmpty());
    QCOMPARE(sock1()->sent.size(), 2);
    // The right answer is still taken afterwards.
    sock1()->deliver(reply(2, 0), QStringLiteral("192.168.1.77"), 4000);
    QCOMPARE(m_fake->prompts.texts(), QStringList{QStringLiteral("Set DHCP OK")});
}

// Before the first click the sequence stands at 0, so a reply numbered 0 matches. The option shown
// is DHCP, hence those words, and the follow-up has nothing to repeat: after the 8 header bytes
// come 24 zeros, the device's MAC included.
void TestSetips::answerBeforeAnyRequestUsesDhcpWords()
{
    open();
    sock1()->deliver(reply(0, 0), QStringLiteral("192.168.1.77"), 4000);
    QCOMPARE(m_fake->prompts.texts(), QStringList{QStringLiteral("Set DHCP OK")});
    QCOMPARE(sock1()->sent.size(), 1);
    QCOMPARE(sock1()->sent[0].data.toHex(' '),
             QByteArray::fromHex("87654321a0990000").append(QByteArray(24, '\0')).toHex(' '));
}

void TestSetips::bindFailureIsReportedAndDialogStaysUsable()
{
    // Set before open(), because the dialog binds its endpoint while it is being opened.
    m_fake->endpoints.configure = [](FakeEndpoint &endpoint, int) { endpoint.failBind = true; };
    open();
    QCOMPARE(m_fake->prompts.messages.size(), 1);
    const MessageBoxRequest box = m_fake->prompts.messages[0];
    // The message has to name the port, the address and the cause, but its exact wording is left
    // open.
    QVERIFY2(box.text.contains(QLatin1String("4001")) && box.text.contains(QLatin1String("192.168.1.1")) &&
                 box.text.contains(QLatin1String("fake failure")),
             qPrintable(box.text));
    QCOMPARE(box.icon, MessageBoxRequest::Icon::Exclamation);
    QCOMPARE(box.caption, std::optional<QString>(Title));

    selectOption("Option1");
    QCOMPARE(address(1)->ipAddress(), QStringLiteral("192.168.1.2"));
    // Removes the bind warning, so the next comparison sees what the click on OK brings.
    m_fake->prompts.clear();
    clickOk();
    // Without a bound socket the request cannot go out either, and that is reported instead of
    // being dropped quietly.
    QCOMPARE(m_fake->prompts.texts(),
             QStringList{QStringLiteral("The request could not be sent: fake failure")});
    QVERIFY(m_dialog->isVisible());
}

// The failed attempt still uses up sequence 1. The next click therefore carries 2, though it is
// the first request in the record.
void TestSetips::sendFailureIsReportedAndNextClickSends()
{
    open();
    sock1()->failSend = true;
    clickOk();
    QCOMPARE(m_fake->prompts.texts(),
             QStringList{QStringLiteral("The request could not be sent: fake failure")});
    QCOMPARE(m_fake->prompts.messages[0].icon, MessageBoxRequest::Icon::Exclamation);
    sock1()->failSend = false;
    clickOk();
    QCOMPARE(sock1()->sent.size(), 1);
    QCOMPARE(sock1()->sent[0].data.mid(4, 4).toHex(), QByteArray("20110002"));
}

// EXIT must close the socket as well as the window, and the dialog reports Rejected.
void TestSetips::exitClosesSock1()
{
    open();
    // The pointer is taken beforehand so that the same endpoint can be asked after the window has
    // closed.
    FakeEndpoint *endpoint = sock1();
    click(control<QPushButton>("Command1"));
    QTRY_VERIFY(!m_dialog->isVisible());
    QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
    QCOMPARE(endpoint->state(), 0);
    QVERIFY(endpoint->closeCount >= 1);
    // Before any request a reply numbered 0 would be answered with a box, as
    // answerBeforeAnyRequestUsesDhcpWords() shows. Silence here means that the closed dialog no
    // longer listens.
    endpoint->deliver(reply(0, 0), QStringLiteral("192.168.1.77"), 4000);
    QVERIFY(m_fake->prompts.messages.isEmpty());
}

// Three rows put the focus on an option button, and the loops add the twelve inner fields of the
// address controls. An empty field name means that the control itself takes the focus.
void TestSetips::enterOffTheButtonsSendsNothing_data()
{
    QTest::addColumn<bool>("staticOption");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("field");
    QTest::addRow("Option2, as opened") << false << "Option2"
                                        << "";
    QTest::addRow("Option1") << true << "Option1"
                             << "";
    QTest::addRow("Option2 after Option1") << true << "Option2"
                                           << "";
    // The inner fields are enabled in the static state alone, so these rows choose Option1 first;
    // a disabled field could not take the focus.
    for (int n = 1; n <= 3; ++n)
        for (int i = 0; i < 4; ++i)
            QTest::addRow("QuillIPAddress%d txtIP%d", n, i)
                << true << QStringLiteral("QuillIPAddress%1").arg(n) << QStringLiteral("txtIP%1").arg(i);
}

void TestSetips::enterOffTheButtonsSendsNothing()
{
    QFETCH(bool, staticOption);
    QFETCH(QString, control);
    QFETCH(QString, field);
    open();
    if (staticOption)
        selectOption("Option1");
    QWidget *target = m_dialog->findChild<QWidget *>(control);
    QVERIFY(target);
    if (!field.isEmpty())
        target = target->findChild<QWidget *>(field);
    QVERIFY(target);
    // Moves the focus without clicking: a click would also check the option button and so change
    // the state under test.
    target->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), target);
    // Return and the Enter key of the number pad are different keys in Qt, so both are sent.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(QApplication::focusWidget(), key);
    QVERIFY(sock1()->sent.isEmpty());
    QCOMPARE(m_fake->prompts.texts(), QStringList());
    QVERIFY(m_dialog->isVisible());
    // In a QDialog, Enter goes to the default button, and push buttons there are autoDefault
    // unless told otherwise. Both flags must be off, or Enter in an address field would press OK.
    for (QPushButton *button : m_dialog->findChildren<QPushButton *>())
        QVERIFY2(!button->isDefault() && !button->autoDefault(), qPrintable(button->objectName()));
}

void TestSetips::enterOnAButtonActsOnThatButton_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addRow("Return") << Qt::Key_Return;
    QTest::addRow("Enter") << Qt::Key_Enter;
}

// Although the buttons are neither default nor autoDefault, Enter must still press the one that
// has the focus.
void TestSetips::enterOnAButtonActsOnThatButton()
{
    QFETCH(Qt::Key, key);
    open();
    auto *ok = control<QPushButton>("Command2");
    ok->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), ok);
    QTest::keyClick(ok, key);
    QCOMPARE(sock1()->sent.size(), 1);
    // The dialog opened in the DHCP state, so the code is 2011, and this is request number 1.
    QCOMPARE(sock1()->sent[0].data.mid(4, 4).toHex(), QByteArray("20110001"));
    QVERIFY(m_dialog->isVisible());

    auto *exit = control<QPushButton>("Command1");
    exit->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), exit);
    QTest::keyClick(exit, key);
    QTRY_VERIFY(!m_dialog->isVisible());
    QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
    // Still one request: Enter on EXIT closes the dialog without setting off OK as well.
    QCOMPARE(sock1()->sent.size(), 1);
}

// The session object carries the last request's bytes and the choice of words from one dialog to
// the next. The sequence is not carried over; it starts again from 0 with each opening.
void TestSetips::valuesOutliveAnOpening()
{
    // The main window keeps the session; each opening is a new dialog over it.
    SetIpSession kept;
    // The third argument hands over the session; open() leaves it out, so this test builds its
    // dialogs itself.
    m_dialog = std::make_unique<Setips>(m_values, *m_platform, kept);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
    selectOption("Option1");
    clickOk();
    QCOMPARE(sock1()->sent.size(), 1);
    // A copy, since the first dialog and its endpoint are gone when it is compared later.
    const QByteArray staticRequest = sock1()->sent[0].data;
    click(control<QPushButton>("Command1"));
    QTRY_VERIFY(!m_dialog->isVisible());
    m_dialog.reset();

    m_dialog = std::make_unique<Setips>(m_values, *m_platform, kept);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
    // An early answer (sequence 0) in the new opening: the static words of the
    // earlier opening's request, and the follow-up from the kept bytes.
    sock1()->deliver(reply(0, 0), QStringLiteral("192.168.1.77"), 4000);
    QCOMPARE(m_fake->prompts.texts(), QStringList{QStringLiteral("Set IP OK")});
    // One packet, the follow-up alone, so sock1() now stands for the new opening's endpoint and
    // not for the earlier one.
    QCOMPARE(sock1()->sent.size(), 1);
    QByteArray followUp = staticRequest;
    followUp[4] = static_cast<char>(0xA0);
    followUp[5] = static_cast<char>(0x99);
    QCOMPARE(sock1()->sent[0].data.toHex(' '), followUp.toHex(' '));

    // DHCP in the later opening repeats the earlier static request's bytes 20..31.
    clickOk();
    QCOMPARE(sock1()->sent.size(), 2);
    const QByteArray dhcp = sock1()->sent[1].data;
    // Code 2011 with sequence 0001: the count began anew, while everything from byte 8 on is still
    // that of the static request.
    QCOMPARE(dhcp.left(8).toHex(' '), QByteArray::fromHex("8765432120110001").toHex(' '));
    QCOMPARE(dhcp.mid(8).toHex(' '), staticRequest.mid(8).toHex(' '));
}

// Generates main() for this test program; the moc output is included below because the Q_OBJECT
// class is defined in this .cpp.
QTEST_MAIN(TestSetips)
#include "tst_setips.moc"
