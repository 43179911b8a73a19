/*
 * Runs whole apctl command lines inside the test process against a simulated LAN, then checks the
 * exit status, both output streams and the exact datagrams sent. A typical test fills a Rig with
 * devices, calls run() with one line of text and compares what the rig recorded. The command gets
 * its endpoints from the rig; a datagram sent through one is logged first and answered by a timer,
 * so a reply comes in through the event loop after the send has returned. Faults such as busy
 * ports, silent devices and diagnostics must be set before run(), because the endpoints read them
 * while the command works. A few tests call the progress display, the option choice and the JSON
 * summary directly, without a rig.
 */
#include "cli/apctl.h"
#include "cli/apctlenvironment.h"
#include "cli/commandline.h"
#include "cli/console.h"
#include "cli/progressdisplay.h"
#include "cli/upgradecommand.h"
#include "support/fakeendpoint.h"
#include "support/fakehost.h"
#include "support/testwire.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>

namespace {

// Lets expected packets be written in readable groups: "0004 0000" becomes the four bytes 00 04 00
// 00. The text is read as a C string, so it holds hex digits and spaces and the zero bytes are
// spelled out as 00.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Stands in for the shell with no quoting at all: runs of spaces count as one separator, so an
// empty part in a composed line vanishes, and an argument (a file path included) must not contain
// a space.
QStringList words(const QString &line)
{
    return line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Starts the download-mode datagrams on ports 8001 and 8888. The byte right after it tells the
// kind: the tests use 0x90 for the address request, 0x91 for its acknowledgement, and 0xa0, 0xa1
// and 0xa2 for diagnostics.
const QByteArray Tag = QByteArrayLiteral("QuorixWire");

// A simulated device on the fake LAN of the rig below.
struct Device
{
    // The source address of the device's replies, as text. It may lie outside the adapter's subnet
    // or be shared by two devices; some tests depend on exactly that.
    QString ip;
    // Six raw bytes, copied straight into the search reply and compared with bytes 8 to 13 of a
    // set-IP request.
    QByteArray mac;
    QString adapter; // the interface whose cable it sits on
    // Goes into the search reply at offset 60 with its length in byte 55; the 92-byte reply has
    // room for 32 bytes of name.
    QByteArray name;
    // Delays the search reply alone; a set-IP reply takes a fixed 10 ms. Different delays decide
    // which of two answers arrives first.
    int discoveryDelayMs = 0;
    // The value goes unchanged into the reply's result byte. The tests expect 0 to be read as
    // success, 1 as failure, and 2 to count as no answer.
    std::optional<quint8> setIpResult; // unset: set-IP requests are not answered
    // Written from offset 20 of the search reply, so it must end before the channel byte at offset
    // 53. An empty one leaves zeros there.
    QByteArray essId = QByteArrayLiteral("Office");
};

// The endpoint needs the rig's name for its reference, and the rig creates endpoints, so the
// endpoint's methods that use the rig are defined after both classes.
class Rig;

// A fake endpoint that tells the rig about every datagram it sends, as it sends it.
class LanEndpoint : public FakeEndpoint
{
public:
    LanEndpoint(Rig &rig, QObject *parent) : FakeEndpoint(parent), m_rig(rig) {}
    bool bind(quint16 localPort, const QString &localIp, const QString &interfaceName) override;
    bool sendData(const QByteArray &data) override;

private:
    // Not owned. The rig has to outlive the endpoints it hands out, as they report to it on each
    // bind and send.
    Rig &m_rig;
};

// The commands on fake adapters eth1 (10.0.0.1, MAC 02-00-00-00-00-01) and eth2
// (10.1.0.1, MAC 02-00-00-00-00-02), with devices that answer like real ones, and
// everything that crosses the wire recorded as "iface local > remote hex".
class Rig : public UdpEndpointFactory
{
public:
    // The output buffers are opened here, after the console member was built on them, which works
    // because nothing is written before run(). The short acknowledgement wait keeps the
    // download-mode test without an answer from taking long.
    Rig()
    {
        // The second argument of ethernet() numbers the adapter: it gives eth1 or eth2 and the
        // last byte of the MAC address.
        network.info.records = {FakeHostNetwork::ethernet(QStringLiteral("10.0.0.1"), 1),
                                FakeHostNetwork::ethernet(QStringLiteral("10.1.0.1"), 2)};
        out.open(QIODevice::ReadWrite);
        err.open(QIODevice::ReadWrite);
        environment.downloadMode.ackSeconds = 0.3;
    }

    // The caller's parent object owns the endpoint; the rig keeps a guarded pointer that turns
    // null when the endpoint is destroyed. The count goes up at creation, before any bind, so a
    // test that finds it at 0 knows the command stopped before it asked for a socket.
    UdpEndpoint *createEndpoint(QObject *parent) override
    {
        ++created;
        auto *endpoint = new LanEndpoint(*this, parent);
        live.append(endpoint);
        return endpoint;
    }

    // Returns the exit status once the command is done. Output and wire log add up over several
    // runs on one rig, so a second run's text follows the first's.
    int run(const QString &line) { return Apctl::run(environment, words(line)); }
    QString stdoutText() const { return QString::fromUtf8(out.data()); }
    QString stderrText() const { return QString::fromUtf8(err.data()); }
    // The wire lines of datagrams of this length.
    QStringList wireOfLength(int length) const
    {
        // Length tells the management datagrams apart: a search request has 16 bytes, a set-IP
        // request or its follow-up 32. Entry i of wireLengths belongs to entry i of wire.
        QStringList lines;
        for (qsizetype i = 0; i < wire.size(); ++i)
            if (wireLengths[i] == length)
                lines.append(wire[i]);
        return lines;
    }

    // Records the datagram, then picks who answers by the remote port. Management on port 4000
    // comes first, then a download-mode request on 8888 if acknowledgements are on; whatever is
    // left goes to the TFTP peer if a test has set one, and otherwise stays unanswered.
    void sent(LanEndpoint &endpoint, const QByteArray &data)
    {
        wire.append(
            QStringLiteral("%1 %2:%3 > %4:%5 %6")
                .arg(endpoint.boundInterface.isEmpty() ? QStringLiteral("*") : endpoint.boundInterface,
                     endpoint.localIp())
                .arg(endpoint.localPort())
                .arg(endpoint.remoteHost())
                .arg(endpoint.remotePort())
                .arg(QString::fromLatin1(data.toHex())));
        wireLengths.append(static_cast<int>(data.size()));
        // The answer is given later, when the command may already have destroyed the endpoint, so
        // a guarded pointer is passed on rather than a plain reference.
        QPointer<LanEndpoint> to(&endpoint);
        if (endpoint.remotePort() == 4000)
            answerManagement(to, data);
        else if (endpoint.remotePort() == 8888 && data.startsWith(Tag + '\x90') && downloadModeAcks)
            later(to, 0, Tag + '\x91', QStringLiteral("10.0.0.77"), 8888);
        else if (tftp)
            tftp(to, data);
    }

    // Delivers `data` to the endpoint after `ms`, if it is still there and bound.
    static void later(QPointer<LanEndpoint> to, int ms, const QByteArray &data, const QString &from,
                      quint16 port)
    {
        // The endpoint is also the timer's context object, so its destruction cancels the
        // delivery. Even a delay of 0 waits for the event loop, which keeps a reply from arriving
        // in the middle of the sender's own call.
        QTimer::singleShot(ms, to, [to, data, from, port] {
            if (to)
                to->deliver(data, from, port);
        });
    }

    // A reply goes to the port, not to the socket that asked: after `ms` it reaches
    // whichever endpoint is bound to that adapter's port then.
    void toPort(const QString &iface, quint16 port, int ms, const QByteArray &data, const QString &from)
    {
        // The receiver is looked up when the timer fires, not when the request was sent. The
        // timer's context is the rig's own object, so the reply survives the endpoint that asked
        // but not the rig.
        QTimer::singleShot(ms, &timers, [this, iface, port, data, from] {
            // The first endpoint that fits takes the reply and the loop ends. If none is bound to
            // that adapter and port by then, the reply is lost, as a UDP datagram to a closed port
            // would be.
            for (const QPointer<LanEndpoint> &endpoint : std::as_const(live))
                if (endpoint && endpoint->state() == 1 && endpoint->localPort() == port &&
                    endpoint->boundInterface == iface) {
                    endpoint->deliver(data, from, 4000);
                    return;
                }
        });
    }

    // Serves as the context for the timers of toPort(), which end with it.
    QObject timers;
    // Endpoints in order of creation. Entries whose endpoint is gone stay in the list as null
    // pointers, so a reader checks each one first.
    QList<QPointer<LanEndpoint>> live;
    FakeHostNetwork network;
    FakeHostSystem system;
    FakeProcessStarter processes;
    QBuffer out;
    QBuffer err;
    Console console{out, err};
    // Holds on to the members above and to the rig itself as the endpoint factory. Members are
    // built in the order they are declared, so this one has to stay below the network, system,
    // process starter and console it is given.
    ApctlEnvironment environment{*this, network, system, processes, console};
    // Read when a request arrives, so it is filled before run(). Its order is the order in which
    // devices with equal delays are handed their replies.
    QList<Device> devices;
    // Grows together with wireLengths, and only in sent(); the two lists must stay equally long.
    QStringList wire;
    QList<int> wireLengths;
    QSet<QString> busyInterfaces; // port 4001 cannot be bound on these
    // Binding one of these local ports fails whatever the interface, unlike busyInterfaces, which
    // blocks port 4001 on the named adapters alone.
    QSet<quint16> busyPorts;
    // When false, a download-mode request is recorded but gets no acknowledgement.
    bool downloadModeAcks = false;
    // What a TFTP peer does with each datagram sent to it.
    std::function<void(QPointer<LanEndpoint>, const QByteArray &)> tftp;
    // Datagrams a download-mode device sends once port 8001 is bound.
    QList<QByteArray> diagnostics;
    // Counts endpoints asked for, whether or not they were bound later.
    int created = 0;

private:
    // Plays the devices' side of the management protocol. Size and leading bytes pick the request
    // kind, and only devices on the cable of the sending interface are considered. A follow-up
    // starts with 87654321 a0, fits neither branch and gets no reply.
    void answerManagement(QPointer<LanEndpoint> to, const QByteArray &request)
    {
        const QString iface = to->boundInterface;
        // A search request is 87654321, the operation 10 00, a two-byte number, the sending
        // adapter's MAC and two zero bytes: 4 + 2 + 2 + 6 + 2 = 16.
        if (request.size() == 16 && request.startsWith(hex("8765432110 00"))) {
            for (const Device &device : std::as_const(devices)) {
                if (device.adapter != iface)
                    continue;
                // Starts as 92 zero bytes, and each replace() below puts in as many bytes as it
                // takes out, so the offsets hold while the ESS-ID and name fit their places.
                QByteArray reply(92, '\0');
                // Copies the header with the request's number in bytes 6 and 7; changing byte 5
                // from 00 to 01 then makes it a reply.
                reply.replace(0, 8, request.left(8));
                reply[5] = 0x01;
                reply.replace(14, 6, device.mac);
                reply.replace(20, device.essId.size(), device.essId);
                // These two bytes come out in the discover listing as channel 11 and WEP
                // "Enabled".
                reply[53] = 11;
                reply[54] = 1;
                reply[55] = static_cast<char>(device.name.size());
                reply.replace(60, device.name.size(), device.name);
                toPort(iface, to->localPort(), device.discoveryDelayMs, reply, device.ip);
            }
        } else if (request.size() == 32 && request.startsWith(hex("8765432120"))) {
            // A set-IP request is broadcast, so each device on the cable sees it; the one whose
            // MAC stands in bytes 8 to 13 may answer, and it stays silent if no result is set.
            for (const Device &device : std::as_const(devices)) {
                if (device.adapter != iface || request.mid(8, 6) != device.mac || !device.setIpResult)
                    continue;
                TestWire::SetIpReply reply;
                // The reply's operation is 0x21 followed by the request's second operation byte: a
                // static request 20 10 is answered with 21 10, a DHCP request 20 11 with 21 11.
                reply.operation = QByteArray(1, '\x21') + request.at(5);
                // Rebuilds the number from two big-endian bytes so the reply can repeat it: 00 01
                // gives 1. The casts to quint8 come first because char may be signed, and a byte
                // from 0x80 up would otherwise be widened as a negative number.
                reply.sequence = static_cast<qint16>((static_cast<quint8>(request[6]) << 8) |
                                                     static_cast<quint8>(request[7]));
                reply.result = static_cast<quint8>(*device.setIpResult);
                toPort(iface, to->localPort(), 10, reply.bytes(), device.ip);
            }
        }
    }
};

// Refuses the ports a test has marked as taken before the base class sees the call, so a refused
// endpoint stays unbound. A successful bind of port 8001 also starts the device's diagnostics, as
// nobody asks for those on the wire.
bool LanEndpoint::bind(quint16 localPort, const QString &localIp, const QString &interfaceName)
{
    if (m_rig.busyPorts.contains(localPort) ||
        (localPort == 4001 && m_rig.busyInterfaces.contains(interfaceName)))
        return false;
    if (!FakeEndpoint::bind(localPort, localIp, interfaceName))
        return false;
    if (localPort == 8001) {
        // The first datagram is delivered after 30 ms and the next ones 10 ms apart, so they
        // arrive in list order: five of them at 30, 40, 50, 60 and 70 ms.
        int ms = 20;
        for (const QByteArray &datagram : std::as_const(m_rig.diagnostics))
            Rig::later(this, ms += 10, datagram, QStringLiteral("10.0.0.77"), 8888);
    }
    return true;
}

// The base class goes first; a datagram it refuses is neither logged nor answered.
bool LanEndpoint::sendData(const QByteArray &data)
{
    if (!FakeEndpoint::sendData(data))
        return false;
    m_rig.sent(*this, data);
    return true;
}

// The quick device on eth1: it answers a search without delay, accepts set-IP requests and has the
// default ESS-ID "Office".
Device deviceA()
{
    return {QStringLiteral("10.0.0.10"), hex("000aff3c4101"), QStringLiteral("eth1"), "AP-A", 0, 0};
}

// The device on eth2, 40 ms slower than deviceA(), which fixes the order of the two in a listing.
// Pass std::nullopt to make it ignore set-IP requests.
Device deviceB(std::optional<quint8> result = 0)
{
    return {QStringLiteral("10.1.0.20"), hex("000aff3c4102"), QStringLiteral("eth2"), "AP-B", 40, result};
}

// Builds the wire-log line expected for a set-IP datagram that leaves through eth2. Decoding and
// encoding the hex again drops the spaces used for grouping. The destination is the broadcast
// address, since the target is picked by the MAC inside the packet.
QString setIpLine(const char *hexText)
{
    return QStringLiteral("eth2 10.1.0.1:4001 > 255.255.255.255:4000 ") +
           QString::fromLatin1(hex(hexText).toHex());
}

} // namespace

// Has no fields, so nothing carries over from one slot to another. Qt Test calls each slot in turn
// and, where a slot with the same name plus _data exists, runs the test once for each row that
// slot adds.
class TestApctlCommands : public QObject
{
    Q_OBJECT

private slots:
    void upgradeOptionsFitTheAdapterMtu_data();
    void upgradeOptionsFitTheAdapterMtu();
    void setIpThroughTheAnsweringAdapter_data();
    void setIpThroughTheAnsweringAdapter();
    void setIpThroughItsInterfaceWhenAdaptersShareAnAddress();
    void namedAdapterSearchesOnlyThere();
    void batchOfTargets_data();
    void batchOfTargets();
    void nameOfTwoDevicesNamesNeither();
    void unknownMacIsADeviceFailure();
    void refusedInputSendsNothing_data();
    void refusedInputSendsNothing();

