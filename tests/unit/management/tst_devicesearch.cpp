#include "hostnet/adapterenumeration.h"
#include "management/devicesearch.h"
#include "management/programvalues.h"
#include "platform/udpendpointarray.h"
#include "support/fakeclock.h"
#include "support/fakehost.h"
#include "support/testwire.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// A 92-byte discovery reply with the given sequence; the MAC's last byte and the
// name tell devices apart.
QByteArray discoveryReply(qint16 sequence, quint8 macTail = 0x9b,
                          const QByteArray &name = QByteArrayLiteral("AP"))
{
    // Fields not set here keep the defaults of TestWire. The sequence must be the one last sent,
    // or the search drops the reply.
    TestWire::DiscoveryReply reply;
    reply.sequence = sequence;
    reply.deviceMac[5] = static_cast<char>(macTail);
    reply.name = name;
    return reply.bytes();
}

// The search with fake adapters and fake endpoints: adapter i has the address
// 10.<i>.0.1, the MAC 02-00-00-00-00-<i+1> and the interface eth<i+1>.
struct SearchRig
{
    FakeHostNetwork network;
    FakeEndpointFactory factory;
    ProgramValues values;
    UdpEndpointArray endpoints{factory};
    AdapterEnumeration enumeration{network};
    FakeClock clock;
    DeviceSearch search{values, endpoints, enumeration, clock};
    // Filled by the signal and not cleared by run(), so it adds up over several searches.
    QList<DeviceEntry> listed;

    explicit SearchRig(int adapters)
    {
        setAdapters(adapters);
        QObject::connect(&search, &DeviceSearch::deviceListed, &search,
                         [this](const DeviceEntry &entry) { listed.append(entry); });
    }

    // Replaces the host's adapters. The search takes notice at its next begin(), which lets a test
    // remove an adapter between two runs.
    void setAdapters(int adapters)
    {
        network.info.records.clear();
        for (int i = 0; i < adapters; ++i)
            network.info.records.append(FakeHostNetwork::ethernet(QStringLiteral("10.%1.0.1").arg(i), i + 1));
    }

    // The three steps have to come in this order: begin() enumerates the adapters, and only bound
    // endpoints can send. If enumeration fails, nothing is bound or sent. A failing bind or send
    // does not change the result.
    bool run()
    {
        if (!search.begin())
            return false;
        search.BindSearchEndpoints();
        search.SendDiscoveryRequests();
        return true;
    }

    // Gives null when there is no such element. Element 0 is there even before the first search,
    // so a test can prepare it to fail.
    FakeEndpoint *endpoint(int index) const { return qobject_cast<FakeEndpoint *>(endpoints.at(index)); }

    // Bound endpoint, local address and interface, and what each sent, one line each.
    QStringList sendLog() const
    {
        QStringList lines;
        // Goes by the adapter count of the last enumeration, so an adapter without an endpoint
        // shows up as "missing" instead of being left out.
        for (int i = 0; i < values.AdapterCount; ++i) {
            const FakeEndpoint *e = endpoint(i);
            if (!e) {
                lines.append(QStringLiteral("%1: missing").arg(i));
                continue;
            }
            QString line = QStringLiteral("%1: %2 %3:%4")
                               .arg(i)
                               .arg(e->boundInterface, e->localIp())
                               .arg(e->localPort());
            for (const FakeEndpoint::Sent &s : e->sent)
                line += QStringLiteral(" -> %1:%2 %3")
                            .arg(s.host)
                            .arg(s.port)
                            .arg(QString::fromLatin1(s.data.toHex()));
            lines.append(line);
        }
        return lines;
    }

    QStringList listedAddresses() const
    {
        QStringList result;
        for (const DeviceEntry &entry : listed)
            result.append(entry.texts.ipAddress);
        return result;
    }
};

// The 16 request bytes as lower-case hex: magic, operation, sequence, the adapter's
// MAC 02-00-00-00-00-<macTail>, zero tail.
QString requestHex(int sequence, int macTail)
{
    // The sequence takes four hex digits, high byte first. For sequence 257 and macTail 2 the
    // result is 876543211000, 0101, 0200000000, 02 and 0000 in a row, 32 digits for 16 bytes.
    return QStringLiteral("876543211000") + QStringLiteral("%1").arg(sequence, 4, 16, QLatin1Char('0')) +
           QStringLiteral("0200000000") + QStringLiteral("%1").arg(macTail, 2, 16, QLatin1Char('0')) +
           QStringLiteral("0000");
}

} // namespace

