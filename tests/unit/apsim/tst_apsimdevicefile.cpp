/*
 * Checks the simulator's device file handling in two parts: parseDeviceFile() on bytes in memory,
 * and readDeviceFileBytes() on real paths with a size limit. Table-driven tests take their rows
 * from the matching _data slot. Tests that expect success mostly go through parsed(), which turns
 * a refused file into an empty configuration, so they check the number of devices before they
 * index. The reading test may run a writer thread beside the reader, and that thread must be
 * joined before the test function ends.
 */
#include "apsim/devicefile.h"
#include "apsim/ipv4.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// The device file parser: what a good file yields, and that each kind of bad input is
// refused with a message naming the place and the problem.
class TestApsimDeviceFile : public QObject
{
    Q_OBJECT

private slots:
    void fullDevice();
    void defaults();
    void generator();
    // Qt Test calls the slot with the _data suffix first to fill the table, then runs the test
    // function of the same name once per row.
    void generatorNamesAndMacs_data();
    void generatorNamesAndMacs();
    void faultKnobs_data();
    void faultKnobs();
    void badInput_data();
    void badInput();
    void everyPrefixIsAnsweredWithoutCrash();
    void sameKeyInDifferentObjectsIsAccepted();
    // Qt Test runs this slot before the first test function, wherever it stands among the slots,
    // so SIGPIPE is already ignored when the FIFO rows of readsAtMostTheLimit() start writing.
    void initTestCase();
    void readsAtMostTheLimit_data();
    void readsAtMostTheLimit();
};

namespace {

// A valid file that sets the optional keys as well. Where defaults() checks a default, the value
// here differs from it (reply length 200 against 92, setIp result 7 against 0), so a key that the
// parser skipped shows up in fullDevice(). everyPrefixIsAnsweredWithoutCrash() cuts the same text
// short, so it has to stay valid as a whole.
QByteArray fullDeviceFile()
{
    // In a raw literal \r, \n and \t stay two characters each. The JSON parser decodes them, and
    // fullDevice() expects the control bytes.
    return QByteArrayLiteral(R"({
  "seed": 42,
  "devices": [
    {
      "ip": "10.99.0.1", "mac": "00-0a-ff-3c-41-9b", "essid": "Office", "channel": 11, "wep": 1,
      "name": "AP-01", "nameLength": 200, "replyLength": 200, "reply": "broadcast", "answer": false,
      "delayMs": 250, "drop": 0.25, "duplicate": 2, "truncate": 40, "mode": "download",
      "setIp": {"answer": false, "result": 7, "reply": "broadcast", "delayMs": 900, "replyLength": 23,
                "apply": true},
      "download": {"answer": false, "delayMs": 4000, "apply": true, "returnToNormal": true,
                   "diagnostic": {"to": "10.77.0.1", "port": 9001, "afterMs": 500, "gapMs": 20,
                                  "texts": ["RAM OK\r\nFlash OK\r\n", "A\tB"], "start": false,
                                  "finish": false}},
      "tftp": {"options": "deaf", "maxBlksize": 512, "maxWindowsize": 8, "timeoutMs": 200, "retries": 2}
    }
  ]
})");
}

// For tests that expect a good file. A refused one is logged and gives an empty SimConfig instead
// of stopping the test, so a caller must check the number of devices before it takes one.
SimConfig parsed(const QByteArray &bytes)
{
    const DeviceFileResult result = parseDeviceFile(bytes);
    if (!result.ok())
        qWarning("unexpected error: %s", qPrintable(result.error));
    return result.config.value_or(SimConfig{});
}

} // namespace

