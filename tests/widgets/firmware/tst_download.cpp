/*
 * Drives the Download dialog through TFTP uploads against a fake platform and checks both what the
 * user sees and what goes out to the device. A test builds a Fixture, or a Batch for three
 * devices, puts an image path in the combo box and starts with Enter or OK. It then plays the
 * device by delivering datagrams to a fake endpoint and reads the recorded packets, message boxes
 * and process starts. Acknowledgements have to be delivered in protocol order, ack(0) for the
 * write request and then one per block, because the dialog's state moves on with them. Timer1 is a
 * real timer while upload time comes from the fake clock, so tests of resending advance the clock
 * and then wait for the timer.
 */
#include "firmware/download.h"
#include "firmware/tftpupload.h"
#include "management/programvalues.h"
#include "platform/twips.h"
#include "support/fakehost.h"
#include "support/testwire.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {

const QString DeviceIp = QStringLiteral("192.168.1.254");
const QString AdapterIp = QStringLiteral("192.168.1.10");
// Opcode 2, the file name "/" and the mode "octet", each string ended by a zero byte.
// QByteArrayLiteral takes its length from the array, so the embedded zeros survive. A \x escape
// swallows every hex digit that follows it, so in literals like this the next character must not
// be 0-9 or a-f.
const QByteArray WriteRequest = QByteArrayLiteral("\x00\x02/\x00octet\x00");

using TestWire::ack;

int blockNumber(const QByteArray &packet)
{
    // Bytes 2 and 3 hold the block number, high byte first: 0x01 0x02 gives 258. Without the
    // quint8 casts a byte of 0x80 or more would be sign-extended where char is signed and spoil
    // the result. The packet must have at least four bytes.
    return (static_cast<quint8>(packet.at(2)) << 8) | static_cast<quint8>(packet.at(3));
}

// A dialog on fake seams, shown but never exec()'d, with an image file ready.
struct Fixture
{
    // The order of these members matters. platform is made from fakes, so fakes must come first,
    // and dialog comes last so that it is destroyed before the values, the platform and the
    // directory it was working with.
    FakePlatform fakes;
    Platform platform = fakes.platform();
    ProgramValues values;
    QTemporaryDir dir;
    std::unique_ptr<Download> dialog;

    // Without an adapter the host adapter list is left unfilled while SelectedAdapterIp stays set,
    // which is the case of an address whose interface is unknown.
    explicit Fixture(bool withAdapter = true)
    {
        values.SelectedDeviceIp = DeviceIp;
        values.SelectedAdapterIp = AdapterIp;
        values.WindowsDirectory = FakeSystemDirectory;
        if (withAdapter) {
            values.AdapterCount = 1;
            values.HostAdapters[0].IpText = AdapterIp;
            values.HostAdapters[0].InterfaceName = QStringLiteral("eth7");
        }
        dialog = std::make_unique<Download>(values, platform);
        dialog->show();
    }

    // value(0) gives a null pointer instead of asserting when no endpoint has been created yet.
    // For a single device the dialog has its endpoint from the start, so tests can set it up or
    // inspect it before the upload begins.
    FakeEndpoint *endpoint() const { return fakes.endpoints.created.value(0); }
    template <typename T> T *child(const char *name) const
    {
        // Widgets are found by object name, so renaming one in the dialog makes this return null
        // and the calling test crash or fail.
        return dialog->findChild<T *>(QLatin1String(name));
    }
    QComboBox *combo() const { return child<QComboBox>("Combo1"); }
    QLabel *percent() const { return child<QLabel>("Label1"); }
    QProgressBar *bar() const { return child<QProgressBar>("ProgressBar1"); }

    QString writeFile(const QString &name, const QByteArray &bytes) const
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        // A short write counts as failure too. The null string returned then reaches the dialog as
        // an empty path, which it refuses with a message, so a disk problem shows up as a failed
        // check and not as a strange upload.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return QString();
        return path;
    }

    void typeAndPressEnter(const QString &path)
    {
        // setEditText and lineEdit() both depend on the combo box being editable, which
        // layoutAtLoad checks.
        combo()->setEditText(path);
        QTest::keyClick(combo()->lineEdit(), Qt::Key_Return);
    }

    void clickOk() { QTest::mouseClick(child<QPushButton>("Command1"), Qt::LeftButton); }

    // Timer1 wakes every 5 ms, but the upload's time is the fake clock's: a period passes
    // only when the test moves the clock on, however slowly the machine runs.
    void shortenTimer1() { child<QTimer>("Timer1")->setInterval(5); }
    // Dividing by 1000.0 keeps the fraction: 5 ms becomes 0.005 s, where integer division would
    // give 0 and the clock would stand still. The interval is read at the time of the call, so
    // shortenTimer1 has to come first if it is used at all.
    void passOnePeriod() { fakes.clock.advance(child<QTimer>("Timer1")->interval() / 1000.0); }

    // The default port differs from 69 because a TFTP server answers from a port of its own
    // choosing, and the rest of the transfer must go there.
    void fromDevice(const QByteArray &d, quint16 port = 50001) { endpoint()->deliver(d, DeviceIp, port); }
    QByteArray lastSent() const
    {
        // An empty array stands for "nothing sent". Do not pass it on to blockNumber, which needs
        // four bytes.
        return endpoint()->sent.isEmpty() ? QByteArray() : endpoint()->sent.last().data;
    }
};

} // namespace