    void discoverPrintsEachDeviceOnce();
    void discoverThroughNamedAdapterOnly();
    void discoverJson();
    void discoverFormats_data();
    void discoverFormats();
    void discoverCsvHoldsFormulas_data();
    void discoverCsvHoldsFormulas();
    void searchNamesOnlyTheBoundAdapters();
    void quietAndVerbose();
    void failedOutputIsAFailure_data();
    void failedOutputIsAFailure();
    void adapterProblems_data();
    void adapterProblems();

    void downloadModeSetIp_data();
    void downloadModeSetIp();
    void diagnosticLinesAsTheyArrive();
    void diagnosticSilenceIsAFailure();

    void upgradeDevicesInTurn();
    void upgradeRefusesImage_data();
    void upgradeRefusesImage();
    void upgradeGoesThroughTheDevicesAdapter();
    void upgradeByAddressGoesThroughItsRoutesAdapter();
    void upgradeRefusesDevicesItCannotReachAlone();
    void upgradeRefusesBroadcastTargets_data();
    void upgradeRefusesBroadcastTargets();
    void upgradeSummaryTellsEveryBlockWasSent();
    void setIpBatchNamingOneDeviceTwiceIsRefused();
    void progressBarOnATerminal();
    void progressLinesForALog();

    void usageErrorsGiveAHint();
};

void TestApctlCommands::setIpThroughTheAnsweringAdapter_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("result"); // -1: the device does not answer set-IP
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("sent");

    const QString mac = QStringLiteral("00-0A-FF-3C-41-02");
    const QString staticLine =
        QStringLiteral("set-ip %1 --ip 10.99.0.50 --mask 255.255.0.0 --gateway 10.99.0.254").arg(mac);
    const QStringList staticRequest{
        setIpLine("87654321 2010 0001 000aff3c4102 020000000002 0a630032 ffff0000 0a6300fe")};
    // The follow-up repeats the request with the operation a099. It is expected after a success
    // and after nothing else.
    const QStringList staticFollowUp{
        setIpLine("87654321 a099 0001 000aff3c4102 020000000002 0a630032 ffff0000 0a6300fe")};
    // DHCP uses operation 2011 and leaves the twelve bytes for address, mask and gateway at zero.
    const QStringList dhcpRequest{
        setIpLine("87654321 2011 0001 000aff3c4102 020000000002 000000000000000000000000")};
    const QStringList dhcpFollowUp{
        setIpLine("87654321 a099 0001 000aff3c4102 020000000002 000000000000000000000000")};

    QTest::addRow("static, success") << staticLine << 0 << 0 << "Set IP OK\n"
                                     << staticRequest + staticFollowUp;
    // A refusal is still an answer: its text goes to standard output, the status is 1 and no
    // follow-up is sent. The blank before the newline belongs to the expected text; the DHCP
    // wording has none.
    QTest::addRow("static, failure") << staticLine << 1 << 1 << "Set IP Failure \n" << staticRequest;
    QTest::addRow("dhcp, success") << QStringLiteral("dhcp %1").arg(mac) << 0 << 0 << "Set DHCP OK\n"
                                   << dhcpRequest + dhcpFollowUp;
    QTest::addRow("dhcp, failure") << QStringLiteral("dhcp %1").arg(mac) << 1 << 1 << "Set DHCP Failure\n"
                                   << dhcpRequest;
    // A value other than 0 and 1 must not end the wait, so this row expects the same outcome as
    // the silent device below: no output, status 1 and the request alone on the wire.
    QTest::addRow("result neither 0 nor 1 is no answer")
        << QStringLiteral("dhcp %1 --wait 0.3").arg(mac) << 2 << 1 << "" << dhcpRequest;
    QTest::addRow("silent device") << QStringLiteral("dhcp %1 --wait 0.3").arg(mac) << -1 << 1 << ""
                                   << dhcpRequest;
    QTest::addRow("gateway outside the subnet, with --force")
        << QStringLiteral("set-ip %1 --ip 10.99.0.50 --mask 255.255.255.0 --gateway 10.98.0.1 --force")
               .arg(mac)
        << 0 << 0 << "Set IP OK\n"
        << QStringList{setIpLine("87654321 2010 0001 000aff3c4102 020000000002 0a630032 ffffff00 0a620001"),
                       setIpLine("87654321 a099 0001 000aff3c4102 020000000002 0a630032 ffffff00 0a620001")};
    // A mask ending in 254 leaves one host bit, so .50 and .51 form the whole subnet and both are
    // usable. The check for network and broadcast addresses must not reject .51, although its host
    // bit is all ones.
    QTest::addRow("a /31 has no network or broadcast address")
        << QStringLiteral("set-ip %1 --ip 10.99.0.51 --mask 255.255.255.254 --gateway 10.99.0.50").arg(mac)
        << 0 << 0 << "Set IP OK\n"
        << QStringList{setIpLine("87654321 2010 0001 000aff3c4102 020000000002 0a630033 fffffffe 0a630032"),
                       setIpLine("87654321 a099 0001 000aff3c4102 020000000002 0a630033 fffffffe 0a630032")};
}

// Three devices answer the search at 0, 40 and 150 ms, and the target is the middle one. The late
// reply comes in after the request has gone out, so the command has to tell a search reply from a
// set-IP reply by more than the magic and the result byte.
void TestApctlCommands::setIpThroughTheAnsweringAdapter()
{
    QFETCH(QString, line);
    QFETCH(int, result);
    QFETCH(int, status);
    QFETCH(QString, output);
    QFETCH(QStringList, sent);

    Rig rig;
    // A device that answers the search after the target, with an empty ESS-ID: its
    // reply has the magic and a 0 in byte 21, like a set-IP success.
    const Device late{QStringLiteral("10.1.0.30"),
                      hex("000aff3c4103"),
                      QStringLiteral("eth2"),
                      "Late",
                      150,
                      std::nullopt,
                      QByteArray()};
    // A result of -1 in the row becomes an unset optional, which makes the device ignore the
    // request.
    rig.devices = {deviceA(),
                   deviceB(result < 0 ? std::nullopt : std::optional<quint8>(static_cast<quint8>(result))),
                   late};
    QCOMPARE(rig.run(line), status);
    QCOMPARE(rig.stdoutText(), output);
    QCOMPARE(rig.wireOfLength(32), sent);
    // The search went out through both adapters, once each, before the request.
    QCOMPARE(rig.wireOfLength(16).size(), 2);
    // The target's adapter is learned from the search, so the first set-IP request must stand
    // later in the log than the last search datagram.
    QVERIFY(rig.wire.indexOf(sent.first()) > rig.wire.indexOf(rig.wireOfLength(16).last()));
    // The rows with empty output are the ones that wait in vain; both pass --wait 0.3, which is
    // the time the message repeats.
    if (output.isEmpty())
        QVERIFY2(rig.stderrText().contains(
                     QStringLiteral("corvane-apctl: no answer from the device within 0.3 s")),
                 qPrintable(rig.stderrText()));
    else
        QVERIFY2(rig.stderrText().contains(QStringLiteral("AP-B (10.1.0.20) answered on eth2 (10.1.0.1)")),
                 qPrintable(rig.stderrText()));
}

