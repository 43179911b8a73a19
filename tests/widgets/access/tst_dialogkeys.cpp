#include "about/frmabout.h"
#include "downloadmode/setipd.h"
#include "firmware/download.h"
#include "ipconfig/quillipaddress.h"
#include "ipconfig/setips.h"
#include "management/programvalues.h"
#include "support/fakehost.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// Every dialog worked from the keyboard alone: Tab follows the controls as they are
// placed (top to bottom, left to right) and each control does its work from keys.
namespace {

HostAdapter lanAdapter()
{
    HostAdapter entry;
    entry.IpText = QStringLiteral("10.77.0.1");
    entry.MaskText = QStringLiteral("255.255.255.0");
    entry.GatewayText = QStringLiteral("10.77.0.254");
    entry.MacAddress = QByteArray::fromHex("020000000001");
    entry.MacText = macText(entry.MacAddress);
    entry.InterfaceName = QStringLiteral("veth-host");
    return entry;
}

// The dialog's control that holds the focus: a field's address control, not the field.
QString focusedControl()
{
    QWidget *focus = QApplication::focusWidget();
    if (focus && qobject_cast<QuillIPAddress *>(focus->parentWidget()))
        focus = focus->parentWidget();
    return focus ? focus->objectName() : QString();
}

// Tab pressed `count` times from where the focus is, with the control reached after each.
QStringList tabChain(int count, Qt::Key key = Qt::Key_Tab)
{
    QStringList chain;
    for (int i = 0; i < count; ++i) {
        QTest::keyClick(QApplication::focusWidget(), key);
        chain.append(focusedControl());
    }
    return chain;
}

// Each key to the widget that has the focus when it is pressed, as a keyboard does.
void typeKeys(const char *keys)
{
    for (const char *c = keys; *c; ++c)
        QTest::keyClick(QApplication::focusWidget(), *c);
}

} // namespace

class TestDialogKeys : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void setipsTabOrder();
    void setipsStaticRequestByKeys();
    void setipdTabOrder();
    void downloadTabOrderAndFileChoice();
    void downloadPathAndEnterByKeys();
    void aboutClosesByKey();

private:
    template <typename Dialog> Dialog *showDialog(std::unique_ptr<Dialog> dialog);

    std::unique_ptr<FakePlatform> m_fake;
    std::unique_ptr<Platform> m_platform;
    ProgramValues m_values;
    std::unique_ptr<QWidget> m_dialog;
};

void TestDialogKeys::init()
{
    m_fake = std::make_unique<FakePlatform>();
    m_platform = std::make_unique<Platform>(m_fake->platform());
    m_values = ProgramValues();
    m_values.HostAdapters[0] = lanAdapter();
    m_values.AdapterCount = 1;
    m_values.SelectedAdapterIp = QStringLiteral("10.77.0.1");
    m_values.SelectedDeviceIp = QStringLiteral("10.77.0.20");
    m_values.SelectedDeviceMac = QByteArray::fromHex("000aff3c419b");
}

void TestDialogKeys::cleanup()
{
    m_dialog.reset();
    m_platform.reset();
    m_fake.reset();
}

template <typename Dialog> Dialog *TestDialogKeys::showDialog(std::unique_ptr<Dialog> dialog)
{
    Dialog *shown = dialog.get();
    m_dialog = std::move(dialog);
    shown->show();
    shown->activateWindow();
    if (!QTest::qWaitForWindowActive(shown))
        qWarning("the dialog did not become active");
    return shown;
}

QStringList names(const char *joined)
{
    return QString::fromLatin1(joined).split(QLatin1Char(' '));
}

void TestDialogKeys::setipsTabOrder()
{
    auto *dialog = showDialog(std::make_unique<Setips>(m_values, *m_platform));
    auto *option1 = dialog->findChild<QRadioButton *>(QStringLiteral("Option1"));
    auto *option2 = dialog->findChild<QRadioButton *>(QStringLiteral("Option2"));
    // It opens with Enable DHCP chosen: the address controls are off and Tab skips them.
    option2->setFocus(Qt::TabFocusReason);
    QCOMPARE(tabChain(3), names("Command2 Command1 Option2"));
    QCOMPARE(tabChain(3, Qt::Key_Backtab), names("Command1 Command2 Option2"));

    // The arrow keys choose between the two options, as with any group of them; the
    // focus goes along.
    QTest::keyClick(option2, Qt::Key_Up);
    QVERIFY(option1->isChecked());
    QCOMPARE(focusedControl(), QStringLiteral("Option1"));
    // Tab stops at the chosen option only (the other is reached by the arrows).
    QCOMPARE(tabChain(6), names("QuillIPAddress1 QuillIPAddress2 QuillIPAddress3 Command2 Command1 Option1"));
    QCOMPARE(tabChain(6, Qt::Key_Backtab),
             names("Command1 Command2 QuillIPAddress3 QuillIPAddress2 QuillIPAddress1 Option1"));
    QTest::keyClick(option1, Qt::Key_Down);
    QVERIFY(option2->isChecked());
    QCOMPARE(focusedControl(), QStringLiteral("Option2"));
}

