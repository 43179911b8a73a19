#include "management/managementpackets.h"

#include <QTest>

using Management::DeviceEntryTexts;

// Lets the struct travel in a QVariant, which addColumn and QFETCH need. The macro has to stand at
// global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(DeviceEntryTexts)

namespace {

// A discovery reply laid out field by field from the literal offsets, so that no row
// borrows its bytes from the code under test.
struct Reply
{
    QByteArray magic = QByteArrayLiteral("\x87\x65\x43\x21");
    // QByteArrayLiteral takes its size from the literal, so the NUL is kept as a second byte. A
    // QByteArray built from a plain char pointer would end before it.
    QByteArray operation = QByteArrayLiteral("\x10\x00");
    // entryTexts() passes 1 as the expected sequence, so changing this default makes all its rows
    // fail.
    quint16 sequence = 1;
    QByteArray deviceMac = QByteArrayLiteral("\x00\x0a\xff\x3c\x41\x9b");
    QByteArray essId = QByteArrayLiteral("corvane-lab");
    quint8 channel = 6;
    quint8 wep = 0;
    quint8 nameLength = 5;
    QByteArray name = QByteArrayLiteral("AP-01");
    // 92 is the end of the name field: it starts at offset 60 and has 32 bytes.
    int length = 92;
    char filler = '\0'; // bytes after offset 91 of a longer reply

    QByteArray bytes() const
    {
        // Always built with at least 92 bytes, even for a shorter reply, so every write below
        // lands inside the array; the cut comes last. The zero fill also ends the texts: "AP-01"
        // takes bytes 60 to 64, and 65 to 91 stay NUL.
        QByteArray d(qMax(length, 92), '\0');
        d.replace(0, 4, magic.left(4));
        d.replace(4, 2, operation.left(2));
        // High byte first: 0x0107 puts 01 at offset 6 and 07 at offset 7.
        d[6] = static_cast<char>(sequence >> 8);
        d[7] = static_cast<char>(sequence & 0xff);
        d.replace(14, 6, deviceMac.left(6));
        // The count replaced equals the count inserted, so the array keeps its size and later
        // offsets do not shift. An 11-character ESS-ID fills bytes 20 to 30.
        d.replace(20, qMin<int>(essId.size(), 32), essId.left(32));
        // A 32-character ESS-ID has no NUL behind it, so a reader that ran past byte 51 would show
        // this X.
        d[52] = 'X'; // not examined, never part of the ESS-ID
        d[53] = static_cast<char>(channel);
        d[54] = static_cast<char>(wep);
        d[55] = static_cast<char>(nameLength);
        d.replace(60, qMin<int>(name.size(), 32), name.left(32));
        for (int i = 92; i < d.size(); ++i)
            d[i] = filler;
        // Has an effect only for lengths below 92; at 60 it removes the whole name field.
        d.truncate(length);
        return d;
    }
};

// Builds the expected entry. The default MAC and address match Reply's default MAC and the sender
// address that entryTexts() passes in, so a row names only what it changes.
DeviceEntryTexts texts(const QString &name, const QString &essId, const QString &channel, const QString &wep,
                       const QString &mac = QStringLiteral("00-0A-FF-3C-41-9B"),
                       const QString &ip = QStringLiteral("192.168.1.254"))
{
    // The values are matched to the struct by position. The last one is the raw MAC derived from
    // the text: "00-0A-FF-3C-41-9B" loses its dashes and becomes six bytes.
    return {name,
            ip,
            essId,
            channel,
            wep,
            mac,
            QStringLiteral("Normal"),
            QByteArray::fromHex(QString(mac).remove(QLatin1Char('-')).toLatin1())};
}

} // namespace

class TestManagementPackets : public QObject
{
    Q_OBJECT

private slots:
    void readSequence_data();
    void readSequence();
    void hexPair_data();
    void hexPair();
    void nameTextLength_data();
    void nameTextLength();
    void acceptance_data();
    void acceptance();
    void entryTexts_data();
    void entryTexts();
    void essIdSharesTheRecentText_data();
    void essIdSharesTheRecentText();
    void discoveryRequestBytes();
    void sequenceRule_data();
    void sequenceRule();
};

