// The Set IP dialog with real sockets and the real adapter query, inside the host
// namespace of a test LAN that setips_lan.sh builds with apsim playing the devices.
// Each test function is one scenario; the script runs it by name and then checks
// what apsim received.
#include "hostnet/adapterenumeration.h"
#include "ipconfig/quillipaddress.h"
#include "ipconfig/setips.h"
#include "management/programvalues.h"
#include "platform/linuxhostnetwork.h"
#include "platform/socketudpendpoint.h"
#include "platform/udpendpointarray.h"
#include "support/fakehost.h"
#include "support/namespaceplatform.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <memory>

namespace {

constexpr int ReplyTimeoutMs = 5000;
const QString Title = QStringLiteral("Corvane Wireless AP Utility");

// Real sockets and adapters; recorded boxes.
} // namespace

class TestE2eSetips : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void staticThenDhcp();
    void failureResults();
    void broadcastReply();
    void secondAdapter();
    void adapterPrefix();
    void onlyTheDeviceAnswers();

private:
    // The program values as a search that listed the device behind `adapterIp` leaves them.
    void searchFound(const QString &adapterIp, const char *deviceMac);
    void open();
    void select(const char *option);
    void type(int control, const QString &dotted);
    void clickOk();
    void exit();
    QuillIPAddress *address(int n) const
    {
        return m_dialog->findChild<QuillIPAddress *>(QStringLiteral("QuillIPAddress%1").arg(n));
    }

    NamespacePlatform m_host;
    ProgramValues m_values;
    std::unique_ptr<Setips> m_dialog;
};

void TestE2eSetips::init()
{
    m_values = ProgramValues();
    m_host.prompts.clear();
    m_host.prompts.failOnUnexpected = true;
}

void TestE2eSetips::cleanup()
{
    if (m_dialog)
        exit();
    QVERIFY2(!m_host.prompts.unexpected, qPrintable(m_host.prompts.texts().join(QLatin1Char('|'))));
    QCOMPARE(m_host.ended, 0);
}

void TestE2eSetips::searchFound(const QString &adapterIp, const char *deviceMac)
{
    UdpEndpointArray searchEndpoints(m_host.endpoints);
    AdapterEnumeration enumeration(m_host.network);
    QVERIFY(enumeration.EnumerateHostAdapters(m_values, searchEndpoints));
    m_values.SelectedAdapterIp = adapterIp;
    m_values.SelectedDeviceMac = QByteArray::fromHex(deviceMac);
}

void TestE2eSetips::open()
{
    m_dialog = std::make_unique<Setips>(m_values, m_host.platform);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
    QVERIFY2(m_host.prompts.messages.isEmpty(), qPrintable(m_host.prompts.texts().join(QLatin1Char('|'))));
    auto *sock1 = m_dialog->findChild<UdpEndpoint *>(QStringLiteral("sock1"));
    QVERIFY(sock1);
    QCOMPARE(sock1->state(), 1);
}

void TestE2eSetips::select(const char *option)
{
    auto *button = m_dialog->findChild<QRadioButton *>(QLatin1String(option));
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
    QTRY_VERIFY(button->isChecked());
}

void TestE2eSetips::type(int control, const QString &dotted)
{
    const QStringList parts = dotted.split(QLatin1Char('.'));
    QCOMPARE(parts.size(), 4);
    for (int i = 0; i < 4; ++i) {
        auto *field = address(control)->findChild<QLineEdit *>(QStringLiteral("txtIP%1").arg(i));
        QTest::mouseClick(field, Qt::LeftButton);
        QTRY_COMPARE(QApplication::focusWidget(), field);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, parts[i]);
    }
    QCOMPARE(address(control)->ipAddress(), dotted);
}

void TestE2eSetips::clickOk()
{
    // Every request here is answered with one box.
    m_host.prompts.queueAnswer(MessageBoxRequest::Answer::Ok);
    QTest::mouseClick(m_dialog->findChild<QPushButton *>(QStringLiteral("Command2")), Qt::LeftButton);
}

