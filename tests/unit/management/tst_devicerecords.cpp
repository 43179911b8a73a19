// The records that discover prints and the window exports, written as JSON and CSV and
// read back by the readers scripts use: Python's json and csv modules.
#include "management/devicerecord.h"
#include "management/devicerecordcsv.h"
#include "management/devicerecordjson.h"
#include "management/jsonwriter.h"
#include "management/managementpackets.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The address, MAC and adapter fields are fixed, and formulasHeldInCsvOnly() spells them out in
// its expected line along with the default channel and WEP state. A change here has to be repeated
// there.
DeviceRecord record(const QString &name, const QString &essId = QStringLiteral("Office"), int channel = 11,
                    bool wep = true)
{
    DeviceRecord r;
    r.name = name;
    r.ip = QStringLiteral("10.99.0.1");
    r.essId = essId;
    r.channel = channel;
    r.wep = wep;
    r.mac = QStringLiteral("00-0A-FF-3C-41-01");
    r.adapter = QStringLiteral("eth0");
    r.adapterIp = QStringLiteral("10.77.0.1");
    return r;
}

// Each number becomes one UTF-16 unit of the same value, so 0x9b gives U+009B. Taking numbers
// instead of a C string lets a text contain NUL and keeps hex escapes from running into the
// letters after them.
QString latin1(std::initializer_list<int> bytes)
{
    QString text;
    for (const int b : bytes)
        text += QChar(b);
    return text;
}

// Reads JSON and CSV files with Python and prints, for each, every record's fields as
// [name, ip, essId, channel, wep, mac, adapter, adapterIp], in ASCII-only JSON.
const char *const ReadBack = R"PY(
import csv, json, sys
devices = json.load(open(sys.argv[1], encoding='utf-8'))
assert isinstance(devices, list), type(devices)
keys = ['name', 'ip', 'essId', 'channel', 'wep', 'mac', 'adapter', 'adapterIp']
for d in devices:
    assert list(d) == keys, list(d)
    assert type(d['channel']) is int and type(d['wep']) is bool, d
    assert all(type(d[k]) is str for k in keys if k not in ('channel', 'wep')), d
rows = list(csv.reader(open(sys.argv[2], encoding='utf-8', newline=''), strict=True))
assert rows[0] == keys, rows[0]
for r in rows[1:]:
    assert len(r) == 8, r
    assert r[4] in ('true', 'false'), r
print(json.dumps({'json': [[d[k] for k in keys] for d in devices],
                  'csv': [r[:3] + [int(r[3]), r[4] == 'true'] + r[5:] for r in rows[1:]]}))
)PY";

// The order must match the keys list in the Python script, since arrays compare by position.
// Channel stays a number and WEP a boolean, so a value that came back as text would not be equal.
QJsonArray fields(const DeviceRecord &r)
{
    return QJsonArray{r.name, r.ip, r.essId, r.channel, r.wep, r.mac, r.adapter, r.adapterIp};
}

} // namespace

// Checks the single string and field writers byte by byte first, then whole documents through a
// parser. The byte tables fix the exact spelling, while the round trips show that a reader gets
// the same values back.
class TestDeviceRecords : public QObject
{
    Q_OBJECT

private slots:
    void fromEntryTypesTheColumns();
    void jsonString_data();
    void jsonString();
    void jsonHoldsNoControlByte();
    void csvField_data();
    void csvField();
    void readBackByPython_data();
    void readBackByPython();
    void formulasHeldInCsvOnly_data();
    void formulasHeldInCsvOnly();
};