class TestDeviceSearch : public QObject
{
    Q_OBJECT

private slots:
    void bindsAndSendsThroughEveryAdapter();
    void sequenceIsWrittenAndStaysAt32767_data();
    void sequenceIsWrittenAndStaysAt32767();
    void repliesOfThePreviousSearchAreIgnored();
    void duplicatesShareAddressAndMac();
    void searchesEveryAdapterBeyondEleven();
    void everyDistinctDeviceIsListedBeyondAHundred();
    void selectedAdapterIpIsTheEndpointOfTheLastListedDevice();
    void entryCarriesTheDeviceValue();
    void roundTripIsTimedFromTheRequestOnItsAdapter();
    void openEndpointIsNotBoundAgain();
    void failingEndpointDoesNotStopTheNext_data();
    void failingEndpointDoesNotStopTheNext();
    void secondSearchRecreatesElementOne();
    void closeSearchEndpointsClosesAll();
    void enumerationFailureStopsTheSearch();
};

// All endpoints share local port 4001 and are told apart by address and interface. One comparison
// of the log covers binding, destination and contents together.
void TestDeviceSearch::bindsAndSendsThroughEveryAdapter()
{
    SearchRig rig(3);
    QVERIFY(rig.run());

    QCOMPARE(rig.values.AdapterCount, qint16(3));
    // Each copy carries the MAC of the adapter it leaves through, in bytes 8 to 13.
    QCOMPARE(
        rig.sendLog(),
        QStringList({QStringLiteral("0: eth1 10.0.0.1:4001 -> 255.255.255.255:4000 ") + requestHex(1, 1),
                     QStringLiteral("1: eth2 10.1.0.1:4001 -> 255.255.255.255:4000 ") + requestHex(1, 2),
                     QStringLiteral("2: eth3 10.2.0.1:4001 -> 255.255.255.255:4000 ") + requestHex(1, 3)}));
}

// A search sends the number after the one before it, up to 32767, the largest qint16. There it
// stays, as one more would not fit. 257 is 0x0101, so its high byte has to be written too.
void TestDeviceSearch::sequenceIsWrittenAndStaysAt32767_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("sent");

    QTest::addRow("first search sends 1") << 0 << 1;
    QTest::addRow("257 after 256") << 256 << 257;
    QTest::addRow("32767 after 32766") << 32766 << 32767;
    QTest::addRow("32767 again at the top") << 32767 << 32767;
}

void TestDeviceSearch::sequenceIsWrittenAndStaysAt32767()
{
    QFETCH(int, before);
    QFETCH(int, sent);
    SearchRig rig(1);
    rig.search.setSearchSequence(static_cast<qint16>(before));
    QVERIFY(rig.run());

    QCOMPARE(int(rig.search.searchSequence()), sent);
    const FakeEndpoint *e = rig.endpoint(0);
    QCOMPARE(e->sent.size(), 1);
    const QByteArray request = e->sent.first().data;
    // Bytes 6 and 7 hold the number with the high byte first: 32767 is sent as 7F FF. The cast to
    // quint8 keeps FF from being read as -1 where char is signed.
    QCOMPARE(int(static_cast<quint8>(request[6])), (sent >> 8) & 0xff);
    QCOMPARE(int(static_cast<quint8>(request[7])), sent & 0xff);

    // Only a reply carrying the number just sent is taken.
    rig.endpoint(0)->deliver(discoveryReply(static_cast<qint16>(sent - 1)), QStringLiteral("10.0.0.50"));
    QVERIFY(rig.listed.isEmpty());
    rig.endpoint(0)->deliver(discoveryReply(static_cast<qint16>(sent)), QStringLiteral("10.0.0.51"));
    QCOMPARE(rig.listedAddresses().last(), QStringLiteral("10.0.0.51"));
}

// The endpoint stays open between the searches, so a late answer to the first one can still arrive
// during the second. Its number 1 no longer matches 2, and it is neither listed nor counted.
void TestDeviceSearch::repliesOfThePreviousSearchAreIgnored()
{
    SearchRig rig(1);
    QVERIFY(rig.run());
    QVERIFY(rig.run());
    QCOMPARE(int(rig.search.searchSequence()), 2);

    rig.endpoint(0)->deliver(discoveryReply(1), QStringLiteral("10.0.0.20"));
    QVERIFY(rig.listed.isEmpty());
    QCOMPARE(rig.search.replyCount(), 0);
    rig.endpoint(0)->deliver(discoveryReply(2), QStringLiteral("10.0.0.20"));
    QCOMPARE(rig.listedAddresses(), QStringList{QStringLiteral("10.0.0.20")});
}

