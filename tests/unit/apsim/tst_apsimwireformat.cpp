#include "apsim/ipv4.h"
#include "apsim/wireformat.h"

#include <QTest>

// Qt Test stores row values in QVariant, so a project type can be a column, and be read back with
// QFETCH, only once it is declared as a metatype.
Q_DECLARE_METATYPE(DeviceProfile)
Q_DECLARE_METATYPE(Wire::Kind)

// apsim's own reading of the wire: reply layouts pinned byte for byte, and the
// classification of what arrives on the device ports.
class TestApsimWireFormat : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs each X_data slot with X by name, so both must be renamed together.
    void discoveryReply_data();
    void discoveryReply();
    void ipConfigReply_data();
    void ipConfigReply();
    void downloadReplies_data();
    void downloadReplies();
    void decodeManagement_data();
    void decodeManagement();
    void setIpRequestFields();
    void decodeDownload_data();
    void decodeDownload();
};

namespace {

// fromHex skips characters that are not hex digits, so the spaces in the literals below only mark
// field borders and add no bytes.
QByteArray hexBytes(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}

QByteArray zeros(int n)
{
    return QByteArray(n, '\0');
}

// The profile the reply rows start from, each changing what it is about. The name length 5 matches
// "AP-01", and 92 is the whole layout: 4+2+2+6+6+32+1+3+4+32 bytes.
DeviceProfile officeDevice()
{
    DeviceProfile d;
    d.mac = {0x00, 0x0A, 0xFF, 0x3C, 0x41, 0x9B};
    d.essid = QByteArrayLiteral("Office");
    d.name = QByteArrayLiteral("AP-01");
    d.channel = 11;
    d.wep = 1;
    d.nameLength = 5;
    d.replyLength = 92;
    return d;
}

// Six different bytes, so a reversed or shifted copy of the address shows up in the comparison.
const MacAddress HostMac{0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

// The 92-byte reply of officeDevice() to sequence 0x0102, field by field.
QByteArray officeReply()
{
    return hexBytes("87654321") + hexBytes("1001") + hexBytes("0102") // magic, operation, sequence
           + hexBytes("112233445566")                                 // 8: host MAC, echoed
           + hexBytes("000aff3c419b")                                 // 14: DeviceMac
           + QByteArrayLiteral("Office") + zeros(26)                  // 20: EssId, 32 bytes
           + hexBytes("00")                                           // 52
           + hexBytes("0b") + hexBytes("01") + hexBytes("05")         // 53 channel, 54 WEP, 55 NameLength
           + zeros(4)                                                 // 56..59
           + QByteArrayLiteral("AP-01") + zeros(27);                  // 60: DeviceName, 32 bytes
}

QByteArray tag()
{
    return QByteArrayLiteral("QuorixWire");
}

} // namespace

void TestApsimWireFormat::discoveryReply_data()
{
    QTest::addColumn<DeviceProfile>("device");
    QTest::addColumn<QByteArray>("expected");

    QTest::addRow("92 bytes, every field") << officeDevice() << officeReply();
    {
        // Bytes 0 to 58 remain: the last of the four zero bytes before the name is cut off along
        // with the name itself.
        DeviceProfile d = officeDevice();
        d.replyLength = 59;
        QTest::addRow("59 bytes: cut before the name") << d << officeReply().left(59);
    }
    {
        DeviceProfile d = officeDevice();
        d.replyLength = 60;
        QTest::addRow("60 bytes: ends where the name begins") << d << officeReply().left(60);
    }
    {
        // The fields keep their places and the rest is filled with zeros: 200 - 92 = 108 of them.
        DeviceProfile d = officeDevice();
        d.replyLength = 200;
        QTest::addRow("200 bytes: zero padding after 92") << d << officeReply() + zeros(108);
    }
    {
        DeviceProfile d = officeDevice();
        d.replyLength = 0;
        QTest::addRow("0 bytes: empty datagram") << d << QByteArray();
    }
    {
        // Texts that fill their fields have no terminator, so a stray one would land in byte 52 or
        // run past the name. The length byte repeats the profile's 200 (c8), not the 32 bytes of
        // the name, and channel 255 and WEP 2 go out unchanged as ff and 02.
        DeviceProfile d = officeDevice();
        d.essid = QByteArray(32, 'E');
        d.name = QByteArray(32, 'N');
        d.nameLength = 200;
        d.wep = 2;
        d.channel = 255;
        QTest::addRow("full 32-byte texts leave byte 52 and 56..59 alone")
            << d
            << hexBytes("87654321 1001 0102 112233445566 000aff3c419b") + QByteArray(32, 'E') +
                   hexBytes("00") + hexBytes("ff") + hexBytes("02") + hexBytes("c8") + zeros(4) +
                   QByteArray(32, 'N');
    }
}

void TestApsimWireFormat::discoveryReply()
{
    QFETCH(DeviceProfile, device);
    QFETCH(QByteArray, expected);
    // The two bytes of 0x0102 differ, so a sequence written in the wrong byte order fails here.
    const QByteArray actual = Wire::discoveryReply(device, 0x0102, HostMac);
    // Comparing as hex makes a failure readable, since raw datagrams hold unprintable bytes.
    QCOMPARE(actual.toHex(), expected.toHex());
}

void TestApsimWireFormat::ipConfigReply_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("expected");

