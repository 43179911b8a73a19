#include "deviceoutput.h"
#include "management/devicerecordjson.h"
#include "searchrun.h"
#include "upgradecommand.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Apctl;

namespace {

ListedDevice device(const QString &name, const QString &essId)
{
    ListedDevice d;
    d.entry.texts = {name,
                     QStringLiteral("10.99.0.1"),
                     essId,
                     QStringLiteral("11"),
                     QStringLiteral("Enabled"),
                     QStringLiteral("00-0A-FF-3C-41-01"),
                     QStringLiteral("Normal"),
                     QByteArrayLiteral("\x00\x0a\xff\x3c\x41\x01")};
    d.entry.adapterIp = QStringLiteral("10.77.0.1");
    d.adapterName = QStringLiteral("eth0");
    return d;
}

} // namespace

class TestDeviceOutput : public QObject
{
    Q_OBJECT

private slots:
    void printable_data();
    void printable();
    void lineHoldsEightTabSeparatedFields();
    void hostileNameStaysOnItsLine();
    void jsonShape();
    void jsonOfNoDevicesIsAnEmptyArray();
    void upgradeTableAlignsColumns();
};

void TestDeviceOutput::printable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("printed");

    QTest::addRow("plain") << "AP-Lobby"
                           << "AP-Lobby";
    QTest::addRow("blank padding stays") << "Office  "
                                         << "Office  ";
    QTest::addRow("tab and line ends") << "a\tb\r\nc"
                                       << "a\\tb\\r\\nc";
    QTest::addRow("backslash doubled") << "a\\tb"
                                       << "a\\\\tb";
    QTest::addRow("escape sequence") << QStringLiteral("\x1b[2J") << "\\x1b[2J";
    QTest::addRow("DEL and C1") << QString(QChar(0x7f)) + QChar(0x9b) << "\\x7f\\x9b";
    QTest::addRow("Latin-1 letters stay") << QString(QChar(0xe9)) << QString(QChar(0xe9));
}

void TestDeviceOutput::printable()
{
    QFETCH(QString, text);
    QFETCH(QString, printed);
    QCOMPARE(printableText(text), printed);
}

void TestDeviceOutput::lineHoldsEightTabSeparatedFields()
{
    QCOMPARE(deviceLine(device(QStringLiteral("AP-Lobby"), QStringLiteral("Office"))),
             QStringLiteral("AP-Lobby\t10.99.0.1\tOffice\t11\tEnabled\t00-0A-FF-3C-41-01\teth0\t10.77.0.1"));
}

void TestDeviceOutput::hostileNameStaysOnItsLine()
{
    const QString line = deviceLine(device(QStringLiteral("x\nfake\t10.0.0.1"), QStringLiteral("e\tf")));
    QVERIFY(!line.contains(QLatin1Char('\n')));
    QCOMPARE(line.split(QLatin1Char('\t')).size(), 8);
}

void TestDeviceOutput::jsonShape()
{
    const QByteArray json =
        DeviceRecordJson::array(deviceRecords({device(QStringLiteral("AP\n1"), QStringLiteral("Office"))}));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(document.isArray());
    QCOMPARE(document.array().size(), 1);
    const QJsonObject object = document.array().first().toObject();
    const QJsonObject expected{{QStringLiteral("name"), QStringLiteral("AP\n1")},
                               {QStringLiteral("ip"), QStringLiteral("10.99.0.1")},
                               {QStringLiteral("essId"), QStringLiteral("Office")},
                               {QStringLiteral("channel"), 11},
                               {QStringLiteral("wep"), true},
                               {QStringLiteral("mac"), QStringLiteral("00-0A-FF-3C-41-01")},
                               {QStringLiteral("adapter"), QStringLiteral("eth0")},
                               {QStringLiteral("adapterIp"), QStringLiteral("10.77.0.1")}};
    QCOMPARE(object, expected);
}

void TestDeviceOutput::jsonOfNoDevicesIsAnEmptyArray()
{
    QCOMPARE(DeviceRecordJson::array(deviceRecords({})), QByteArray("[]\n"));
}

void TestDeviceOutput::upgradeTableAlignsColumns()
{
    const QString table =
        upgradeSummary({{QStringLiteral("10.231.0.2"), true, QStringLiteral("Data transmit finish")},
                        {QStringLiteral("10.1.0.3"), false, QStringLiteral("Time Out")}});
    QCOMPARE(table, QStringLiteral("DEVICE      STATUS  RESULT\n"
                                   "10.231.0.2  ok      Data transmit finish\n"
                                   "10.1.0.3    failed  Time Out\n"));
}

QTEST_GUILESS_MAIN(TestDeviceOutput)
#include "tst_deviceoutput.moc"
