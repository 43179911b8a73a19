#include "apsim/jsonline.h"
#include "apsim/logrecords.h"
#include "apsim/textescapes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// The log lines tests depend on (valid JSON, one object per line, the fields named),
// and the escape decoding of `apsim diag --text`.
class TestApsimLog : public QObject
{
    Q_OBJECT

private slots:
    void datagramLineFields();
    void awkwardTextsStayValidJson_data();
    void awkwardTextsStayValidJson();
    void milliseconds_data();
    void milliseconds();
    void eventLine();
    void escapes_data();
    void escapes();
    void badEscapes_data();
    void badEscapes();
};

namespace {

// Bad JSON gives a warning and an empty object, not a failure here. Callers must therefore check
// that some key is present; a check that a key is missing would pass on an empty object.
QJsonObject parseLine(const QByteArray &line)
{
    QJsonParseError error;
    // The closing newline is whitespace to the parser, but a second object after it would be a
    // parse error.
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("not JSON: %s (%s)", line.constData(), qPrintable(error.errorString()));
    return doc.object();
}

} // namespace

void TestApsimLog::datagramLineFields()
{
    DatagramRecord r;
    // This is 1234.56789 ms. The expected 1234.567 shows that digits below a microsecond are cut;
    // rounding would give 1234.568.
    r.nanoseconds = 1234567890;
    r.outgoing = true;
    r.kind = Wire::Kind::DiscoveryReply;
    // The first octet is in the highest byte: 0A 63 00 01 reads as 10.99.0.1.
    r.localIp = 0x0A630001;
    r.localPort = 4000;
    r.remoteIp = 0xFFFFFFFF;
    r.remotePort = 4001;
    r.interfaceName = QStringLiteral("lan0");
    r.bytes = QByteArray::fromHex("87654321ff00");
    r.device = 3;
    r.deviceMac = {0x00, 0x0A, 0xFF, 0x3C, 0x41, 0x9B};
    r.broadcast = true;
    // The top bit is set on purpose: a signed 16-bit conversion on the way to the log would turn
    // 32769 negative.
    r.sequence = 0x8001;
    const QByteArray line = datagramLine(r);
    QVERIFY(line.endsWith('\n'));
    QCOMPARE(line.count('\n'), 1);
    const QJsonObject o = parseLine(line);
    QCOMPARE(o.value(QStringLiteral("t")).toDouble(), 1234.567);
    QCOMPARE(o.value(QStringLiteral("dir")).toString(), QStringLiteral("tx"));
    QCOMPARE(o.value(QStringLiteral("kind")).toString(), QStringLiteral("DiscoveryReply"));
    QCOMPARE(o.value(QStringLiteral("local")).toString(), QStringLiteral("10.99.0.1:4000"));
    QCOMPARE(o.value(QStringLiteral("remote")).toString(), QStringLiteral("255.255.255.255:4001"));
    QCOMPARE(o.value(QStringLiteral("iface")).toString(), QStringLiteral("lan0"));
    QCOMPARE(o.value(QStringLiteral("cast")).toString(), QStringLiteral("broadcast"));
    QCOMPARE(o.value(QStringLiteral("len")).toInt(), 6);
    QCOMPARE(o.value(QStringLiteral("device")).toInt(), 3);
    QCOMPARE(o.value(QStringLiteral("mac")).toString(), QStringLiteral("00-0A-FF-3C-41-9B"));
    QCOMPARE(o.value(QStringLiteral("seq")).toInt(), 0x8001);
    QCOMPARE(o.value(QStringLiteral("hex")).toString(), QStringLiteral("87654321ff00"));

    // The broadcast flag stays true from above, so the missing "cast" below shows that the field
    // depends on the direction too. A device of -1 and a reset sequence must drop their keys
    // altogether.
    r.outgoing = false;
    r.device = -1;
    r.sequence.reset();
    const QJsonObject received = parseLine(datagramLine(r));
    QCOMPARE(received.value(QStringLiteral("dir")).toString(), QStringLiteral("rx"));
    QVERIFY(!received.contains(QStringLiteral("cast")));
    QVERIFY(!received.contains(QStringLiteral("device")));
    QVERIFY(!received.contains(QStringLiteral("seq")));
}

void TestApsimLog::awkwardTextsStayValidJson_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addRow("quote and backslash") << QByteArrayLiteral("a\"b\\c");
    QTest::addRow("line breaks and tab") << QByteArrayLiteral("RAM OK\r\nFlash\tOK\n");
    // The explicit length keeps the bytes after the NUL, where a plain C string would end.
    QTest::addRow("NUL and control bytes") << QByteArray("x\0\x01\x1f", 4);
    QTest::addRow("high single-byte characters") << QByteArrayLiteral("\xe9\xff\x80");
}

void TestApsimLog::awkwardTextsStayValidJson()
{
    QFETCH(QByteArray, text);
    DatagramRecord r;
    r.kind = Wire::Kind::SetIpRequest;
    r.text = text;
    // The same characters go in once as raw bytes and once as a QString, so both ways into the
    // JSON are covered.
    r.note = QString::fromLatin1(text);
    const QByteArray line = datagramLine(r);
    QCOMPARE(line.count('\n'), 1); // one record, one line
    const QJsonObject o = parseLine(line);
    QCOMPARE(o.value(QStringLiteral("text")).toString(), QString::fromLatin1(text));
    QCOMPARE(o.value(QStringLiteral("note")).toString(), QString::fromLatin1(text));
}

