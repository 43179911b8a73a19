// The main window with the real Set-IP and firmware dialogs, real sockets and the
// real adapter query, inside the host namespace of a LAN that command_target.sh
// builds: apsim plays the devices, in.tftpd takes the uploads. Each test function is
// one scenario; the script runs it by name and then reads what the devices received.
#include "management/programvalues.h"
#include "platform/linuxhostnetwork.h"
#include "platform/socketudpendpoint.h"
#include "shell/devicelist.h"
#include "shell/productdialogs.h"
#include "shell/start.h"
#include "support/fakehost.h"
#include "support/namespaceplatform.h"
#include "support/windowrig.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

} // namespace

class TestE2eCommandTarget : public QObject
{
    Q_OBJECT

private:
    NamespacePlatform m_host;
    ProgramValues m_values;
    std::unique_ptr<ProductDialogs> m_dialogs;
    std::unique_ptr<start> m_window;

    QTreeWidget *list() const { return m_window->deviceList(); }
    QAction *item(const char *name) const { return m_window->findChild<QAction *>(QLatin1String(name)); }

    void search() { m_window->SearchDevices(); }

    // Runs `command` and, inside the modal dialog it opens, `inDialog`; fails when no
    // dialog of that class comes up.
    template <typename Act> bool withDialog(const char *dialogClass, QAction *command, Act inDialog)
    {
        bool seen = false;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (seen || !dialog || qstrcmp(dialog->metaObject()->className(), dialogClass) != 0)
                return;
            seen = true;
            inDialog(dialog);
        });
        poll.start();
        // A dialog that never closes ends the test instead of holding it.
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, this, [] {
            if (QWidget *dialog = QApplication::activeModalWidget())
                dialog->close();
        });
        limit.start(30000);
        command->trigger();
        return seen && limit.isActive();
    }

    // Set IP with the dialog's first choice, DHCP, then EXIT; the device's answer is
    // the one box.
    void setIpDhcp(const char *command, const QString &expectedBox)
    {
        m_host.prompts.queueAnswer(MessageBoxRequest::Answer::Ok);
        const bool ran = withDialog("Setips", item(command), [this](QWidget *dialog) {
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("Command2")), Qt::LeftButton);
            const bool answered =
                QTest::qWaitFor([this] { return !m_host.prompts.messages.isEmpty(); }, 5000);
            Q_UNUSED(answered) // the box is checked below
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
        });
        QVERIFY(ran);
        QCOMPARE(m_host.prompts.texts(), QStringList{expectedBox});
        m_host.prompts.clear();
        m_host.prompts.failOnUnexpected = true;
    }

    void waitListed(const QStringList &ips)
    {
        for (const QString &ip : ips)
            QTRY_VERIFY_WITH_TIMEOUT(rowForIp(list(), ip), 8000);
    }

    void selectedIs(const QString &ip)
    {
        const auto selected = list()->selectedItems();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first()->text(1), ip);
    }