void TestApctlCommands::setIpThroughItsInterfaceWhenAdaptersShareAnAddress()
{
    // Two adapters without an address: only the interface tells them apart. Each
    // device's requests leave through its own, not through the one that listed last.
    Rig rig;
    rig.network.info.records = {FakeHostNetwork::ethernet(QStringLiteral("0.0.0.0"), 1),
                                FakeHostNetwork::ethernet(QStringLiteral("0.0.0.0"), 2)};
    Device a = deviceA();
    a.ip = QStringLiteral("10.99.0.10");
    Device b = deviceB();
    b.ip = QStringLiteral("10.99.0.20");
    rig.devices = {a, b};
    QCOMPARE(rig.run(QStringLiteral("dhcp 00-0A-FF-3C-41-01 00-0A-FF-3C-41-02")), 0);
    QCOMPARE(rig.stdoutText(), QStringLiteral("00-0A-FF-3C-41-01\tSet DHCP OK\tAP-A\t00-0A-FF-3C-41-01\n"
                                              "00-0A-FF-3C-41-02\tSet DHCP OK\tAP-B\t00-0A-FF-3C-41-02\n"));
    const QStringList sent = rig.wireOfLength(32);
    // Two devices with a request and a follow-up each.
    QCOMPARE(sent.size(), 4);
    for (const QString &line : sent) {
        const bool toA = line.contains(QString::fromLatin1(a.mac.toHex()));
        QVERIFY2(line.startsWith((toA ? QStringLiteral("eth1") : QStringLiteral("eth2")) +
                                 QStringLiteral(" 0.0.0.0:4001 > 255.255.255.255:4000 ")),
                 qPrintable(line));
    }
}

void TestApctlCommands::batchOfTargets_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("requests"); // each 32-byte request as "iface kind mac", joined by "|"

    // The third target is the first MAC in another spelling, so it is dropped and two devices are
    // served in the order they were named. With several targets each output line holds the target
    // as typed, the result, the name and the MAC, parted by tabs.
    QTest::addRow("dhcp by MAC and address, one named twice")
        << "dhcp 00-0A-FF-3C-41-02 10.0.0.10 00:0a:ff:3c:41:02 --wait 0.5" << QByteArray() << 0
        << "00-0A-FF-3C-41-02\tSet DHCP OK\tAP-B\t00-0A-FF-3C-41-02\n10.0.0.10\tSet DHCP "
           "OK\tAP-A\t00-0A-FF-3C-41-01\n"
        << "eth2 2011 000aff3c4102|eth1 2011 000aff3c4101";
    // The two targets look different until the search shows that they are one device. It gets a
    // single request, and its output line carries the target named first.
    QTest::addRow("the address and the MAC of one device")
        << "dhcp 10.1.0.20 00-0A-FF-3C-41-02 --wait 0.5" << QByteArray() << 0
        << "10.1.0.20\tSet DHCP OK\tAP-B\t00-0A-FF-3C-41-02\n"
        << "eth2 2011 000aff3c4102";
    // The line starting with # is skipped. The MAC nobody has still gets an output line with empty
    // name and MAC fields and turns the status to 1, while the device that was found is served.
    QTest::addRow("dhcp from standard input, one not found")
        << "dhcp --from - --wait 0.5" << QByteArray("00-0A-FF-3C-41-01\n# not here\n00-0A-FF-3C-41-09\n") << 1
        << "00-0A-FF-3C-41-01\tSet DHCP OK\tAP-A\t00-0A-FF-3C-41-01\n00-0A-FF-3C-41-09\tnot found\t\t\n"
        << "eth1 2011 000aff3c4101";
    // A single target prints the bare result without the tab-separated fields of a batch.
    QTest::addRow("dhcp by name") << "dhcp name:AP-B --wait 0.5" << QByteArray() << 0 << "Set DHCP OK\n"
                                  << "eth2 2011 000aff3c4102";
    QTest::addRow("set-ip by name, the mask from the address")
        << "set-ip name:AP-A --ip 10.0.0.50/24 --gateway 0.0.0.0 --wait 0.5" << QByteArray() << 0
        << "Set IP OK\n"
        << "eth1 2010 000aff3c4101";
    // Names are compared whole: "AP" matches neither AP-A nor AP-B.
    QTest::addRow("a name no device has") << "dhcp name:AP --wait 0.3" << QByteArray() << 1 << ""
                                          << "";
    // The heading line is skipped, CRLF line ends are accepted, and the first column may hold an
    // address instead of a MAC. Each line brings its own address, mask and gateway.
    QTest::addRow("set-ip batch from standard input")
        << "set-ip --from - --wait 0.5"
        << QByteArray("mac,ip,mask,gateway\r\n10.1.0.20,10.1.0.50,255.255.0.0,10.1.0.1\r\n"
                      "00-0A-FF-3C-41-01,10.0.0.50,255.255.255.0,0.0.0.0\r\n")
        << 0
        << "10.1.0.20\tSet IP OK\tAP-B\t00-0A-FF-3C-41-02\n00-0A-FF-3C-41-01\tSet IP "
           "OK\tAP-A\t00-0A-FF-3C-41-01\n"
        << "eth2 2010 000aff3c4102|eth1 2010 000aff3c4101";
    QTest::addRow("set-ip batch: one address for two devices")
        << "set-ip --from -"
        << QByteArray("00-0A-FF-3C-41-02,10.1.0.50,255.255.0.0,10.1.0.1\n"
                      "00-0A-FF-3C-41-01,10.1.0.50,255.255.0.0,10.1.0.1\n")
        << 2 << ""
        << "";
    // The bad second line also holds back the valid first one: input is judged as a whole before
    // the first datagram.
    QTest::addRow("set-ip batch: a bad mask on line 2")
        << "set-ip --from -"
        << QByteArray("00-0A-FF-3C-41-02,10.1.0.50,255.255.0.0,10.1.0.1\n"
                      "00-0A-FF-3C-41-01,10.0.0.50,0.0.0.0,0.0.0.0\n")
        << 2 << ""
        << "";
    // With no target found there is nothing to list, so standard output stays empty, unlike the
    // row above where one of two was found.
    QTest::addRow("nothing found at all")
        << "dhcp 00-0A-FF-3C-41-09 10.9.9.9 --wait 0.3" << QByteArray() << 1 << ""
        << "";
}

// A name is not unique, so two matches must not lead to a guess. The error lists both MACs for the
// user to choose from, the status is 1 and no set-IP request is sent.
void TestApctlCommands::nameOfTwoDevicesNamesNeither()
{
    Rig rig;
    Device twin = deviceB();
    twin.name = "AP-A";
    rig.devices = {deviceA(), twin};
    QCOMPARE(rig.run(QStringLiteral("dhcp name:AP-A --wait 0.3")), 1);
    QVERIFY2(
        rig.stderrText().contains(QStringLiteral("corvane-apctl: 2 devices answered with the name 'AP-A' "
                                                 "(00-0A-FF-3C-41-01, 00-0A-FF-3C-41-02); name the "
                                                 "device by its MAC\n")),
        qPrintable(rig.stderrText()));
    QCOMPARE(rig.wireOfLength(32), QStringList());
}

// Feeds the row's input as standard input and boils the 32-byte datagrams down to interface,
// operation and target MAC, so that a row can state its requests briefly.
void TestApctlCommands::batchOfTargets()
{
    QFETCH(QString, line);
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QString, output);
    QFETCH(QString, requests);
    Rig rig;
    rig.devices = {deviceA(), deviceB()};
    // The buffer reads directly from the fetched byte array, which has to live until the command
    // has finished.
    QBuffer in(&input);
    QVERIFY(in.open(QIODevice::ReadOnly));
    rig.environment.standardInput = &in;
    QCOMPARE(rig.run(line), status);
    QCOMPARE(rig.stdoutText(), output);
    QStringList sent;
    for (const QString &wire : rig.wireOfLength(32)) {
        const QString bytes = wire.section(QLatin1Char(' '), -1);
        // Two hex digits make a byte: mid(8, 4) is bytes 4 and 5, the operation, such as "2011",
        // and mid(16, 12) is bytes 8 to 13, the target's MAC.
        if (!bytes.startsWith(QStringLiteral("87654321a099"))) // follow-ups are checked elsewhere
            sent << QStringLiteral("%1 %2 %3")
                        .arg(wire.section(QLatin1Char(' '), 0, 0), bytes.mid(8, 4), bytes.mid(16, 12));
    }
    QCOMPARE(sent.join(QLatin1Char('|')), requests);
    // One search at most, whatever the number of targets.
    QVERIFY(rig.wireOfLength(16).size() <= 2);
    if (status == 2 && requests.isEmpty() && !line.contains(QStringLiteral("--wait 0.3")))
        QCOMPARE(rig.wire, QStringList()); // refused input: nothing at all was sent
}

// Naming an adapter does not make the search needless; it narrows it to one datagram instead of
// one per adapter. The set-IP request then leaves through the same adapter.
void TestApctlCommands::namedAdapterSearchesOnlyThere()
{
    Rig rig;
    rig.devices = {deviceA(), deviceB()};
    QCOMPARE(rig.run(QStringLiteral("dhcp 00-0A-FF-3C-41-02 --adapter eth2")), 0);
    // The search finds where the device's answer must come from, through eth2 alone.
    QCOMPARE(rig.wireOfLength(16).size(), 1);
    QCOMPARE(
        rig.wireOfLength(32),
        (QStringList{setIpLine("87654321 2011 0001 000aff3c4102 020000000002 000000000000000000000000"),
                     setIpLine("87654321 a099 0001 000aff3c4102 020000000002 000000000000000000000000")}));
}

void TestApctlCommands::unknownMacIsADeviceFailure()
{
    // A named device that did not answer: status 1 as in a batch; 2 stays for bad usage.
    Rig rig;
    rig.devices = {deviceA(), deviceB()};
    // The message gives the wait that was asked for, 0.3 s, and the comparison takes in all of
    // standard error, so no progress text may come before it.
    QCOMPARE(rig.run(QStringLiteral("dhcp 00-0A-FF-3C-41-77 --wait 0.3")), 1);
    QCOMPARE(
        rig.stderrText(),
        QStringLiteral("corvane-apctl: no device with the MAC address 00-0A-FF-3C-41-77 answered the search "
                       "within 0.3 s\n"));
    QCOMPARE(rig.wireOfLength(32), QStringList());
}

