#include "ipconfig/inetaddr.h"

#include <QTest>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <arpa/inet.h>
#endif

class TestInetAddr : public QObject
{
    Q_OBJECT

private slots:
    void conversion_data();
    void conversion();
};

void TestInetAddr::conversion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray none = QByteArray::fromHex("ffffffff");
    QTest::addRow("plain") << "10.1.2.3" << QByteArray::fromHex("0a010203");
    QTest::addRow("octal part") << "192.168.010.5" << QByteArray::fromHex("c0a80805");
    QTest::addRow("double zero first part") << "00.10.1.2" << QByteArray::fromHex("000a0102");
    QTest::addRow("octal 0377") << "0377.0.0.1" << QByteArray::fromHex("ff000001");
    QTest::addRow("hex part") << "0x7f.0X0.0.0xA" << QByteArray::fromHex("7f00000a");
    // With fewer than four parts the last one fills all remaining bytes: 65535 becomes ffff here,
    // and 65536 in the next row becomes 010000.
    QTest::addRow("three parts, 16-bit last") << "1.2.65535" << QByteArray::fromHex("0102ffff");
    QTest::addRow("two parts, 24-bit last") << "10.65536" << QByteArray::fromHex("0a010000");
    QTest::addRow("one 32-bit number") << "16909060" << QByteArray::fromHex("01020304");
    QTest::addRow("blank ends the text") << "1.2.3.4 rest" << QByteArray::fromHex("01020304");
    QTest::addRow("all ones reads as itself") << "255.255.255.255" << none;
    QTest::addRow("8 is no octal digit") << "08.1.1.1" << none;
    QTest::addRow("part above 255") << "256.1.1.1" << none;
    QTest::addRow("octal part above 255") << "1.0400.1.1" << none;
    QTest::addRow("last part above 255") << "1.2.3.256" << none;
    QTest::addRow("three parts, last too large") << "1.2.65536" << none;
    QTest::addRow("above 32 bits") << "4294967296" << none;
    QTest::addRow("five parts") << "1.2.3.4.5" << none;
    QTest::addRow("empty") << "" << none;
    QTest::addRow("letters") << "a.b.c.d" << none;
    QTest::addRow("trailing letter") << "1.2.3.4x" << none;
    QTest::addRow("trailing dot") << "1.2.3." << none;
    QTest::addRow("empty part") << "1..3.4" << none;
    QTest::addRow("leading blank") << " 1.2.3.4" << none;
    QTest::addRow("0x without a hex digit") << "0x.0X0.0.0xA" << none;
    QTest::addRow("lone 0x") << "0x" << none;
    QTest::addRow("0x then a letter") << "1.2.3.0xg" << none;
}

void TestInetAddr::conversion()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    const QByteArray bytes = inetAddr(text);
    QCOMPARE(bytes.toHex(), expected.toHex());

    // The C library (Winsock on Windows) reads every row the same way.
    const auto system = static_cast<quint32>(::inet_addr(text.toLatin1().constData()));
    QCOMPARE(bytes.toHex(), QByteArray(reinterpret_cast<const char *>(&system), 4).toHex());
}

QTEST_GUILESS_MAIN(TestInetAddr)
#include "tst_inetaddr.moc"