// Qt Test runs the private slots as test functions in the order declared. A slot ending in _data
// is not a test itself: it fills the table for the slot of the same name, which then runs once per
// row with a fresh Fixture or Batch.
class TestDownload : public QObject
{
    Q_OBJECT
private slots:
    void batchUploadsToEveryDeviceAtOnce_data();
    void batchUploadsToEveryDeviceAtOnce();
    void batchCancelTellsEveryDevice();
    void batchGoesOnWhenOneAdapterCannotBind();
    void layoutAtLoad_data();
    void layoutAtLoad();
    void refusesPath_data();
    void refusesPath();
    void refusesUnreadableFile();
    void fileChoice();
    void fileChoiceCancelled();
    void enterStartsUploadLikeOk_data();
    void enterStartsUploadLikeOk();
    void uploadBindsTheEntrysInterface_data();
    void uploadBindsTheEntrysInterface();
    void progressAndFinish();
    void secondFinalAckBringsNoSecondMessage();
    void outcomes_data();
    void outcomes();
    void timeOut();
    void repliesGoToTheDevicePortOnly();
    void cancelDuringUpload_data();
    void cancelDuringUpload();
    void cancelWhileChoosing();
    void busyPortIsReported();
    void enterActsOnTheFocusedButtonOnly_data();
    void enterActsOnTheFocusedButtonOnly();
};

void TestDownload::layoutAtLoad_data()
{
    QTest::addColumn<QString>("name");
    // The rectangles are x, y, width and height in twips. They are converted only at the
    // comparison, with the same helpers as the dialog size, so the table does not depend on the
    // screen's resolution.
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QString>("text");
    QTest::addRow("Label2") << QStringLiteral("Label2") << QRect(240, 120, 1695, 255) << true
                            << QStringLiteral("Image files");
    QTest::addRow("Combo1") << QStringLiteral("Combo1") << QRect(120, 600, 4335, 315) << true << QString();
    // The bar covers 480 to 975 vertically and the combo box 600 to 915, so the two overlap. That
    // works only because one is hidden whenever the other is shown.
    QTest::addRow("ProgressBar1") << QStringLiteral("ProgressBar1") << QRect(120, 480, 4335, 495) << false
                                  << QString();
    QTest::addRow("Label1") << QStringLiteral("Label1") << QRect(1920, 1080, 615, 255) << false << QString();
    QTest::addRow("Command1") << QStringLiteral("Command1") << QRect(480, 1200, 1335, 375) << true
                              << QStringLiteral("OK");
    QTest::addRow("Command2") << QStringLiteral("Command2") << QRect(2640, 1200, 1335, 375) << true
                              << QStringLiteral("CANCEL");
}

void TestDownload::layoutAtLoad()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    QFETCH(bool, visible);
    QFETCH(QString, text);

    Fixture f;
    QCOMPARE(f.dialog->windowTitle(), QStringLiteral("Downloading..."));
    QCOMPARE(f.dialog->size(), QSize(twipsToPixelsX(4575), twipsToPixelsY(1905)));
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    QCOMPARE(f.dialog->minimumSize(), f.dialog->maximumSize());
    QVERIFY(!(f.dialog->windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(f.dialog->windowFlags() & Qt::WindowMinMaxButtonsHint));

    // Looked up as a plain QWidget because the rows name different kinds of widget. The casts
    // below pick the checks that fit, so the text column is not compared for the combo box or the
    // progress bar.
    auto *widget = f.dialog->findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->geometry(), twipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
    // isVisible() is true only if the parents are shown as well, so this relies on the Fixture
    // having called show().
    QCOMPARE(widget->isVisible(), visible);
    if (auto *label = qobject_cast<QLabel *>(widget))
        QCOMPARE(label->text(), text);
    if (auto *button = qobject_cast<QPushButton *>(widget))
        QCOMPARE(button->text(), text);
    if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        QVERIFY(combo->isEditable());
        QCOMPARE(combo->count(), 0);
    }
    // State 0 is what the endpoint reports before it is bound, and other tests expect the same
    // value again once an upload has ended.
    QCOMPARE(f.endpoint()->state(), 0);
    QVERIFY(!f.child<QTimer>("Timer1")->isActive());
}

void TestDownload::refusesPath_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::addRow("empty path") << QStringLiteral("empty") << QStringLiteral("Please keyin Path.");
    QTest::addRow("missing file") << QStringLiteral("missing") << QStringLiteral("This file not exist.");
    QTest::addRow("directory") << QStringLiteral("directory") << QStringLiteral("This file not exist.");
    QTest::addRow("empty file") << QStringLiteral("zero bytes") << QStringLiteral("This file is empty.");
    QTest::addRow("one byte over the block counter")
        << QStringLiteral("too large")
        << QStringLiteral("This file is too large: an image holds at most 16776703 bytes.");
}

void TestDownload::refusesPath()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);

    Fixture f;
    QString path;
    if (kind == QLatin1String("missing"))
        path = f.dir.filePath(QStringLiteral("nothing.bin"));
    else if (kind == QLatin1String("directory"))
        path = f.dir.path();
    else if (kind == QLatin1String("zero bytes"))
        path = f.writeFile(QStringLiteral("empty.bin"), QByteArray());
    else if (kind == QLatin1String("too large")) {
        path = f.writeFile(QStringLiteral("large.bin"), QByteArray());
        QFile file(path);
        // resize() sets the length without writing the 16 MB out. The QFile goes out of scope
        // before the dialog looks at the path.
        QVERIFY(file.resize(TftpUpload::MaxImageLength + 1));
    }
    // Catches a failed writeFile. An empty path would otherwise test the "empty path" case under
    // another row's name.
    if (kind != QLatin1String("empty"))
        QVERIFY(!path.isEmpty());

    f.combo()->setEditText(path);
    f.clickOk();
    // Comparing the whole list also proves that exactly one box appeared, which makes first()
    // below valid.
    QCOMPARE(f.fakes.prompts.texts(), QStringList{message});
    const MessageBoxRequest &box = f.fakes.prompts.messages.first();
    QCOMPARE(box.icon, MessageBoxRequest::Icon::Information);
    QCOMPARE(box.caption, std::optional<QString>(QStringLiteral("Corvane Wireless AP Utility")));
    QCOMPARE(box.buttons, MessageBoxRequest::Buttons::Ok);

    // Still choosing: nothing bound, nothing sent, the path box back in focus.
    QVERIFY(!f.dialog->uploading());
    QVERIFY(f.combo()->isVisible());
    QVERIFY(f.dialog->isVisible());
    QCOMPARE(f.endpoint()->bindCount, 0);
    QVERIFY(f.fakes.processes.starts.isEmpty());
    // A widget gets keyboard focus only in the active window, and activation can arrive through
    // the event loop, hence the retrying check. Either widget may report the focus, since an
    // editable combo box works through its line edit.
    QApplication::setActiveWindow(f.dialog.get());
    QTRY_VERIFY(f.combo()->hasFocus() || f.combo()->lineEdit()->hasFocus());
}