// A device is known by address and MAC together. Eight replies arrive here: the second, seventh
// and eighth repeat a known pair, and the other five are listed in order of arrival.
void TestDeviceSearch::duplicatesShareAddressAndMac()
{
    SearchRig rig(2);
    QVERIFY(rig.run());
    const qint16 seq = rig.search.searchSequence();
    const auto listedDevices = [&rig] {
        QStringList result;
        for (const DeviceEntry &entry : rig.listed)
            result.append(entry.texts.ipAddress + QLatin1Char(' ') + entry.texts.macAddress);
        return result;
    };

    rig.endpoint(0)->deliver(discoveryReply(seq, 0x01, "first"), QStringLiteral("10.0.0.20"));
    // The same device through the other adapter, with other contents: not listed again.
    rig.endpoint(1)->deliver(discoveryReply(seq, 0x01, "other"), QStringLiteral("10.0.0.20"));
    // Another device on the same address (factory-fresh ones share their default).
    rig.endpoint(0)->deliver(discoveryReply(seq, 0x02, "second"), QStringLiteral("10.0.0.20"));
    // Unconfigured devices answering from 0.0.0.0.
    rig.endpoint(1)->deliver(discoveryReply(seq, 0x03, "fresh"), QStringLiteral("0.0.0.0"));
    rig.endpoint(1)->deliver(discoveryReply(seq, 0x04, "fresh"), QStringLiteral("0.0.0.0"));
    // Another address with the same MAC is another entry.
    rig.endpoint(0)->deliver(discoveryReply(seq, 0x01, "first"), QStringLiteral("10.0.0.21"));
    // These two repeat entries that are not the latest, so a reply has to be compared with the
    // whole list and not just with its end.
    rig.endpoint(0)->deliver(discoveryReply(seq, 0x02, "second"), QStringLiteral("10.0.0.20"));
    rig.endpoint(0)->deliver(discoveryReply(seq, 0x04, "fresh"), QStringLiteral("0.0.0.0"));

    QCOMPARE(listedDevices(), QStringList({QStringLiteral("10.0.0.20 00-0A-FF-3C-41-01"),
                                           QStringLiteral("10.0.0.20 00-0A-FF-3C-41-02"),
                                           QStringLiteral("0.0.0.0 00-0A-FF-3C-41-03"),
                                           QStringLiteral("0.0.0.0 00-0A-FF-3C-41-04"),
                                           QStringLiteral("10.0.0.21 00-0A-FF-3C-41-01")}));
    // The first reply wins: the name "other" from the duplicate does not replace it.
    QCOMPARE(rig.listed.first().texts.deviceName, QStringLiteral("first"));
    QCOMPARE(rig.listed[1].texts.deviceMac, QByteArrayLiteral("\x00\x0a\xff\x3c\x41\x02"));
    // Duplicates count as accepted replies all the same.
    QCOMPARE(rig.search.replyCount(), 8);

    // A new search forgets the devices.
    QVERIFY(rig.run());
    rig.endpoint(1)->deliver(discoveryReply(rig.search.searchSequence()), QStringLiteral("10.0.0.20"));
    // Five entries from the first search and one from the second make six in the rig's own list,
    // while the search's reply count starts again.
    QCOMPARE(rig.listed.size(), 6);
    QCOMPARE(rig.search.replyCount(), 1);
}

void TestDeviceSearch::searchesEveryAdapterBeyondEleven()
{
    SearchRig rig(14);
    QVERIFY(rig.run());
    QCOMPARE(rig.values.AdapterCount, qint16(14));
    const QStringList log = rig.sendLog();
    QCOMPARE(log.size(), 14);
    for (int i = 0; i < 14; ++i)
        QCOMPARE(log[i], QStringLiteral("%1: eth%2 10.%1.0.1:4001 -> 255.255.255.255:4000 %3")
                             .arg(i)
                             .arg(i + 1)
                             .arg(requestHex(1, i + 1)));
    // A device behind the fourteenth adapter is listed with that adapter.
    rig.endpoint(13)->deliver(discoveryReply(rig.search.searchSequence()), QStringLiteral("10.13.0.20"));
    QCOMPARE(rig.listed.size(), 1);
    QCOMPARE(rig.listed[0].adapterIp, QStringLiteral("10.13.0.1"));
    // The interface number is one above the number in the name, so eth14 has 15. Mixing up the
    // two, or either with the array index 13, would fail here.
    QCOMPARE(rig.listed[0].adapter, (AdapterInterface{15, QStringLiteral("eth14")}));
    QCOMPARE(rig.values.SelectedAdapterInterface, (AdapterInterface{15, QStringLiteral("eth14")}));
}