void TestDeviceRecords::fromEntryTypesTheColumns()
{
    // The texts are filled by position, so their order must follow the struct's members.
    // QByteArrayLiteral takes its length from the literal and so keeps the bytes after the leading
    // NUL.
    Management::DeviceEntryTexts texts{
        QStringLiteral("AP"),       QStringLiteral("10.99.0.7"),
        QStringLiteral("Guest"),    QStringLiteral("255"),
        QStringLiteral("Disabled"), QStringLiteral("00-0A-FF-3C-41-07"),
        QStringLiteral("Normal"),   QByteArrayLiteral("\x00\x0a\xff\x3c\x41\x07")};
    const DeviceRecord off =
        DeviceRecord::fromEntry(texts, QStringLiteral("eth1"), QStringLiteral("10.78.0.1"));
    QCOMPARE(off.channel, 255);
    QCOMPARE(off.wep, false);
    QCOMPARE(off.adapter, QStringLiteral("eth1"));
    QCOMPARE(off.adapterIp, QStringLiteral("10.78.0.1"));
    QCOMPARE(off.mac, QStringLiteral("00-0A-FF-3C-41-07"));
    // The same entry with only two texts changed. Channel "0" has to come out as the number 0, and
    // missing adapter texts must not disturb the other fields.
    texts.wep = QStringLiteral("Enabled");
    texts.channel = QStringLiteral("0");
    const DeviceRecord on = DeviceRecord::fromEntry(texts, QString(), QString());
    QCOMPARE(on.wep, true);
    QCOMPARE(on.channel, 0);
}

// The expected bytes include the enclosing quotes. In the raw literals a backslash stands for
// itself, so they show the escapes just as they are written out.
void TestDeviceRecords::jsonString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("json");

    QTest::addRow("plain") << QStringLiteral("AP-Lobby") << QByteArray(R"("AP-Lobby")");
    QTest::addRow("quote and backslash") << QStringLiteral("a\"b\\c") << QByteArray(R"("a\"b\\c")");
    QTest::addRow("line ends and tab") << QStringLiteral("a\r\nb\tc") << QByteArray(R"("a\r\nb\tc")");
    QTest::addRow("NUL and ESC") << latin1({0, 0x1b, '['}) << QByteArray(R"("\u0000\u001b[")");
    QTest::addRow("DEL") << latin1({'x', 0x7f}) << QByteArray(R"("x\u007f")");
    QTest::addRow("C1 controls") << latin1({0x80, 0x9b, 0x9f}) << QByteArray(R"("\u0080\u009b\u009f")");
    // 0xA0 is the first value past the C1 range and must come out as plain UTF-8, C2 A0. Together
    // with 0x9f in the row above it marks both sides of the limit.
    QTest::addRow("Latin-1 letter as UTF-8") << latin1({0xe9, 0xa0}) << QByteArray("\"\xc3\xa9\xc2\xa0\"");
    QTest::addRow("pair of surrogates as UTF-8")
        << QString::fromUtf8("\xf0\x9f\x93\xb6") << QByteArray("\"\xf0\x9f\x93\xb6\"");
    // Half a surrogate pair has no UTF-8 form, so the escape is the only way to keep its value.
    QTest::addRow("lone surrogate escaped") << QString(QChar(0xdc80)) << QByteArray(R"("\udc80")");
    QTest::addRow("empty") << QString() << QByteArray(R"("")");
}

void TestDeviceRecords::jsonString()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, json);
    QCOMPARE(JsonWriter::string(text), json);
}

// Puts the values 0 to 255 into a name and an ESS-ID and scans the finished bytes. Line feeds are
// let through because they separate the objects; one that leaked out of a text would upset the
// count of line ends further down.
void TestDeviceRecords::jsonHoldsNoControlByte()
{
    QString every;
    for (int b = 0; b < 256; ++b)
        every += QChar(b);
    // Two records make the expected four line ends: one each for the opening bracket, the two
    // objects and the closing bracket.
    const QByteArray json = DeviceRecordJson::array({record(every, every), record(QStringLiteral("b"))});
    for (qsizetype i = 0; i < json.size(); ++i) {
        const auto byte = static_cast<unsigned char>(json[i]);
        QVERIFY2(byte >= 0x20 || byte == '\n', qPrintable(QStringLiteral("control byte at %1").arg(i)));
        QVERIFY2(byte != 0x7f, "DEL in the JSON");
        // In UTF-8, U+0080..U+009F are C2 80..C2 9F.
        if (byte == 0xc2 && i + 1 < json.size())
            QVERIFY2(static_cast<unsigned char>(json[i + 1]) >= 0xa0, "a C1 control in the JSON");
    }
    // One object a line between the brackets.
    QCOMPARE(json.count('\n'), 4);
    // Escaping must not lose anything: a parser has to return the full 256 characters, NUL
    // included.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(document.array().first().toObject().value(QStringLiteral("name")).toString(), every);
}