void TestApsimDeviceFile::fullDevice()
{
    const DeviceFileResult result = parseDeviceFile(fullDeviceFile());
    // Leaves the function when the file was refused, so the optional `config` is not dereferenced
    // empty below.
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.config->seed, 42u);
    QCOMPARE(result.config->devices.size(), 1);
    const DeviceProfile &d = result.config->devices.first();
    QCOMPARE(ipv4Text(d.ip), QStringLiteral("10.99.0.1"));
    // The lower-case digits of the file give the same bytes. The inner parentheses keep the commas
    // between the braces from splitting the macro's arguments.
    QCOMPARE(d.mac, (MacAddress{0x00, 0x0A, 0xFF, 0x3C, 0x41, 0x9B}));
    QCOMPARE(d.essid, QByteArrayLiteral("Office"));
    QCOMPARE(d.channel, 11);
    QCOMPARE(d.wep, 1);
    QCOMPARE(d.name, QByteArrayLiteral("AP-01"));
    // The stated length is kept as given, although "AP-01" has five characters: a file can
    // describe a device that reports a wrong length.
    QCOMPARE(d.nameLength, 200);
    QCOMPARE(d.replyLength, 200);
    QVERIFY(d.cast == ReplyCast::Broadcast);
    QCOMPARE(d.answer, false);
    QCOMPARE(d.delayMs, 250);
    QCOMPARE(d.faults.dropShare, 0.25);
    QCOMPARE(d.faults.duplicates, 2);
    QCOMPARE(d.faults.truncateTo, 40);
    QVERIFY(d.mode == DeviceMode::Download);
    // The setIp, download and tftp objects hold settings of their own: the delay is 250 for the
    // device, 900 under setIp and 4000 under download, and none overwrites another.
    QCOMPARE(d.setIp.answer, false);
    QCOMPARE(d.setIp.result, 7);
    QVERIFY(d.setIp.cast == ReplyCast::Broadcast);
    QCOMPARE(d.setIp.delayMs, 900);
    QCOMPARE(d.setIp.replyLength, 23);
    QCOMPARE(d.setIp.apply, true);
    QCOMPARE(d.download.answer, false);
    QCOMPARE(d.download.delayMs, 4000);
    QCOMPARE(d.download.apply, true);
    QCOMPARE(d.download.returnToNormal, true);
    const DiagnosticPlan &diag = d.download.diagnostic;
    // The file has no key for this: the presence of the "diagnostic" object switches it on, and
    // defaults() finds it off without one.
    QVERIFY(diag.enabled);
    QCOMPARE(ipv4Text(diag.to), QStringLiteral("10.77.0.1"));
    QCOMPARE(diag.port, 9001);
    QCOMPARE(diag.afterMs, 500);
    QCOMPARE(diag.gapMs, 20);
    QCOMPARE(diag.sendStart, false);
    QCOMPARE(diag.sendFinish, false);
    // The texts keep their order and their control bytes; the parentheses again protect the commas
    // in the list.
    QCOMPARE(diag.texts,
             (QList<QByteArray>{QByteArrayLiteral("RAM OK\r\nFlash OK\r\n"), QByteArrayLiteral("A\tB")}));
    QVERIFY(d.tftp.options == TftpOptionHandling::Deaf);
    QCOMPARE(d.tftp.maxBlockSize, 512);
    QCOMPARE(d.tftp.maxWindowSize, 8);
    QCOMPARE(d.tftp.timeoutMs, 200);
    QCOMPARE(d.tftp.retries, 2);
}

void TestApsimDeviceFile::defaults()
{
    const SimConfig config = parsed(QByteArrayLiteral(
        R"({"devices": [{"ip": "10.99.0.7", "mac": "02:00:00:00:00:07", "name": "Lobby"}]})"));
    QCOMPARE(config.devices.size(), 1);
    const DeviceProfile &d = config.devices.first();
    // Colons separate this MAC and hyphens the one in fullDeviceFile(): both are accepted, while
    // badInput_data() has dots refused.
    QCOMPARE(d.mac, (MacAddress{0x02, 0, 0, 0, 0, 0x07}));
    QCOMPARE(d.nameLength, 5); // the name's own length
    // The same size as the discovery reply that TestWire builds.
    QCOMPARE(d.replyLength, 92);
    QVERIFY(d.cast == ReplyCast::Unicast);
    QVERIFY(d.answer);
    QCOMPARE(d.delayMs, 0);
    QCOMPARE(d.faults.dropShare, 0.0);
    QCOMPARE(d.faults.duplicates, 0);
    // Off is -1 and not 0, because 0 is a real setting that cuts the reply to nothing (see
    // faultKnobs_data()).
    QCOMPARE(d.faults.truncateTo, -1);
    QVERIFY(d.mode == DeviceMode::Normal);
    QVERIFY(d.setIp.answer);
    QCOMPARE(d.setIp.result, 0);
    QCOMPARE(d.setIp.replyLength, 24);
    QVERIFY(!d.setIp.apply);
    QVERIFY(d.download.answer);
    // Without a "diagnostic" object nothing is planned, so the file needs no target address
    // either.
    QVERIFY(!d.download.diagnostic.enabled);
    QVERIFY(d.tftp.options == TftpOptionHandling::Take);
    QCOMPARE(d.tftp.maxBlockSize, 1468);
    QCOMPARE(d.tftp.maxWindowSize, 64);
}