void TestDownload::refusesUnreadableFile()
{
    Fixture f;
    QString path = f.writeFile(QStringLiteral("locked.bin"), QByteArray(100, 'x'));
    QFile::setPermissions(path, QFileDevice::Permissions());
    // The probe tells whether removing the permissions had any effect for this user. If the file
    // still opens, the test needs another file to be refused.
    if (QFile probe(path); probe.open(QIODevice::ReadOnly)) {
        // Permissions do not stop root; a write-only kernel file still refuses reading.
        path = QStringLiteral("/sys/bus/pci/rescan");
        // Skips if the substitute is not there as a regular file or can be read after all. In both
        // cases the dialog would give a different answer from the one tested here.
        if (QFile sys(path); !QFileInfo(path).isFile() || sys.open(QIODevice::ReadOnly))
            QSKIP("no file here that this user cannot read");
    }
    f.combo()->setEditText(path);
    f.clickOk();
    QCOMPARE(f.fakes.prompts.messages.size(), 1);
    // Only the beginning is compared, because the test does not fix the wording after it. The full
    // text is passed along so that a failure shows it.
    QVERIFY2(f.fakes.prompts.texts().first().startsWith(QStringLiteral("This file cannot be read")),
             qPrintable(f.fakes.prompts.texts().first()));
    QVERIFY(!f.dialog->uploading());
    QCOMPARE(f.endpoint()->bindCount, 0);
    QCOMPARE(f.fakes.endProgramCalls, 0);
}

void TestDownload::fileChoice()
{
    Fixture f;
    const QString path = f.writeFile(QStringLiteral("fw.bin"), QByteArray(10, 'x'));
    // The answer must be queued before showPopup(), because the file prompt opens and returns
    // within that call. Opening the combo box's list is what brings up the prompt.
    f.fakes.prompts.queueFileName(path);
    f.combo()->showPopup();
    QCOMPARE(f.fakes.prompts.fileFilters,
             QStringList{QStringLiteral("IMG FILE(*.bin)|*.bin|ALL File(*.*)|*.*")});
    QCOMPARE(f.combo()->currentText(), path);
    QCOMPARE(f.dialog->imagePath(), path);
    // Choosing a file only fills in the path. The upload waits for OK or Enter.
    QVERIFY(!f.dialog->uploading());
    QCOMPARE(f.endpoint()->bindCount, 0);
}

void TestDownload::fileChoiceCancelled()
{
    Fixture f;
    f.combo()->setEditText(QStringLiteral("/typed/before.bin"));
    // No file name is queued, so the prompt ends as if cancelled, and the typed path has to
    // survive that.
    f.combo()->showPopup();
    QCOMPARE(f.fakes.prompts.fileFilters.size(), 1);
    QCOMPARE(f.combo()->currentText(), QStringLiteral("/typed/before.bin"));
    QVERIFY(f.fakes.prompts.messages.isEmpty());
}

void TestDownload::enterStartsUploadLikeOk_data()
{
    QTest::addColumn<bool>("enter");
    QTest::addColumn<bool>("withAdapter");
    QTest::addColumn<QString>("name");
    const QString plain = QStringLiteral("fw.bin");
    QTest::addRow("Enter in the path box") << true << true << plain;
    QTest::addRow("OK button") << false << true << plain;
    QTest::addRow("adapter unknown: bound by address only") << false << false << plain;
    // The leading dot makes sure that a name with nothing before its first dot is still accepted
    // as a file.
    QTest::addRow("a name that begins with a dot") << false << true << QStringLiteral(".fw.bin");
}

void TestDownload::enterStartsUploadLikeOk()
{
    QFETCH(bool, enter);
    QFETCH(bool, withAdapter);
    QFETCH(QString, name);

    Fixture f(withAdapter);
    const QString path = f.writeFile(name, QByteArray(1000, 'x'));
    if (enter)
        f.typeAndPressEnter(path);
    else {
        f.combo()->setEditText(path);
        f.clickOk();
    }

    QVERIFY(f.fakes.prompts.messages.isEmpty());
    QVERIFY(f.dialog->uploading());
    QCOMPARE(f.dialog->imagePath(), path);
    QCOMPARE(f.fakes.processes.starts.size(), 1);
    // The program is put in front of its arguments so that the whole command line is compared in
    // one go. The process is started once per upload and concerns the device's address.
    QCOMPARE(QStringList{f.fakes.processes.starts[0].program} + f.fakes.processes.starts[0].arguments,
             expectedArpFlush(DeviceIp));

    FakeEndpoint *e = f.endpoint();
    QCOMPARE(e->bindCount, 1);
    // The local port is fixed, which is why a port already in use is a case of its own in
    // busyPortIsReported.
    QCOMPARE(e->localPort(), quint16(14321));
    QCOMPARE(e->localIp(), AdapterIp);
    QCOMPARE(e->boundInterface, withAdapter ? QStringLiteral("eth7") : QString());
    QCOMPARE(e->sent.size(), 1);
    QCOMPARE(e->sent[0].data, WriteRequest);
    QCOMPARE(e->sent[0].host, DeviceIp);
    // Port 69 is the well-known TFTP port and is used only for the opening request. After the
    // first answer, packets go to the port the device answered from.
    QCOMPARE(e->sent[0].port, quint16(69));
    QVERIFY(f.child<QTimer>("Timer1")->isActive());
    QCOMPARE(f.child<QTimer>("Timer1")->interval(), 1000);

    // The choosing widgets give way to the progress widgets, and only CANCEL is present in both
    // phases.
    QVERIFY(!f.combo()->isVisible());
    QVERIFY(!f.child<QLabel>("Label2")->isVisible());
    QVERIFY(!f.child<QPushButton>("Command1")->isVisible());
    QVERIFY(f.child<QPushButton>("Command2")->isVisible());
    QVERIFY(f.bar()->isVisible());
    QVERIFY(f.percent()->isVisible());
    QCOMPARE(f.percent()->text(), QStringLiteral("0%"));
    QCOMPARE(f.bar()->value(), 0);

    // One upload per opening: another Enter changes nothing.
    QTest::keyClick(f.combo()->lineEdit(), Qt::Key_Return);
    QCOMPARE(e->bindCount, 1);
    QCOMPARE(e->sent.size(), 1);
}

