/*
 * Checks the conversions between dotted IPv4 text and a 32-bit number, and the strict test of what
 * counts as such text. The tables feed each function accepted and refused input, and the number
 * tests also send the result back through the opposite function. Together they pin one rule: a
 * number has exactly one accepted text, with the first part in the most significant byte.
 */
#include "platform/ipv4text.h"

#include <QTest>

class TestIpv4Text : public QObject
{
    Q_OBJECT

private slots:
    void isDottedIpv4_data();
    void isDottedIpv4();
    void ipv4Text_data();
    void ipv4Text();
    void ipv4FromText_data();
    void ipv4FromText();
};

void TestIpv4Text::isDottedIpv4_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("dotted");

    QTest::addRow("device address") << QStringLiteral("192.168.1.254") << true;
    QTest::addRow("all zero") << QStringLiteral("0.0.0.0") << true;
    QTest::addRow("limited broadcast") << QStringLiteral("255.255.255.255") << true;
    QTest::addRow("one digit parts") << QStringLiteral("1.2.3.4") << true;
    QTest::addRow("empty") << QString() << false;
    QTest::addRow("three parts") << QStringLiteral("1.2.3") << false;
    QTest::addRow("five parts") << QStringLiteral("1.2.3.4.5") << false;
    QTest::addRow("trailing dot") << QStringLiteral("1.2.3.4.") << false;
    QTest::addRow("empty part") << QStringLiteral("1..3.4") << false;
    QTest::addRow("part 256") << QStringLiteral("1.2.3.256") << false;
    QTest::addRow("part 999") << QStringLiteral("999.1.1.1") << false;
    // The value would be 1 and in range, so it is the length of the part that rules it out: three
    // digits at the most.
    QTest::addRow("four digits") << QStringLiteral("0001.1.1.1") << false;
    QTest::addRow("option text") << QStringLiteral("-rf") << false;
    QTest::addRow("negative part") << QStringLiteral("1.2.3.-4") << false;
    QTest::addRow("plus sign") << QStringLiteral("+1.2.3.4") << false;
    QTest::addRow("shell text after it") << QStringLiteral("1.2.3.4; reboot") << false;
    QTest::addRow("leading blank") << QStringLiteral(" 1.2.3.4") << false;
    QTest::addRow("trailing blank") << QStringLiteral("1.2.3.4 ") << false;
    // A regular expression ending in $ can match before a final newline, so this row guards
    // against that way of writing the check.
    QTest::addRow("trailing newline") << QStringLiteral("1.2.3.4\n") << false;
    QTest::addRow("hex part") << QStringLiteral("0x7f.0.0.1") << false;
    QTest::addRow("host name") << QStringLiteral("ap.example") << false;
    QTest::addRow("letters") << QStringLiteral("a.b.c.d") << false;
    // Unicode counts these as decimal digits, and QChar::isDigit() says yes to them. Only the
    // ASCII digits 0 to 9 may pass.
    QTest::addRow("other script's digits") << QStringLiteral("\u0661.\u0662.\u0663.\u0664") << false;
    QTest::addRow("full-width digits") << QStringLiteral("\uff11.2.3.4") << false;
    QTest::addRow("IPv6") << QStringLiteral("::1") << false;
    QTest::addRow("with a port") << QStringLiteral("1.2.3.4:80") << false;
}

void TestIpv4Text::isDottedIpv4()
{
    QFETCH(QString, text);
    QFETCH(bool, dotted);
    // The leading :: is needed: inside the class the bare name means the test method, which hides
    // the free function.
    QCOMPARE(::isDottedIpv4(text), dotted);
}

void TestIpv4Text::ipv4Text_data()
{
    QTest::addColumn<quint32>("address");
    QTest::addColumn<QString>("text");
    QTest::addRow("zero") << 0u << QStringLiteral("0.0.0.0");
    QTest::addRow("limited broadcast") << 0xFFFFFFFFu << QStringLiteral("255.255.255.255");
    QTest::addRow("first byte most significant") << 0x0A4D0001u << QStringLiteral("10.77.0.1");
    // Byte by byte: 0x64 is 100, 0xC8 is 200, 0x0A is 10 and 0x00 is 0. Zeros inside or at the end
    // must still be written out.
    QTest::addRow("two- and three-digit parts, inner zeros") << 0x64C80A00u << QStringLiteral("100.200.10.0");
    QTest::addRow("9, 10, 99, 100") << 0x090A6364u << QStringLiteral("9.10.99.100");
}

void TestIpv4Text::ipv4Text()
{
    QFETCH(quint32, address);
    QFETCH(QString, text);
    QCOMPARE(::ipv4Text(address), text);
    // Whatever the formatter writes must also pass the strict text check.
    QVERIFY(::isDottedIpv4(::ipv4Text(address)));
}

// The search keys devices by this number: two texts give one number only when equal.
void TestIpv4Text::ipv4FromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<quint32>("address");
    QTest::addRow("device address") << QStringLiteral("10.77.0.1") << true << 0x0A4D0001u;
    QTest::addRow("all zero") << QStringLiteral("0.0.0.0") << true << 0u;
    QTest::addRow("limited broadcast") << QStringLiteral("255.255.255.255") << true << 0xFFFFFFFFu;
    QTest::addRow("inner zeros") << QStringLiteral("100.200.10.0") << true << 0x64C80A00u;
    // Accepting this would give two texts for 0x0A4D0001, and one device could then be taken for
    // two.
    QTest::addRow("leading zero: another text of 10.77.0.1") << QStringLiteral("010.77.0.1") << false << 0u;
    QTest::addRow("padded zero part") << QStringLiteral("10.77.00.1") << false << 0u;
    QTest::addRow("empty") << QString() << false << 0u;
    QTest::addRow("part 256") << QStringLiteral("1.2.3.256") << false << 0u;
    QTest::addRow("host name") << QStringLiteral("ap.example") << false << 0u;
    QTest::addRow("trailing blank") << QStringLiteral("1.2.3.4 ") << false << 0u;
}

void TestIpv4Text::ipv4FromText()
{
    QFETCH(QString, text);
    QFETCH(bool, parsed);
    QFETCH(quint32, address);
    const std::optional<quint32> result = ::ipv4FromText(text);
    QCOMPARE(result.has_value(), parsed);
    if (parsed) {
        QCOMPARE(*result, address);
        // Getting the same text back is what proves uniqueness: if two accepted texts shared a
        // number, at most one of them could equal the text written from it.
        QCOMPARE(::ipv4Text(*result), text);
    }
}

QTEST_GUILESS_MAIN(TestIpv4Text)
#include "tst_ipv4text.moc"