void TestDialogKeys::setipsStaticRequestByKeys()
{
    auto *dialog = showDialog(std::make_unique<Setips>(m_values, *m_platform));
    auto *option2 = dialog->findChild<QRadioButton *>(QStringLiteral("Option2"));
    option2->setFocus(Qt::TabFocusReason);
    QTest::keyClick(option2, Qt::Key_Up);
    // Into the address: the whole first field is selected and typing replaces it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(focusedControl(), QStringLiteral("QuillIPAddress1"));
    typeKeys("10.77.0.33");
    auto *ip = dialog->findChild<QuillIPAddress *>(QStringLiteral("QuillIPAddress1"));
    QCOMPARE(ip->ipAddress(), QStringLiteral("10.77.0.33"));
    // On to OK by Tab and pressed with the space bar: one static request goes out.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(focusedControl(), QStringLiteral("Command2"));
    FakeEndpoint *sock1 = m_fake->endpoints.created.last();
    const int before = sock1->sent.size();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(sock1->sent.size(), before + 1);
    const QByteArray request = sock1->sent.last().data;
    QCOMPARE(request.mid(4, 2), QByteArrayLiteral("\x20\x10"));
    QCOMPARE(request.mid(20, 4), QByteArrayLiteral("\x0a\x4d\x00\x21"));
    QVERIFY2(m_fake->prompts.messages.isEmpty(), qPrintable(m_fake->prompts.texts().join(QLatin1Char('|'))));
}

void TestDialogKeys::setipdTabOrder()
{
    showDialog(std::make_unique<SetIPD>(m_values, *m_platform));
    QCOMPARE(focusedControl(), QStringLiteral("QuillIPAddress1"));
    QCOMPARE(tabChain(3), names("Command1 Command2 QuillIPAddress1"));
    QCOMPARE(tabChain(3, Qt::Key_Backtab), names("Command2 Command1 QuillIPAddress1"));
}

void TestDialogKeys::downloadTabOrderAndFileChoice()
{
    showDialog(std::make_unique<Download>(m_values, *m_platform));
    QCOMPARE(focusedControl(), QStringLiteral("Combo1"));
    QCOMPARE(tabChain(3), names("Command1 Command2 Combo1"));
    QCOMPARE(tabChain(3, Qt::Key_Backtab), names("Command2 Command1 Combo1"));
    // The drop-down's keys open the file choice, as its button does with the mouse.
    for (const auto &[key, modifiers] :
         {std::pair{Qt::Key_F4, Qt::NoModifier}, {Qt::Key_Down, Qt::AltModifier}}) {
        const int before = m_fake->prompts.fileFilters.size();
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        QCOMPARE(m_fake->prompts.fileFilters.size(), before + 1);
        QCOMPARE(m_fake->prompts.fileFilters.last(),
                 QStringLiteral("IMG FILE(*.bin)|*.bin|ALL File(*.*)|*.*"));
        QApplication::focusWidget()
            ->parentWidget()
            ->findChild<QWidget *>(QStringLiteral("Combo1"))
            ->setFocus();
    }
}

void TestDialogKeys::downloadPathAndEnterByKeys()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile image(dir.filePath(QStringLiteral("fw.bin")));
    QVERIFY(image.open(QIODevice::WriteOnly) && image.write(QByteArray(1000, 'x')) == 1000);
    image.close();
    auto *dialog = showDialog(std::make_unique<Download>(m_values, *m_platform));
    // Typed and confirmed where the keyboard sends them: to the focus widget (the
    // combo box), not to its text field.
    QCOMPARE(focusedControl(), QStringLiteral("Combo1"));
    typeKeys(qPrintable(image.fileName()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The OK step ran: the path box made room for the progress bar, the write request went out.
    QTRY_VERIFY(dialog->findChild<QWidget *>(QStringLiteral("ProgressBar1"))->isVisible());
    QVERIFY(!dialog->findChild<QWidget *>(QStringLiteral("Combo1"))->isVisible());
    QVERIFY(!m_fake->endpoints.created.isEmpty());
    QTRY_VERIFY(!m_fake->endpoints.created.last()->sent.isEmpty());
    QCOMPARE(m_fake->endpoints.created.last()->sent.first().data.left(2), QByteArrayLiteral("\x00\x02"));
    dialog->findChild<QPushButton *>(QStringLiteral("Command2"))->click();
}

void TestDialogKeys::aboutClosesByKey()
{
    auto *dialog = showDialog(std::make_unique<frmAbout>());
    QCOMPARE(focusedControl(), QStringLiteral("cmdOK"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
}

QTEST_MAIN(TestDialogKeys)
#include "tst_dialogkeys.moc"