void TestDownload::uploadBindsTheEntrysInterface_data()
{
    QTest::addColumn<QString>("entryInterface");
    QTest::addColumn<QString>("boundInterface");
    // Qt Test converts a plain string literal to QString when it is added to a row, so these match
    // the QString columns.
    QTest::addRow("the second adapter on the address") << "eth8"
                                                       << "eth8";
    QTest::addRow("the first adapter on the address") << "eth7"
                                                      << "eth7";
    QTest::addRow("no interface known: the first with the address") << ""
                                                                    << "eth7";
}

void TestDownload::uploadBindsTheEntrysInterface()
{
    QFETCH(QString, entryInterface);
    QFETCH(QString, boundInterface);
    Fixture f;
    // Two adapters on one address (two cables without one, for instance).
    f.values.HostAdapters[0].InterfaceIndex = 7;
    f.values.HostAdapters[1].IpText = AdapterIp;
    f.values.HostAdapters[1].InterfaceName = QStringLiteral("eth8");
    f.values.HostAdapters[1].InterfaceIndex = 8;
    f.values.AdapterCount = 2;
    // The row without an interface name gets index 7 and an empty name, and expects the first
    // adapter that has the address, eth7.
    f.values.SelectedAdapterInterface = {entryInterface == QLatin1String("eth8") ? 8u : 7u, entryInterface};
    const QString path = f.writeFile(QStringLiteral("fw.bin"), QByteArray(1000, 'x'));
    f.combo()->setEditText(path);
    f.clickOk();
    QVERIFY(f.endpoint());
    QCOMPARE(f.endpoint()->localIp(), AdapterIp);
    QCOMPARE(f.endpoint()->boundInterface, boundInterface);
}

void TestDownload::progressAndFinish()
{
    Fixture f;
    // 1000 bytes make two blocks, 512 and 488. The second is shorter than 512, which ends a TFTP
    // transfer, so ack(2) is the final one.
    f.typeAndPressEnter(f.writeFile(QStringLiteral("fw.bin"), QByteArray(1000, 'x')));
    f.fromDevice(ack(0));
    QCOMPARE(f.percent()->text(), QStringLiteral("0%"));
    f.fromDevice(ack(1));
    // By the reckoning used for the batch rows further down, 513 / 10 is 51.3, shown as 51%.
    QCOMPARE(f.percent()->text(), QStringLiteral("51%"));
    QCOMPARE(f.bar()->value(), 51);

    QString labelDuringBox;
    // No progress value is -1, so the check below fails if the message box never opened.
    int barDuringBox = -1;
    // The hook runs while the box would be on screen, before the dialog closes. It only stores
    // values, because a failed QCOMPARE inside a lambda would return from the lambda and not from
    // the test.
    f.fakes.prompts.onMessage = [&](const MessageBoxRequest &) {
        labelDuringBox = f.percent()->text();
        barDuringBox = f.bar()->value();
    };
    f.fromDevice(ack(2));
    QCOMPARE(f.fakes.prompts.texts(), QStringList{QStringLiteral("Data transmit finish")});
    const MessageBoxRequest &box = f.fakes.prompts.messages.first();
    QCOMPARE(box.icon, MessageBoxRequest::Icon::None);
    QCOMPARE(box.caption, std::optional<QString>(QStringLiteral("Corvane Wireless AP Utility")));
    // At the end the label reads "100" without a percent sign, unlike the values before it.
    QCOMPARE(labelDuringBox, QStringLiteral("100"));
    QCOMPARE(barDuringBox, 100);
    QVERIFY(!f.dialog->isVisible());
    QCOMPARE(f.endpoint()->state(), 0);
}

void TestDownload::secondFinalAckBringsNoSecondMessage()
{
    Fixture f;
    // 300 bytes fit into one short block, so ack(1) is already the final acknowledgement.
    f.typeAndPressEnter(f.writeFile(QStringLiteral("fw.bin"), QByteArray(300, 'x')));
    f.fromDevice(ack(0));
    // The device repeats its final acknowledgement while the message box is open.
    f.fakes.prompts.onMessage = [&](const MessageBoxRequest &) { f.fromDevice(ack(1)); };
    // Counted after block 1 has gone out, so the comparison at the end shows that neither final
    // acknowledgement caused another packet.
    const auto sentBefore = f.endpoint()->sent.size();
    f.fromDevice(ack(1));
    QCOMPARE(f.fakes.prompts.texts(), QStringList{QStringLiteral("Data transmit finish")});
    QCOMPARE(f.endpoint()->sent.size(), sentBefore);
}