void TestApctlCommands::refusedInputSendsNothing_data()
{
    QTest::addColumn<QString>("addresses");
    QTest::addColumn<QString>("message");

    QTest::addRow("first field 0") << "--ip 0.10.1.2 --mask 255.0.0.0 --gateway 0.0.0.0"
                                   << "0.10.1.2 is not a valid IP address";
    QTest::addRow("last field 0") << "--ip 10.1.2.0 --mask 255.0.0.0 --gateway 0.0.0.0"
                                  << "10.1.2.0 is not a valid IP address";
    QTest::addRow("last field 255") << "--ip 10.1.2.255 --mask 255.0.0.0 --gateway 0.0.0.0"
                                    << "10.1.2.255 is not a valid IP address";
    QTest::addRow("broadcast") << "--ip 255.255.255.255 --mask 255.0.0.0 --gateway 0.0.0.0"
                               << "255.255.255.255 is not a valid IP address";
    QTest::addRow("three fields") << "--ip 10.1.2 --mask 255.0.0.0 --gateway 0.0.0.0"
                                  << "10.1.2 is not a valid IP address";
    QTest::addRow("mask 0.0.0.0") << "--ip 10.1.2.3 --mask 0.0.0.0 --gateway 0.0.0.0"
                                  << "Subnet mask can't set 0.0.0.0";
    // The converted address and mask are judged too.
    QTest::addRow("unreadable 09") << "--ip 10.99.0.09 --mask 255.255.0.0 --gateway 0.0.0.0"
                                   << "10.99.0.09 is not a valid IP address";
    QTest::addRow("reads as 0.0.0.1") << "--ip 000.000.000.001 --mask 255.255.0.0 --gateway 0.0.0.0"
                                      << "000.000.000.001 is not a valid IP address";
    QTest::addRow("reads as 10.99.0.0") << "--ip 10.99.0.000 --mask 255.255.0.0 --gateway 0.0.0.0"
                                        << "10.99.0.000 is not a valid IP address";
    QTest::addRow("first field 00 reads as 0") << "--ip 00.10.1.2 --mask 255.0.0.0 --gateway 0.0.0.0"
                                               << "00.10.1.2 is not a valid IP address";
    QTest::addRow("mask 00.0.0.0") << "--ip 10.99.0.50 --mask 00.0.0.0 --gateway 0.0.0.0"
                                   << "Subnet mask can't set 0.0.0.0";
    QTest::addRow("mask not an address") << "--ip 10.1.2.3 --mask 255.255.0 --gateway 0.0.0.0"
                                         << "255.255.0 is not a valid subnet mask";
    QTest::addRow("gateway not an address") << "--ip 10.1.2.3 --mask 255.0.0.0 --gateway router"
                                            << "router is not a valid gateway address";
    // The companion takes plain dotted decimal only, whatever the dialog's reading.
    QTest::addRow("leading zero, 27 to the dialog") << "--ip 10.99.0.033 --mask 255.255.0.0 --gateway 0.0.0.0"
                                                    << "10.99.0.033 is not a valid IP address";
    QTest::addRow("octal field") << "--ip 192.168.010.5 --mask 255.255.255.0 --gateway 0.0.0.0"
                                 << "192.168.010.5 is not a valid IP address";
    QTest::addRow("hex field") << "--ip 0x0a.99.0.5 --mask 255.255.0.0 --gateway 0.0.0.0"
                               << "0x0a.99.0.5 is not a valid IP address";
    QTest::addRow("mask with a leading zero") << "--ip 10.99.0.5 --mask 255.255.255.000 --gateway 0.0.0.0"
                                              << "255.255.255.000 is not a valid subnet mask";
    QTest::addRow("gateway with a leading zero") << "--ip 10.99.0.5 --mask 255.255.0.0 --gateway 10.99.0.01"
                                                 << "10.99.0.01 is not a valid gateway address";
    QTest::addRow("gateway of three parts") << "--ip 10.99.0.5 --mask 255.255.0.0 --gateway 10.99.1"
                                            << "10.99.1 is not a valid gateway address";
    // In binary the mask has eight ones, eight zeros, eight ones and eight zeros. The ones do not
    // all come first, so it describes no subnet.
    QTest::addRow("mask not contiguous")
        << "--ip 10.99.0.5 --mask 255.0.255.0 --gateway 0.0.0.0"
        << "255.0.255.0 is not a valid subnet mask (its one bits must come first, "
           "as in 255.255.255.0)";
    // The last field, 253, is 11111101 in binary: a single zero bit followed by a one.
    QTest::addRow("mask with a hole") << "--ip 10.99.0.5 --mask 255.255.255.253 --gateway 0.0.0.0"
                                      << "255.255.255.253 is not a valid subnet mask (its one bits must come "
                                         "first, as in 255.255.255.0)";
    // A /26 leaves six host bits. 64 is 01000000, its six low bits are all 0, and so the address
    // names the subnet itself.
    QTest::addRow("network address of a /26") << "--ip 10.99.0.64 --mask 255.255.255.192 --gateway 0.0.0.0"
                                              << "10.99.0.64 is the network address of 10.99.0.64/26, not a "
                                                 "device's address";
    // A /25 leaves seven host bits. 127 has all seven set, which makes it the broadcast address of
    // the subnet that starts at .0.
    QTest::addRow("broadcast address of a /25")
        << "--ip 10.99.0.127 --mask 255.255.255.128 --gateway 0.0.0.0"
        << "10.99.0.127 is the broadcast address of 10.99.0.0/25, not a "
           "device's address";
    // This is the subnet's broadcast address too, but the plain rule against a last field of 255
    // is applied first and gives the shorter message.
    QTest::addRow("broadcast address of a /16") << "--ip 10.99.255.255 --mask 255.255.0.0 --gateway 0.0.0.0"
                                                << "10.99.255.255 is not a valid IP address";
    // The rule of every target: the next command reaches the device at this address.
    QTest::addRow("loopback") << "--ip 127.0.0.5 --mask 255.0.0.0 --gateway 0.0.0.0"
                              << "127.0.0.5 is a loopback address of this host, not a device's address";
    QTest::addRow("multicast") << "--ip 224.0.0.5 --mask 255.255.255.0 --gateway 0.0.0.0"
                               << "224.0.0.5 is a multicast address, not one device's address";
    QTest::addRow("gateway outside the subnet")
        << "--ip 10.99.0.5 --mask 255.255.255.0 --gateway 10.99.1.1"
        << "the gateway 10.99.1.1 is outside 10.99.0.0/24, the subnet of "
           "10.99.0.5 and 255.255.255.0, so the device could not reach "
           "it (--force sends it all the same)";
}

// The device would answer if it were asked, so silence cannot be the cause of the failure. A count
// of 0 endpoints shows that the input is judged before a socket is requested.
void TestApctlCommands::refusedInputSendsNothing()
{
    QFETCH(QString, addresses);
    QFETCH(QString, message);
    Rig rig;
    rig.devices = {deviceB()};
    QCOMPARE(rig.run(QStringLiteral("set-ip 00-0A-FF-3C-41-02 ") + addresses), 2);
    QCOMPARE(rig.stderrText(), QStringLiteral("corvane-apctl: ") + message + QLatin1Char('\n'));
    QCOMPARE(rig.created, 0);
    QCOMPARE(rig.stdoutText(), QString());
}

void TestApctlCommands::discoverPrintsEachDeviceOnce()
{
    Rig rig;
    // The second device is reachable through both adapters; it is listed once.
    Device both = deviceB();
    // The same MAC answers through eth2 after 40 ms and through eth1 after 80 ms. The listing must
    // show eth2, where the first answer came in, and the count must stay at 2 devices.
    both.adapter = QStringLiteral("eth1");
    both.discoveryDelayMs = 80;
    rig.devices = {deviceA(), deviceB(), both};
    QCOMPARE(rig.run(QStringLiteral("discover --wait 0.3")), 0);
    QCOMPARE(rig.stdoutText(),
             QStringLiteral("AP-A\t10.0.0.10\tOffice\t11\tEnabled\t00-0A-FF-3C-41-01\teth1\t10.0.0.1\n"
                            "AP-B\t10.1.0.20\tOffice\t11\tEnabled\t00-0A-FF-3C-41-02\teth2\t10.1.0.1\n"));
    QCOMPARE(rig.stderrText(), QStringLiteral("Searching through eth1 (10.0.0.1), eth2 (10.1.0.1) for 0.3 s\n"
                                              "2 devices answered on 2 adapters in 0.3 s\n"));
}

// The one datagram in the log is 87654321, 1000, number 0001, eth2's MAC 020000000002 and two zero
// bytes. Comparing the full wire list also proves that nothing left through eth1.
void TestApctlCommands::discoverThroughNamedAdapterOnly()
{
    Rig rig;
    rig.devices = {deviceA(), deviceB()};
    QCOMPARE(rig.run(QStringLiteral("discover --adapter eth2 --wait 0.3")), 0);
    QCOMPARE(rig.stdoutText(),
             QStringLiteral("AP-B\t10.1.0.20\tOffice\t11\tEnabled\t00-0A-FF-3C-41-02\teth2\t10.1.0.1\n"));
    // Its own MAC in the request that left through it.
    QCOMPARE(rig.wire, QStringList{QStringLiteral("eth2 10.1.0.1:4001 > 255.255.255.255:4000 "
                                                  "87654321100000010200000000020000")});
}