// Sends 250 devices twice. The first round must list them all in order and the second must add
// nothing, though its replies still count, which makes 500.
void TestDeviceSearch::everyDistinctDeviceIsListedBeyondAHundred()
{
    SearchRig rig(1);
    QVERIFY(rig.run());
    const qint16 seq = rig.search.searchSequence();
    constexpr int Devices = 250;
    QStringList expected;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < Devices; ++i) {
            const QString ip = QStringLiteral("10.99.%1.%2").arg(i / 200).arg(i % 200 + 1);
            if (round == 0)
                expected.append(ip);
            rig.endpoint(0)->deliver(discoveryReply(seq, static_cast<quint8>(i)), ip);
        }
    }
    QCOMPARE(rig.listedAddresses(), expected);
    QCOMPARE(rig.search.replyCount(), 2 * Devices);
}

// The selected address follows the endpoint on which a device was newly listed. The duplicate
// comes in through endpoint 0 on purpose: if it counted, the selection would jump back to
// 10.0.0.1.
void TestDeviceSearch::selectedAdapterIpIsTheEndpointOfTheLastListedDevice()
{
    SearchRig rig(2);
    QVERIFY(rig.run());
    QCOMPARE(rig.values.SelectedAdapterIp, QString());
    const qint16 seq = rig.search.searchSequence();

    rig.endpoint(0)->deliver(discoveryReply(seq), QStringLiteral("10.0.0.20"));
    QCOMPARE(rig.values.SelectedAdapterIp, QStringLiteral("10.0.0.1"));
    rig.endpoint(1)->deliver(discoveryReply(seq), QStringLiteral("10.1.0.20"));
    QCOMPARE(rig.values.SelectedAdapterIp, QStringLiteral("10.1.0.1"));
    // Neither a duplicate nor a rejected reply moves it.
    rig.endpoint(0)->deliver(discoveryReply(seq), QStringLiteral("10.1.0.20"));
    rig.endpoint(0)->deliver(discoveryReply(static_cast<qint16>(seq + 1)), QStringLiteral("10.0.0.30"));
    QCOMPARE(rig.values.SelectedAdapterIp, QStringLiteral("10.1.0.1"));

    // Each entry remembers the adapter it answered on.
    QCOMPARE(rig.listed.size(), 2);
    QCOMPARE(rig.listed[0].adapterIp, QStringLiteral("10.0.0.1"));
    QCOMPARE(rig.listed[1].adapterIp, QStringLiteral("10.1.0.1"));

    // Kept across searches until the next device is listed.
    QVERIFY(rig.run());
    // No reply has arrived in this search yet, so the value is still the one from the search
    // before.
    QCOMPARE(rig.values.SelectedAdapterIp, QStringLiteral("10.1.0.1"));
}

void TestDeviceSearch::entryCarriesTheDeviceValue()
{
    // Two adapters, both without an address: only the interface tells them apart, and
    // the value of a device on the second must name the second.
    SearchRig rig(0);
    for (int i = 0; i < 2; ++i)
        rig.network.info.records.append(FakeHostNetwork::ethernet(QStringLiteral("0.0.0.0"), i + 1));
    QVERIFY(rig.run());
    const qint16 seq = rig.search.searchSequence();
    rig.endpoint(1)->deliver(discoveryReply(seq, 0x07), QStringLiteral("0.0.0.0"));
    QCOMPARE(rig.listed.size(), 1);
    const DeviceTarget device = rig.listed[0].target();
    QCOMPARE(device.mac, QByteArray::fromHex("000aff3c4107"));
    QCOMPARE(device.macText(), QStringLiteral("00-0A-FF-3C-41-07"));
    QCOMPARE(device.ip, QStringLiteral("0.0.0.0"));
    QCOMPARE(device.adapterIp, QStringLiteral("0.0.0.0"));
    QCOMPARE(device.adapter, rig.values.HostAdapters[1].kernelInterface());
    QVERIFY(device.hasAdapter());
    QVERIFY(!(device.adapter == rig.values.HostAdapters[0].kernelInterface()));
}