void TestApsimDeviceFile::generator()
{
    // Addresses count on across the byte boundary; the template reaches every copy;
    // explicit devices come first.
    const SimConfig config = parsed(QByteArrayLiteral(R"({
        "devices": [{"ip": "10.77.0.2", "mac": "00-0A-FF-00-00-01"}],
        "generate": {"count": 3, "firstIp": "10.99.0.254", "essid": "Burst", "channel": 6,
                     "reply": "broadcast", "setIp": {"result": 1}}
    })"));
    // One explicit device and three generated ones.
    QCOMPARE(config.devices.size(), 4);
    QCOMPARE(ipv4Text(config.devices.at(0).ip), QStringLiteral("10.77.0.2"));
    const QStringList expectedIps{QStringLiteral("10.99.0.254"), QStringLiteral("10.99.0.255"),
                                  QStringLiteral("10.99.1.0")};
    for (int i = 0; i < 3; ++i) {
        // Index 0 is the explicit device, so copy i stands at i + 1.
        const DeviceProfile &d = config.devices.at(i + 1);
        QCOMPARE(ipv4Text(d.ip), expectedIps.at(i));
        QCOMPARE(d.essid, QByteArrayLiteral("Burst"));
        QCOMPARE(d.channel, 6);
        QVERIFY(d.cast == ReplyCast::Broadcast);
        // The nested setIp object of the template reaches the copies too, not just the plain keys.
        QCOMPARE(d.setIp.result, 1);
    }
    // Without firstMac the MAC carries the address, so every copy's MAC differs.
    QCOMPARE(macText(config.devices.at(3).mac), QStringLiteral("02-00-0A-63-01-00"));
}

void TestApsimDeviceFile::generatorNamesAndMacs_data()
{
    QTest::addColumn<QByteArray>("json");
    // Counted from 0 over the generated devices, while the number in the name counts from 1: index
    // 1 is "SIM-0002".
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("nameLength");
    QTest::addColumn<QString>("mac");

    QTest::addRow("default prefix, first")
        << QByteArrayLiteral(R"({"generate": {"count": 2, "firstIp": "10.99.0.1"}})") << 0
        << QByteArrayLiteral("SIM-0001") << 8 << QStringLiteral("02-00-0A-63-00-01");
    // The prefix is used as it stands, without a hyphen added. A nameLength in the template wins
    // over the computed one, even when it is 0.
    QTest::addRow("own prefix, nameLength from the template")
        << QByteArrayLiteral(
               R"({"generate": {"count": 2, "firstIp": "10.99.0.1", "namePrefix": "AP", "nameLength": 0}})")
        << 1 << QByteArrayLiteral("AP0002") << 0 << QStringLiteral("02-00-0A-63-00-02");
    QTest::addRow("five digits for 10000 devices")
        << QByteArrayLiteral(R"({"generate": {"count": 10000, "firstIp": "10.99.0.1"}})") << 9999
        << QByteArrayLiteral("SIM-10000") << 9 << QStringLiteral("02-00-0A-63-27-10");
    // With firstMac given, the address no longer enters the MAC; the copies count up from
    // firstMac, so 00-FF is followed by 01-00.
    QTest::addRow("firstMac carries into the next byte")
        << QByteArrayLiteral(
               R"({"generate": {"count": 2, "firstIp": "10.99.0.1", "firstMac": "00-0A-FF-00-00-FF"}})")
        << 1 << QByteArrayLiteral("SIM-0002") << 8 << QStringLiteral("00-0A-FF-00-01-00");
}

void TestApsimDeviceFile::generatorNamesAndMacs()
{
    QFETCH(QByteArray, json);
    QFETCH(int, index);
    const SimConfig config = parsed(json);
    // Also stops here when parsed() returned an empty configuration, before at() would be called
    // out of range.
    QVERIFY(index < config.devices.size());
    const DeviceProfile &d = config.devices.at(index);
    QTEST(d.name, "name");
    // QTEST needs the type of the column, which is int.
    QTEST(static_cast<int>(d.nameLength), "nameLength");
    QTEST(macText(d.mac), "mac");
}

void TestApsimDeviceFile::faultKnobs_data()
{
    QTest::addColumn<QByteArray>("knobs");
    QTest::addColumn<int>("duplicates");
    // In these rows -1 stands for no cut, the same value as with the key left out.
    QTest::addColumn<int>("truncateTo");

    // The key takes a boolean or a number: true is stored as 1 and false as 0.
    QTest::addRow("duplicate true is one copy") << QByteArrayLiteral(R"("duplicate": true)") << 1 << -1;
    QTest::addRow("duplicate false") << QByteArrayLiteral(R"("duplicate": false)") << 0 << -1;
    // The largest count accepted; badInput_data() has 17 refused.
    QTest::addRow("duplicate count") << QByteArrayLiteral(R"("duplicate": 16)") << 16 << -1;
    // An explicit null is the written form of "off" and must not be read as 0, which the next row
    // shows to be a cut.
    QTest::addRow("truncate null is off") << QByteArrayLiteral(R"("truncate": null)") << 0 << -1;
    QTest::addRow("truncate to nothing") << QByteArrayLiteral(R"("truncate": 0)") << 0 << 0;
}

void TestApsimDeviceFile::faultKnobs()
{
    QFETCH(QByteArray, knobs);
    // The knob is pasted in after a trailing comma, so a row must hold a complete "key": value
    // pair without a comma of its own.
    const SimConfig config =
        parsed(QByteArrayLiteral(R"({"devices": [{"ip": "10.99.0.1", "mac": "00-00-00-00-00-01", )") + knobs +
               QByteArrayLiteral("}]}"));
    QCOMPARE(config.devices.size(), 1);
    QTEST(config.devices.first().faults.duplicates, "duplicates");
    QTEST(config.devices.first().faults.truncateTo, "truncateTo");
}

