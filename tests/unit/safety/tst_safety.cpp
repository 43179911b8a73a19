// What a device can make the program do with the texts it sends. A device address
// reaches outside programs (the ARP tool, the browser) only as one element of an
// argument vector and only after the dotted-IPv4 check, so it can neither reach a
// shell nor become an option. Names, ESS-IDs and diagnostic lines are shown as plain
// text: markup in them is shown as the characters it is made of.
#include "downloadmode/diagnostic.h"
#include "downloadmode/downloadmodeprotocol.h"
#include "firmware/download.h"
#include "management/devicesearch.h"
#include "management/programvalues.h"
#include "platform/qtprocessstarter.h"
#include "platform/qturlopener.h"
#include "platform/qtuserprompts.h"
#include "platform/udpendpointarray.h"
#include "shell/devicelist.h"
#include "shell/start.h"
#include "support/fakehost.h"
#include "support/testwire.h"
#include "support/windowrig.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <memory>

#ifdef Q_OS_WIN
// Set for the copy of this program that records its arguments.
const char *const RecordArgumentsVariable = "CORVANE_RECORD_ARGUMENTS";
#endif

namespace {

// Takes the browser's place for http addresses, through Qt's own hook for it.
class BrowserStandIn : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by its name, "open", so it has to stay a slot that takes one
    // QUrl.
    void open(const QUrl &url) { opened.append(url); }
};

// Whether `text` is drawn as its own characters: markup shown as rich text would take
// far less room than the characters it is written with.
bool takesTheRoomOfItsCharacters(const QSize &shown, const QFont &font, const QString &text)
{
    // Only the width counts, as a lower bound that padding can only raise. "<b>AP-01</b>" has 12
    // characters; drawn as rich text it would need the room of 5 and fall short.
    return shown.width() >= QFontMetrics(font).horizontalAdvance(text);
}

} // namespace

// Most tests use fakes that record program starts and URLs. The starter, URL opener and message
// box tests run the real Qt classes instead, because there the hand-over itself is what is
// checked.
class TestSafety : public QObject
{
    Q_OBJECT

private slots:
    void deviceAddressReachesNoProgram_data();
    void deviceAddressReachesNoProgram();
    void dottedAddressIsOneArgument_data();
    void dottedAddressIsOneArgument();
    void processStarterUsesNoShell();
    void browserGetsTheAddressAsHost();
    void listShowsDeviceTextsAsPlainText_data();
    void listShowsDeviceTextsAsPlainText();
    void diagnosticLinesArePlainText();
    void messageBoxesArePlainText();
};

void TestSafety::deviceAddressReachesNoProgram_data()
{
    // What a forged source address or a tampered list entry could carry.
    QTest::addColumn<QString>("address");
    QTest::addRow("an option") << "-f";
    QTest::addRow("a long option") << "--help";
    QTest::addRow("an option after an address") << "1.2.3.4 -s";
    QTest::addRow("a command after a semicolon") << "1.2.3.4; reboot";
    QTest::addRow("command substitution") << "$(reboot)";
    QTest::addRow("backquotes") << "`reboot`";
    QTest::addRow("a pipe") << "1.2.3.4|sh";
    QTest::addRow("a new line") << "1.2.3.4\nreboot";
    QTest::addRow("a trailing NUL") << QString::fromLatin1("1.2.3.4\0-s", 10);
    QTest::addRow("a web address") << "http://evil.example/";
    QTest::addRow("a path after the address") << "1.2.3.4/../../x";
    QTest::addRow("a leading blank") << " 1.2.3.4";
    QTest::addRow("empty") << "";
    QTest::addRow("a host name") << "localhost";
    QTest::addRow("IPv6") << "::1";
    // Has the right shape of digits and dots, so only a check of each part's range turns it down.
    QTest::addRow("a part above 255") << "1.2.3.256";
    // Arabic-Indic digits one to four. QChar::isDigit() is true for them, so a check that relies
    // on it would accept this text; the same holds for the full-width digits in the next row.
    QTest::addRow("other digits") << QString::fromUtf8("\u0661.\u0662.\u0663.\u0664");
    QTest::addRow("full-width digits") << QString::fromUtf8("\uff11.\uff12.\uff13.\uff14");
}

