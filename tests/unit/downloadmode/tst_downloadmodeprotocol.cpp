#include "downloadmode/downloadmodeprotocol.h"
#include "ipconfig/addresscheck.h"
#include "management/programvalues.h"
#include "support/fakehost.h"
#include "support/testwire.h"

#include <QTest>

namespace {

// Tag and code as one literal piece, so that no test derives its bytes from the code under test.
using TestWire::tagged;

} // namespace

// Each test reads its rows from the matching _data slot. The column names there must equal the
// names in QFETCH, and the types must agree, or the test aborts at run time.
class TestDownloadModeProtocol : public QObject
{
    Q_OBJECT

private slots:
    void recognition_data();
    void recognition();
    void windowsActOnTheirOwnCodes_data();
    void windowsActOnTheirOwnCodes();
    void requestLayouts_data();
    void requestLayouts();
    void returnToNormalFlushesAndLaysOut_data();
    void returnToNormalFlushesAndLaysOut();
    void addressCheck_data();
    void addressCheck();
    void diagnosticTextLines_data();
    void diagnosticTextLines();
};

// Eleven bytes is the least that can be recognised: ten for the tag, which must start at byte 0,
// and one for the code.
void TestDownloadModeProtocol::recognition_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<int>("code"); // -1: not recognised

    QTest::addRow("empty") << QByteArray() << -1;
    QTest::addRow("tag alone, 10 bytes") << QByteArrayLiteral("QuorixWire") << -1;
    // Where char is signed, the byte 0x91 is -111. The expected 0x91 therefore also checks that
    // the code is widened as an unsigned value.
    QTest::addRow("tag and code") << QByteArrayLiteral("QuorixWire\x91") << 0x91;
    QTest::addRow("tag, code and body") << QByteArrayLiteral("QuorixWire\xa2RAM OK\r\n") << 0xA2;
    QTest::addRow("first letter lower case") << QByteArrayLiteral("quorixWire\x91") << -1;
    QTest::addRow("inner letter upper case") << QByteArrayLiteral("QuorixWIre\x91") << -1;
    QTest::addRow("tag one byte late") << QByteArrayLiteral(" QuorixWire\x91") << -1;
    QTest::addRow("untagged, 11 bytes") << QByteArrayLiteral("HelloWorld!") << -1;
    // The explicit length keeps the zero byte, which would otherwise end the string. Zero is a
    // code like any other, which is why -1 marks the rows that are not recognised.
    QTest::addRow("code 0x00") << QByteArray("QuorixWire\0", 11) << 0x00;
}

void TestDownloadModeProtocol::recognition()
{
    QFETCH(QByteArray, datagram);
    QFETCH(int, code);
    const auto recognised = RecognizeDownloadModeMessage(datagram);
    QCOMPARE(recognised.has_value(), code >= 0);
    // The code is compared only when there is one, since dereferencing an empty optional is
    // undefined.
    if (recognised)
        QCOMPARE(int(*recognised), code);
}