void TestDeviceSearch::roundTripIsTimedFromTheRequestOnItsAdapter()
{
    constexpr qint64 Ms = 1'000'000;
    SearchRig rig(3);
    QVERIFY(rig.search.begin());
    rig.search.BindSearchEndpoints();
    // The third adapter cannot send: a reply through it has no request to time from.
    rig.endpoint(2)->failSend = true;
    QCOMPARE(rig.search.SendDiscoveryRequests(), 2);
    const qint16 seq = rig.search.searchSequence();
    rig.clock.now += 3 * Ms;
    rig.endpoint(0)->deliver(discoveryReply(seq, 0x01), QStringLiteral("10.0.0.20"));
    rig.clock.now += 4 * Ms;
    rig.endpoint(1)->deliver(discoveryReply(seq, 0x02), QStringLiteral("10.1.0.20"));
    rig.endpoint(2)->deliver(discoveryReply(seq, 0x03), QStringLiteral("10.2.0.20"));
    // The same device again through another adapter is not listed, nor timed again.
    rig.endpoint(1)->deliver(discoveryReply(seq, 0x01), QStringLiteral("10.0.0.20"));
    QCOMPARE(rig.listed.size(), 3);
    QCOMPARE(rig.listed[0].target().roundTrip, std::optional<qint64>(3 * Ms));
    QCOMPARE(rig.listed[1].target().roundTrip, std::optional<qint64>(7 * Ms));
    QCOMPARE(rig.listed[2].target().roundTrip, std::nullopt);

    // The next search times from its own request, not the first one's.
    rig.clock.now += 500 * Ms;
    rig.endpoint(2)->failSend = false;
    QVERIFY(rig.run());
    rig.clock.now += 2 * Ms;
    rig.endpoint(2)->deliver(discoveryReply(rig.search.searchSequence(), 0x03), QStringLiteral("10.2.0.20"));
    QCOMPARE(rig.listed.size(), 4);
    QCOMPARE(rig.listed[3].target().roundTrip, std::optional<qint64>(2 * Ms));
    // The measurement is no part of which device it is.
    DeviceTarget unmeasured = rig.listed[3].target();
    unmeasured.roundTrip.reset();
    QVERIFY(unmeasured == rig.listed[3].target());
}

// An open endpoint is used again, yet each request must go to the broadcast address and port 4000.
// The reply from port 5555 moves the remote port, so the second search has to set it back before
// sending.
void TestDeviceSearch::openEndpointIsNotBoundAgain()
{
    SearchRig rig(1);
    QVERIFY(rig.run());
    FakeEndpoint *e = rig.endpoint(0);
    // A reply from another port moves the endpoint's remote port.
    e->deliver(discoveryReply(rig.search.searchSequence()), QStringLiteral("10.0.0.20"), 5555);
    QCOMPARE(e->remotePort(), quint16(5555));

    QVERIFY(rig.run());
    QCOMPARE(rig.endpoint(0), e);
    QCOMPARE(e->bindCount, 1);
    QCOMPARE(e->sent.size(), 2);
    QCOMPARE(e->sent[1].host, QStringLiteral("255.255.255.255"));
    QCOMPARE(e->sent[1].port, quint16(4000));
    QCOMPARE(e->sent[1].data.mid(6, 2), QByteArrayLiteral("\x00\x02"));
}

void TestDeviceSearch::failingEndpointDoesNotStopTheNext_data()
{
    QTest::addColumn<bool>("failBind");
    QTest::addColumn<bool>("failSend");

    QTest::addRow("first endpoint cannot bind") << true << false;
    QTest::addRow("first endpoint cannot send") << false << true;
}