    // StaticIpRequest, sequence 0x8003, device 00-0A-FF-3C-41-9B from host 11-22-33-44-55-66,
    // 10.99.1.1 / 255.255.0.0 / 10.77.0.1.
    const QByteArray staticRequest =
        hexBytes("87654321 2010 8003 000aff3c419b 112233445566 0a630101 ffff0000 0a4d0001");
    // DHCP carries no addresses, yet the twelve bytes for address, mask and gateway stay in place
    // as zeros, which keeps the request at 4+2+2+6+6+12 = 32 bytes.
    const QByteArray dhcpRequest = hexBytes("87654321 2011 0007 000aff3c419b 112233445566") + zeros(12);

    // The reply keeps the low operation byte and turns 20 into 21, so 2010 becomes 2110 and 2011
    // becomes 2111. Sequence and both MACs are echoed in the order of the request. The result sits
    // in byte 21, after a zero byte.
    QTest::addRow("success, 24 bytes")
        << staticRequest << 0 << 24 << hexBytes("87654321 2110 8003 000aff3c419b 112233445566 00 00 0000");
    QTest::addRow("failure") << staticRequest << 1 << 24
                             << hexBytes("87654321 2110 8003 000aff3c419b 112233445566 00 01 0000");
    QTest::addRow("other result, DHCP")
        << dhcpRequest << 0x7F << 24 << hexBytes("87654321 2111 0007 000aff3c419b 112233445566 00 7f 0000");
    QTest::addRow("23 bytes: the host must ignore it")
        << staticRequest << 0 << 23 << hexBytes("87654321 2110 8003 000aff3c419b 112233445566 00 00 00");
    // Bytes 0 to 20 remain, so the datagram ends just before the result in byte 21.
    QTest::addRow("21 bytes: the result byte is cut off")
        << staticRequest << 0 << 21 << hexBytes("87654321 2110 8003 000aff3c419b 112233445566 00");
    // 22 written bytes up to the result, then ten zeros: the two that end the 24-byte layout and
    // eight of padding.
    QTest::addRow("32 bytes: zero padded")
        << staticRequest << 1 << 32
        << hexBytes("87654321 2110 8003 000aff3c419b 112233445566 00 01") + zeros(10);
}

void TestApsimWireFormat::ipConfigReply()
{
    QFETCH(QByteArray, request);
    QFETCH(int, result);
    QFETCH(int, length);
    QFETCH(QByteArray, expected);
    // The reply is built from a decoded request, not a hand-made one. The check below stops a
    // decoding fault here, before it can look like a fault in the reply.
    const Wire::ManagementMessage message = Wire::decodeManagement(request);
    QVERIFY(message.wellFormed);
    const QByteArray actual =
        Wire::ipConfigReply(message, message.kind, static_cast<std::uint8_t>(result), length);
    QCOMPARE(actual.toHex(), expected.toHex());
}

void TestApsimWireFormat::downloadReplies_data()
{
    QTest::addColumn<QByteArray>("actual");
    QTest::addColumn<QByteArray>("expected");

    // The first ten bytes are the ASCII codes of the text in tag(), spelled out so the expectation
    // doesn't depend on that helper. One code byte follows.
    QTest::addRow("SetIpAck") << Wire::setIpAck() << hexBytes("51756f72697857697265 91");
    QTest::addRow("DiagnosticStart") << Wire::diagnosticStart() << hexBytes("51756f72697857697265 a0");
    QTest::addRow("DiagnosticFinish") << Wire::diagnosticFinish() << hexBytes("51756f72697857697265 a1");
    QTest::addRow("DiagnosticText") << Wire::diagnosticText(QByteArrayLiteral("RAM OK\r\nFlash OK\r\n"))
                                    << hexBytes(
                                           "51756f72697857697265 a2 52414d204f4b 0d0a 466c617368204f4b 0d0a");
    // No text leaves the tag and code, 11 bytes; no terminator is added, here or after the text in
    // the row above.
    QTest::addRow("DiagnosticText, empty")
        << Wire::diagnosticText(QByteArray()) << hexBytes("51756f72697857697265 a2");
}