// Being recognised is not enough to cause an effect. Of the codes listed, only 0x91 counts as an
// acknowledgement and only 0xa0, 0xa1 and 0xa2 update the diagnostic list; no datagram does both.
void TestDownloadModeProtocol::windowsActOnTheirOwnCodes_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("setIpAck");
    QTest::addColumn<bool>("diagnosticClears");
    QTest::addColumn<QStringList>("diagnosticLines"); // empty: the list is left alone

    const QStringList none;
    QTest::addRow("SetIpAck") << tagged('\x91') << true << false << none;
    QTest::addRow("SetIpAck with a body") << tagged('\x91', "whatever") << true << false << none;
    // A start message is the only one that empties the list first. It then adds its heading and a
    // blank line.
    QTest::addRow("DiagnosticStart") << tagged('\xa0') << false << true
                                     << QStringList{QStringLiteral("Start Testing"), QString()};
    QTest::addRow("DiagnosticStart, body not read")
        << tagged('\xa0', "x\ry") << false << true << QStringList{QStringLiteral("Start Testing"), QString()};
    // Finish keeps the earlier results, adding one line and no blank one after it.
    QTest::addRow("DiagnosticFinish")
        << tagged('\xa1') << false << false << QStringList{QStringLiteral("Diagnostic Finish")};
    QTest::addRow("DiagnosticText") << tagged('\xa2', "Go\n") << false << false
                                    << QStringList{QStringLiteral("Go"), QString()};
    // Requests carry the same tag as answers, so the code byte alone keeps a returned request from
    // passing for an acknowledgement.
    QTest::addRow("SetIpRequest echoed back") << tagged('\x90', "10.0.0.1") << false << false << none;
    QTest::addRow("ReturnToNormalRequest") << tagged('\x80') << false << false << none;
    QTest::addRow("unknown code") << tagged('\xa3') << false << false << none;
    QTest::addRow("ack with wrong case tag") << QByteArrayLiteral("QUORIXWIRE\x91") << false << false << none;
}

void TestDownloadModeProtocol::windowsActOnTheirOwnCodes()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, setIpAck);
    QFETCH(bool, diagnosticClears);
    QFETCH(QStringList, diagnosticLines);

    QCOMPARE(IsSetIpAck(datagram), setIpAck);
    const auto update = DiagnosticUpdateFor(datagram);
    // Each row that expects an update lists at least one line, so an empty list can stand for no
    // update. A clearing flag set on such a row would go unchecked.
    QCOMPARE(update.has_value(), !diagnosticLines.isEmpty());
    if (update) {
        QCOMPARE(update->clearFirst, diagnosticClears);
        QCOMPARE(update->lines, diagnosticLines);
    }
}

void TestDownloadModeProtocol::requestLayouts_data()
{
    QTest::addColumn<QByteArray>("actual");
    QTest::addColumn<QByteArray>("expected");

    // 10 tag + 1 code + 8 address + 1 zero byte = 20. The literal is split after \x90 because the
    // digits that follow would otherwise be taken into the hex escape, and the length is given
    // because the last byte is zero.
    QTest::addRow("SetIpRequest 10.0.0.1, 20 bytes")
        << SetIpRequest(QStringLiteral("10.0.0.1"))
        << QByteArray("\x51\x75\x6f\x72\x69\x78\x57\x69\x72\x65\x90"
                      "10.0.0.1\x00",
                      20);
    // The longest dotted address has 15 characters: 11 + 15 + 1 = 27 bytes. The address is not
    // padded to a fixed width, so the length varies with it.
    QTest::addRow("SetIpRequest of 15 characters") << SetIpRequest(QStringLiteral("192.168.100.200"))
                                                   << QByteArray("QuorixWire\x90"
                                                                 "192.168.100.200\0",
                                                                 27);
    // An empty name still sends its terminating zero, which gives two bytes.
    QTest::addRow("DiagnosticRequest, empty ESS-ID")
        << DiagnosticRequest(QString()) << QByteArray("\x33\x00", 2);
    // The character 3 is the code byte 0x33, so the length is 1 + 9 + 1 = 11. That equals the
    // length of tag plus code, yet no tag is present.
    QTest::addRow("DiagnosticRequest, untagged")
        << DiagnosticRequest(QStringLiteral("Office AP")) << QByteArray("3Office AP\0", 11);
    // Nothing follows the code, not even a terminating zero.
    QTest::addRow("ReturnToNormalRequest, 11 bytes")
        << ReturnToNormalRequest() << QByteArray("QuorixWire\x80", 11);
}

void TestDownloadModeProtocol::requestLayouts()
{
    QFETCH(QByteArray, actual);
    QFETCH(QByteArray, expected);
    // Comparing spaced hex makes a failure show the differing bytes, including zeros and codes
    // that do not print.
    QCOMPARE(actual.toHex(' '), expected.toHex(' '));
}