private slots:
    void init()
    {
        m_values = ProgramValues();
        m_host.prompts.clear();
        m_host.prompts.failOnUnexpected = true;
        m_dialogs = std::make_unique<ProductDialogs>(m_values, m_host.platform);
        m_window = std::make_unique<start>(m_values, m_host.platform, *m_dialogs, start::Timing{0.0, 0.01});
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        QVERIFY2(!m_host.prompts.unexpected, qPrintable(m_host.prompts.texts().join(QLatin1Char('|'))));
        m_window.reset();
        m_dialogs.reset();
        QCOMPARE(m_host.ended, 0);
    }

    // AP-A is clicked; AP-B, behind the second adapter, is listed afterwards by a late
    // answer. Set IP still goes to AP-A through AP-A's adapter.
    void clickThenLateListing()
    {
        search();
        waitListed({env("AP_A")});
        QVERIFY2(!rowForIp(list(), env("AP_B")), "AP-B answers late");
        clickRow(list(), rowForIp(list(), env("AP_A")));
        waitListed({env("AP_B")});
        setIpDhcp("setip", QStringLiteral("Set DHCP OK"));
    }

    // From start-up, the keyboard alone moves the selection to AP-B.
    void arrowKeysOnly()
    {
        search();
        waitListed({env("AP_A"), env("AP_B")});
        list()->setFocus();
        QTest::keyClick(list(), Qt::Key_Down);
        QTest::keyClick(list(), Qt::Key_Down);
        selectedIs(env("AP_B"));
        setIpDhcp("setip", QStringLiteral("Set DHCP OK"));
    }

    // AP-A clicked, then the arrow key moves to AP-B: the image goes to AP-B's server.
    void keyboardThenUpgrade()
    {
        search();
        waitListed({env("AP_A"), env("AP_B")});
        clickRow(list(), rowForIp(list(), env("AP_A")));
        QTest::keyClick(list(), Qt::Key_Down);
        selectedIs(env("AP_B"));
        m_host.prompts.queueAnswer(MessageBoxRequest::Answer::Ok);
        const bool ran = withDialog("Download", item("Mload"), [](QWidget *dialog) {
            auto *combo = dialog->findChild<QComboBox *>(QStringLiteral("Combo1"));
            combo->setEditText(env("FW_IMAGE"));
            QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        });
        QVERIFY(ran);
        QCOMPARE(m_host.prompts.texts(), QStringList{QStringLiteral("Data transmit finish")});
    }

    // Two cables, neither adapter with an address, a device behind each: Set IP for
    // each leaves through its own cable.
    void addressLessAdapters()
    {
        search();
        waitListed({env("AP_A"), env("AP_B")});
        QCOMPARE(m_values.HostAdapters[0].IpText, QStringLiteral("0.0.0.0"));
        QCOMPARE(m_values.HostAdapters[1].IpText, QStringLiteral("0.0.0.0"));
        for (const char *device : {"AP_A", "AP_B"}) {
            clickRow(list(), rowForIp(list(), env(device)));
            setIpDhcp("setip", QStringLiteral("Set DHCP OK"));
        }
    }

    // Three devices behind three adapters, all chosen with Ctrl+A: one Upgrade FW sends
    // the image to every one of them at once and ends with one summary box.
    void threeAtOnce()
    {
        search();
        const QStringList ips{env("AP_A"), env("AP_B"), env("AP_C")};
        waitListed(ips);
        list()->setFocus();
        QTest::keyClick(list(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(list()->selectedItems().size(), 3);
        m_host.prompts.queueAnswer(MessageBoxRequest::Answer::Ok);
        const bool ran = withDialog("Download", item("Mload"), [](QWidget *dialog) {
            auto *combo = dialog->findChild<QComboBox *>(QStringLiteral("Combo1"));
            combo->setEditText(env("FW_IMAGE"));
            QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        });
        QVERIFY(ran);
        QCOMPARE(m_host.prompts.messages.size(), 1);
        const QStringList lines = m_host.prompts.texts().first().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QString row =
                list()->topLevelItem(i)->text(0) + QLatin1Char(' ') + list()->topLevelItem(i)->text(1);
            QCOMPARE(lines[i], row + QStringLiteral(": Data transmit finish"));
        }
    }

    // Two chosen: Set IP, from either menu, sends nothing at all; with one chosen again
    // it goes to that device through its adapter (the script reads the devices' logs).
    void twoChosenSetIp()
    {
        search();
        waitListed({env("AP_A"), env("AP_B"), env("AP_C")});
        clickRow(list(), rowForIp(list(), env("AP_A")));
        const QPoint at = list()->visualItemRect(rowForIp(list(), env("AP_C"))).center();
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
        QCOMPARE(list()->selectedItems().size(), 2);
        QVERIFY(!item("setip")->isEnabled());
        for (const char *command : {"setip", "Msetip"}) {
            const bool opened = withDialog("Setips", item(command), [](QWidget *dialog) { dialog->close(); });
            QVERIFY2(!opened, command);
        }
        clickRow(list(), rowForIp(list(), env("AP_C")));
        setIpDhcp("setip", QStringLiteral("Set DHCP OK"));
    }

    // Two devices on one address behind the first adapter, one without an address behind
    // the second: Upgrade FW on any of them opens no dialog and says why; the script's
    // nftables counters show that no datagram reached a TFTP server.
    void refusedUpgrades()
    {
        search();
        const QString blank = QStringLiteral("0.0.0.0");
        waitListed({env("AP_SHARED"), blank});
        QTRY_COMPARE_WITH_TIMEOUT(list()->findItems(env("AP_SHARED"), Qt::MatchExactly, 1).size(), 2, 8000);
        const QList<QPair<QTreeWidgetItem *, QString>> cases{
            {list()->findItems(env("AP_SHARED"), Qt::MatchExactly, 1).first(),
             env("AP_SHARED") +
                 QStringLiteral(" answered from 2 devices (00-0A-FF-00-0D-01 and 00-0A-FF-00-0D-02)")},
            {list()->findItems(env("AP_SHARED"), Qt::MatchExactly, 1).last(),
             env("AP_SHARED") +
                 QStringLiteral(" answered from 2 devices (00-0A-FF-00-0D-01 and 00-0A-FF-00-0D-02)")},
            {rowForIp(list(), blank), QStringLiteral("00-0A-FF-00-0E-01 answered from 0.0.0.0")}};
        for (const auto &[row, words] : cases) {
            clickRow(list(), row);
            m_host.prompts.queueAnswer(MessageBoxRequest::Answer::Ok);
            const bool opened =
                withDialog("Download", item("Mload"), [](QWidget *dialog) { dialog->close(); });
            QVERIFY(!opened);
            QCOMPARE(m_host.prompts.messages.size(), 1);
            QVERIFY2(m_host.prompts.texts().first().startsWith(words),
                     qPrintable(m_host.prompts.texts().first()));
            QVERIFY(m_host.prompts.texts().first().contains(QLatin1String("Set IP")));
            m_host.prompts.clear();
            m_host.prompts.failOnUnexpected = true;
        }
    }
};

QTEST_MAIN(TestE2eCommandTarget)
#include "tst_e2e_commandtarget.moc"