void TestApsimLog::milliseconds_data()
{
    QTest::addColumn<qint64>("nanoseconds");
    QTest::addColumn<QByteArray>("text");
    QTest::addRow("zero") << qint64(0) << QByteArrayLiteral("0.000");
    // 5 ms and 1 microsecond: the fraction needs padding to three digits, or it would read 5.1.
    QTest::addRow("leading zeros in the fraction") << qint64(5001000) << QByteArrayLiteral("5.001");
    QTest::addRow("sub-microsecond cut") << qint64(999) << QByteArrayLiteral("0.000");
    // The cast comes first so that the product, 3.6e12, is computed in 64 bits.
    QTest::addRow("an hour") << qint64(3600) * 1000000000 << QByteArrayLiteral("3600000.000");
}

void TestApsimLog::milliseconds()
{
    QFETCH(qint64, nanoseconds);
    QFETCH(QByteArray, text);
    // Compared as text because parsing would hide the fixed three decimals: 0.000 and 0 are the
    // same number.
    QCOMPARE(JsonLine().addMilliseconds("t", nanoseconds).line(), "{\"t\":" + text + "}\n");
}

void TestApsimLog::eventLine()
{
    const DeviceEvent event{DeviceEvent::Type::AddressChanged, 4, Wire::Kind::IpConfigFollowUp, 0x0A630001,
                            0x0A630101};
    // The MAC is passed beside the event, which itself holds only the device index.
    const QJsonObject o = parseLine(deviceEventLine(0, event, {0x02, 0, 0, 0, 0, 0x05}));
    QCOMPARE(o.value(QStringLiteral("event")).toString(), QStringLiteral("addressChanged"));
    QCOMPARE(o.value(QStringLiteral("from")).toString(), QStringLiteral("10.99.0.1"));
    QCOMPARE(o.value(QStringLiteral("to")).toString(), QStringLiteral("10.99.1.1"));
    QCOMPARE(o.value(QStringLiteral("by")).toString(), QStringLiteral("IpConfigFollowUp"));
    QCOMPARE(o.value(QStringLiteral("device")).toInt(), 4);
    QCOMPARE(o.value(QStringLiteral("mac")).toString(), QStringLiteral("02-00-00-00-00-05"));
}

// In the text column a doubled backslash is one real backslash, as the decoder receives it; the
// bytes column holds the control characters themselves.
void TestApsimLog::escapes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addRow("plain") << QStringLiteral("RAM OK") << QByteArrayLiteral("RAM OK");
    QTest::addRow("CR LF") << QStringLiteral("RAM OK\\r\\nFlash OK\\r\\n")
                           << QByteArrayLiteral("RAM OK\r\nFlash OK\r\n");
    QTest::addRow("tabs") << QStringLiteral("A\\t\\tB\\t") << QByteArrayLiteral("A\t\tB\t");
    QTest::addRow("backslash") << QStringLiteral("C:\\\\boot") << QByteArrayLiteral("C:\\boot");
    // The hex digits mix upper and lower case, and the length of 3 keeps the final NUL in the
    // expected bytes.
    QTest::addRow("hex and NUL") << QStringLiteral("\\x41\\xfF\\0") << QByteArray("A\xff\0", 3);
    // U+00E9 must become the single byte E9, not the two bytes of its UTF-8 form.
    QTest::addRow("Latin-1 character") << QString(QChar(0xE9)) << QByteArray("\xe9");
    QTest::addRow("empty") << QString() << QByteArray();
}

void TestApsimLog::escapes()
{
    QFETCH(QString, text);
    QString error;
    const auto bytes = decodeEscapes(text, &error);
    // Leaves the test on failure, before the empty optional would be dereferenced below.
    QVERIFY2(bytes.has_value(), qPrintable(error));
    QTEST(*bytes, "bytes");
}

void TestApsimLog::badEscapes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::addRow("lone backslash") << QStringLiteral("abc\\") << QStringLiteral("lone backslash");
    QTest::addRow("unknown escape") << QStringLiteral("a\\qb") << QStringLiteral("unknown escape \\q");
    // Too few digits and a wrong digit must give the same message.
    QTest::addRow("short hex") << QStringLiteral("\\x4") << QStringLiteral("two hexadecimal digits");
    QTest::addRow("bad hex digit") << QStringLiteral("\\x4g") << QStringLiteral("two hexadecimal digits");
    QTest::addRow("beyond one byte") << QStringLiteral("OK \u2713")
                                     << QStringLiteral("not a single-byte character");
}

void TestApsimLog::badEscapes()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    QString error;
    QVERIFY(!decodeEscapes(text, &error).has_value());
    // Matches only a fragment, so the rest of the message can be reworded freely.
    QVERIFY2(error.contains(message), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestApsimLog)
#include "tst_apsimlog.moc"