void TestE2eSetips::exit()
{
    QTest::mouseClick(m_dialog->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
    QTRY_VERIFY(!m_dialog->isVisible());
    m_dialog.reset();
}

// A static address, then DHCP, on the one adapter; the device answers both with
// success and takes the new address on the follow-up.
void TestE2eSetips::staticThenDhcp()
{
    searchFound(QStringLiteral("10.77.0.1"), "000aff3c4101");
    QCOMPARE(m_values.AdapterCount, qint16(1));
    QCOMPARE(m_values.HostAdapters[0].InterfaceName, QStringLiteral("eth0"));
    open();
    QCOMPARE(m_values.SelectedAdapterIndex, 0);
    select("Option1");
    QCOMPARE(address(1)->ipAddress(), QStringLiteral("10.77.0.2"));
    QCOMPARE(address(2)->ipAddress(), QStringLiteral("255.255.255.0"));
    type(1, QStringLiteral("10.99.0.50"));
    type(2, QStringLiteral("255.255.0.0"));
    type(3, QStringLiteral("10.99.0.254"));
    clickOk();
    QTRY_COMPARE_WITH_TIMEOUT(m_host.prompts.texts(), QStringList{QStringLiteral("Set IP OK")},
                              ReplyTimeoutMs);
    QCOMPARE(m_host.prompts.messages[0].caption, std::optional<QString>(Title));
    QCOMPARE(m_host.prompts.messages[0].icon, MessageBoxRequest::Icon::Information);

    select("Option2");
    clickOk();
    QTRY_COMPARE_WITH_TIMEOUT(m_host.prompts.texts(),
                              (QStringList{QStringLiteral("Set IP OK"), QStringLiteral("Set DHCP OK")}),
                              ReplyTimeoutMs);
}

// The device refuses both: no follow-up goes out.
void TestE2eSetips::failureResults()
{
    searchFound(QStringLiteral("10.77.0.1"), "000aff3c4102");
    open();
    select("Option1");
    clickOk();
    QTRY_COMPARE_WITH_TIMEOUT(m_host.prompts.texts(), QStringList{QStringLiteral("Set IP Failure ")},
                              ReplyTimeoutMs);
    QCOMPARE(m_host.prompts.messages[0].caption, std::optional<QString>(Title));
    select("Option2");
    clickOk();
    QTRY_COMPARE_WITH_TIMEOUT(m_host.prompts.messages.size(), 2, ReplyTimeoutMs);
    QCOMPARE(m_host.prompts.messages[1].text, QStringLiteral("Set DHCP Failure"));
    QCOMPARE(m_host.prompts.messages[1].caption, std::optional<QString>(QString()));
}

// A device with a foreign address answers by broadcast; sock1, tied to the adapter,
// hears it.
void TestE2eSetips::broadcastReply()
{
    searchFound(QStringLiteral("10.77.0.1"), "000aff3c4107");
    open();
    clickOk();
    QTRY_COMPARE_WITH_TIMEOUT(m_host.prompts.texts(), QStringList{QStringLiteral("Set DHCP OK")},
                              ReplyTimeoutMs);
}

// Two adapters, 10.7.1.1 and 10.7.1.10 in that order; the device answered the search
// on the second.
void TestE2eSetips::secondAdapter()
{
    searchFound(QStringLiteral("10.7.1.10"), "000aff3c41b1");
    QCOMPARE(m_values.AdapterCount, qint16(2));
    QCOMPARE(m_values.HostAdapters[0].IpText, QStringLiteral("10.7.1.1"));
    QCOMPARE(m_values.HostAdapters[1].IpText, QStringLiteral("10.7.1.10"));
    open();
    QCOMPARE(m_values.SelectedAdapterIndex, 1);
    select("Option1");
    QCOMPARE(address(1)->ipAddress(), QStringLiteral("10.7.1.11"));
    QCOMPARE(address(2)->ipAddress(), QStringLiteral("255.255.255.252"));
    clickOk();
    QTRY_COMPARE_WITH_TIMEOUT(m_host.prompts.texts(), QStringList{QStringLiteral("Set IP OK")},
                              ReplyTimeoutMs);
}

// Same LAN; the device answered on 10.7.1.1, whose text begins the other adapter's.
void TestE2eSetips::adapterPrefix()
{
    searchFound(QStringLiteral("10.7.1.1"), "000aff3c41a1");
    QCOMPARE(m_values.HostAdapters[1].IpText, QStringLiteral("10.7.1.10"));
    m_values.SelectedAdapterIndex = 1;
    open();
    QCOMPARE(m_values.SelectedAdapterIndex, 0);
    select("Option1");
    QCOMPARE(address(1)->ipAddress(), QStringLiteral("10.7.1.2"));
    clickOk();
    QTRY_COMPARE_WITH_TIMEOUT(m_host.prompts.texts(), QStringList{QStringLiteral("Set IP OK")},
                              ReplyTimeoutMs);
}

// Another device and another host on the segment broadcast datagrams with the magic,
// sequence 1 and a 0 in byte 21 all the while (otherhost.py); the selected device
// refuses, late. Its refusal is the only answer.
void TestE2eSetips::onlyTheDeviceAnswers()
{
    searchFound(QStringLiteral("10.77.0.1"), "000aff3c4105");
    m_values.SelectedDeviceIp = QStringLiteral("10.99.0.5");
    open();
    clickOk();
    QTRY_COMPARE_WITH_TIMEOUT(m_host.prompts.messages.size(), 1, ReplyTimeoutMs);
    QCOMPARE(m_host.prompts.texts(), QStringList{QStringLiteral("Set DHCP Failure")});
    select("Option1");
    clickOk();
    QTRY_COMPARE_WITH_TIMEOUT(m_host.prompts.messages.size(), 2, ReplyTimeoutMs);
    QCOMPARE(m_host.prompts.texts(),
             (QStringList{QStringLiteral("Set DHCP Failure"), QStringLiteral("Set IP Failure ")}));
}

QTEST_MAIN(TestE2eSetips)
#include "tst_e2e_setips.moc"