void TestApsimDeviceFile::badInput_data()
{
    QTest::addColumn<QByteArray>("json");
    // A part of the expected message, as badInput() only looks whether the error contains it. A
    // row can therefore leave out the path or the end of the text where these do not matter.
    QTest::addColumn<QString>("message");

    // Puts the extra keys into an otherwise valid device, so that the row's own keys are the one
    // reason for refusal. The text before them is 61 characters long, which the column numbers
    // expected further down depend on.
    const auto device = [](const char *extra) {
        return QByteArrayLiteral(R"({"devices": [{"ip": "10.99.0.1", "mac": "00-00-00-00-00-01", )") +
               QByteArray(extra) + QByteArrayLiteral("}]}");
    };

    // Lines and columns count from 1, so even an empty file has a place to name.
    QTest::addRow("empty file") << QByteArray() << QStringLiteral("not valid JSON at line 1, column 1");
    // An ordinary literal, so each \n really ends a line: the doubled comma stands on the third.
    QTest::addRow("broken JSON names the line")
        << QByteArrayLiteral("{\n  \"devices\": [\n    {\"ip\": \"10.99.0.1\",,}\n  ]\n}")
        << QStringLiteral("not valid JSON at line 3");
    // The length is given because the first byte is zero: without it the array would end there and
    // repeat the row of the empty file.
    QTest::addRow("binary garbage") << QByteArray("\x00\xff\xfe{", 4) << QStringLiteral("not valid JSON");
    QTest::addRow("top level is a list") << QByteArrayLiteral("[]") << QStringLiteral("one JSON object");
    // Neither "devices" nor "generate" is required by itself, but together they must yield at
    // least one device.
    QTest::addRow("no devices at all") << QByteArrayLiteral("{}") << QStringLiteral("describes no device");
    QTest::addRow("empty device list")
        << QByteArrayLiteral(R"({"devices": []})") << QStringLiteral("describes no device");
    // Unknown keys are refused rather than ignored, so a slip such as "device" for "devices" does
    // not pass silently.
    QTest::addRow("unknown top-level key")
        << QByteArrayLiteral(R"({"device": []})") << QStringLiteral("unknown key \"device\"");
    QTest::addRow("devices not a list")
        << QByteArrayLiteral(R"({"devices": {}})") << QStringLiteral("devices: must be a list of devices");
    QTest::addRow("device not an object")
        << QByteArrayLiteral(R"({"devices": [5]})") << QStringLiteral("devices[0]: must be an object");
    // Keys are case-sensitive: "delayms" is not "delayMs".
    QTest::addRow("misspelt key") << device(R"("delayms": 5)")
                                  << QStringLiteral("devices[0]: unknown key \"delayms\"");
    // A device needs "ip" and "mac"; generator() has one with just these two accepted.
    QTest::addRow("missing ip") << QByteArrayLiteral(R"({"devices": [{"mac": "00-00-00-00-00-01"}]})")
                                << QStringLiteral("devices[0]: missing key \"ip\"");
    QTest::addRow("missing mac") << QByteArrayLiteral(R"({"devices": [{"ip": "10.99.0.1"}]})")
                                 << QStringLiteral("devices[0]: missing key \"mac\"");
    // The index in the message counts from 0, so the second device is devices[1]. Its first
    // neighbour is valid, which shows that the parser names the right one.
    QTest::addRow("second device is named")
        << QByteArrayLiteral(R"({"devices": [{"ip": "10.99.0.1", "mac": "00-00-00-00-00-01"},
                                             {"ip": "10.99.0.256", "mac": "00-00-00-00-00-02"}]})")
        << QStringLiteral("devices[1].ip: \"10.99.0.256\" is not a dotted IPv4 address");
    QTest::addRow("ip with three parts")
        << QByteArrayLiteral(R"({"devices": [{"ip": "10.99.1", "mac": "00-00-00-00-00-01"}]})")
        << QStringLiteral("devices[0].ip: \"10.99.1\" is not a dotted IPv4 address");
    // A number is not taken for a packed address; the type is checked before the content.
    QTest::addRow("ip as a number") << QByteArrayLiteral(
                                           R"({"devices": [{"ip": 167969537, "mac": "00-00-00-00-00-01"}]})")
                                    << QStringLiteral("devices[0].ip: must be a text, not a number");
    // This and the next two rows are well-formed dotted addresses, refused because no single
    // device can have them: unspecified, multicast and broadcast.
    QTest::addRow("ip 0.0.0.0") << QByteArrayLiteral(
                                       R"({"devices": [{"ip": "0.0.0.0", "mac": "00-00-00-00-00-01"}]})")
                                << QStringLiteral("devices[0].ip: 0.0.0.0 cannot be a device address");
    QTest::addRow("ip multicast") << QByteArrayLiteral(
                                         R"({"devices": [{"ip": "224.0.0.1", "mac": "00-00-00-00-00-01"}]})")
                                  << QStringLiteral("cannot be a device address");
    QTest::addRow("ip broadcast")
        << QByteArrayLiteral(R"({"devices": [{"ip": "255.255.255.255", "mac": "00-00-00-00-00-01"}]})")
        << QStringLiteral("cannot be a device address");
    QTest::addRow("mac too short")
        << QByteArrayLiteral(R"({"devices": [{"ip": "10.99.0.1", "mac": "00-0A-FF-3C-41"}]})")
        << QStringLiteral("devices[0].mac: \"00-0A-FF-3C-41\" is not a MAC address");
    QTest::addRow("mac with a bad digit")
        << QByteArrayLiteral(R"({"devices": [{"ip": "10.99.0.1", "mac": "00-0A-FF-3C-41-9G"}]})")
        << QStringLiteral("is not a MAC address");
    QTest::addRow("mac with dots") << QByteArrayLiteral(
                                          R"({"devices": [{"ip": "10.99.0.1", "mac": "00.0A.FF.3C.41.9B"}]})")
                                   << QStringLiteral("is not a MAC address");
    // One character over the limit of 32, with the count given in the message.
    QTest::addRow("essid of 33 characters")
        << device(R"("essid": "123456789012345678901234567890123")")
        << QStringLiteral("devices[0].essid: ") +
               QStringLiteral("\"123456789012345678901234567890123\" has 33 characters; at most 32 fit");
    // Characters must fit in one byte, and U+20AC does not. In the raw literal the JSON parser
    // decodes the escape; in the expected text the compiler does.
    QTest::addRow("name beyond one byte")
        << device(R"("name": "AP-\u20ac")")
        << QStringLiteral("devices[0].name: \"AP-\u20ac\" holds the character");
    // One above the largest byte. The message quotes the range and the value refused, while for a
    // wrong type, two rows down, it names the type instead.
    QTest::addRow("channel 256") << device(R"("channel": 256)")
                                 << QStringLiteral(
                                        "devices[0].channel: must be a whole number from 0 to 255, not 256");
    QTest::addRow("channel 1.5") << device(R"("channel": 1.5)")
                                 << QStringLiteral("channel: must be a whole number");
    QTest::addRow("channel as text") << device(R"("channel": "11")")
                                     << QStringLiteral(
                                            "channel: must be a whole number from 0 to 255, not a text");
    QTest::addRow("wep -1") << device(R"("wep": -1)")
                            << QStringLiteral("devices[0].wep: must be a whole number");
    QTest::addRow("nameLength 256") << device(R"("nameLength": 256)")
                                    << QStringLiteral("nameLength: must be");
    // One above the limit that the message states.
    QTest::addRow("replyLength 1473") << device(R"("replyLength": 1473)")
                                      << QStringLiteral("replyLength: must be a whole number from 0 to 1472");
    QTest::addRow("reply multicast") << device(R"("reply": "multicast")")
                                     << QStringLiteral(
                                            "devices[0].reply: must be \"unicast\" or \"broadcast\"");
    QTest::addRow("answer as text") << device(R"("answer": "yes")")
                                    << QStringLiteral("devices[0].answer: must be true or false, not a text");
    QTest::addRow("negative delay") << device(R"("delayMs": -5)")
                                    << QStringLiteral("delayMs: must be a whole number");
    // A share, so 1 is the upper end: 0.25 in fullDeviceFile() is a quarter.
    QTest::addRow("drop above 1") << device(R"("drop": 1.5)")
                                  << QStringLiteral("devices[0].drop: must be a number from 0 to 1, not 1.5");
    QTest::addRow("duplicate 17") << device(R"("duplicate": 17)") << QStringLiteral("duplicate: must be");
    QTest::addRow("duplicate as text")
        << device(R"("duplicate": "twice")") << QStringLiteral("duplicate: must be true, false or a number");
    QTest::addRow("truncate -2") << device(R"("truncate": -2)") << QStringLiteral("truncate: must be");
    QTest::addRow("unknown mode") << device(R"("mode": "boot")")
                                  << QStringLiteral("devices[0].mode: must be \"normal\" or \"download\"");
    QTest::addRow("setIp not an object")
        << device(R"("setIp": 0)") << QStringLiteral("devices[0].setIp: must be an object, not a number");
    QTest::addRow("setIp result 256")
        << device(R"("setIp": {"result": 256})")
        << QStringLiteral("devices[0].setIp.result: must be a whole number from 0 to 255");
    // Each nested object has its own set of keys, and the path in front of the message says which
    // one was being read.
    QTest::addRow("setIp unknown key")
        << device(R"("setIp": {"delay": 5})") << QStringLiteral("devices[0].setIp: unknown key \"delay\"");
    QTest::addRow("tftp options unknown")
        << device(R"("tftp": {"options": "accept"})")
        << QStringLiteral("devices[0].tftp.options: must be \"take\", \"refuse\", \"ignore\" or \"deaf\"");
    // One below the smallest accepted size; the row after it does the same for the window, whose
    // smallest value is 1.
    QTest::addRow("tftp blksize below 8")
        << device(R"("tftp": {"maxBlksize": 7})")
        << QStringLiteral("devices[0].tftp.maxBlksize: must be a whole number from 8 to 65464");
    QTest::addRow("tftp windowsize 0")
        << device(R"("tftp": {"maxWindowsize": 0})")
        << QStringLiteral("devices[0].tftp.maxWindowsize: must be a whole number from 1 to 65535");
    QTest::addRow("tftp unknown key") << device(R"("tftp": {"blksize": 512})")
                                      << QStringLiteral("devices[0].tftp: unknown key \"blksize\"");
    // The whole object may be left out, but once it is there it must say where the texts go.
    QTest::addRow("diagnostic without to")
        << device(R"("download": {"diagnostic": {"texts": []}})")
        << QStringLiteral("devices[0].download.diagnostic: missing key \"to\"");
    QTest::addRow("diagnostic to a name")
        << device(R"("download": {"diagnostic": {"to": "host"}})")
        << QStringLiteral("devices[0].download.diagnostic.to: \"host\" is not");
    QTest::addRow("diagnostic texts not a list")
        << device(R"("download": {"diagnostic": {"to": "10.77.0.1", "texts": "RAM OK"}})")
        << QStringLiteral("devices[0].download.diagnostic.texts: must be a list of texts");
    // The message goes down to the single list entry, counted from 0.
    QTest::addRow("diagnostic text not a text")
        << device(R"("download": {"diagnostic": {"to": "10.77.0.1", "texts": ["ok", 3]}})")
        << QStringLiteral("devices[0].download.diagnostic.texts[1]: must be a text");
    QTest::addRow("diagnostic port 0")
        << device(R"("download": {"diagnostic": {"to": "10.77.0.1", "port": 0}})")
        << QStringLiteral("diagnostic.port: must be a whole number from 1 to 65535");
    QTest::addRow("generate without count") << QByteArrayLiteral(R"({"generate": {"firstIp": "10.99.0.1"}})")
                                            << QStringLiteral("generate: missing key \"count\"");
    QTest::addRow("generate count 0")
        << QByteArrayLiteral(R"({"generate": {"count": 0, "firstIp": "10.99.0.1"}})")
        << QStringLiteral("generate.count: must be a whole number from 1 to 65536");
    QTest::addRow("generate without firstIp") << QByteArrayLiteral(R"({"generate": {"count": 2}})")
                                              << QStringLiteral("generate: missing key \"firstIp\"");
    // The template accepts device keys such as "essid" or "setIp", but not "ip": the addresses
    // come from firstIp and the count.
    QTest::addRow("generate ip key refused")
        << QByteArrayLiteral(R"({"generate": {"count": 2, "firstIp": "10.99.0.1", "ip": "10.0.0.1"}})")
        << QStringLiteral("generate: unknown key \"ip\"");
    QTest::addRow("generate past the last unicast address")
        << QByteArrayLiteral(R"({"generate": {"count": 2, "firstIp": "223.255.255.255"}})")
        << QStringLiteral("generate.count: 2 addresses from 223.255.255.255 run past");
    // Six bytes of FF leave no next MAC, and the count does not wrap round to zero. The addresses
    // of this row are valid, so the MAC check alone refuses it.
    QTest::addRow("generate past the last MAC")
        << QByteArrayLiteral(
               R"({"generate": {"count": 2, "firstIp": "10.0.0.1", "firstMac": "FF-FF-FF-FF-FF-FF"}})")
        << QStringLiteral("generate.count: 2 MAC addresses from FF-FF-FF-FF-FF-FF run past");
    // "generate" may be one object or a list of them. In a list the message carries the index; for
    // a single object it says just "generate".
    QTest::addRow("second generator is named")
        << QByteArrayLiteral(R"({"generate": [{"count": 1, "firstIp": "10.0.0.1"}, {"count": 1}]})")
        << QStringLiteral("generate[1]: missing key \"firstIp\"");
    // The limit applies to the sum over the generators: the first uses up all 65536, so even one
    // more device is too many.
    QTest::addRow("generators beyond the device limit")
        << QByteArrayLiteral(R"({"generate": [{"count": 65536, "firstIp": "10.0.0.1"},
                                              {"count": 1, "firstIp": "10.200.0.1"}]})")
        << QStringLiteral("generate[1].count: 1 more devices would exceed the limit of 65536");
    // The prefix has 30 characters; with four digits the name would have 34, while the name field
    // in TestWire holds 32. Four digits are reserved even for a count of 2.
    QTest::addRow("name prefix too long")
        << QByteArrayLiteral(R"({"generate": {"count": 2, "firstIp": "10.0.0.1",
                                              "namePrefix": "ABCDEFGHIJKLMNOPQRSTUVWXYZ-abc"}})")
        << QStringLiteral(
               "generate.namePrefix: \"ABCDEFGHIJKLMNOPQRSTUVWXYZ-abc\" leaves no room for 4 digits");
    // The column is that of the repeated key's opening quote: device() puts 61 characters in
    // front, and the second "delayMs" starts 25 characters after the first, at 62 + 25 = 87.
    QTest::addRow("key twice in a device")
        << device(R"("delayMs": 5, "drop": 0, "delayMs": 6)")
        << QStringLiteral("devices[0]: key \"delayMs\" is given twice (the second at line 1, column 87)");
    QTest::addRow("key twice, once with an escape")
        << device(R"("\u0069p": "10.99.0.2")") << QStringLiteral("devices[0]: key \"ip\" is given twice");
    QTest::addRow("key twice at the top")
        << QByteArrayLiteral(R"({"seed": 1, "generate": {"count": 1, "firstIp": "10.0.0.1"}, "seed": 2})")
        << QStringLiteral("key \"seed\" is given twice");
    QTest::addRow("key twice in a nested object")
        << device(R"("setIp": {"result": 1, "result": 0})")
        << QStringLiteral("devices[0].setIp: key \"result\" is given twice");
    // The quote of the second "ip" stands 48 characters after its opening brace. The rest of
    // column 95 is the indentation inside the raw literal, so re-indenting that line breaks the
    // row.
    QTest::addRow("key twice in the second device")
        << QByteArrayLiteral(R"({"devices": [{"ip": "10.99.0.1", "mac": "00-00-00-00-00-01"},
                                              {"ip": "10.99.0.2", "mac": "00-00-00-00-00-02", "ip": "10.99.0.3"}]})")
        << QStringLiteral("devices[1]: key \"ip\" is given twice (the second at line 2, column 95)");
    // Both generators are complete without the repeated key, so only the repetition can be the
    // reason for refusal.
    QTest::addRow("key twice in the second generator")
        << QByteArrayLiteral(R"({"generate": [{"count": 1, "firstIp": "10.0.0.1"},
                                              {"count": 1, "firstIp": "10.0.1.1", "count": 2}]})")
        << QStringLiteral("generate[1]: key \"count\" is given twice");
    QTest::addRow("negative seed") << QByteArrayLiteral(
                                          R"({"seed": -1, "generate": {"count": 1, "firstIp": "10.0.0.1"}})")
                                   << QStringLiteral("seed: must be a whole number");
}