// A field is quoted only when it has to be: for a comma, a quote, a control character or a blank
// at its end. An inner blank or a letter beyond ASCII does not call for quotes, and an empty text
// gives no bytes at all.
void TestDeviceRecords::csvField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("csv");

    QTest::addRow("plain") << QStringLiteral("AP-Lobby") << QByteArray("AP-Lobby");
    QTest::addRow("empty") << QString() << QByteArray();
    QTest::addRow("comma") << QStringLiteral("a,b") << QByteArray("\"a,b\"");
    // Quotes inside are doubled and the whole is enclosed, so say "hi" becomes "say ""hi""".
    QTest::addRow("quote doubled") << QStringLiteral("say \"hi\"") << QByteArray("\"say \"\"hi\"\"\"");
    QTest::addRow("line break") << QStringLiteral("a\r\nb") << QByteArray("\"a\r\nb\"");
    // The literal is split because a hex escape takes in all hex digits that follow: "\x1bb" would
    // be read as one escape, not as ESC and the letter b.
    QTest::addRow("other control") << latin1({'a', 0x1b, 'b'})
                                   << QByteArray("\"a\x1b"
                                                 "b\"");
    QTest::addRow("trailing blanks") << QStringLiteral("Office  ") << QByteArray("\"Office  \"");
    QTest::addRow("inner blank") << QStringLiteral("Main Hall") << QByteArray("Main Hall");
    QTest::addRow("Latin-1 as UTF-8") << latin1({0xe9}) << QByteArray("\xc3\xa9");
}

void TestDeviceRecords::csvField()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, csv);
    QCOMPARE(DeviceRecordCsv::field(text), csv);
}

// No name or ESS-ID here may start with =, +, -, @, tab or CR. The CSV would then carry an added
// apostrophe and differ from the record it is compared with.
void TestDeviceRecords::readBackByPython_data()
{
    QTest::addColumn<DeviceRecords>("records");

    // With no records the CSV is just its header and the JSON an empty array, so the script must
    // report two empty lists.
    QTest::addRow("no device") << DeviceRecords{};
    QTest::addRow("one device") << DeviceRecords{record(QStringLiteral("AP-Lobby"))};
    QTest::addRow("two devices, WEP off, channel 1")
        << DeviceRecords{record(QStringLiteral("AP-1")), record(QStringLiteral("AP-2"), QString(), 1, false)};
    QTest::addRow("separators and quotes")
        << DeviceRecords{record(QStringLiteral("a,b"), QStringLiteral("\"quoted\", with comma"))};
    QTest::addRow("line breaks inside fields")
        << DeviceRecords{record(QStringLiteral("two\r\nlines"), QStringLiteral("lf\nonly")),
                         record(QStringLiteral("cr\ronly"))};
    // The ESS-ID begins and ends with a blank and has a tab inside, which a reader or writer that
    // trims fields would damage.
    QTest::addRow("every byte a device can send")
        << DeviceRecords{record(latin1({1, 7, 0x1b, '[', '2', 'J', 0x7f, 0x80, 0x9b, 0xa0, 0xff, '\\'}),
                                latin1({' ', 0x09, 'x', ' '}))};
}