void TestDownload::outcomes_data()
{
    QTest::addColumn<QByteArray>("ending");
    QTest::addColumn<QStringList>("messages");
    // The number of packets sent in reply to the ending. A device's error packet gets no reply,
    // while a packet that does not belong in the transfer gets exactly one.
    QTest::addColumn<int>("extraSent");
    QTest::addRow("device error 1") << QByteArrayLiteral("\x00\x05\x00\x01whatever\x00")
                                    << QStringList{QStringLiteral("File not found.")} << 0;
    // As a 16-bit number this code is 257, yet the text expected is the one for code 1.
    QTest::addRow("device error 0x0101")
        << QByteArrayLiteral("\x00\x05\x01\x01\x00") << QStringList{QStringLiteral("File not found.")} << 0;
    QTest::addRow("device error 9: no message")
        << QByteArrayLiteral("\x00\x05\x00\x09\x00") << QStringList() << 0;
    QTest::addRow("read request: refused quietly")
        << QByteArrayLiteral("\x00\x01x\x00octet\x00") << QStringList() << 1;
    QTest::addRow("unknown opcode: refused quietly")
        << QByteArrayLiteral("\x00\x09\x00\x00") << QStringList() << 1;
    // Block 2 is the one outstanding when this arrives, so an acknowledgement of block 7 cannot
    // belong to it.
    QTest::addRow("out of sequence") << ack(7)
                                     << QStringList{QStringLiteral("Block number is out of sequence.")} << 1;
}

void TestDownload::outcomes()
{
    QFETCH(QByteArray, ending);
    QFETCH(QStringList, messages);
    QFETCH(int, extraSent);

    Fixture f;
    // 5000 bytes make nine full blocks and a tenth of 392 bytes, so after ack(1) the transfer is
    // still well short of its end.
    f.typeAndPressEnter(f.writeFile(QStringLiteral("fw.bin"), QByteArray(5000, 'x')));
    f.fromDevice(ack(0));
    f.fromDevice(ack(1));
    const auto sentBefore = f.endpoint()->sent.size();
    f.fromDevice(ending);
    QCOMPARE(f.fakes.prompts.texts(), messages);
    // The loop passes without checking anything for the rows that expect no message. The
    // comparison above has already settled how many there are.
    for (const auto &box : f.fakes.prompts.messages)
        QCOMPARE(box.icon, MessageBoxRequest::Icon::None);
    QCOMPARE(f.endpoint()->sent.size(), sentBefore + extraSent);
    QVERIFY(!f.dialog->isVisible());
    QCOMPARE(f.endpoint()->state(), 0);
    QVERIFY(!f.child<QTimer>("Timer1")->isActive());
}

void TestDownload::timeOut()
{
    Fixture f;
    f.shortenTimer1();
    f.typeAndPressEnter(f.writeFile(QStringLiteral("fw.bin"), QByteArray(1000, 'x')));
    // One resend per period; the fifth resend gives up with it.
    for (int resend = 1; resend <= 4; ++resend) {
        f.passOnePeriod();
        // The clock moves at once, but the resend waits for Timer1 to wake, so the count is
        // polled. Waiting here before the next advance also keeps two periods from falling between
        // two wakes and counting as one.
        QTRY_COMPARE(f.endpoint()->sent.size(), 1 + resend);
        QVERIFY(f.fakes.prompts.messages.isEmpty());
    }
    f.passOnePeriod();
    QTRY_COMPARE(f.fakes.prompts.texts(), QStringList{QStringLiteral("Time Out")});
    QCOMPARE(f.fakes.prompts.messages.first().icon, MessageBoxRequest::Icon::None);
    // One first request and five resends make six. Nothing was ever answered, so all of them are
    // the same write request.
    QCOMPARE(f.endpoint()->sent.size(), 6);
    for (const auto &s : f.endpoint()->sent)
        QCOMPARE(s.data, WriteRequest);
    QVERIFY(!f.dialog->isVisible());
}

void TestDownload::repliesGoToTheDevicePortOnly()
{
    Fixture f;
    f.typeAndPressEnter(f.writeFile(QStringLiteral("fw.bin"), QByteArray(5000, 'x')));
    f.fromDevice(ack(0), 50001);
    // The first answer moves the transfer from port 69 to the port it came from.
    QCOMPARE(f.endpoint()->sent.last().port, quint16(50001));
    // The endpoint follows every sender; a stray host must not take the transfer.
    f.endpoint()->deliver(ack(1), QStringLiteral("192.168.1.77"), 9999);
    const auto sentBefore = f.endpoint()->sent.size();
    // Had the stray acknowledgement been accepted, block 2 would be the last packet by now.
    QCOMPARE(blockNumber(f.lastSent()), 1);
    // The retransmission after the stray datagram still goes to the device's port.
    f.shortenTimer1();
    f.passOnePeriod();
    QTRY_COMPARE(f.endpoint()->sent.size(), sentBefore + 1);
    // Still block 1, this time as a resend. A count alone could not tell a resend from progress.
    QCOMPARE(blockNumber(f.lastSent()), 1);
    QCOMPARE(f.endpoint()->sent.last().host, DeviceIp);
    QCOMPARE(f.endpoint()->sent.last().port, quint16(50001));
    // The same acknowledgement from the right address and port does move the transfer on to block
    // 2.
    f.fromDevice(ack(1), 50001);
    QCOMPARE(blockNumber(f.lastSent()), 2);
    QCOMPARE(f.endpoint()->sent.last().port, quint16(50001));
}

void TestDownload::cancelDuringUpload_data()
{
    // Whether the device has replied before the cancel. It decides if there is a transfer on the
    // device's side that has to be told about the stop.
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("byWindowSystem");
    QTest::addRow("CANCEL after the first answer") << true << false;
    QTest::addRow("closed by the window system after the first answer") << true << true;
    QTest::addRow("CANCEL before any answer") << false << false;
}

