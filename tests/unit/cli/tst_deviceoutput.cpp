/*
 * Pins down the text that the command line prints for listed devices and for upgrade runs:
 * tab-separated lines, an aligned table and JSON arrays. The inputs are built by hand and passed
 * straight to the formatting functions, so no network or device takes part. One rule runs through
 * the cases: text output escapes control characters so that a record stays on one line, while
 * parsed JSON gives back the original characters. Most expectations are whole strings or whole
 * objects, so a changed header, key or column width fails here. The slots share no state and can
 * run in any order.
 */
#include "cli/deviceoutput.h"
#include "cli/searchrun.h"
#include "cli/upgradecommand.h"
#include "management/devicerecordjson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Apctl;

namespace {

// Builds a record in which only the name and ESS ID vary, so the expected strings below can spell
// out the rest. The "Normal" text appears in neither the expected line nor the expected JSON.
ListedDevice device(const QString &name, const QString &essId)
{
    ListedDevice d;
    // The order matters, as these are positional values. The last one holds the raw six bytes of
    // the MAC written out two entries earlier; QByteArrayLiteral takes its length from the
    // literal, so the leading zero byte does not cut it short.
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

// Qt Test runs the private slots in declaration order and calls printable_data() first to fill the
// rows for printable(); the shared name is what links the two.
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
    // The input is a backslash followed by the letter t, not a tab. Doubling the backslash keeps
    // it distinct from an escaped tab, which the row above prints as one backslash and a t.
    QTest::addRow("backslash doubled") << "a\\tb"
                                       << "a\\\\tb";
    // The raw ESC would let a terminal act on the sequence and clear the screen; printed as four
    // plain characters it does nothing.
    QTest::addRow("escape sequence") << QStringLiteral("\x1b[2J") << "\\x1b[2J";
    // 0x9b is the one-character form of ESC [, so escaping only the codes below 0x20 would not be
    // enough.
    QTest::addRow("DEL and C1") << QString(QChar(0x7f)) + QChar(0x9b) << "\\x7f\\x9b";
    // 0xe9 lies above the C1 range, 0x80 to 0x9f, and has to come through unchanged.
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

// The name holds one tab and the ESS ID another. Unescaped, they would raise the seven separators
// to nine and the split below would give 10 fields instead of 8.
void TestDeviceOutput::hostileNameStaysOnItsLine()
{
    const QString line = deviceLine(device(QStringLiteral("x\nfake\t10.0.0.1"), QStringLiteral("e\tf")));
    QVERIFY(!line.contains(QLatin1Char('\n')));
    QCOMPARE(line.split(QLatin1Char('\t')).size(), 8);
}

// Parses the output again rather than comparing its bytes, so key order and spacing are left open.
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
    // The name comes back with its real line end, unlike in deviceLine(). The texts "11" and
    // "Enabled" have become a number and a bool. Comparing whole objects also catches a key too
    // many or too few.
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

// Feeds one list of four different endings to both the table and the JSON form, so the two can be
// compared case by case.
void TestDeviceOutput::upgradeTableAlignsColumns()
{
    UploadResult finished;
    finished.outcome = UploadOutcome::Finished;
    finished.bytes = 1000000;
    // 1,234,000,000 ns is 1.234 s, which both outputs give to two decimals as 1.23.
    finished.nanoseconds = 1'234'000'000;
    // The values are the negotiation state, block size, window size and the tsize flag. The table
    // shows only the two sizes; tsize is checked in the JSON.
    finished.agreement = {TftpNegotiation::Agreed, 1468, 16, true};
    UploadResult timedOut;
    timedOut.outcome = UploadOutcome::TimedOut;
    timedOut.bytes = 512;
    timedOut.nanoseconds = 5'000'000'000;
    timedOut.agreement.negotiation = TftpNegotiation::Refused;
    UploadResult stopped;
    stopped.outcome = UploadOutcome::Stopped;
    UploadResult told;
    told.outcome = UploadOutcome::PeerError;
    // The last three entries leave out the trailing members, which gives "-" for name and MAC in
    // the table and a false "ok" in the JSON.
    const QList<UpgradeResult> results{
        {QStringLiteral("10.231.0.2"), finished, QStringLiteral("Data transmit finish"), true,
         QStringLiteral("AP Lobby"), QStringLiteral("00-0A-FF-3C-41-01")},
        {QStringLiteral("10.1.0.3"), timedOut, QStringLiteral("Time Out")},
        {QStringLiteral("10.1.0.4"), stopped, QStringLiteral("Stopped before the upload was over")},
        // A device's own words, made safe for one line.
        {QStringLiteral("10.1.0.5"), told, QStringLiteral("bad\nimage")}};
    QCOMPARE(upgradeSummary(results), QStringLiteral("DEVICE      NAME         MAC                STATUS   "
                                                     "SECONDS  BYTES    OPTIONS                     "
                                                     "RESULT\n"
                                                     "10.231.0.2  AP\\x20Lobby  00-0A-FF-3C-41-01  ok       "
                                                     "1.23     1000000  blksize=1468,windowsize=16  "
                                                     "Data transmit finish\n"
                                                     "10.1.0.3    -            -                  failed   "
                                                     "5.00     512      refused                     "
                                                     "Time Out\n"
                                                     "10.1.0.4    -            -                  stopped  "
                                                     "0.00     0        off                         "
                                                     "Stopped before the upload was over\n"
                                                     "10.1.0.5    -            -                  failed   "
                                                     "0.00     0        off                         "
                                                     "bad\\nimage\n"));
    const QByteArray json = upgradeSummaryJson(results);
    // Four results give six line ends: one after the opening bracket, one per result and one after
    // the closing bracket. The line end in "bad\nimage" does not count, as JSON writes it as an
    // escape.
    QCOMPARE(json.count('\n'), results.size() + 2);
    QJsonParseError error;
    const QJsonArray array = QJsonDocument::fromJson(json, &error).array();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    QCOMPARE(array.size(), results.size());
    const QJsonObject first = array[0].toObject();
    QCOMPARE(first.value(QStringLiteral("device")).toString(), QStringLiteral("10.231.0.2"));
    QCOMPARE(first.value(QStringLiteral("name")).toString(), QStringLiteral("AP Lobby"));
    QCOMPARE(first.value(QStringLiteral("mac")).toString(), QStringLiteral("00-0A-FF-3C-41-01"));
    QCOMPARE(array[1].toObject().value(QStringLiteral("mac")).toString(), QString());
    QCOMPARE(first.value(QStringLiteral("ok")).toBool(), true);
    QCOMPARE(first.value(QStringLiteral("outcome")).toString(), QStringLiteral("finished"));
    QCOMPARE(first.value(QStringLiteral("result")).toString(), QStringLiteral("Data transmit finish"));
    QCOMPARE(first.value(QStringLiteral("seconds")).toDouble(), 1.23);
    QCOMPARE(first.value(QStringLiteral("bytes")).toInteger(), qint64(1000000));
    QCOMPARE(first.value(QStringLiteral("tftp_options")).toString(), QStringLiteral("agreed"));
    QCOMPARE(first.value(QStringLiteral("blksize")).toInt(), 1468);
    QCOMPARE(first.value(QStringLiteral("windowsize")).toInt(), 16);
    QCOMPARE(first.value(QStringLiteral("tsize")).toBool(), true);
    QCOMPARE(array[1].toObject().value(QStringLiteral("tftp_options")).toString(), QStringLiteral("refused"));
    // This is not the 512 bytes sent: with the options refused, the block size is the TFTP default
    // of 512.
    QCOMPARE(array[1].toObject().value(QStringLiteral("blksize")).toInt(), 512);
    QCOMPARE(array[1].toObject().value(QStringLiteral("outcome")).toString(), QStringLiteral("timed-out"));
    // The fallback is the opposite of the expected value, so a missing key fails instead of
    // passing; the -1 for "tftp_error" below works the same way.
    QCOMPARE(array[2].toObject().value(QStringLiteral("ok")).toBool(true), false);
    QCOMPARE(array[3].toObject().value(QStringLiteral("result")).toString(), QStringLiteral("bad\nimage"));
    QCOMPARE(array[3].toObject().value(QStringLiteral("tftp_error")).toInt(-1), 0);
    QCOMPARE(upgradeSummaryJson({}), QByteArray("[]\n"));
}

QTEST_GUILESS_MAIN(TestDeviceOutput)
#include "tst_deviceoutput.moc"