void TestDeviceRecords::readBackByPython()
{
    QFETCH(DeviceRecords, records);
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is not installed (scripts/install-deps.sh installs it)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString jsonPath = dir.filePath(QStringLiteral("devices.json"));
    const QString csvPath = dir.filePath(QStringLiteral("devices.csv"));
    // The file object closes when the lambda returns, so the bytes are flushed before Python opens
    // the file. Without the Text flag, line ends are written unchanged on all systems.
    const auto save = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QVERIFY(save(jsonPath, DeviceRecordJson::array(records)));
    QVERIFY(save(csvPath, DeviceRecordCsv::document(records)));

    QProcess process;
    // After -c, Python numbers the remaining arguments from sys.argv[1]: the JSON path comes
    // first, the CSV path second.
    process.start(python, {QStringLiteral("-c"), QLatin1String(ReadBack), jsonPath, csvPath});
    QVERIFY2(process.waitForFinished(30000), qPrintable(process.errorString()));
    // A failed assert in the script ends Python with a non-zero code, and its traceback becomes
    // the failure message.
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    QJsonParseError error{};
    const QJsonObject back = QJsonDocument::fromJson(process.readAllStandardOutput(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);

    QJsonArray expected;
    for (const DeviceRecord &r : records)
        expected.append(fields(r));
    // Both formats are held against the same array, so they have to agree with the records and
    // thereby with each other.
    QCOMPARE(back.value(QStringLiteral("json")).toArray(), expected);
    QCOMPARE(back.value(QStringLiteral("csv")).toArray(), expected);
}

// The cell column holds finished CSV bytes. The apostrophe goes in front first and the ordinary
// quoting follows: =HYPERLINK has quotes and a comma, so it is enclosed as well, while '+1-2 needs
// no quotes.
void TestDeviceRecords::formulasHeldInCsvOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("cell");
    QTest::addRow("=") << QStringLiteral("=HYPERLINK(\"http://x\",\"y\")")
                       << QByteArray("\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"");
    QTest::addRow("+") << QStringLiteral("+1-2") << QByteArray("'+1-2");
    QTest::addRow("-") << QStringLiteral("-1+2") << QByteArray("'-1+2");
    QTest::addRow("@") << QStringLiteral("@SUM(1)") << QByteArray("'@SUM(1)");
    // Tab and CR stay in the field here, unlike in the copied line where they turn into blanks; as
    // control characters they make the field quoted.
    QTest::addRow("tab") << QStringLiteral("\t=1") << QByteArray("\"'\t=1\"");
    QTest::addRow("CR") << QStringLiteral("\r=1") << QByteArray("\"'\r=1\"");
    QTest::addRow("sign inside") << QStringLiteral("AP=1+2") << QByteArray("AP=1+2");
    QTest::addRow("quote in front stays one quote") << QStringLiteral("'x") << QByteArray("'x");
    // The blank in front brings quotes but no apostrophe, since only the first character decides
    // about that.
    QTest::addRow("blank before =") << QStringLiteral(" =1") << QByteArray("\" =1\"");
}

void TestDeviceRecords::formulasHeldInCsvOnly()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, cell);
    // As name and as ESS-ID; the JSON keeps the device's own words.
    const DeviceRecords records{record(text, text)};
    // Comparing the whole document shows that both device-chosen fields are guarded and the
    // remaining ones are left alone. The row ends in CR LF.
    QCOMPARE(DeviceRecordCsv::document(records), DeviceRecordCsv::header() + cell + ",10.99.0.1," + cell +
                                                     ",11,true,00-0A-FF-3C-41-01,eth0,10.77.0.1\r\n");
    const QJsonArray json = QJsonDocument::fromJson(DeviceRecordJson::array(records)).array();
    QCOMPARE(json.first().toObject().value(QStringLiteral("name")).toString(), text);
    QCOMPARE(json.first().toObject().value(QStringLiteral("essId")).toString(), text);
}

// The macro defines main() around a QCoreApplication, so no display is needed, and each test
// source has to be linked as its own program. The .moc include below it is needed because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestDeviceRecords)
#include "tst_devicerecords.moc"