void TestDownload::cancelDuringUpload()
{
    QFETCH(bool, answered);
    QFETCH(bool, byWindowSystem);
    Fixture f;
    f.typeAndPressEnter(f.writeFile(QStringLiteral("fw.bin"), QByteArray(5000, 'x')));
    if (answered) {
        f.fromDevice(ack(0), 50001);
        f.fromDevice(ack(1), 50001);
    }
    const auto sentBefore = f.endpoint()->sent.size();
    if (byWindowSystem)
        f.dialog->reject();
    else
        QTest::mouseClick(f.child<QPushButton>("Command2"), Qt::LeftButton);
    QVERIFY(!f.dialog->isVisible());
    QCOMPARE(f.dialog->result(), int(QDialog::Rejected));
    QCOMPARE(f.endpoint()->state(), 0);
    QVERIFY(!f.child<QTimer>("Timer1")->isActive());
    QCOMPARE(f.dialog->upload().state(), TftpUpload::State::Cancelled);
    QVERIFY(f.fakes.prompts.messages.isEmpty());
    if (!answered) {
        // The device has no transfer yet that could be ended.
        QCOMPARE(f.endpoint()->sent.size(), sentBefore);
        return;
    }
    // One error packet, code 0, to the port the transfer runs on; then nothing.
    QCOMPARE(f.endpoint()->sent.size(), sentBefore + 1);
    // An error packet is opcode 5, a 16-bit code, the text and a closing zero byte.
    QCOMPARE(f.lastSent(), QByteArrayLiteral("\x00\x05\x00\x00Upload stopped.\x00"));
    QCOMPARE(f.endpoint()->sent.last().host, DeviceIp);
    QCOMPARE(f.endpoint()->sent.last().port, quint16(50001));
    // An acknowledgement already on its way can arrive after the cancel. It must not bring the
    // upload back to life or draw an answer.
    f.fromDevice(ack(2), 50001);
    QCOMPARE(f.endpoint()->sent.size(), sentBefore + 1);
}

void TestDownload::cancelWhileChoosing()
{
    Fixture f;
    QTest::mouseClick(f.child<QPushButton>("Command2"), Qt::LeftButton);
    QVERIFY(!f.dialog->isVisible());
    // With no upload started there is nothing to end, so CANCEL leaves no trace on the network and
    // starts no process.
    QCOMPARE(f.endpoint()->bindCount, 0);
    QVERIFY(f.endpoint()->sent.isEmpty());
    QVERIFY(f.fakes.processes.starts.isEmpty());
}

void TestDownload::busyPortIsReported()
{
    Fixture f;
    // Set between opening the dialog and starting the upload, which is in time because the
    // endpoint exists already but is bound only on start.
    f.endpoint()->failBind = true;
    f.typeAndPressEnter(f.writeFile(QStringLiteral("fw.bin"), QByteArray(1000, 'x')));
    QCOMPARE(f.fakes.prompts.messages.size(), 1);
    QVERIFY2(f.fakes.prompts.texts().first().startsWith(
                 QStringLiteral("Port 14321 cannot be opened on 192.168.1.10")),
             qPrintable(f.fakes.prompts.texts().first()));
    QVERIFY(f.endpoint()->sent.isEmpty());
    QVERIFY(!f.child<QTimer>("Timer1")->isActive());
    // Unlike a refused path, which leaves the user choosing, a failed bind closes the dialog.
    QVERIFY(!f.dialog->isVisible());
    QCOMPARE(f.fakes.endProgramCalls, 0);
}

void TestDownload::enterActsOnTheFocusedButtonOnly_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    // One word settles three checks: "uploading" means one packet sent and the dialog open,
    // "closed" means none sent and the dialog gone, "choosing" means none sent and the dialog
    // open.
    QTest::addColumn<QString>("expected"); // uploading, closed, choosing
    QTest::addRow("Return on OK") << QStringLiteral("Command1") << int(Qt::Key_Return)
                                  << QStringLiteral("uploading");
    QTest::addRow("keypad Enter on OK")
        << QStringLiteral("Command1") << int(Qt::Key_Enter) << QStringLiteral("uploading");
    QTest::addRow("Return on CANCEL")
        << QStringLiteral("Command2") << int(Qt::Key_Return) << QStringLiteral("closed");
    // The dialog's own name is a special case in the test, because findChild searches below the
    // dialog and does not return the dialog itself.
    QTest::addRow("Return on the dialog itself")
        << QStringLiteral("Download") << int(Qt::Key_Return) << QStringLiteral("choosing");
    QTest::addRow("Return on the label")
        << QStringLiteral("Label2") << int(Qt::Key_Return) << QStringLiteral("choosing");
}

void TestDownload::enterActsOnTheFocusedButtonOnly()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(QString, expected);

    Fixture f;
    auto *ok = f.child<QPushButton>("Command1");
    auto *cancel = f.child<QPushButton>("Command2");
    // Every row has a valid image in the box. An outcome of "choosing" therefore means that Enter
    // was ignored and not that the path was refused.
    f.combo()->setEditText(f.writeFile(QStringLiteral("fw.bin"), QByteArray(1000, 'x')));

    QApplication::setActiveWindow(f.dialog.get());
    QWidget *target =
        focus == QLatin1String("Download") ? f.dialog.get() : f.child<QWidget>(qPrintable(focus));
    QVERIFY(target);
    target->setFocusPolicy(Qt::StrongFocus);
    target->setFocus();
    // The key must not be sent before the focus has arrived, or the row would not be testing the
    // widget it names.
    QTRY_VERIFY(target->hasFocus());
    QTest::keyClick(target, Qt::Key(key));

    QCOMPARE(f.dialog->uploading(), expected == QLatin1String("uploading"));
    QCOMPARE(f.dialog->isVisible(), expected != QLatin1String("closed"));
    QCOMPARE(f.endpoint()->sent.size(), expected == QLatin1String("uploading") ? 1 : 0);
    QVERIFY(f.fakes.prompts.messages.isEmpty());
    // Neither button takes Enter for the dialog when the focus moves on.
    QVERIFY(!ok->isDefault() && !ok->autoDefault());
    // QDialog lets a default or auto-default button react to Enter even when the focus is
    // elsewhere, and push buttons in a dialog are auto-default unless told otherwise. Both
    // settings have to stay off for the label and dialog rows to hold.
    QVERIFY(!cancel->isDefault() && !cancel->autoDefault());
}