void TestSafety::deviceAddressReachesNoProgram()
{
    QFETCH(QString, address);

    // The web page: double click and Connect.
    WindowRig rig;
    rig.open();
    rig.listDevice(address);
    QCOMPARE(rig.window->deviceList()->topLevelItemCount(), 1);
    rig.doubleClick(rig.entryPoint(0));
    rig.window->findChild<QAction *>(QStringLiteral("connect"))->trigger();
    QVERIFY(rig.fake.processes.starts.isEmpty());
    QVERIFY(rig.fake.urls.urls.isEmpty());

    // The return-to-normal command, with the address the mouse selected.
    QCOMPARE(rig.values.SelectedDeviceIp, address);
    ReturnToNormal(rig.values, rig.fake.processes);
    QVERIFY(rig.fake.processes.starts.isEmpty());

    // The firmware upload flushes the same address before it binds.
    QTemporaryDir dir;
    QFile image(dir.filePath(QStringLiteral("fw.bin")));
    QVERIFY(image.open(QIODevice::WriteOnly) && image.write(QByteArray(100, 'x')) == 100);
    image.close();
    Download dialog(rig.values, *rig.platform);
    dialog.show();
    auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("Combo1"));
    combo->setEditText(image.fileName());
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    QVERIFY(dialog.uploading());
    QVERIFY(rig.fake.processes.starts.isEmpty());
}

void TestSafety::dottedAddressIsOneArgument_data()
{
    QTest::addColumn<QString>("address");
    QTest::addRow("device address") << "192.168.1.254";
    QTest::addRow("all zero") << "0.0.0.0";
    QTest::addRow("leading zeros") << "010.001.000.009";
}

void TestSafety::dottedAddressIsOneArgument()
{
    QFETCH(QString, address);
    WindowRig rig;
    rig.open();
    rig.listDevice(address);
    rig.doubleClick(rig.entryPoint(0));
    QCOMPARE(rig.fake.processes.starts.size(), 1);
    const FakeProcessStarter::Start started = rig.fake.processes.starts.first();
    // The address is the last argument, after "to" (or "-d"): the tool reads it as an
    // address.
    QCOMPARE(QStringList{started.program} + started.arguments, expectedArpFlush(address));
    QCOMPARE(rig.fake.urls.urls, QStringList{QStringLiteral("http://") + address});
}

void TestSafety::processStarterUsesNoShell()
{
#ifdef Q_OS_WIN
    // Windows hands a program one command line, which the starter quotes and the program
    // splits again: this test program, started again, writes down what it was given.
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("argv.json"));
    const QString planted = dir.filePath(QStringLiteral("planted"));
    const QStringList hostile = {QStringLiteral("1.2.3.4 & echo x > ") + planted,
                                 QStringLiteral("1.2.3.4 | echo x > ") + planted,
                                 QStringLiteral("a \"quoted\" word"),
                                 QStringLiteral("%PATH%"),
                                 QStringLiteral("ends in a backslash\\"),
                                 QStringLiteral("a b\tc"),
                                 QStringLiteral("*"),
                                 QStringLiteral("-d"),
                                 QString()};
    QtProcessStarter starter;
    qputenv(RecordArgumentsVariable, record.toLocal8Bit());
    const bool started = starter.startDetached(QCoreApplication::applicationFilePath(), hostile);
    qunsetenv(RecordArgumentsVariable);
    QVERIFY(started);
#else
    // The real starter with a program that writes down the arguments it was given.
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("argv.json"));
    const QString planted = dir.filePath(QStringLiteral("planted"));
    const QStringList hostile = {QStringLiteral("1.2.3.4; touch ") + planted,
                                 QStringLiteral("$(touch ") + planted + u')',
                                 QStringLiteral("`touch ") + planted + u'`',
                                 QStringLiteral("a b\tc"),
                                 QStringLiteral("*"),
                                 QStringLiteral("-rf"),
                                 QString()};
    const QString script = QStringLiteral("import json, os, sys\n"
                                          "tmp = sys.argv[1] + '.part'\n"
                                          "json.dump(sys.argv[2:], open(tmp, 'w'))\n"
                                          "os.rename(tmp, sys.argv[1])\n");
    QtProcessStarter starter;
    QVERIFY(starter.startDetached(QStringLiteral("python3"),
                                  QStringList{QStringLiteral("-c"), script, record} + hostile));
#endif
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonArray got = QJsonDocument::fromJson(file.readAll()).array();
    QCOMPARE(got.toVariantList(), QVariant(hostile).toList());
    QVERIFY(!QFile::exists(planted));
}

void TestSafety::browserGetsTheAddressAsHost()
{
    BrowserStandIn browser;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    QtUrlOpener opener;
    {
        WindowRig rig;
        rig.useUrlOpener(opener);
        rig.open();
        rig.listDevice(QStringLiteral("192.168.1.254"));
        rig.doubleClick(rig.entryPoint(0));
        rig.listDevice(QStringLiteral("-remote"));
        QCOMPARE(rig.window->deviceList()->topLevelItemCount(), 2);
        rig.window->deviceList()->setCurrentItem(rig.window->deviceList()->topLevelItem(1));
        rig.window->findChild<QAction *>(QStringLiteral("connect"))->trigger();
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QCOMPARE(browser.opened.size(), 1);
    const QUrl url = browser.opened.first();
    QCOMPARE(url.scheme(), QStringLiteral("http"));
    QCOMPARE(url.host(), QStringLiteral("192.168.1.254"));
    QVERIFY(url.userInfo().isEmpty() && url.port() == -1 && url.path().isEmpty() && !url.hasQuery());
}

void TestSafety::listShowsDeviceTextsAsPlainText_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("essId");
    QTest::addRow("bold name") << QByteArrayLiteral("<b>AP-01</b>") << QByteArrayLiteral("net");
    QTest::addRow("image in the ESS-ID")
        << QByteArrayLiteral("AP") << QByteArrayLiteral("<img src=\"x.png\">");
    // Decoded entities shrink as tags do: "&amp;&#65;" is 10 characters long but would be drawn as
    // the two characters "&A".
    QTest::addRow("entity and link") << QByteArrayLiteral("&lt;<a href=x>y</a>")
                                     << QByteArrayLiteral("&amp;&#65;");
    QTest::addRow("table markup") << QByteArrayLiteral("<table><tr><td>A</td></tr>")
                                  << QByteArrayLiteral("<qt>rich</qt>");
}