// Parses the output instead of comparing text, so it holds for any valid JSON layout; the exact
// layout is checked by the format rows.
void TestApctlCommands::discoverJson()
{
    Rig rig;
    rig.devices = {deviceB()};
    QCOMPARE(rig.run(QStringLiteral("discover --json --wait 0.3")), 0);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(rig.out.data(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(document.array().size(), 1);
    const QJsonObject device = document.array().first().toObject();
    QCOMPARE(device.value(QStringLiteral("name")).toString(), QStringLiteral("AP-B"));
    QCOMPARE(device.value(QStringLiteral("adapter")).toString(), QStringLiteral("eth2"));
    QCOMPARE(device.value(QStringLiteral("adapterIp")).toString(), QStringLiteral("10.1.0.1"));
}

void TestApctlCommands::discoverFormats_data()
{
    QTest::addColumn<QString>("line");
    // Whether the console is told that its streams are terminals. It changes the text format
    // alone, which then gets a heading line.
    QTest::addColumn<bool>("terminals");
    QTest::addColumn<QString>("output");
    // What standard error must hold after its first line, the one that says where the search goes.
    QTest::addColumn<QString>("count");

    const QString a =
        QStringLiteral("AP-A\t10.0.0.10\tOffice\t11\tEnabled\t00-0A-FF-3C-41-01\teth1\t10.0.0.1\n");
    const QString b =
        QStringLiteral("AP-B\t10.1.0.20\tOffice\t11\tEnabled\t00-0A-FF-3C-41-02\teth2\t10.1.0.1\n");
    const QString header = QStringLiteral(
        "Wireless Device\tIP Address\tESS-ID\tChannel No\tWEP\tMac Address\tAdapter\tAdapter IP\n");
    // Unlike the text heading, this line is expected on a pipe as well as on a terminal, and CSV
    // lines end in CRLF.
    const QString csvHeader = QStringLiteral("name,ip,essId,channel,wep,mac,adapter,adapterIp\r\n");
    const QString both = QStringLiteral("2 devices answered on 2 adapters in 0.3 s\n");
    QTest::addRow("text into a pipe") << "discover --wait 0.3" << false << a + b << both;
    QTest::addRow("text on a terminal") << "discover --wait 0.3" << true << header + a + b << both;
    QTest::addRow("text on a terminal, one of each")
        << "discover --wait 0.3 --adapter eth2" << true << header + b
        << QStringLiteral("1 device answered on 1 adapter in 0.3 s\n");
    QTest::addRow("--format text") << "discover --format text --wait 0.3" << false << a + b << both;
    QTest::addRow("csv, even on a terminal")
        << "discover --format=csv --wait 0.3" << true
        << csvHeader + QStringLiteral("AP-A,10.0.0.10,Office,11,true,00-0A-FF-3C-41-01,eth1,10.0.0.1\r\n"
                                      "AP-B,10.1.0.20,Office,11,true,00-0A-FF-3C-41-02,eth2,10.1.0.1\r\n")
        << both;
    QTest::addRow("json") << "discover --format json --wait 0.3 --adapter eth1" << true
                          << QStringLiteral(
                                 "[\n  {\"name\": \"AP-A\", \"ip\": \"10.0.0.10\", \"essId\": \"Office\", "
                                 "\"channel\": 11, \"wep\": true, \"mac\": \"00-0A-FF-3C-41-01\", "
                                 "\"adapter\": \"eth1\", \"adapterIp\": \"10.0.0.1\"}\n]\n")
                          << QStringLiteral("1 device answered on 1 adapter in 0.3 s\n");
    // The colon format also changes the case: 00-0A-FF-3C-41-01 is printed as 00:0a:ff:3c:41:01.
    QTest::addRow("text, MACs as arp-scan prints them")
        << "discover --wait 0.3 --adapter eth1 --mac-format colon" << false
        << QStringLiteral("AP-A\t10.0.0.10\tOffice\t11\tEnabled\t00:0a:ff:3c:41:01\teth1\t10.0.0.1\n")
        << QStringLiteral("1 device answered on 1 adapter in 0.3 s\n");
    QTest::addRow("csv, MACs with colons")
        << "discover --format csv --mac-format=colon --wait 0.3 --adapter eth2" << false
        << csvHeader + QStringLiteral("AP-B,10.1.0.20,Office,11,true,"
                                      "00:0a:ff:3c:41:02,eth2,10.1.0.1\r\n")
        << QStringLiteral("1 device answered on 1 adapter in 0.3 s\n");
    QTest::addRow("json, MACs with dashes as given")
        << "discover --json --mac-format dash --wait 0.3 --adapter eth1" << false
        << QStringLiteral("[\n  {\"name\": \"AP-A\", \"ip\": \"10.0.0.10\", "
                          "\"essId\": \"Office\", \"channel\": 11, \"wep\": true, "
                          "\"mac\": \"00-0A-FF-3C-41-01\", \"adapter\": \"eth1\", "
                          "\"adapterIp\": \"10.0.0.1\"}\n]\n")
        << QStringLiteral("1 device answered on 1 adapter in 0.3 s\n");
    // An empty result is still a valid JSON array and still status 0. The hint about firewalls and
    // adapters goes to standard error, so it cannot spoil the JSON.
    QTest::addRow("json of no device")
        << "discover --json --wait 0.3 --adapter eth1 --adapter eth2" << false << QStringLiteral("[]\n")
        << QStringLiteral("no device answered on 2 adapters in 0.3 s; check that the "
                          "firewall lets the devices' replies in (UDP to port 4001) "
                          "and that an adapter that is up faces the devices\n");
}

void TestApctlCommands::discoverFormats()
{
    QFETCH(QString, line);
    QFETCH(bool, terminals);
    QFETCH(QString, output);
    QFETCH(QString, count);
    Rig rig;
    rig.devices = {deviceA(), deviceB()};
    // Tied to the row's name: if the row is renamed, the devices stay in place and the row fails.
    if (QTest::currentDataTag() == QByteArray("json of no device"))
        rig.devices.clear();
    // A second console on the rig's buffers carries the terminal flags of the row, and a second
    // environment carries that console; the rest of the rig is used as it is.
    Console console(rig.out, rig.err, terminals, terminals);
    ApctlEnvironment environment{rig, rig.network, rig.system, rig.processes, console};
    QCOMPARE(Apctl::run(environment, words(line)), 0);
    QCOMPARE(rig.stdoutText(), output);
    const QStringList status = rig.stderrText().split(QLatin1Char('\n'));
    QVERIFY2(status.first().startsWith(QStringLiteral("Searching through ")), qPrintable(rig.stderrText()));
    // Cuts off the "Searching through" line and joins the rest again. The final newline gives an
    // empty last element, so the joined text ends in a newline as the expected count does.
    QCOMPARE(status.mid(1).join(QLatin1Char('\n')), count);
}

void TestApctlCommands::discoverCsvHoldsFormulas_data()
{
    // A device names itself; only the CSV, which is for a spreadsheet, holds the
    // formula off with a quote.
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("output");
    // Two steps are at work. The name starts with = and gets a leading single quote; as it also
    // contains double quotes, the field is wrapped in quotes and the inner ones are doubled. The
    // ESS-ID +1-2 needs the first step alone.
    QTest::addRow("csv") << "csv"
                         << QStringLiteral("name,ip,essId,channel,wep,mac,adapter,adapterIp\r\n"
                                           "\"'=HYPERLINK(\"\"http://x\"\")\",10.0.0.10,'+1-2,11,true,"
                                           "00-0A-FF-3C-41-01,eth1,10.0.0.1\r\n");
    QTest::addRow("json") << "json"
                          << QStringLiteral("[\n  {\"name\": \"=HYPERLINK(\\\"http://x\\\")\", "
                                            "\"ip\": \"10.0.0.10\", \"essId\": \"+1-2\", "
                                            "\"channel\": 11, \"wep\": true, \"mac\": \"00-0A-FF-3C-41-01\", "
                                            "\"adapter\": \"eth1\", \"adapterIp\": \"10.0.0.1\"}\n]\n");
    QTest::addRow("text") << "text"
                          << QStringLiteral("=HYPERLINK(\"http://x\")\t10.0.0.10\t+1-2\t11\tEnabled\t"
                                            "00-0A-FF-3C-41-01\teth1\t10.0.0.1\n");
}

// Both strings the device reports about itself begin with a character that a spreadsheet takes as
// the start of a formula.
void TestApctlCommands::discoverCsvHoldsFormulas()
{
    QFETCH(QString, format);
    QFETCH(QString, output);
    Rig rig;
    Device a = deviceA();
    a.name = QByteArrayLiteral("=HYPERLINK(\"http://x\")");
    a.essId = QByteArrayLiteral("+1-2");
    rig.devices = {a};
    QCOMPARE(rig.run(QStringLiteral("discover --adapter eth1 --wait 0.3 --format ") + format), 0);
    QCOMPARE(rig.stdoutText(), output);
}

// One busy adapter does not end the search: the failure is reported, the other adapter is used and
// the status stays 0. The "Searching" line and the final count must then speak of eth2 alone, and
// AP-A, which sits on eth1, is not counted.
void TestApctlCommands::searchNamesOnlyTheBoundAdapters()
{
    Rig rig;
    rig.devices = {deviceA(), deviceB()};
    rig.busyInterfaces = {QStringLiteral("eth1")};
    Console console(rig.out, rig.err, true, false);
    ApctlEnvironment environment{rig, rig.network, rig.system, rig.processes, console};
    QCOMPARE(Apctl::run(environment, words(QStringLiteral("discover --wait 0.3"))), 0);
    const QStringList status = rig.stderrText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(status.size(), 3);
    QVERIFY2(
        status[0].startsWith(QStringLiteral("corvane-apctl: cannot open UDP port 4001 on eth1 (10.0.0.1)")),
        qPrintable(status[0]));
    QCOMPARE(status[1], QStringLiteral("Searching through eth2 (10.1.0.1) for 0.3 s"));
    QCOMPARE(status[2], QStringLiteral("1 device answered on 1 adapter in 0.3 s"));
}

namespace {

// Standard output that takes `room` bytes and then no more, as a full disk does.
class FullDevice : public QIODevice
{
public:
    // Unbuffered, so that each write reaches writeData() at once and a failure shows up in the
    // write that caused it.
    explicit FullDevice(qint64 room) : m_room(room) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    // The bytes accepted so far; writeData() works out the room left from its size.
    QByteArray taken;

protected:
    // QIODevice declares this pure virtual, so it has to exist even though the device is opened
    // for writing only.
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        // Takes what still fits. With room for 10 bytes, a write of 65 returns 10, and the next
        // call finds 0 left and returns -1 with the error text, so callers meet a short write
        // before the error.
        const qint64 n = std::min(length, m_room - static_cast<qint64>(taken.size()));
        if (n <= 0) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        taken.append(data, n);
        return n;
    }

private:
    qint64 m_room;
};

} // namespace

// Checks both ends of the verbosity range. The quiet runs share one rig and the first leaves
// standard error empty, so the second may test how that text starts; the option is accepted before
// and after the command word.
void TestApctlCommands::quietAndVerbose()
{
    {
        Rig rig;
        rig.devices = {deviceA()};
        QCOMPARE(rig.run(QStringLiteral("discover -q --wait 0.3")), 0);
        QCOMPARE(rig.stderrText(), QString());
        QVERIFY(rig.stdoutText().startsWith(QStringLiteral("AP-A\t")));
        // Errors still go out.
        QCOMPARE(rig.run(QStringLiteral("--quiet discover --adapter eth9")), 2);
        QVERIFY2(rig.stderrText().startsWith(QStringLiteral("corvane-apctl: eth9 is not a usable adapter")),
                 qPrintable(rig.stderrText()));
    }
    Rig rig;
    rig.devices = {deviceB()};
    QCOMPARE(rig.run(QStringLiteral("dhcp 00-0A-FF-3C-41-02 -v --adapter eth2")), 0);
    // The trace goes to standard error and leaves the result on standard output as it was.
    QCOMPARE(rig.stdoutText(), QStringLiteral("Set DHCP OK\n"));
    // Every datagram that crossed the fake wire, both ways, in hex.
    const QStringList err = rig.stderrText().split(QLatin1Char('\n'));
    // A trace line holds the direction, the local end, the remote end, the size and the bytes. The
    // search carries number 0002 here, while the request after it carries 0001.
    QVERIFY2(err.contains(QStringLiteral(
                 "> 10.1.0.1:4001 255.255.255.255:4000 16 bytes 87654321100000020200000000020000")),
             qPrintable(rig.stderrText()));
    QVERIFY2(rig.stderrText().contains(QStringLiteral(
                 "> 10.1.0.1:4001 255.255.255.255:4000 32 bytes 8765432120110001000aff3c4102")),
             qPrintable(rig.stderrText()));
    // The set-IP reply: operation 21 11 answers the DHCP request 20 11 and comes from the device's
    // own address, not from the broadcast address the request went to.
    QVERIFY2(
        rig.stderrText().contains(QStringLiteral("< 10.1.0.1:4001 10.1.0.20:4000 24 bytes 876543212111")),
        qPrintable(rig.stderrText()));
    QVERIFY2(
        rig.stderrText().contains(QStringLiteral("< 10.1.0.1:4001 10.1.0.20:4000 92 bytes 876543211001")),
        qPrintable(rig.stderrText()));
}

void TestApctlCommands::failedOutputIsAFailure_data()
{
    QTest::addColumn<QString>("line");
    // How many bytes standard output accepts before it fails; 0 means that the very first write
    // fails.
    QTest::addColumn<qint64>("room");

    QTest::addRow("text, nothing fits") << "discover --wait 0.3" << qint64(0);
    QTest::addRow("text, the first line is cut") << "discover --wait 0.3" << qint64(10);
    QTest::addRow("text, the second line fails") << "discover --wait 0.3" << qint64(60);
    QTest::addRow("json cut") << "discover --json --wait 0.3" << qint64(100);
    QTest::addRow("csv cut") << "discover --format csv --wait 0.3" << qint64(70);
    QTest::addRow("help") << "help" << qint64(20);
    QTest::addRow("version") << "--version" << qint64(5);
}

// Lost output has to change the status to 1 even though the search itself went well, or a script
// would take a cut list for a complete one. The system's error text must be the last line on
// standard error.
void TestApctlCommands::failedOutputIsAFailure()
{
    QFETCH(QString, line);
    QFETCH(qint64, room);
    Rig rig;
    rig.devices = {deviceA(), deviceB()};
    FullDevice full(room);
    Console console(full, rig.err);
    ApctlEnvironment environment{rig, rig.network, rig.system, rig.processes, console};
    QCOMPARE(Apctl::run(environment, words(line)), 1);
    QVERIFY(full.taken.size() <= room);
    QVERIFY2(rig.stderrText().endsWith(
                 QStringLiteral("corvane-apctl: cannot write to standard output: No space left on device\n")),
             qPrintable(rig.stderrText()));
}

void TestApctlCommands::adapterProblems_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("busy");
    // Replaces both adapters with a single loopback one, so that a machine without any usable
    // adapter can be tested.
    QTest::addColumn<bool>("onlyLoopback");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    const QString usable =
        QStringLiteral(" (an adapter must be up, and neither the loopback nor a point-to-point link)");
    QTest::addRow("unknown adapter") << "discover --adapter eth9" << QStringList() << false << 2
                                     << QStringLiteral("eth9 is not a usable adapter") + usable;
    // One wrong name refuses the command although eth2 would do, rather than searching less than
    // was asked for.
    QTest::addRow("one of two unknown") << "discover --adapter eth2 --adapter eth9" << QStringList() << false
                                        << 2 << QStringLiteral("eth9 is not a usable adapter") + usable;
    QTest::addRow("loopback named") << "discover --adapter lo" << QStringList() << true << 2
                                    << QStringLiteral("lo is not a usable adapter") + usable;
    // When none of several names fits, a single message lists them all.
    QTest::addRow("none of two usable")
        << "discover --adapter lo --adapter eth9" << QStringList() << true << 2
        << QStringLiteral("none of lo, eth9 is a usable adapter") + usable;
    // Status 1 and not 2: the command line is right, it is the machine that has no adapter to
    // offer. The next row is treated in the same way.
    QTest::addRow("no adapter at all")
        << "discover" << QStringList() << true << 1 << "No network adapter card, please lanch a network card";
    QTest::addRow("every port busy") << "discover"
                                     << QStringList{QStringLiteral("eth1"), QStringLiteral("eth2")} << false
                                     << 1 << "no adapter could be searched";
    QTest::addRow("set-ip through an unknown adapter")
        << "dhcp 00-0A-FF-3C-41-02 --adapter eth9" << QStringList() << false << 2
        << QStringLiteral("eth9 is not a usable adapter") + usable;
}