void TestApsimWireFormat::downloadReplies()
{
    QFETCH(QByteArray, actual);
    QFETCH(QByteArray, expected);
    QCOMPARE(actual.toHex(), expected.toHex());
}

void TestApsimWireFormat::decodeManagement_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<Wire::Kind>("kind");
    QTest::addColumn<bool>("wellFormed");
    QTest::addColumn<int>("sequence");

    // 4 bytes of magic, 2 of operation, 2 of sequence, 6 of MAC and 2 more make the 16 that count
    // as well formed.
    const QByteArray discovery = hexBytes("87654321 1000 0102 112233445566 0000");
    QTest::addRow("discovery, 16 bytes") << discovery << Wire::Kind::DiscoveryRequest << true << 0x0102;
    QTest::addRow("discovery, sequence 0x8000")
        << hexBytes("87654321 1000 8000 112233445566 0000") << Wire::Kind::DiscoveryRequest << true << 0x8000;
    // Kind comes from the operation and wellFormed from the length, so a wrong length still gives
    // the kind and the sequence.
    QTest::addRow("discovery, 15 bytes")
        << discovery.left(15) << Wire::Kind::DiscoveryRequest << false << 0x0102;
    QTest::addRow("discovery, 17 bytes")
        << discovery + zeros(1) << Wire::Kind::DiscoveryRequest << false << 0x0102;
    QTest::addRow("last magic byte 0x22")
        << hexBytes("87654322 1000 0102 112233445566 0000") << Wire::Kind::Unknown << false << 0;
    // One byte short of the 8 that hold magic, operation and sequence, so no kind can be told.
    QTest::addRow("7 bytes") << discovery.left(7) << Wire::Kind::Unknown << false << 0;
    QTest::addRow("empty") << QByteArray() << Wire::Kind::Unknown << false << 0;
    // Right magic with an operation that isn't a request: the sequence is still read, but the
    // message isn't well formed, even at 8 + 84 = 92 bytes, the length of a full discovery reply.
    QTest::addRow("a discovery reply arriving here")
        << hexBytes("87654321 1001 0102") + zeros(84) << Wire::Kind::ManagementOther << false << 0x0102;
    QTest::addRow("operation bytes swapped")
        << hexBytes("87654321 0010 0102 112233445566 0000") << Wire::Kind::ManagementOther << false << 0x0102;
    // 8 header bytes and 24 more give the required 32; the zeros in the MACs and addresses don't
    // count against it.
    QTest::addRow("static, 32 bytes")
        << hexBytes("87654321 2010 0001") + zeros(24) << Wire::Kind::StaticIpRequest << true << 1;
    QTest::addRow("static, 31 bytes")
        << hexBytes("87654321 2010 0001") + zeros(23) << Wire::Kind::StaticIpRequest << false << 1;
    QTest::addRow("dhcp, 32 bytes") << hexBytes("87654321 2011 0002") + zeros(24)
                                    << Wire::Kind::EnableDhcpRequest << true << 2;
    QTest::addRow("follow-up, 32 bytes")
        << hexBytes("87654321 a099 0003") + zeros(24) << Wire::Kind::IpConfigFollowUp << true << 3;
    QTest::addRow("follow-up, 33 bytes")
        << hexBytes("87654321 a099 0003") + zeros(25) << Wire::Kind::IpConfigFollowUp << false << 3;
}

void TestApsimWireFormat::decodeManagement()
{
    QFETCH(QByteArray, datagram);
    const Wire::ManagementMessage m = Wire::decodeManagement(datagram);
    QTEST(m.kind, "kind");
    QTEST(m.wellFormed, "wellFormed");
    // The sequence column is just a filler in the Unknown rows, where nothing is promised about
    // the field.
    if (m.kind != Wire::Kind::Unknown)
        QTEST(static_cast<int>(m.sequence), "sequence");
    // A note goes with each malformed message and is absent from each well-formed one.
    QCOMPARE(m.note.isEmpty(), m.wellFormed);
}