void TestApsimDeviceFile::badInput()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    const DeviceFileResult result = parseDeviceFile(json);
    // Comes first because an accepted file has no error text to compare.
    QVERIFY2(!result.ok(), "a bad file was accepted");
    QVERIFY2(result.error.contains(message),
             qPrintable(QStringLiteral("message \"%1\" does not contain \"%2\"").arg(result.error, message)));
}

void TestApsimDeviceFile::everyPrefixIsAnsweredWithoutCrash()
{
    // A file cut off anywhere (an editor saving half, a full disk) is a clear error.
    const QByteArray good = fullDeviceFile();
    // The text ends with its closing brace, so each shorter prefix, from no bytes to all but one,
    // is unfinished JSON. The whole text is tried after the loop to show that it is the cut and
    // not the content that matters.
    for (qsizetype n = 0; n < good.size(); ++n) {
        const DeviceFileResult result = parseDeviceFile(good.left(n));
        if (!result.ok())
            QVERIFY2(!result.error.isEmpty(),
                     qPrintable(QStringLiteral("no message for a prefix of %1").arg(n)));
    }
    QVERIFY(parseDeviceFile(good).ok());
}

// "delayMs" stands in the device, in setIp and in download, which are three objects. The texts
// imitate keys with escaped quotes, a brace and a final backslash: a search for repeated keys that
// misread the escapes would lose track of where a text ends and report a false repeat of "ip".
void TestApsimDeviceFile::sameKeyInDifferentObjectsIsAccepted()
{
    // Keys repeat across objects and inside texts; only a repeat within one object counts.
    const DeviceFileResult result = parseDeviceFile(QByteArrayLiteral(R"({"devices": [
        {"ip": "10.99.0.1", "mac": "00-00-00-00-00-01", "delayMs": 1, "setIp": {"delayMs": 2},
         "download": {"delayMs": 3, "diagnostic": {"to": "10.77.0.1", "texts": ["{\"ip\": \"ip\", \\", "ip"]}}},
        {"ip": "10.99.0.2", "mac": "00-00-00-00-00-02", "essid": "\"ip\":"}]})"));
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.config->devices.size(), 2);
}