void TestDownloadModeProtocol::returnToNormalFlushesAndLaysOut_data()
{
    QTest::addColumn<QString>("deviceIp");
    QTest::addColumn<QStringList>("started"); // program then arguments; empty: nothing started

    QTest::addRow("selected device") << QStringLiteral("192.168.1.254")
                                     << expectedArpFlush(QStringLiteral("192.168.1.254"));
    QTest::addRow("nothing selected yet") << QString() << QStringList();
    QTest::addRow("not an address") << QStringLiteral("1.2.3.4; reboot") << QStringList();
}

void TestDownloadModeProtocol::returnToNormalFlushesAndLaysOut()
{
    QFETCH(QString, deviceIp);
    QFETCH(QStringList, started);

    ProgramValues values;
    values.SelectedDeviceIp = deviceIp;
    values.WindowsDirectory = FakeSystemDirectory;
    FakeProcessStarter processes;

    const QByteArray buffer = ReturnToNormal(values, processes);

    QCOMPARE(buffer, QByteArray("QuorixWire\x80", 11));
    if (started.isEmpty()) {
        QVERIFY(processes.starts.isEmpty());
    } else {
        QCOMPARE(processes.starts.size(), 1);
        QCOMPARE(QStringList{processes.starts[0].program} + processes.starts[0].arguments, started);
    }
}

// As typed, an address needs four fields, a first field other than 0 and a last one other than 0
// or 255. The middle fields are free. Leading zeros are not refused as such, unlike in
// isPlainDottedDecimal.
void TestDownloadModeProtocol::addressCheck_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("accepted");

    QTest::addRow("network address") << QStringLiteral("192.168.1.0") << false;
    QTest::addRow("first field 0") << QStringLiteral("0.1.2.3") << false;
    QTest::addRow("fourth field 255") << QStringLiteral("10.0.0.255") << false;
    QTest::addRow("limited broadcast") << QStringLiteral("255.255.255.255") << false;
    QTest::addRow("all zero") << QStringLiteral("0.0.0.0") << false;
    QTest::addRow("empty") << QString() << false;
    QTest::addRow("three fields") << QStringLiteral("10.0.1") << false;
    QTest::addRow("host 254") << QStringLiteral("10.0.0.254") << true;
    QTest::addRow("host 1") << QStringLiteral("192.168.1.1") << true;
    QTest::addRow("middle fields 0 and 255") << QStringLiteral("10.0.255.1") << true;
    // The converted address is judged as well: 00 reads as 0, 09 cannot be read at all
    // (all ones), 010 is octal 8.
    QTest::addRow("fourth field 00") << QStringLiteral("10.0.0.00") << false;
    QTest::addRow("unreadable octal 09") << QStringLiteral("10.99.0.09") << false;
    QTest::addRow("reads as 0.0.0.1") << QStringLiteral("000.000.000.001") << false;
    QTest::addRow("reads as 10.99.0.0") << QStringLiteral("10.99.0.000") << false;
    // Octal 0377 is 3*64 + 7*8 + 7 = 255, a broadcast host that the typed digits do not show.
    QTest::addRow("reads as 10.99.0.255") << QStringLiteral("10.99.0.0377") << false;
    // Hex ff is 255, so the typed text hides the limited broadcast address.
    QTest::addRow("reads as 255.255.255.255") << QStringLiteral("0xff.255.255.255") << false;
    QTest::addRow("octal host 010") << QStringLiteral("10.99.0.010") << true;
    QTest::addRow("octal first field 012") << QStringLiteral("012.99.0.1") << true;
}

void TestDownloadModeProtocol::addressCheck()
{
    QFETCH(QString, address);
    QFETCH(bool, accepted);
    QCOMPARE(isAcceptableDeviceAddress(address), accepted);
    // The message is built for accepted addresses too: it only formats its text and does not
    // judge. For the empty address it starts with the blank.
    QCOMPARE(invalidAddressMessage(address), address + QStringLiteral(" is not a valid IP address"));
}