void TestApsimWireFormat::setIpRequestFields()
{
    const Wire::ManagementMessage m = Wire::decodeManagement(
        hexBytes("87654321 2010 0102 000aff3c419b 112233445566 c0a8080a ffffff00 c0a80801"));
    QVERIFY(m.wellFormed);
    QCOMPARE(macText(m.firstMac), QStringLiteral("00-0A-FF-3C-41-9B"));
    QCOMPARE(macText(m.secondMac), QStringLiteral("11-22-33-44-55-66"));
    QCOMPARE(ipv4Text(m.address), QStringLiteral("192.168.8.10"));
    QCOMPARE(ipv4Text(m.mask), QStringLiteral("255.255.255.0"));
    QCOMPARE(ipv4Text(m.gateway), QStringLiteral("192.168.8.1"));
}

void TestApsimWireFormat::decodeDownload_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<Wire::Kind>("kind");
    QTest::addColumn<bool>("wellFormed");
    QTest::addColumn<QByteArray>("text");

    // Tag 10, code 1, text 8 and the closing NUL 1 make 20 bytes; the length varies with the
    // address text.
    QTest::addRow("SetIpRequest 10.0.0.1, 20 bytes")
        << tag() + hexBytes("90") + QByteArrayLiteral("10.0.0.1") + zeros(1) << Wire::Kind::SetIpRequest
        << true << QByteArrayLiteral("10.0.0.1");
    QTest::addRow("SetIpRequest, 15-character address")
        << tag() + hexBytes("90") + QByteArrayLiteral("192.168.100.200") + zeros(1)
        << Wire::Kind::SetIpRequest << true << QByteArrayLiteral("192.168.100.200");
    // The text is still handed over when the ending is wrong; wellFormed alone tells the caller
    // not to act on it.
    QTest::addRow("SetIpRequest without its NUL")
        << tag() + hexBytes("90") + QByteArrayLiteral("10.0.0.1") << Wire::Kind::SetIpRequest << false
        << QByteArrayLiteral("10.0.0.1");
    QTest::addRow("SetIpRequest with bytes after the NUL")
        << tag() + hexBytes("90") + QByteArrayLiteral("10.0.0.1") + zeros(2) << Wire::Kind::SetIpRequest
        << false << QByteArrayLiteral("10.0.0.1");
    // The NUL is in place, so it is the text itself that makes this one malformed.
    QTest::addRow("SetIpRequest, 6-character text")
        << tag() + hexBytes("90") + QByteArrayLiteral("1.2.34") + zeros(1) << Wire::Kind::SetIpRequest
        << false << QByteArrayLiteral("1.2.34");
    QTest::addRow("ReturnToNormalRequest, 11 bytes")
        << tag() + hexBytes("80") << Wire::Kind::ReturnToNormalRequest << true << QByteArray();
    QTest::addRow("ReturnToNormalRequest, 12 bytes")
        << tag() + hexBytes("8000") << Wire::Kind::ReturnToNormalRequest << false << QByteArray();
    // Without a code byte after the tag there is nothing to classify, unlike an unknown code,
    // which gives DownloadOther.
    QTest::addRow("the tag alone, 10 bytes") << tag() << Wire::Kind::Unknown << false << QByteArray();
    QTest::addRow("tag in another case")
        << QByteArrayLiteral("QuorixwirE") + hexBytes("90") + QByteArrayLiteral("10.0.0.1") + zeros(1)
        << Wire::Kind::Unknown << false << QByteArray();
    QTest::addRow("unknown code") << tag() + hexBytes("55") << Wire::Kind::DownloadOther << false
                                  << QByteArray();
    QTest::addRow("an ack arriving here")
        << tag() + hexBytes("91") << Wire::Kind::SetIpAck << true << QByteArray();
    // This request has no tag: it starts with the character 3 (hex 33), followed by the ESS-ID and
    // a NUL, so an empty ESS-ID makes two bytes.
    QTest::addRow("DiagnosticRequest, empty ESS-ID")
        << hexBytes("3300") << Wire::Kind::DiagnosticRequest << true << QByteArray();
    QTest::addRow("DiagnosticRequest, ESS-ID Office")
        << QByteArrayLiteral("3Office") + zeros(1) << Wire::Kind::DiagnosticRequest << true
        << QByteArrayLiteral("Office");
    // With no byte after the 3 the datagram is Unknown, not a malformed DiagnosticRequest.
    QTest::addRow("a lone 3") << hexBytes("33") << Wire::Kind::Unknown << false << QByteArray();
}

void TestApsimWireFormat::decodeDownload()
{
    QFETCH(QByteArray, datagram);
    const Wire::DownloadMessage m = Wire::decodeDownload(datagram);
    QTEST(m.kind, "kind");
    QTEST(m.wellFormed, "wellFormed");
    QTEST(m.text, "text");
}

// Runs without a GUI application, so no display is needed. The moc file included after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestApsimWireFormat)
#include "tst_apsimwireformat.moc"