void TestApsimDeviceFile::initTestCase()
{
    // A FIFO writer that finds the reader gone gets EPIPE, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
}

void TestApsimDeviceFile::readsAtMostTheLimit_data()
{
    // Chooses what readsAtMostTheLimit() sets up: "file", "fifo", "dir" and "missing" are built in
    // a temporary folder, and any other text is used as the path itself.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("size"); // what the file holds, or what the writer offers
    QTest::addColumn<QString>("error");

    // The number in this text is the Limit of readsAtMostTheLimit(); the two must change together.
    const QString tooLarge = QStringLiteral("the device file is larger than 4096 bytes");
    // The limit is inclusive: 4096 bytes are read and 4097 are refused.
    QTest::addRow("file of exactly the limit") << QStringLiteral("file") << qint64(4096) << QString();
    QTest::addRow("file one byte over") << QStringLiteral("file") << qint64(4097) << tooLarge;
    // A FIFO has no file size to ask for beforehand, so the limit must hold for the bytes actually
    // read.
    QTest::addRow("FIFO within the limit") << QStringLiteral("fifo") << qint64(4096) << QString();
    // A size of -1 marks a writer that goes on sending; the reader has to give up by itself once
    // it is past the limit.
    QTest::addRow("FIFO that never ends") << QStringLiteral("fifo") << qint64(-1) << tooLarge;
    QTest::addRow("/dev/zero") << QStringLiteral("/dev/zero") << qint64(-1) << tooLarge;
    // Only the start of the message, as the test compares with startsWith() and the system's
    // reason may follow.
    QTest::addRow("a directory") << QStringLiteral("dir") << qint64(0)
                                 << QStringLiteral("cannot read the device file");
    QTest::addRow("no such file") << QStringLiteral("missing") << qint64(0)
                                  << QStringLiteral("cannot read the device file");
}