namespace {

// Three devices behind two adapters, as the main window hands them over.
SelectedDevices threeDevices()
{
    SelectedDevices devices;
    // Two devices share an adapter, so one endpoint has to keep two transfers apart, and the third
    // sits alone on another. The empty name covers a device that is shown by its address only.
    const struct
    {
        const char *name;
        const char *ip;
        const char *adapterIp;
        const char *adapter;
    } rows[] = {{"AP-1", "192.168.1.21", "192.168.1.10", "eth7"},
                {"AP-2", "192.168.1.22", "192.168.1.10", "eth7"},
                {"", "10.9.0.23", "10.9.0.1", "eth8"}};
    int i = 0;
    for (const auto &row : rows) {
        SelectedDevice device;
        device.name = QLatin1String(row.name);
        device.target.mac = QByteArray::fromHex("000aff3c4100") + QByteArray(1, static_cast<char>(++i));
        device.target.ip = QLatin1String(row.ip);
        device.target.adapterIp = QLatin1String(row.adapterIp);
        // The ++i above has already run, so the indexes are 7, 8 and 9. Swapping the two
        // statements would change them.
        device.target.adapter = {static_cast<quint32>(6 + i), QLatin1String(row.adapter)};
        devices.append(device);
    }
    return devices;
}

// A Fixture for three devices at once, numbered 0 to 2 in the order of the selection. Endpoints
// are told apart by the interface they are bound to, so the helpers below work only after the
// upload has started.
struct Batch : Fixture
{
    Batch() : Fixture(false)
    {
        values.Selection = threeDevices();
        // Fixture's constructor has already built a dialog without a selection, so a new one takes
        // its place once the devices are set. The host adapter list stays unfilled, and the
        // addresses and interfaces come from the devices.
        dialog = std::make_unique<Download>(values, platform);
        dialog->show();
    }
    // The endpoint bound for the adapter named `name`.
    FakeEndpoint *through(const char *name) const
    {
        for (FakeEndpoint *e : fakes.endpoints.created)
            if (e->boundInterface == QLatin1String(name))
                return e;
        // Null until an endpoint is bound to that interface. from() and sentTo() do not check for
        // it.
        return nullptr;
    }
    FakeEndpoint *endpointOf(int device) const { return through(device < 2 ? "eth7" : "eth8"); }
    void from(int device, const QByteArray &datagram)
    {
        // Each device answers from a port of its own, 50000, 50001 or 50002, so a packet sent to
        // the wrong transfer can be recognised by its port as well as its address.
        endpointOf(device)->deliver(datagram, values.Selection[device].target.ip, quint16(50000 + device));
    }
    QList<QByteArray> sentTo(int device) const
    {
        QList<QByteArray> packets;
        // The endpoint on eth7 carries the packets of two devices, so they are sorted out by
        // destination address. The order of sending is kept.
        for (const auto &sent : endpointOf(device)->sent)
            if (sent.host == values.Selection[device].target.ip)
                packets.append(sent.data);
        return packets;
    }
};

} // namespace

void TestDownload::batchUploadsToEveryDeviceAtOnce_data()
{
    // The datagram that ends the second device's upload, and the words expected for that device in
    // the closing message. The other two devices finish normally in both rows.
    QTest::addColumn<QByteArray>("secondEnds");
    QTest::addColumn<QString>("secondWords");
    QTest::addRow("all finish") << ack(2) << "Data transmit finish";
    QTest::addRow("one device refuses the file")
        << QByteArrayLiteral("\x00\x05\x00\x01nope\x00") << "File not found.";
}