// The failure is set on element 0 before the run. The run must still succeed, and the other two
// adapters must bind, send and take replies as usual.
void TestDeviceSearch::failingEndpointDoesNotStopTheNext()
{
    QFETCH(bool, failBind);
    QFETCH(bool, failSend);
    SearchRig rig(3);
    rig.endpoint(0)->failBind = failBind;
    rig.endpoint(0)->failSend = failSend;
    QVERIFY(rig.run());

    QVERIFY(rig.endpoint(0)->sent.isEmpty());
    // mid(1) leaves out element 0, whose line depends on which step failed.
    QCOMPARE(
        rig.sendLog().mid(1),
        QStringList({QStringLiteral("1: eth2 10.1.0.1:4001 -> 255.255.255.255:4000 ") + requestHex(1, 2),
                     QStringLiteral("2: eth3 10.2.0.1:4001 -> 255.255.255.255:4000 ") + requestHex(1, 3)}));

    rig.endpoint(2)->deliver(discoveryReply(rig.search.searchSequence()), QStringLiteral("10.2.0.20"));
    QCOMPARE(rig.listedAddresses(), QStringList{QStringLiteral("10.2.0.20")});
    QCOMPARE(rig.values.SelectedAdapterIp, QStringLiteral("10.2.0.1"));
}

// Element 0 is kept from one search to the next, while element 1 is replaced by a new object.
// Pointers to it must therefore not be held across a search.
void TestDeviceSearch::secondSearchRecreatesElementOne()
{
    SearchRig rig(2);
    QVERIFY(rig.run());
    FakeEndpoint *first0 = rig.endpoint(0);
    // A QPointer turns null when its object is deleted, so the old element can be watched without
    // touching freed memory.
    QPointer<FakeEndpoint> first1 = rig.endpoint(1);
    QVERIFY(first1);

    QVERIFY(rig.run());
    QCOMPARE(rig.endpoint(0), first0);
    QVERIFY(rig.endpoint(1) != first1.data());
    // The old element is closed at once and goes away with the next event cycle.
    QVERIFY(!first1 || first1->state() == 0);
    // Deletion is deferred, so the event loop has to run before the pointer clears. QTRY_VERIFY
    // keeps it running while it waits.
    QTRY_VERIFY(!first1);
    QCOMPARE(rig.factory.created.size(), 2);
    // Element 1 is new: bound afresh and sending through adapter 1.
    QCOMPARE(rig.endpoint(1)->bindCount, 1);
    // The new endpoint sends sequence 2, since this is the second search, and still carries the
    // MAC of adapter 1.
    QCOMPARE(rig.sendLog().at(1),
             QStringLiteral("1: eth2 10.1.0.1:4001 -> 255.255.255.255:4000 ") + requestHex(2, 2));

    // A host that lost its second adapter ends with element 0 only.
    rig.setAdapters(1);
    QVERIFY(rig.run());
    QVERIFY(!rig.endpoints.contains(1));
    QCOMPARE(rig.values.AdapterCount, qint16(1));
}

// Closing sets the state to 0 but leaves the elements in the array, where the next search opens
// them again. Element 0 is the same object throughout, so its bind count reaches 2.
void TestDeviceSearch::closeSearchEndpointsClosesAll()
{
    SearchRig rig(3);
    QVERIFY(rig.run());
    rig.search.CloseSearchEndpoints();
    for (int i = 0; i < 3; ++i)
        QVERIFY2(rig.endpoint(i)->state() == 0, qPrintable(QStringLiteral("endpoint %1 still open").arg(i)));

    // Closed endpoints take no replies; the next search binds them all again.
    rig.endpoint(0)->deliver(discoveryReply(rig.search.searchSequence()), QStringLiteral("10.0.0.20"));
    QVERIFY(rig.listed.isEmpty());
    QVERIFY(rig.run());
    QCOMPARE(rig.endpoint(0)->bindCount, 2);
    QCOMPARE(rig.endpoint(0)->state(), 1);
    QCOMPARE(rig.endpoint(1)->state(), 1);
    QCOMPARE(rig.endpoint(2)->state(), 1);
}

// Calls begin() directly, because run() reduces the result to true or false. Element 0 exists even
// without an adapter and must be left unbound and silent.
void TestDeviceSearch::enumerationFailureStopsTheSearch()
{
    SearchRig rig(0);
    const AdapterEnumerationResult result = rig.search.begin();
    QCOMPARE(result.outcome, AdapterEnumerationResult::Outcome::NoAdapter);
    QCOMPARE(result.text(), QStringLiteral("No network adapter card, please lanch a network card"));
    QCOMPARE(rig.endpoint(0)->bindCount, 0);
    QVERIFY(rig.endpoint(0)->sent.isEmpty());
}

// The main made here creates a QCoreApplication, whose event loop the deferred deletion above
// needs, but no GUI.
QTEST_GUILESS_MAIN(TestDeviceSearch)
#include "tst_devicesearch.moc"