void TestSafety::listShowsDeviceTextsAsPlainText()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, essId);
    WindowRig rig;
    rig.open();
    rig.list({QStringLiteral("10.0.0.20"), name, essId});
    QTreeWidget *view = rig.window->deviceList();
    QCOMPARE(view->topLevelItemCount(), 1);
    QTreeWidgetItem *entry = view->topLevelItem(0);
    const QString nameText = QString::fromLatin1(name);
    const QString essIdText = QString::fromLatin1(essId);
    QCOMPARE(entry->text(0), nameText);
    QCOMPARE(entry->text(2), essIdText);
    for (int column : {0, 2}) {
        const QModelIndex index = view->model()->index(0, column);
        QVERIFY(!view->indexWidget(index));
        QCOMPARE(view->itemDelegate()->metaObject()->className(), "QStyledItemDelegate");
        QStyleOptionViewItem option;
        option.initFrom(view);
        const QSize shown = view->itemDelegate()->sizeHint(option, index);
        QVERIFY2(takesTheRoomOfItsCharacters(shown, view->font(), entry->text(column)),
                 qPrintable(entry->text(column)));
        // The tool tip names the adapter only; no device text reaches it.
        QVERIFY(!entry->toolTip(column).contains(nameText));
        QVERIFY(!entry->toolTip(column).contains(essIdText));
    }
}

void TestSafety::diagnosticLinesArePlainText()
{
    FakePlatform fake;
    Platform platform = fake.platform();
    ProgramValues values;
    Diagnostic window(values, platform);
    window.show();
    const QString line = QStringLiteral("<font color=red><b>RAM FAIL</b></font>");
    // One diagnostic line as a device sends it: the tag, one more byte, the text and its line end.
    // Row 0 must then hold the text without the line end.
    fake.endpoints.created.value(0)->deliver(DownloadModeTag() + QByteArray(1, '\xa2') + line.toLatin1() +
                                                 "\r\n",
                                             QStringLiteral("10.0.0.9"), 8888);
    QListWidget *list = window.list();
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), line);
    const QModelIndex index = list->model()->index(0, 0);
    // As in the device list, a widget on the row would bypass the delegate measured below.
    QVERIFY(!list->indexWidget(index));
    QStyleOptionViewItem option;
    option.initFrom(list);
    QVERIFY(takesTheRoomOfItsCharacters(list->itemDelegate()->sizeHint(option, index), list->font(), line));
}

void TestSafety::messageBoxesArePlainText()
{
    // Every box goes through this seam; a text with markup in it shows as written.
    const QString text = QStringLiteral("<b>Set IP</b> <img src=x> &amp; 10.0.0.1");
    QtUserPrompts prompts;
    QString shown;
    Qt::TextFormat format = Qt::RichText;
    QSize size;
    QFont font;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        format = box->textFormat();
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
            shown = label->text();
            format = label->textFormat() == Qt::PlainText ? format : label->textFormat();
            size = label->sizeHint();
            font = label->font();
        }
        box->button(QMessageBox::Ok)->click();
    });
    prompts.showMessage(nullptr, titledMessage(text, MessageBoxRequest::Icon::Information));
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(shown, text);
    QVERIFY(takesTheRoomOfItsCharacters(size, font, text));
}

#ifdef Q_OS_WIN
// Started by processStarterUsesNoShell: writes its arguments to the file the variable
// names, and ends.
int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(RecordArgumentsVariable)) {
        QCoreApplication app(argc, argv);
        const QString record = QString::fromLocal8Bit(qgetenv(RecordArgumentsVariable));
        QFile file(record + QStringLiteral(".part"));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(QJsonDocument(QJsonArray::fromStringList(QCoreApplication::arguments().mid(1))).toJson());
        file.close();
        return file.rename(record) ? 0 : 1;
    }
    // As QTEST_MAIN does.
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestSafety test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#else
QTEST_MAIN(TestSafety)
#endif
#include "tst_safety.moc"