// Text starts at byte 11 and is split at CR, LF and TAB, with a run of them counting as one break.
// The list ends with an empty entry, whether or not the last line was terminated.
void TestDownloadModeProtocol::diagnosticTextLines_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QStringList>("lines");

    const QString empty;
    QTest::addRow("CR LF pairs") << tagged('\xa2', "RAM OK\r\nFlash OK\r\n")
                                 << QStringList{QStringLiteral("RAM OK"), QStringLiteral("Flash OK"), empty};
    QTest::addRow("double TAB") << tagged('\xa2', "A\t\tB\t")
                                << QStringList{QStringLiteral("A"), QStringLiteral("B"), empty};
    // A break before any text yields one empty line, although CR and LF are two characters.
    QTest::addRow("separator right after the header")
        << tagged('\xa2', "\r\nA\n") << QStringList{empty, QStringLiteral("A"), empty};
    // Even without text one entry remains, so DiagnosticUpdateFor can still tell this from a
    // datagram that is not its own.
    QTest::addRow("no text") << tagged('\xa2') << QStringList{empty};
    QTest::addRow("unterminated last line")
        << tagged('\xa2', "A\rB") << QStringList{QStringLiteral("A"), QStringLiteral("B"), empty};
    QTest::addRow("unterminated only line")
        << tagged('\xa2', "Boot") << QStringList{QStringLiteral("Boot"), empty};
    // 6 + 2 + 1 = 9 bytes. The zero ends the text and does not become a line or a character.
    QTest::addRow("C string terminator")
        << tagged('\xa2', QByteArray("RAM OK\r\n\0", 9)) << QStringList{QStringLiteral("RAM OK"), empty};
    // A lone 0xb0 is not valid UTF-8, so the bytes have to be read as Latin-1. The literal is
    // split because C is a hex digit and would extend the escape.
    QTest::addRow("one character per byte") << tagged('\xa2', "40\xb0"
                                                              "C\n")
                                            << QStringList{QString::fromLatin1("40\xb0"
                                                                               "C"),
                                                           empty};
    QTest::addRow("markup stays text")
        << tagged('\xa2', "<b>x</b>\n") << QStringList{QStringLiteral("<b>x</b>"), empty};

    // Bytes 11..190 x, CR LF at 191/192, 1234567 at 193..199; byte 200 on is never read.
    const QByteArray longLine(180, 'x');
    QTest::addRow("over 200 bytes") << tagged('\xa2', longLine + "\r\n1234567" + "89\r\nHidden\r\n")
                                    << QStringList{QString::fromLatin1(longLine), QStringLiteral("1234567"),
                                                   empty};
    // 11 + 187 + 2 = 200, so CR and LF are bytes 198 and 199 and the whole line survives.
    const QByteArray exactly = tagged('\xa2', QByteArray(187, 'y') + "\r\n");
    QTest::addRow("exactly 200 bytes")
        << exactly << QStringList{QString::fromLatin1(QByteArray(187, 'y')), empty};

    // L0 to L9 take 3 bytes each and L10 to L29 take 4, so the datagram has 11 + 30 + 80 = 121
    // bytes. It stays below the 200-byte limit, and only the number of lines is tested.
    QByteArray many;
    QStringList manyLines;
    for (int i = 0; i < 30; ++i) {
        const QByteArray line = QByteArrayLiteral("L") + QByteArray::number(i);
        many += line + '\n';
        manyLines.append(QString::fromLatin1(line));
    }
    manyLines.append(empty);
    QTest::addRow("30 lines, more than 21") << tagged('\xa2', many) << manyLines;
}

void TestDownloadModeProtocol::diagnosticTextLines()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QStringList, lines);
    QCOMPARE(DiagnosticTextLines(datagram), lines);
}

QTEST_GUILESS_MAIN(TestDownloadModeProtocol)
#include "tst_downloadmodeprotocol.moc"