void TestApsimDeviceFile::readsAtMostTheLimit()
{
    QFETCH(QString, kind);
    QFETCH(qint64, size);
    QFETCH(QString, error);
    constexpr qint64 Limit = 4096;
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("devices.json"));
    // Stays empty for -1, where the writer sends its own blocks instead.
    const QByteArray content(size > 0 ? size : 0, 'x');
    std::thread writer;
    std::atomic<bool> stop{false};
    if (kind == QLatin1String("file")) {
        // The file object ends with this branch, which closes and flushes it before the path is
        // read below.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), size);
    } else if (kind == QLatin1String("fifo")) {
        // Made before the thread starts, so that writer and reader both find it.
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        // Takes `size`, `content` and `stop` by reference, so the thread must be joined while they
        // still exist. The name is its own copy.
        writer = std::thread([&, name = QFile::encodeName(path)] {
            // Opening a FIFO for writing waits until a reader opens it, which is why this happens
            // in a second thread: on the test's own thread it would wait for a read that comes
            // later.
            const int fd = ::open(name.constData(), O_WRONLY);
            if (fd < 0)
                return;
            // Five blocks already exceed the limit of 4096, so the cap of 1,000 is far more than a
            // stopping reader needs. With a size given, the loop runs once, and closing the FIFO
            // then tells the reader that the data has ended.
            const QByteArray block(1024, 'y');
            // Bounded: the endless writer stops at EPIPE, or after 1,000 blocks at most.
            for (int i = 0; size < 0 ? i < 1000 && !stop : i == 0; ++i)
                if (::write(fd, size < 0 ? block.constData() : content.constData(),
                            size_t(size < 0 ? block.size() : content.size())) < 0)
                    break;
            ::close(fd);
        });
    } else if (kind == QLatin1String("dir")) {
        path = dir.path();
    } else if (kind == QLatin1String("missing")) {
        path = dir.filePath(QStringLiteral("missing.json"));
    } else {
        path = kind;
    }

    // Opening the path here releases a FIFO writer that waits in open().
    const DeviceFileBytes read = readDeviceFileBytes(path, Limit);
    // Set before the join, so that an endless writer ends at its next round even if its writes
    // still succeed. No check that could leave the function stands between starting the thread and
    // joining it: destroying a joinable std::thread ends the program.
    stop = true;
    if (writer.joinable())
        writer.join();
    if (error.isEmpty()) {
        QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
        // Compares the content and not just the length, so lost or altered bytes are noticed too.
        QCOMPARE(read.bytes, content);
    } else {
        QVERIFY2(read.error.startsWith(error), qPrintable(read.error));
        // A refused file yields no bytes at all, so a caller cannot go on with the part that was
        // read before the limit.
        QVERIFY(read.bytes.isEmpty());
    }
}

// Runs with a QCoreApplication, so no display is needed. The include after it brings in the
// meta-object code, which a Q_OBJECT class defined in a .cpp file needs there.
QTEST_GUILESS_MAIN(TestApsimDeviceFile)
#include "tst_apsimdevicefile.moc"