void TestDownload::batchUploadsToEveryDeviceAtOnce()
{
    QFETCH(QByteArray, secondEnds);
    QFETCH(QString, secondWords);
    Batch b;
    QCOMPARE(b.dialog->findChild<QLabel *>(QStringLiteral("DeviceLine"))->text(),
             QStringLiteral("For 3 devices"));
    // 600 bytes make a full block and one of 88 bytes, so ack(2) is the final one.
    b.typeAndPressEnter(b.writeFile(QStringLiteral("fw.bin"), QByteArray(600, 'x')));
    // Every device got its write request at once, each through its own adapter.
    QVERIFY(b.through("eth7") && b.through("eth8"));
    QCOMPARE(b.through("eth7")->localIp(), QStringLiteral("192.168.1.10"));
    QCOMPARE(b.through("eth8")->localIp(), QStringLiteral("10.9.0.1"));
    for (int d = 0; d < 3; ++d)
        QCOMPARE(b.sentTo(d), QList<QByteArray>{WriteRequest});
    // The single bar stays hidden in a batch, and each device has a row of its own instead.
    QVERIFY(!b.bar()->isVisible());
    for (int d = 0; d < 3; ++d)
        QVERIFY(b.child<QProgressBar>(qPrintable(QStringLiteral("DeviceProgress%1").arg(d)))->isVisible());
    QCOMPARE(b.child<QLabel>("DeviceName0")->text(), QStringLiteral("AP-1 192.168.1.21"));
    QCOMPARE(b.child<QLabel>("DeviceName2")->text(), QStringLiteral("10.9.0.23"));
    // CANCEL stays below the rows, whole inside the dialog.
    const QRect cancel = b.child<QPushButton>("Command2")->geometry();
    // The rows take up room where the buttons would otherwise be, so the dialog has to grow and
    // move CANCEL down.
    QVERIFY(cancel.top() > b.child<QProgressBar>("DeviceProgress2")->geometry().bottom());
    QVERIFY(b.dialog->rect().contains(cancel));

    for (int d = 0; d < 3; ++d)
        b.from(d, ack(0));
    b.from(1, ack(1));
    // 513 / 6 is 85.5, which goes to the even neighbour.
    QCOMPARE(b.child<QLabel>("DevicePercent1")->text(), QStringLiteral("86%"));
    // Devices 0 and 1 share an endpoint, so this shows that progress made by one does not leak
    // into the row of the other.
    QCOMPARE(b.child<QLabel>("DevicePercent0")->text(), QStringLiteral("0%"));
    b.from(0, ack(1));
    b.from(0, ack(2));
    b.from(2, ack(1));
    QVERIFY(b.fakes.prompts.messages.isEmpty());
    b.from(2, ack(2));
    // Two of the three are done, in the order 0 then 2, and there is still no box. The message
    // further down nevertheless lists the devices in the order of the selection.
    QVERIFY(b.fakes.prompts.messages.isEmpty());
    b.from(1, secondEnds);
    // One box when the last one ends, each device with its outcome.
    QCOMPARE(b.fakes.prompts.texts(), QStringList{QStringLiteral("AP-1 192.168.1.21: Data transmit finish\n"
                                                                 "AP-2 192.168.1.22: %1\n"
                                                                 "10.9.0.23: Data transmit finish")
                                                      .arg(secondWords)});
    QCOMPARE(b.fakes.prompts.messages.first().icon, MessageBoxRequest::Icon::None);
    QVERIFY(!b.dialog->isVisible());
    // No device heard another's blocks.
    for (int d = 0; d < 3; ++d)
        for (const auto &sent : b.endpointOf(d)->sent)
            QVERIFY(sent.host == b.values.Selection[0].target.ip ||
                    sent.host == b.values.Selection[1].target.ip ||
                    sent.host == b.values.Selection[2].target.ip);
    // The write request, block 1 and block 2 of the third device. Any packet meant for another
    // device would raise the count.
    QCOMPARE(b.through("eth8")->sent.size(), 3);
}

void TestDownload::batchCancelTellsEveryDevice()
{
    Batch b;
    // Ten blocks for each device, so none can finish before the cancel.
    b.typeAndPressEnter(b.writeFile(QStringLiteral("fw.bin"), QByteArray(5000, 'x')));
    b.from(0, ack(0));
    b.from(2, ack(0));
    // The second device has not answered: it has no transfer to end.
    QTest::mouseClick(b.child<QPushButton>("Command2"), Qt::LeftButton);
    QVERIFY(!b.dialog->isVisible());
    QVERIFY(b.fakes.prompts.messages.isEmpty());
    const QByteArray stopped = QByteArrayLiteral("\x00\x05\x00\x00Upload stopped.\x00");
    QCOMPARE(b.sentTo(0).last(), stopped);
    // The count guards against a second stop packet to the same device, which last() alone would
    // not notice.
    QCOMPARE(b.sentTo(0).count(stopped), 1);
    QCOMPARE(b.sentTo(2).last(), stopped);
    // Still only the write request: a device that never answered gets no stop packet, as in the
    // single upload.
    QCOMPARE(b.sentTo(1), QList<QByteArray>{WriteRequest});
    // The stop goes to the port from which each device answered, not to port 69.
    QCOMPARE(b.endpointOf(0)->sent.last().port, quint16(50000));
    QCOMPARE(b.endpointOf(2)->sent.last().port, quint16(50002));
}

void TestDownload::batchGoesOnWhenOneAdapterCannotBind()
{
    Fixture plain(false);
    plain.values.Selection = threeDevices();
    plain.dialog = std::make_unique<Download>(plain.values, plain.platform);
    plain.dialog->show();
    // The second adapter's port 14321 is taken: its device cannot start.
    plain.fakes.endpoints.configure = [](FakeEndpoint &endpoint, int) {
        // Only a bind to eth8 fails. The endpoint for eth7 works as usual, so the first two
        // devices can carry on.
        endpoint.failBindInterface = QStringLiteral("eth8");
    };
    plain.typeAndPressEnter(plain.writeFile(QStringLiteral("fw.bin"), QByteArray(300, 'x')));
    // A failure to bind does not bring up a box at once, as it does for a single device. It is
    // kept for the closing message.
    QVERIFY2(plain.fakes.prompts.messages.isEmpty(),
             qPrintable(plain.fakes.prompts.texts().join(QLatin1Char('|'))));
    FakeEndpoint *eth7 = nullptr;
    for (FakeEndpoint *endpoint : plain.fakes.endpoints.created)
        if (endpoint->boundInterface == QLatin1String("eth7"))
            eth7 = endpoint;
    QVERIFY(eth7);
    for (int d = 0; d < 2; ++d) {
        const QString ip = plain.values.Selection[d].target.ip;
        // 300 bytes fit into one block, so ack(0) and ack(1) complete each of these two uploads.
        eth7->deliver(ack(0), ip, quint16(50000 + d));
        eth7->deliver(ack(1), ip, quint16(50000 + d));
    }
    // The device that could not start counts as ended already, so the box appears once the other
    // two are done.
    QCOMPARE(plain.fakes.prompts.messages.size(), 1);
    const QStringList lines = plain.fakes.prompts.texts().first().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("AP-1 192.168.1.21: Data transmit finish"));
    QCOMPARE(lines[1], QStringLiteral("AP-2 192.168.1.22: Data transmit finish"));
    // The line gives the port, the adapter's address, its interface and the reason reported by the
    // fake endpoint.
    QCOMPARE(lines[2],
             QStringLiteral("10.9.0.23: Port 14321 cannot be opened on 10.9.0.1 (eth8): fake failure"));
}

// Supplies main() with the QApplication that the widgets need. The moc output has to be included
// in this source file because the Q_OBJECT class is declared here and not in a header.
QTEST_MAIN(TestDownload)
#include "tst_download.moc"