void TestManagementPackets::readSequence_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<int>("sequence");

    // Exactly six bytes, so that what a row appends starts at offset 6, where the sequence is
    // read.
    const QByteArray head = QByteArrayLiteral("\x87\x65\x43\x21\x10\x00");
    // 0x01 * 256 + 0x02 = 258. Read in the other byte order it would be 513.
    QTest::addRow("01 02 reads 258") << head + QByteArrayLiteral("\x01\x02") << 258;
    // 0x8000 is 32768 unsigned; as a signed 16-bit value it is -32768.
    QTest::addRow("80 00 reads -32768") << head + QByteArrayLiteral("\x80\x00") << -32768;
    QTest::addRow("7F FF reads 32767") << head + QByteArrayLiteral("\x7f\xff") << 32767;
    QTest::addRow("FF FF reads -1") << head + QByteArrayLiteral("\xff\xff") << -1;
    QTest::addRow("00 01 reads 1") << head + QByteArrayLiteral("\x00\x01") << 1;
    QTest::addRow("bytes after 7 play no part") << head + QByteArrayLiteral("\x01\x02\xff\xff") << 258;
    // A short datagram is read as if padded with zeros: 0x01 * 256 + 0 = 256. The empty row
    // follows the same rule and gives 0.
    QTest::addRow("7 bytes: the missing low byte is 0") << head + QByteArrayLiteral("\x01") << 256;
    QTest::addRow("empty") << QByteArray() << 0;
}

void TestManagementPackets::readSequence()
{
    QFETCH(QByteArray, datagram);
    QFETCH(int, sequence);
    // Widened to int because the column holds int; QFETCH needs the exact column type, and
    // QCOMPARE wants the same type on both sides.
    QCOMPARE(int(Management::ReadSequence(datagram)), sequence);
}

void TestManagementPackets::hexPair_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("text");

    QTest::addRow("0x00") << 0x00 << QStringLiteral("00");
    // Plain base 16 formatting would give "a" here, so this row requires both the padding and the
    // upper case.
    QTest::addRow("0x0A has a leading zero") << 0x0A << QStringLiteral("0A");
    QTest::addRow("0x0F") << 0x0F << QStringLiteral("0F");
    QTest::addRow("0x10") << 0x10 << QStringLiteral("10");
    QTest::addRow("0x9B upper case") << 0x9B << QStringLiteral("9B");
    QTest::addRow("0xFF") << 0xFF << QStringLiteral("FF");
}

void TestManagementPackets::hexPair()
{
    QFETCH(int, byte);
    QFETCH(QString, text);
    QCOMPARE(Management::HexPair(static_cast<quint8>(byte)), text);
    // Every other byte against the plain formatting, digit by digit.
    for (int other = 0; other < 256; ++other)
        QCOMPARE(Management::HexPair(static_cast<quint8>(other)),
                 QString::number(other, 16).rightJustified(2, QLatin1Char('0')).toUpper());
}

// The expected count is the byte times 256 while that fits a signed 16-bit number: 127 * 256 =
// 32512. From 128 on the product would be 32768 or more, and the result is 0.
void TestManagementPackets::nameTextLength_data()
{
    QTest::addColumn<int>("nameLength");
    QTest::addColumn<int>("characters");

    QTest::addRow("0") << 0 << 0;
    QTest::addRow("1") << 1 << 256;
    QTest::addRow("5") << 5 << 1280;
    QTest::addRow("127") << 127 << 32512;
    QTest::addRow("128") << 128 << 0;
    QTest::addRow("200") << 200 << 0;
    QTest::addRow("255") << 255 << 0;
}

void TestManagementPackets::nameTextLength()
{
    QFETCH(int, nameLength);
    QFETCH(int, characters);
    QCOMPARE(int(Management::NameTextLength(static_cast<quint8>(nameLength))), characters);
}

