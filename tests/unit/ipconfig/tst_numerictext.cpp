#include "ipconfig/numerictext.h"

#include <QTest>
#include <cmath>
#include <limits>

class TestNumericText : public QObject
{
    Q_OBJECT

private slots:
    void numericValue_data();
    void numericValue();
    void roundHalfEven_data();
    void roundHalfEven();
    void parseStopsAtOverflow();
};

void TestNumericText::numericValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    QTest::addRow("empty") << "" << 0.0;
    QTest::addRow("no number") << "abc" << 0.0;
    QTest::addRow("leading blanks") << "   12" << 12.0;
    QTest::addRow("leading tab") << "\t3" << 3.0;
    QTest::addRow("plus sign") << "+7" << 7.0;
    QTest::addRow("minus sign") << "-5" << -5.0;
    QTest::addRow("blank after sign ends it") << "- 5" << 0.0;
    QTest::addRow("stops at a letter") << "12abc" << 12.0;
    QTest::addRow("stops at an inner blank") << "3 4" << 3.0;
    QTest::addRow("fraction") << "1.5" << 1.5;
    QTest::addRow("fraction only") << ".5" << 0.5;
    QTest::addRow("negative fraction") << "-.25" << -0.25;
    QTest::addRow("lone dot") << "." << 0.0;
    QTest::addRow("exponent") << "1e3" << 1000.0;
    QTest::addRow("exponent with sign") << "25E-1" << 2.5;
    // An exponent counts only if at least one digit follows the letter and its sign. Otherwise the
    // number ends before the letter, so 4e and 4e+ both read as 4.
    QTest::addRow("letter without exponent digits") << "4e" << 4.0;
    QTest::addRow("sign without exponent digits") << "4e+" << 4.0;
    QTest::addRow("exponent without mantissa") << "e5" << 0.0;
    QTest::addRow("leading zeros are decimal") << "010" << 10.0;
    QTest::addRow("no hexadecimal") << "0x1F" << 0.0;
    QTest::addRow("second dot ends it") << "1.2.3" << 1.2;
    const double infinity = std::numeric_limits<double>::infinity();
    QTest::addRow("overflow by exponent") << "1e999" << infinity;
    QTest::addRow("negative overflow") << "-2.5e400" << -infinity;
    QTest::addRow("overflow by digits")
        << QStringLiteral("1%1").arg(QString(400, QLatin1Char('0'))) << infinity;
    QTest::addRow("underflow") << "1e-999" << 0.0;
    QTest::addRow("underflow with small mantissa") << "0.0001e-400" << 0.0;
    const QString zeros(10, QLatin1Char('0'));
    // The exponent is ten zeros, so the value is 9e-331, below the smallest double. This row and
    // the next two show that the length of an exponent says nothing about its size: ten zeros and
    // 400 overflow, ten zeros and 2 give 900.
    QTest::addRow("underflow, exponent with many leading zeros")
        << QStringLiteral("0.") + QString(330, QLatin1Char('0')) + QStringLiteral("9E") + zeros << 0.0;
    QTest::addRow("overflow, exponent with many leading zeros")
        << QStringLiteral("9E") + zeros + QStringLiteral("400") << infinity;
    QTest::addRow("exponent with many leading zeros")
        << QStringLiteral("9E") + zeros + QStringLiteral("2") << 900.0;
}

void TestNumericText::numericValue()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    // Without the :: the name would mean this slot, not the free function. QCOMPARE allows doubles
    // a small relative difference, but where 0.0 is expected only a zero passes.
    QCOMPARE(::numericValue(text), expected);
}

void TestNumericText::roundHalfEven_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<int>("expected");
    QTest::addRow("0.5 to 0") << 0.5 << true << 0;
    QTest::addRow("1.5 to 2") << 1.5 << true << 2;
    QTest::addRow("2.5 to 2") << 2.5 << true << 2;
    QTest::addRow("254.5 to 254") << 254.5 << true << 254;
    QTest::addRow("255.5 to 256") << 255.5 << true << 256;
    QTest::addRow("2.4999 down") << 2.4999 << true << 2;
    QTest::addRow("2.5001 up") << 2.5001 << true << 3;
    QTest::addRow("-0.5 to 0") << -0.5 << true << 0;
    QTest::addRow("-1.5 to -2") << -1.5 << true << -2;
    QTest::addRow("-2.5 to -2") << -2.5 << true << -2;
    QTest::addRow("largest") << 2147483647.4 << true << std::numeric_limits<int>::max();
    // A tie goes to the even neighbour, here 2147483648, which is one above the largest qint32. In
    // the next row the even neighbour of -2147483648.5 is -2147483648, which still fits.
    QTest::addRow("half above largest rounds out") << 2147483647.5 << false << 0;
    QTest::addRow("smallest by halving to even") << -2147483648.5 << true << std::numeric_limits<int>::min();
    QTest::addRow("5e9") << 5e9 << false << 0;
    QTest::addRow("infinity") << std::numeric_limits<double>::infinity() << false << 0;
}

void TestNumericText::roundHalfEven()
{
    QFETCH(double, value);
    QFETCH(bool, fits);
    QFETCH(int, expected);
    const std::optional<qint32> result = roundHalfEven32(value);
    QCOMPARE(result.has_value(), fits);
    // The expected number is only a filler in rows that don't fit, and an empty optional must not
    // be dereferenced.
    if (fits)
        QCOMPARE(*result, expected);
}

void TestNumericText::parseStopsAtOverflow()
{
    // The third part reads as 5000000000, more than 32 bits can hold. Parsing ends there: the two
    // parts before it stay in fields, and the 4 behind it is not added.
    const IpAddressParse parse = parseIpAddressText(QStringLiteral("1.2.5e9.4"));
    QVERIFY(!parse.ok());
    QCOMPARE(parse.failure, QStringLiteral("Overflow"));
    QCOMPARE(parse.fields, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));

    const IpAddressParse huge = parseIpAddressText(QStringLiteral("1e999"));
    QCOMPARE(huge.fields, QStringList());
    QVERIFY(!huge.ok());
}

QTEST_GUILESS_MAIN(TestNumericText)
#include "tst_numerictext.moc"