// Compares the end of standard error, since a line about each busy port may come before the final
// message. The wire log must be empty in each row.
void TestApctlCommands::adapterProblems()
{
    QFETCH(QString, line);
    QFETCH(QStringList, busy);
    QFETCH(bool, onlyLoopback);
    QFETCH(int, status);
    QFETCH(QString, message);
    Rig rig;
    if (onlyLoopback) {
        AdapterRecord lo = FakeHostNetwork::ethernet(QStringLiteral("127.0.0.1"), 9, QStringLiteral("lo"));
        lo.loopback = true;
        rig.network.info.records = {lo};
    }
    // The set is built from the row's list; an empty list leaves all ports free.
    rig.busyInterfaces = QSet<QString>(busy.begin(), busy.end());
    QCOMPARE(rig.run(line), status);
    QVERIFY2(rig.stderrText().endsWith(QStringLiteral("corvane-apctl: ") + message + QLatin1Char('\n')),
             qPrintable(rig.stderrText()));
    QCOMPARE(rig.wire, QStringList());
}

void TestApctlCommands::downloadModeSetIp_data()
{
    QTest::addColumn<QString>("address");
    // Rows with a bad address also have a device that would acknowledge, so that only the address
    // can make them fail.
    QTest::addColumn<bool>("acks");
    QTest::addColumn<bool>("portBusy");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("error");

    QTest::addRow("acknowledged") << "10.61.2.50" << true << false << 0 << "Set IP OK\n"
                                  << "";
    QTest::addRow("no acknowledgement") << "10.61.2.50" << false << false << 1 << "Set IP Fail\n"
                                        << "";
    // The address is valid and the device ready, but port 8001 cannot be bound. The result is
    // status 1, with no output and no datagram.
    QTest::addRow("port busy")
        << "10.61.2.50" << true << true << 1 << ""
        << "corvane-apctl: Host port 8001 is in use by another window or program, so "
           "download-mode devices cannot be reached now. Close the other download-mode "
           "window and try again.\n";
    QTest::addRow("last field 255") << "10.0.0.255" << true << false << 2 << ""
                                    << "corvane-apctl: 10.0.0.255 is not a valid IP address\n";
    QTest::addRow("unreadable 09") << "10.99.0.09" << true << false << 2 << ""
                                   << "corvane-apctl: 10.99.0.09 is not a valid IP address\n";
    QTest::addRow("reads as 0.0.0.1") << "000.000.000.001" << true << false << 2 << ""
                                      << "corvane-apctl: 000.000.000.001 is not a valid IP address\n";
    QTest::addRow("reads as 10.99.0.0") << "10.99.0.000" << true << false << 2 << ""
                                        << "corvane-apctl: 10.99.0.000 is not a valid IP address\n";
    QTest::addRow("first field 0") << "0.1.2.3" << true << false << 2 << ""
                                   << "corvane-apctl: 0.1.2.3 is not a valid IP address\n";
    QTest::addRow("not an address") << "10.0.0.x" << true << false << 2 << ""
                                    << "corvane-apctl: 10.0.0.x is not a valid IP address\n";
}

// One rule covers all rows: output appears exactly when a request was sent. A request without an
// acknowledgement still prints "Set IP Fail".
void TestApctlCommands::downloadModeSetIp()
{
    QFETCH(QString, address);
    QFETCH(bool, acks);
    QFETCH(bool, portBusy);
    QFETCH(int, status);
    QFETCH(QString, output);
    QFETCH(QString, error);
    Rig rig;
    rig.downloadModeAcks = acks;
    if (portBusy)
        rig.busyPorts.insert(8001);
    QCOMPARE(rig.run(QStringLiteral("download-mode set-ip ") + address), status);
    QCOMPARE(rig.stdoutText(), output);
    QCOMPARE(rig.stderrText(), error);
    // The request is the tag, 0x90, the address as typed in ASCII and a closing zero byte. It
    // leaves port 8001 for port 8888 by broadcast and is tied to no interface, hence the "*".
    const QStringList sent =
        output.isEmpty()
            ? QStringList()
            : QStringList{QStringLiteral("* 0.0.0.0:8001 > 255.255.255.255:8888 ") +
                          QString::fromLatin1((Tag + '\x90' + address.toLatin1() + '\0').toHex())};
    QCOMPARE(rig.wire, sent);
}

void TestApctlCommands::diagnosticLinesAsTheyArrive()
{
    Rig rig;
    // 0xa0 gives the start line, 0xa2 carries text and 0xa1 gives the finish line. The
    // acknowledgement 0x91 and the datagram without the tag are skipped. In the text CRLF becomes
    // a newline, and the escape byte is printed as the four characters \x1b, so a device cannot
    // control the terminal.
    rig.diagnostics = {Tag + '\xa0', Tag + '\x91', Tag + "\xa2RAM OK\r\nFlash\x1bOK\r\n",
                       QByteArrayLiteral("noise"), Tag + '\xa1'};
    QCOMPARE(rig.run(QStringLiteral("download-mode diag --listen 0.4")), 0);
    QCOMPARE(rig.stdoutText(),
             QStringLiteral("Start Testing\n\nRAM OK\nFlash\\x1bOK\n\nDiagnostic Finish\n"));
    // Diagnostics are listened to and not asked for, so nothing goes out.
    QCOMPARE(rig.wire, QStringList());
}

// The one datagram that arrives carries the tag but is an acknowledgement. It must not count as a
// diagnostic message, so the command still reports silence.
void TestApctlCommands::diagnosticSilenceIsAFailure()
{
    Rig rig;
    rig.diagnostics = {Tag + '\x91'};
    QCOMPARE(rig.run(QStringLiteral("download-mode diag --listen 0.2")), 1);
    QCOMPARE(rig.stdoutText(), QString());
    QVERIFY(rig.stderrText().endsWith(
        QStringLiteral("corvane-apctl: no diagnostic message arrived within 0.2 s\n")));
}

void TestApctlCommands::upgradeDevicesInTurn()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("fw.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray image(1000, '\0');
    // Byte i holds the low eight bits of i x 7, so neighbouring bytes differ and an image sent one
    // byte off would not compare equal.
    for (int i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7);
    file.write(image);
    file.close();

    Rig rig;
    // 10.0.0.9 acknowledges every packet from its transfer port; 10.0.0.8 has no such file.
    QByteArray received;
    // Plays two TFTP servers and tells them apart by the address the packet goes to. Opcode 2 is a
    // write request, 3 is data, 4 an acknowledgement and 5 an error. It refers to the local byte
    // array, which has to outlive the run.
    rig.tftp = [&](QPointer<LanEndpoint> to, const QByteArray &packet) {
        const QString device = to->remoteHost();
        if (device == QLatin1String("10.0.0.8")) {
            // Error code 1 with the text "nope". The summary is expected to say "File not found.",
            // so the wording comes from the code and not from what the device wrote.
            Rig::later(to, 0, hex("0005 0001") + "nope" + '\0', device, 50001);
            return;
        }
        if (packet.startsWith(hex("0002"))) {
            // A plain acknowledgement of block 0 means that the options were not taken up. The
            // transfer falls back to 512-byte blocks: 1000 bytes go as 512 and 488, and the short
            // block ends it.
            Rig::later(to, 0, hex("0004 0000"), device, 50000);
        } else if (packet.startsWith(hex("0003"))) {
            // Skips the opcode and the block number, two bytes each; the acknowledgement below
            // returns that same number.
            received += packet.mid(4);
            Rig::later(to, 0, hex("0004") + packet.mid(2, 2), device, 50000);
        }
    };
    // One transfer at a time makes the order of the log lines and of the rows predictable. One
    // failed device out of two is enough for status 1.
    QCOMPARE(rig.run(QStringLiteral("upgrade --parallel 1 %1 10.0.0.9 10.0.0.8").arg(path)), 1);
    QCOMPARE(received, image);
    const QStringList lines = rig.stdoutText().split(QLatin1Char('\n'));
    // The heading, one row per device, and the empty string behind the last newline.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QStringLiteral("DEVICE    NAME  MAC  STATUS  SECONDS  BYTES  OPTIONS  RESULT"));
    // The device answers the options with a plain acknowledgement 0.
    QVERIFY2(
        QRegularExpression(
            QStringLiteral(
                "^10\\.0\\.0\\.9  -     -    ok      \\d+\\.\\d\\d +1000   ignored  Data transmit finish$"))
            .match(lines[1])
            .hasMatch(),
        qPrintable(lines[1]));
    // "asked" and not "ignored": this device sent an error to the write request itself, so it
    // cannot be told how it would have taken the options.
    QVERIFY2(QRegularExpression(
                 QStringLiteral(
                     "^10\\.0\\.0\\.8  -     -    failed  \\d+\\.\\d\\d +0      asked    File not found\\.$"))
                 .match(lines[2])
                 .hasMatch(),
             qPrintable(lines[2]));
    // A log gets one line per device at its start and one at its end.
    QCOMPARE(rig.stderrText(), QStringLiteral("10.0.0.9: sending 1000 bytes\n"
                                              "10.0.0.9: Data transmit finish\n"
                                              "10.0.0.8: sending 1000 bytes\n10.0.0.8: File not found.\n"));
    // Write request to port 69, then the blocks to the port the device answered from;
    // all through the adapter whose subnet holds the address.
    QVERIFY2(rig.wire.first().startsWith(QStringLiteral("eth1 10.0.0.1:14321 > 10.0.0.9:69 0002")),
             qPrintable(rig.wire.first()));
    QVERIFY(rig.wire.at(1).startsWith(QStringLiteral("eth1 10.0.0.1:14321 > 10.0.0.9:50000 00030001")));
    // One process for each device. The expected ARP flush command is compared without its first
    // element, since the arguments alone are recorded in this field.
    QCOMPARE(rig.processes.starts.size(), 2);
    QCOMPARE(rig.processes.starts.first().arguments, expectedArpFlush(QStringLiteral("10.0.0.9")).mid(1));
}