void TestManagementPackets::acceptance_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<int>("expectedSequence");
    QTest::addColumn<bool>("accepted");

    Reply r;
    r.sequence = 7;
    // Changes a copy, so that one row's change does not leak into the next and a rejected row
    // differs from the accepted reply in one respect.
    auto with = [&r](auto change) {
        Reply copy = r;
        change(copy);
        return copy.bytes();
    };
    QTest::addRow("92 bytes") << r.bytes() << 7 << true;
    // This row and the next fix the limit: 60 bytes, a reply that ends just before the name field,
    // is the shortest one accepted.
    QTest::addRow("59 bytes") << with([](Reply &x) { x.length = 59; }) << 7 << false;
    QTest::addRow("60 bytes") << with([](Reply &x) { x.length = 60; }) << 7 << true;
    QTest::addRow("200 bytes") << with([](Reply &x) { x.length = 200; }) << 7 << true;
    QTest::addRow("empty") << QByteArray() << 7 << false;
    // The magic and the sequence are both right in these eight bytes, so only the length can
    // reject them.
    QTest::addRow("header only, 8 bytes") << r.bytes().left(8) << 7 << false;
    QTest::addRow("magic 87 65 43 22")
        << with([](Reply &x) { x.magic = QByteArrayLiteral("\x87\x65\x43\x22"); }) << 7 << false;
    QTest::addRow("magic reversed") << with([](Reply &x) { x.magic = QByteArrayLiteral("\x21\x43\x65\x87"); })
                                    << 7 << false;
    QTest::addRow("magic all zero") << with([](Reply &x) { x.magic = QByteArray(4, '\0'); }) << 7 << false;
    QTest::addRow("previous search's sequence") << with([](Reply &x) { x.sequence = 6; }) << 7 << false;
    QTest::addRow("later sequence") << with([](Reply &x) { x.sequence = 8; }) << 7 << false;
    // 0x0107 has the same low byte as 7, so comparing only that byte would accept it.
    QTest::addRow("sequence high byte differs") << with([](Reply &x) { x.sequence = 0x0107; }) << 7 << false;
    QTest::addRow("operation not examined")
        << with([](Reply &x) { x.operation = QByteArrayLiteral("\x33\x44"); }) << 7 << true;
    // The highest sequence nextSequence() reaches; searches that stay at it must still get their
    // replies accepted.
    QTest::addRow("sequence 32767") << with([](Reply &x) { x.sequence = 32767; }) << 32767 << true;
}

void TestManagementPackets::acceptance()
{
    QFETCH(QByteArray, datagram);
    QFETCH(int, expectedSequence);
    QFETCH(bool, accepted);
    const auto result = Management::AcceptDiscoveryReply(datagram, static_cast<qint16>(expectedSequence),
                                                         QStringLiteral("10.0.0.9"));
    QCOMPARE(result.has_value(), accepted);
}

