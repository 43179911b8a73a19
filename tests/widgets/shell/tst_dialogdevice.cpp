// Each dialog of a device command says which device it acts on, in a line under the
// design controls, which stay where they are.
#include "downloadmode/setipd.h"
#include "firmware/download.h"
#include "ipconfig/setips.h"
#include "management/programvalues.h"
#include "support/fakehost.h"
#include "support/windowrig.h"

#include <QAction>
#include <QLabel>
#include <QTest>
#include <functional>
#include <memory>

namespace {

// The MAC is given as hex digits and stored as its six bytes; the dialogs write it out again with
// dashes.
SelectedDevice device(const QString &name, const char *mac, const char *ip)
{
    SelectedDevice d;
    d.name = name;
    d.target.mac = QByteArray::fromHex(mac);
    d.target.ip = QLatin1String(ip);
    return d;
}

// A name other than the first two gives the Download dialog, so a misspelt row would test that
// one. The dialog takes its selection from the values it is built with, which therefore have to be
// filled before this call.
std::unique_ptr<QDialog> makeDialog(const QString &name, ProgramValues &values, Platform &platform)
{
    if (name == QLatin1String("Setips"))
        return std::make_unique<Setips>(values, platform);
    if (name == QLatin1String("SetIPD"))
        return std::make_unique<SetIPD>(values, platform);
    return std::make_unique<Download>(values, platform);
}

// Every named control but the line, with its place in the dialog.
QMap<QString, QRect> designPlaces(const QDialog &dialog)
{
    QMap<QString, QRect> places;
    for (const QWidget *child : dialog.findChildren<QWidget *>()) {
        // Not the pop-up list of a combo box, a window of its own.
        if (child->objectName().isEmpty() || child->objectName() == QLatin1String("DeviceLine") ||
            child->window() != &dialog)
            continue;
        // Positions are mapped to the dialog, so controls inside a frame compare as well as direct
        // children. The map is keyed by object name, and a second control of the same name would
        // replace the first.
        places.insert(child->objectName(), QRect(child->mapTo(&dialog, QPoint(0, 0)), child->size()));
    }
    return places;
}

} // namespace

// The layout test compares two instances of the same dialog, one without a selection and one with.
// The other test gives the menu commands in the real window and looks at the selection they leave
// for the dialog.
class TestDialogDevice : public QObject
{
    Q_OBJECT
private slots:
    void dialogNamesItsDevice_data();
    void dialogNamesItsDevice();
    void commandHandsTheSelectionToTheDialog();
};

void TestDialogDevice::dialogNamesItsDevice_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<SelectedDevices>("selection");
    QTest::addColumn<QString>("line");
    const SelectedDevice one = device(QStringLiteral("AP-Lobby"), "000aff3c419b", "10.0.0.20");
    const SelectedDevice nameless = device(QString(), "000aff3c4101", "10.0.0.21");
    // Markup has to show literally, and each of the two line-break characters becomes one space,
    // which gives the two spaces before "next" in the expected line.
    const SelectedDevice markup = device(QStringLiteral("<b>AP</b>\r\nnext"), "000aff3c4102", "10.0.0.22");
    // Three dialogs with four selections each make twelve rows.
    for (const char *dialog : {"Setips", "SetIPD", "Download"}) {
        QTest::addRow("%s, one device", dialog)
            << dialog << SelectedDevices{one} << "For AP-Lobby, 00-0A-FF-3C-41-9B, 10.0.0.20";
        QTest::addRow("%s, a device without a name", dialog)
            << dialog << SelectedDevices{nameless} << "For 00-0A-FF-3C-41-01, 10.0.0.21";
        QTest::addRow("%s, a name with markup and a line break", dialog)
            << dialog << SelectedDevices{markup} << "For <b>AP</b>  next, 00-0A-FF-3C-41-02, 10.0.0.22";
        QTest::addRow("%s, three devices", dialog)
            << dialog << SelectedDevices{one, nameless, markup} << "For 3 devices";
    }
}

void TestDialogDevice::dialogNamesItsDevice()
{
    QFETCH(QString, dialog);
    QFETCH(SelectedDevices, selection);
    QFETCH(QString, line);
    FakePlatform fake;
    Platform platform = fake.platform();
    // No selection: this instance has no device line and serves as the reference for title, width
    // and control positions.
    ProgramValues bare;
    const auto plain = makeDialog(dialog, bare, platform);
    plain->show();
    QVERIFY(QTest::qWaitForWindowExposed(plain.get()));
    QVERIFY(!plain->findChild<QLabel *>(QStringLiteral("DeviceLine")));

    ProgramValues values;
    // Set before the dialog is made, since the line is looked up as soon as the dialog is shown.
    values.Selection = selection;
    const auto named = makeDialog(dialog, values, platform);
    named->show();
    QVERIFY(QTest::qWaitForWindowExposed(named.get()));
    auto *label = named->findChild<QLabel *>(QStringLiteral("DeviceLine"));
    QVERIFY(label);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->text(), line);
    QVERIFY(label->isVisible());
    QCOMPARE(named->windowTitle(), plain->windowTitle());

    // The design controls where the dialog without the line has them.
    const QMap<QString, QRect> places = designPlaces(*named);
    // Comparing the whole maps also fails when a control is missing or added, not just when one
    // has moved.
    QCOMPARE(places, designPlaces(*plain));
    // The line under all of them, whole inside the dialog, its text not cut (a long
    // one wraps).
    int lowest = 0;
    for (const QRect &place : places)
        lowest = qMax(lowest, place.bottom());
    // bottom() is the last pixel row inside a rectangle, so a top greater than it means no
    // overlap.
    QVERIFY2(label->geometry().top() > lowest, qPrintable(dialog));
    QVERIFY(named->rect().contains(label->geometry()));
    // At its final width the label must be as high as its wrapped text needs.
    QVERIFY(label->height() >= label->heightForWidth(label->width()));
    QCOMPARE(named->width(), plain->width());
}

void TestDialogDevice::commandHandsTheSelectionToTheDialog()
{
    WindowRig rig;
    rig.open();
    ListedReply first;
    first.ip = QStringLiteral("10.0.0.20");
    first.name = QByteArrayLiteral("AP-First");
    ListedReply second;
    second.ip = QStringLiteral("10.0.0.30");
    second.name = QByteArrayLiteral("AP-Second");
    second.mac = QByteArrayLiteral("\x00\x0a\xff\x3c\x41\x30");
    rig.list(first);
    rig.list(second);
    // The second entry is clicked, so a command that took the first one would show the wrong name,
    // address and MAC.
    rig.clickEntry(1);
    for (const char *command : {"setip", "Mload"}) {
        // Emptied before each command, so that the second one cannot pass on what the first left
        // behind.
        rig.values.Selection.clear();
        rig.item(command)->trigger();
        QCOMPARE(rig.values.Selection.size(), 1);
        QCOMPARE(rig.values.Selection.first().name, QStringLiteral("AP-Second"));
        QCOMPARE(rig.values.Selection.first().target.ip, QStringLiteral("10.0.0.30"));
        QCOMPARE(rig.values.Selection.first().target.macText(), QStringLiteral("00-0A-FF-3C-41-30"));
        QCOMPARE(selectionLine(rig.values.Selection),
                 QStringLiteral("For AP-Second, 00-0A-FF-3C-41-30, 10.0.0.30"));
    }
    // Both commands opened their dialog once, in the order given.
    QCOMPARE(rig.dialogs.opened, (QStringList{QStringLiteral("Setips"), QStringLiteral("Download")}));
}

QTEST_MAIN(TestDialogDevice)
#include "tst_dialogdevice.moc"