// Four targets cover a local subnet, a route through a known adapter, no route, and a route
// through an address that no listed adapter has. The last two are skipped with a message, the
// first two are sent, and the status is 1.
void TestApctlCommands::upgradeByAddressGoesThroughItsRoutesAdapter()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("fw.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray image(700, 'i');
    file.write(image);
    file.close();

    Rig rig;
    // 192.168.5.9 lies behind a router on eth2's side; 10.9.9.9 is the address of a
    // link the enumeration leaves out (a VPN); 172.16.0.4 has no route at all.
    rig.network.routes.insert(QStringLiteral("192.168.5.9"), QStringLiteral("10.1.0.1"));
    rig.network.routes.insert(QStringLiteral("172.31.0.7"), QStringLiteral("10.9.9.9"));
    QHash<QString, QByteArray> received;
    rig.tftp = [&](QPointer<LanEndpoint> to, const QByteArray &packet) {
        const QString device = to->remoteHost();
        if (packet.startsWith(hex("0002"))) {
            Rig::later(to, 0, hex("0004 0000"), device, 50000);
        } else if (packet.startsWith(hex("0003"))) {
            // Several transfers run at once, so the data is kept by target address.
            received[device] += packet.mid(4);
            Rig::later(to, 0, hex("0004") + packet.mid(2, 2), device, 50000);
        }
    };
    QCOMPARE(
        rig.run(
            QStringLiteral("upgrade --parallel 4 %1 10.0.0.9 192.168.5.9 172.16.0.4 172.31.0.7").arg(path)),
        1);
    QCOMPARE(received.value(QStringLiteral("10.0.0.9")), image);
    QCOMPARE(received.value(QStringLiteral("192.168.5.9")), image);
    // Two entries and no more: neither skipped device got a block.
    QCOMPARE(received.size(), 2);
    // One endpoint per adapter, each tied to it; none left to the routes.
    for (const QString &line : std::as_const(rig.wire)) {
        const bool viaEth1 = line.startsWith(QStringLiteral("eth1 10.0.0.1:14321 > 10.0.0.9:"));
        const bool viaEth2 = line.startsWith(QStringLiteral("eth2 10.1.0.1:14321 > 192.168.5.9:"));
        QVERIFY2(viaEth1 || viaEth2, qPrintable(line));
    }
    const QString unrouted =
        QStringLiteral("%1: no route to it leaves through an attached adapter; nothing was sent");
    QVERIFY2(rig.stderrText().contains(unrouted.arg(QStringLiteral("172.16.0.4"))),
             qPrintable(rig.stderrText()));
    QVERIFY2(rig.stderrText().contains(unrouted.arg(QStringLiteral("172.31.0.7"))),
             qPrintable(rig.stderrText()));
    const QStringList lines = rig.stdoutText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    const auto row = [&lines](const char *device) {
        for (const QString &line : lines)
            if (line.startsWith(QLatin1String(device) + QLatin1Char(' ')))
                return words(line);
        return QStringList();
    };
    QCOMPARE(row("10.0.0.9").value(3), QStringLiteral("ok"));
    QCOMPARE(row("192.168.5.9").value(3), QStringLiteral("ok"));
    QCOMPARE(row("172.16.0.4").value(3), QStringLiteral("not-sent"));
    QCOMPARE(row("172.31.0.7").value(3), QStringLiteral("not-sent"));
}

void TestApctlCommands::upgradeRefusesImage_data()
{
    QTest::addColumn<QString>("name"); // inside a fresh directory
    QTest::addColumn<int>("length");   // -1: no such file
    QTest::addColumn<QString>("message");

    // The system's words where it has some; the window's where a file is only unfit.
    QTest::addRow("missing") << "none.bin" << -1 << "No such file or directory";
    // The name "." makes the path point at the temporary directory itself.
    QTest::addRow("directory") << "." << -1 << "file to open is a directory";
    QTest::addRow("empty") << "fw.bin" << 0 << "This file is empty.";
}

// An unusable image is a usage error, status 2, and is found before an endpoint is created or a
// process started.
void TestApctlCommands::upgradeRefusesImage()
{
    QFETCH(QString, name);
    QFETCH(int, length);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    if (length >= 0) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(length, 'x'));
    }
#ifdef Q_OS_WIN
    // Windows words these in its own way, and each version (and Wine) in another: the
    // words it gives here.
    if (length < 0) {
        QFile probe(path);
        QVERIFY(!probe.open(QIODevice::ReadOnly));
        // The fetched message is replaced by what QFile itself reports for this path, so the row
        // checks that the system's words are passed on, whatever they are.
        message = probe.errorString();
    }
#endif
    Rig rig;
    QCOMPARE(rig.run(QStringLiteral("upgrade %1 10.0.0.9").arg(path)), 2);
    QCOMPARE(rig.stderrText(), QStringLiteral("corvane-apctl: %1: %2\n").arg(path, message));
    QCOMPARE(rig.created, 0);
    QCOMPARE(rig.processes.starts.size(), 0);
}

// Compares the raw bytes written to the terminal. Each redraw moves the cursor up by the number of
// lines on show (ESC[2A for two) and writes them all again; ESC[K clears the rest of a line and
// ESC[J what lies below the block.
void TestApctlCommands::progressBarOnATerminal()
{
    QBuffer out;
    QBuffer err;
    out.open(QIODevice::ReadWrite);
    err.open(QIODevice::ReadWrite);
    Console console(out, err, true);
    ProgressDisplay progress(console, 0);
    const QString a = QStringLiteral("10.0.0.9");
    const QString b = QStringLiteral("10.0.0.10");
    progress.begin(a, 1000);
    progress.begin(b, 1000);
    progress.show(a, 51);
    // The same percentage again: the expected text has no redraw for it.
    progress.show(a, 51);
    // Values above 100 are shown as 100, so the bar cannot outgrow its 30 cells.
    progress.show(b, 140);
    progress.end(a, QStringLiteral("Data transmit finish"));
    const QString barA0 = QStringLiteral("\r10.0.0.9 [                              ]   0%\x1b[K\n");
    // 51 percent of 30 cells is 15.3, drawn as 15 marks.
    const QString barA51 = QStringLiteral("\r10.0.0.9 [###############               ]  51%\x1b[K\n");
    const QString barB0 = QStringLiteral("\r10.0.0.10 [                              ]   0%\x1b[K\n");
    const QString barB100 = QStringLiteral("\r10.0.0.10 [##############################] 100%\x1b[K\n");
    // One line per transfer, redrawn in place; an outcome takes its transfer's place
    // above the others.
    QCOMPARE(QString::fromUtf8(err.data()),
             barA0 + QStringLiteral("\x1b[1A") + barA0 + barB0 + QStringLiteral("\x1b[2A") + barA51 + barB0 +
                 QStringLiteral("\x1b[2A") + barA51 + barB100 + QStringLiteral("\x1b[2A") +
                 QStringLiteral("\r10.0.0.9: Data transmit finish\x1b[K\n") + barB100 +
                 QStringLiteral("\x1b[J"));
    QCOMPARE(out.data(), QByteArray());
}

// Without a terminal the percentages leave no trace: 101 updates add nothing between the first and
// the last line. The newline in the outcome is written as a backslash and an n, which keeps to one
// line per event.
void TestApctlCommands::progressLinesForALog()
{
    QBuffer out;
    QBuffer err;
    out.open(QIODevice::ReadWrite);
    err.open(QIODevice::ReadWrite);
    Console console(out, err, false);
    ProgressDisplay progress(console, 0);
    progress.begin(QStringLiteral("10.0.0.9"), 1000);
    for (int p = 0; p <= 100; ++p)
        progress.show(QStringLiteral("10.0.0.9"), p);
    progress.end(QStringLiteral("10.0.0.9"), QStringLiteral("Time\nOut"));
    QCOMPARE(QString::fromUtf8(err.data()),
             QStringLiteral("10.0.0.9: sending 1000 bytes\n10.0.0.9: Time\\nOut\n"));
}

// Missing options are reported together in one message, with a pointer to the command's help on
// standard error. Help that was asked for is a normal result, so it goes to standard output with
// status 0.
void TestApctlCommands::usageErrorsGiveAHint()
{
    Rig rig;
    QCOMPARE(rig.run(QStringLiteral("set-ip 00-0A-FF-3C-41-02 --ip 1.2.3.4")), 2);
    QCOMPARE(rig.stderrText(), QStringLiteral("corvane-apctl: set-ip needs --mask, --gateway\n"
                                              "Run 'corvane-apctl set-ip --help' for its options.\n"));
    QCOMPARE(rig.stdoutText(), QString());
    QCOMPARE(rig.created, 0);

    Rig help;
    QCOMPARE(help.run(QStringLiteral("upgrade --help")), 0);
    QVERIFY(help.stdoutText().startsWith(QStringLiteral("Usage: corvane-apctl upgrade IMAGE TARGET...")));
    QCOMPARE(help.stderrText(), QString());
}

namespace {

// An image of 1000 bytes in `dir`, and a TFTP peer that acknowledges every packet from
// port 50000 of whichever device it reaches; what each device received is kept.
QString tftpFixture(Rig &rig, const QTemporaryDir &dir, QHash<QString, QByteArray> &received)
{
    // The path is handed back for the command line, so the directory must exist until the run is
    // over. The file object closes the image when this function returns, before the command reads
    // it; a failed write gives a null string.
    const QString path = dir.filePath(QStringLiteral("fw.bin"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(1000, 'f')) != 1000)
        return QString();
    // Keeps a reference to the caller's hash, which therefore has to live as long as the rig may
    // still receive packets.
    rig.tftp = [&received](QPointer<LanEndpoint> to, const QByteArray &packet) {
        const QString device = to->remoteHost();
        if (packet.startsWith(hex("0002"))) {
            Rig::later(to, 0, hex("0004 0000"), device, 50000);
        } else if (packet.startsWith(hex("0003"))) {
            received[device] += packet.mid(4);
            Rig::later(to, 0, hex("0004") + packet.mid(2, 2), device, 50000);
        }
    };
    return path;
}

// Keeps the datagrams sent from the upload port 14321, which leaves out the search, and cuts each
// line to interface, local end, ">" and remote end.
QStringList tftpWire(const Rig &rig)
{
    QStringList lines;
    for (const QString &line : rig.wire)
        if (line.contains(QLatin1String(":14321 ")))
            lines.append(line.section(QLatin1Char(' '), 0, 3));
    return lines;
}

} // namespace