void TestManagementPackets::entryTexts_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<DeviceEntryTexts>("expected");

    const QString ess = QStringLiteral("corvane-lab");
    const QString off = QStringLiteral("Disabled");
    const QString on = QStringLiteral("Enabled");
    auto reply = [](auto change) {
        Reply r;
        change(r);
        return r.bytes();
    };

    QTest::addRow("NameLength 5 shows AP-01")
        << reply([](Reply &) {}) << texts(QStringLiteral("AP-01"), ess, QStringLiteral("6"), off);
    QTest::addRow("NameLength 0 shows no name")
        << reply([](Reply &r) { r.nameLength = 0; }) << texts(QString(), ess, QStringLiteral("6"), off);
    QTest::addRow("NameLength 200 shows no name")
        << reply([](Reply &r) { r.nameLength = 200; }) << texts(QString(), ess, QStringLiteral("6"), off);
    QTest::addRow("NameLength 127 shows the whole field") << reply([](Reply &r) {
        r.nameLength = 127;
        r.name = QByteArrayLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    }) << texts(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"), ess, QStringLiteral("6"), off);
    QTest::addRow("NameLength 1 is not one character")
        << reply([](Reply &r) { r.nameLength = 1; })
        << texts(QStringLiteral("AP-01"), ess, QStringLiteral("6"), off);
    QTest::addRow("60 bytes: no name whatever NameLength says")
        << reply([](Reply &r) { r.length = 60; }) << texts(QString(), ess, QStringLiteral("6"), off);
    QTest::addRow("200 bytes: bytes from 92 play no part") << reply([](Reply &r) {
        r.length = 200;
        r.filler = 'Z';
        r.name = QByteArrayLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    }) << texts(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"), ess, QStringLiteral("6"), off);
    QTest::addRow("name padded with blanks keeps them")
        << reply([](Reply &r) { r.name = QByteArrayLiteral("AP-01   "); })
        << texts(QStringLiteral("AP-01   "), ess, QStringLiteral("6"), off);
    QTest::addRow("ESS-ID of 32 characters stops before byte 52")
        << reply([](Reply &r) { r.essId = QByteArrayLiteral("0123456789abcdef0123456789ABCDEF"); })
        << texts(QStringLiteral("AP-01"), QStringLiteral("0123456789abcdef0123456789ABCDEF"),
                 QStringLiteral("6"), off);
    QTest::addRow("ESS-ID shown up to its first NUL")
        << reply([](Reply &r) { r.essId = QByteArray("lab\0hidden", 10); })
        << texts(QStringLiteral("AP-01"), QStringLiteral("lab"), QStringLiteral("6"), off);
    QTest::addRow("ESS-ID single-byte characters")
        << reply([](Reply &r) { r.essId = QByteArrayLiteral("caf\xe9"); })
        << texts(QStringLiteral("AP-01"), QStringLiteral("caf\u00e9"), QStringLiteral("6"), off);
    QTest::addRow("WEP 1 is Enabled")
        << reply([](Reply &r) { r.wep = 1; }) << texts(QStringLiteral("AP-01"), ess, QStringLiteral("6"), on);
    QTest::addRow("WEP 2 is Disabled") << reply([](Reply &r) { r.wep = 2; })
                                       << texts(QStringLiteral("AP-01"), ess, QStringLiteral("6"), off);
    QTest::addRow("WEP 0xFF is Disabled") << reply([](Reply &r) { r.wep = 0xff; })
                                          << texts(QStringLiteral("AP-01"), ess, QStringLiteral("6"), off);
    QTest::addRow("channel 11") << reply([](Reply &r) { r.channel = 11; })
                                << texts(QStringLiteral("AP-01"), ess, QStringLiteral("11"), off);
    QTest::addRow("channel 0") << reply([](Reply &r) { r.channel = 0; })
                               << texts(QStringLiteral("AP-01"), ess, QStringLiteral("0"), off);
    QTest::addRow("channel 10") << reply([](Reply &r) { r.channel = 10; })
                                << texts(QStringLiteral("AP-01"), ess, QStringLiteral("10"), off);
    QTest::addRow("channel 100, inner zeros")
        << reply([](Reply &r) { r.channel = 100; })
        << texts(QStringLiteral("AP-01"), ess, QStringLiteral("100"), off);
    QTest::addRow("channel 255 is unsigned")
        << reply([](Reply &r) { r.channel = 255; })
        << texts(QStringLiteral("AP-01"), ess, QStringLiteral("255"), off);
    QTest::addRow("MAC 00 0A FF 3C 41 9B")
        << reply([](Reply &) {})
        << texts(QStringLiteral("AP-01"), ess, QStringLiteral("6"), off, QStringLiteral("00-0A-FF-3C-41-9B"));
    QTest::addRow("MAC all zero") << reply([](Reply &r) {
        r.deviceMac = QByteArray(6, '\0');
    }) << texts(QStringLiteral("AP-01"), ess, QStringLiteral("6"), off, QStringLiteral("00-00-00-00-00-00"));
}

void TestManagementPackets::entryTexts()
{
    QFETCH(QByteArray, datagram);
    QFETCH(DeviceEntryTexts, expected);
    const auto result = Management::AcceptDiscoveryReply(datagram, 1, QStringLiteral("192.168.1.254"));
    // A failed QVERIFY leaves the function, so the empty optional is not dereferenced below.
    QVERIFY(result.has_value());
    QCOMPARE(result->deviceName, expected.deviceName);
    QCOMPARE(result->ipAddress, expected.ipAddress);
    QCOMPARE(result->essId, expected.essId);
    QCOMPARE(result->channel, expected.channel);
    QCOMPARE(result->wep, expected.wep);
    QCOMPARE(result->macAddress, expected.macAddress);
    QCOMPARE(result->deviceMac, expected.deviceMac);
    QCOMPARE(result->stateIcon, expected.stateIcon);
}

// The reply before's ESS-ID is shared only when it is the very same text.
void TestManagementPackets::essIdSharesTheRecentText_data()
{
    QTest::addColumn<QByteArray>("essId");
    QTest::addColumn<QString>("recent");
    QTest::addColumn<bool>("shared");
    QTest::addRow("same network") << QByteArray("corvane-lab") << QStringLiteral("corvane-lab") << true;
    QTest::addRow("another network") << QByteArray("corvane-lab") << QStringLiteral("corvane-lan") << false;
    QTest::addRow("recent is a prefix") << QByteArray("corvane-lab") << QStringLiteral("corvane") << false;
    QTest::addRow("recent is longer") << QByteArray("lab") << QStringLiteral("lab-2") << false;
    QTest::addRow("no recent one") << QByteArray("lab") << QString() << false;
    QTest::addRow("both empty") << QByteArray() << QString() << false;
    QTest::addRow("32 characters, no NUL") << QByteArray(32, 'x') << QString(32, u'x') << true;
    QTest::addRow("high Latin-1 byte") << QByteArray("caf\xe9") << QStringLiteral("caf\u00e9") << true;
}

void TestManagementPackets::essIdSharesTheRecentText()
{
    QFETCH(QByteArray, essId);
    QFETCH(QString, recent);
    QFETCH(bool, shared);
    Reply r;
    r.essId = essId;
    const auto result =
        Management::AcceptDiscoveryReply(r.bytes(), 1, QStringLiteral("192.168.1.254"), recent);
    QVERIFY(result.has_value());
    QCOMPARE(result->essId, QString::fromLatin1(essId));
    if (shared)
        QCOMPARE(result->essId.constData(), recent.constData());
    else if (!recent.isEmpty())
        QVERIFY(result->essId.constData() != recent.constData());
}

void TestManagementPackets::discoveryRequestBytes()
{
    // A modifiable copy, because the two setters below write into the array they are given.
    QByteArray request = Management::DiscoveryRequestTemplate();
    QCOMPARE(request, QByteArrayLiteral("\x87\x65\x43\x21\x10\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"));

    // Two different bytes, so that a swapped order would show. The MAC goes to offsets 8 to 13 of
    // a request, whereas a reply carries the device's at 14 to 19.
    Management::writeSequence(request, 0x0102);
    Management::setRequestHostMac(request, QByteArrayLiteral("\x00\x0a\xff\x3c\x41\x9b"));
    QCOMPARE(request, QByteArrayLiteral("\x87\x65\x43\x21\x10\x00\x01\x02\x00\x0a\xff\x3c\x41\x9b\x00\x00"));

    // The next adapter's MAC replaces the previous one completely.
    Management::setRequestHostMac(request, QByteArrayLiteral("\x02\x00\x00\x00\x00\x07"));
    // The second MAC has zeros where the first had other values, so a leftover byte would show.
    // The sequence at offsets 6 and 7 must survive the change.
    QCOMPARE(request, QByteArrayLiteral("\x87\x65\x43\x21\x10\x00\x01\x02\x02\x00\x00\x00\x00\x07\x00\x00"));
    QCOMPARE(request.size(), 16);
}

void TestManagementPackets::sequenceRule_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("next");
    QTest::addColumn<QByteArray>("sequenceBytes");

    QTest::addRow("0 to 1, the first search") << 0 << 1 << QByteArrayLiteral("\x00\x01");
    QTest::addRow("255 to 256 carries") << 255 << 256 << QByteArrayLiteral("\x01\x00");
    QTest::addRow("32766 to 32767") << 32766 << 32767 << QByteArrayLiteral("\x7f\xff");
    // The sequence stops at the top of the signed range; wrapping round would give -32768.
    QTest::addRow("32767 stays") << 32767 << 32767 << QByteArrayLiteral("\x7f\xff");
}

void TestManagementPackets::sequenceRule()
{
    QFETCH(int, current);
    QFETCH(int, next);
    QFETCH(QByteArray, sequenceBytes);
    // Runs the whole chain: advance, write into a request, look at the two raw bytes, then read
    // them back with the function that also reads replies.
    const qint16 advanced = Management::nextSequence(static_cast<qint16>(current));
    QCOMPARE(int(advanced), next);
    QByteArray request = Management::DiscoveryRequestTemplate();
    Management::writeSequence(request, advanced);
    QCOMPARE(request.mid(6, 2), sequenceBytes);
    QCOMPARE(int(Management::ReadSequence(request)), next);
}

// Creates a QCoreApplication, so the test runs without a display. The moc include after it is
// needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestManagementPackets)
#include "tst_managementpackets.moc"