void TestApctlCommands::upgradeGoesThroughTheDevicesAdapter()
{
    // A factory-fresh device on eth2's cable, its address in no subnet of the host:
    // found by MAC, it is reached through eth2 whatever the routes say.
    QTemporaryDir dir;
    Rig rig;
    QHash<QString, QByteArray> received;
    const QString image = tftpFixture(rig, dir, received);
    rig.devices = {deviceA(),
                   {QStringLiteral("192.168.1.1"), hex("000aff3c4109"), QStringLiteral("eth2"), "AP-F", 0,
                    std::nullopt}};
    QCOMPARE(rig.run(QStringLiteral("upgrade %1 00-0A-FF-3C-41-09 --wait 0.3").arg(image)), 0);
    QCOMPARE(received.value(QStringLiteral("192.168.1.1")), QByteArray(1000, 'f'));
    const QStringList lines = tftpWire(rig);
    QVERIFY(!lines.isEmpty());
    for (const QString &line : lines)
        QVERIFY2(line.startsWith(QLatin1String("eth2 10.1.0.1:14321 > 192.168.1.1:")), qPrintable(line));
}

void TestApctlCommands::upgradeRefusesDevicesItCannotReachAlone()
{
    // Two devices on one address and one without an address get nothing; the rest go on.
    QTemporaryDir dir;
    Rig rig;
    QHash<QString, QByteArray> received;
    const QString image = tftpFixture(rig, dir, received);
    rig.devices = {
        deviceB(),
        {QStringLiteral("10.1.0.50"), hex("000aff3c4151"), QStringLiteral("eth2"), "AP-X1", 0, std::nullopt},
        {QStringLiteral("10.1.0.50"), hex("000aff3c4152"), QStringLiteral("eth2"), "BP-X2", 0, std::nullopt},
        {QStringLiteral("0.0.0.0"), hex("000aff3c4160"), QStringLiteral("eth2"), "AP-U", 0, std::nullopt}};
    QCOMPARE(rig.run(QStringLiteral("upgrade %1 --all --wait 0.3").arg(image)), 1);
    QCOMPARE(received.keys(), QStringList{QStringLiteral("10.1.0.20")});
    // The write request goes to port 69 and the blocks to port 50000, from which the device
    // answered.
    for (const QString &line : tftpWire(rig))
        QVERIFY2(line.endsWith(QLatin1String(" > 10.1.0.20:69")) ||
                     line.endsWith(QLatin1String(" > 10.1.0.20:50000")),
                 qPrintable(line));
    QVERIFY2(
        rig.stderrText().contains(QLatin1String("10.1.0.50 answered from 2 devices (00-0A-FF-3C-41-51 and "
                                                "00-0A-FF-3C-41-52)")),
        qPrintable(rig.stderrText()));
    QVERIFY2(rig.stderrText().contains(QLatin1String("00-0A-FF-3C-41-60 answered from 0.0.0.0")),
             qPrintable(rig.stderrText()));
    QVERIFY2(rig.stdoutText().contains(QLatin1String("00-0A-FF-3C-41-60  not-sent")),
             qPrintable(rig.stdoutText()));

    // By MAC the same: the device that matches is refused too, the other never reached.
    Rig byMac;
    // The assignment empties the shared hash and hands it on in one step, so blocks from the run
    // before cannot hide or fake a result.
    const QString again = tftpFixture(byMac, dir, received = {});
    byMac.devices = rig.devices;
    QCOMPARE(byMac.run(QStringLiteral("upgrade %1 00-0A-FF-3C-41-51 --wait 0.3").arg(again)), 1);
    QVERIFY(tftpWire(byMac).isEmpty());
    QVERIFY(received.isEmpty());

    // The named MAC answers at once, its twin later in the wait: the search does not end
    // at the first answer, or the twin's address would look like the device's alone.
    Rig late;
    const QString third = tftpFixture(late, dir, received = {});
    late.devices = {
        {QStringLiteral("10.1.0.50"), hex("000aff3c4151"), QStringLiteral("eth2"), "AP-X1", 0, std::nullopt},
        {QStringLiteral("10.1.0.50"), hex("000aff3c4152"), QStringLiteral("eth2"), "BP-X2", 50,
         std::nullopt}};
    // The twin answers after 50 ms, far inside the wait of 2 s. A search that stopped at the first
    // match would miss it and send the image to an address two devices share.
    QCOMPARE(late.run(QStringLiteral("upgrade %1 00-0A-FF-3C-41-51 --wait 2").arg(third)), 1);
    QVERIFY2(tftpWire(late).isEmpty(), qPrintable(tftpWire(late).join(QLatin1Char('\n'))));
    QVERIFY(received.isEmpty());
}

void TestApctlCommands::upgradeRefusesBroadcastTargets_data()
{
    QTest::addColumn<QString>("targets");
    // When set, the text is written to a file that the command reads through --from, so both ways
    // of naming targets meet the same checks.
    QTest::addColumn<QString>("file"); // lines of a --from file, or empty
    QTest::addColumn<QString>("message");
    QTest::addRow("subnet broadcast")
        << "10.0.0.255"
        << ""
        << "10.0.0.255 is the broadcast address of 10.0.0.0/24, not a device's address";
    QTest::addRow("network address")
        << "10.1.0.0"
        << ""
        << "10.1.0.0 is the network address of 10.1.0.0/24, not a device's address";
    QTest::addRow("host itself") << "0.0.0.0"
                                 << ""
                                 << "0.0.0.0 is no device's address";
    QTest::addRow("loopback") << "127.0.0.1"
                              << ""
                              << "127.0.0.1 is a loopback address of this host";
    QTest::addRow("limited broadcast in a file")
        << ""
        << "10.0.0.10\n255.255.255.255\n"
        << "255.255.255.255 is the broadcast address, not one device's address";
    // The MAC is a good target, but a single bad address refuses the whole command, even the
    // search for that MAC.
    QTest::addRow("subnet broadcast beside a MAC") << "00-0A-FF-3C-41-01 10.1.0.255"
                                                   << ""
                                                   << "10.1.0.255 is the broadcast address of 10.1.0.0/24";
}

void TestApctlCommands::upgradeRefusesBroadcastTargets()
{
    QFETCH(QString, targets);
    QFETCH(QString, file);
    QFETCH(QString, message);
    QTemporaryDir dir;
    Rig rig;
    QHash<QString, QByteArray> received;
    const QString image = tftpFixture(rig, dir, received);
    rig.devices = {deviceA(), deviceB()};
    // An empty targets column leaves two spaces in a row, which words() treats as one.
    QString line = QStringLiteral("upgrade %1 %2 --wait 0.3").arg(image, targets);
    if (!file.isEmpty()) {
        QFile list(dir.filePath(QStringLiteral("list.txt")));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(file.toUtf8());
        list.close();
        line += QStringLiteral(" --from ") + list.fileName();
    }
    QCOMPARE(rig.run(line), 2);
    QVERIFY2(rig.stderrText().contains(message), qPrintable(rig.stderrText()));
    // No datagram of any kind may be logged, the search included: targets are judged before the
    // network is touched.
    QVERIFY(rig.wire.isEmpty());
    QVERIFY(received.isEmpty());
}

void TestApctlCommands::upgradeOptionsFitTheAdapterMtu_data()
{
    QTest::addColumn<QString>("adapter");
    QTest::addColumn<int>("blockSize");
    // IPv4 (20), UDP (8) and the TFTP data header (4) around each block.
    QTest::addRow("jumbo frames") << QStringLiteral("eth1") << 8968;
    QTest::addRow("a PPPoE link") << QStringLiteral("ppp0") << 1460;
    QTest::addRow("below 512 bytes: the default block") << QStringLiteral("slip0") << 512;
    QTest::addRow("an adapter the host does not know") << QStringLiteral("eth9") << 1468;
    QTest::addRow("devices behind several adapters") << QString() << 1468;
}

void TestApctlCommands::upgradeOptionsFitTheAdapterMtu()
{
    QFETCH(QString, adapter);
    QFETCH(int, blockSize);
    FakeHostNetwork network;
    network.mtus = {
        {QStringLiteral("eth1"), 9000}, {QStringLiteral("ppp0"), 1492}, {QStringLiteral("slip0"), 296}};
    Apctl::Invocation invocation;
    // The window size is taken over as given; the MTU limits the block size alone.
    invocation.windowSize = 8;
    const TftpOptionRequest request = Apctl::upgradeOptions(invocation, network, adapter);
    QCOMPARE(request.blockSize, blockSize);
    QCOMPARE(request.windowSize, 8);
    QVERIFY(request.transferSize);
}

// Two timeouts that differ only in the flag. If all blocks went out and just the last answer is
// missing, the device may hold the full image, so the summary has to keep the two cases apart.
void TestApctlCommands::upgradeSummaryTellsEveryBlockWasSent()
{
    UploadResult lost;
    lost.outcome = UploadOutcome::TimedOut;
    lost.text = QStringLiteral("Time Out");
    lost.bytes = 512;
    lost.everyBlockSent = true;
    UploadResult silent = lost;
    silent.everyBlockSent = false;
    const QList<Apctl::UpgradeResult> results{{QStringLiteral("10.0.0.10"), lost, QString()},
                                              {QStringLiteral("10.0.0.11"), silent, QString()}};
    // The text is the command's: what runUpgrade() makes of each result.
    QVERIFY(Apctl::upgradeSummaryJson(results).contains("\"every_block_sent\": true"));
    QVERIFY(Apctl::upgradeSummaryJson(results).contains("\"every_block_sent\": false"));
}

// The address and the MAC belong to the same device, which the file alone does not show. The
// refusal therefore comes after the search, though still with status 2, and the message names both
// places as file and line.
void TestApctlCommands::setIpBatchNamingOneDeviceTwiceIsRefused()
{
    QTemporaryDir dir;
    QFile list(dir.filePath(QStringLiteral("hosts.csv")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("10.1.0.20,10.1.0.30,255.255.255.0,0.0.0.0\n"
               "00-0A-FF-3C-41-02,10.1.0.31,255.255.255.0,0.0.0.0\n");
    list.close();
    Rig rig;
    rig.devices = {deviceA(), deviceB()};
    QCOMPARE(rig.run(QStringLiteral("set-ip --from %1 --wait 0.3").arg(list.fileName())), 2);
    QVERIFY2(
        rig.stderrText().contains(QStringLiteral("%1:1 (10.1.0.20) and %1:2 (00-0A-FF-3C-41-02) name one "
                                                 "device (00-0A-FF-3C-41-02) and give it two different "
                                                 "configurations; nothing was sent")
                                      .arg(list.fileName())),
        qPrintable(rig.stderrText()));
    // The search went out; no Set-IP request did.
    QVERIFY(rig.wireOfLength(32).isEmpty());
    QVERIFY(!rig.wireOfLength(16).isEmpty());
}

// The main function creates a QCoreApplication, which needs no display and provides the event loop
// that the rig's timers depend on.
QTEST_GUILESS_MAIN(TestApctlCommands)
#include "tst_apctlcommands.moc"
