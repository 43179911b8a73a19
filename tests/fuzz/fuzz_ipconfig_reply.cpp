// The Set IP dialog's exchange: OK clicks, new openings and datagrams from the device
// or from elsewhere in any order. Every request must keep its layout, and a reply may
// count only when it comes from the selected device and carries the magic and the
// latest sequence number; a datagram from any other source changes nothing.
#include "fuzzsupport.h"
#include "ipconfig/setipexchange.h"
#include "ipconfig/setipsession.h"
#include "management/programvalues.h"
#include "platform/clock.h"
#include "platform/udpendpoint.h"

#include <QString>
#include <iterator>

namespace {

// A byte past the end reads as 0, so an offset can be looked up before the length is tested, as
// with the result byte of a three-byte datagram. The cast keeps bytes from 0x80 up positive, so
// that 0xA0 compares as 160 and not as a negative char.
quint8 at(const QByteArray &bytes, int offset)
{
    return offset < bytes.size() ? static_cast<quint8>(bytes.at(offset)) : 0;
}

// QByteArrayLiteral takes the length from the literal. Built from a plain C string, this address
// would end at its leading zero byte and hold nothing.
const QByteArray DeviceMac = QByteArrayLiteral("\x00\x0a\xff\x3c\x41\x9b");
const QByteArray HostMac = QByteArrayLiteral("\x02\x00\x00\x00\x00\x01");

// Holds for a request just built, before any reply is taken, since a follow-up overwrites bytes 4
// and 5. `opSecond` is 0x10 for a static address and 0x11 for DHCP. The sequence lies high byte
// first: 258 is stored as 01 02.
void checkRequest(const SetIpSession &session, int opSecond)
{
    const QByteArray &b = session.buffer();
    FUZZ_CHECK(b.size() == SetIpSession::BufferLength);
    FUZZ_CHECK(b.startsWith(QByteArrayLiteral("\x87\x65\x43\x21")));
    FUZZ_CHECK(at(b, 4) == 0x20 && at(b, 5) == opSecond);
    FUZZ_CHECK(static_cast<qint16>(at(b, 6) << 8 | at(b, 7)) == session.sequence());
    FUZZ_CHECK(b.mid(8, 6) == DeviceMac && b.mid(14, 6) == HostMac);
}

const QString DeviceIp = QStringLiteral("10.99.0.7");
const char *const Sources[] = {"10.99.0.7", "10.99.0.8", "10.99.0.70", "0.0.0.0", "10.77.0.1", "10.99.0.07"};

// sock1 as the exchange sees it: what it sends is dropped, what arrives is injected.
class FuzzEndpoint : public UdpEndpoint
{
public:
    using UdpEndpoint::UdpEndpoint;
    void setRemoteHost(const QString &host) override { m_remoteHost = host; }
    QString remoteHost() const override { return m_remoteHost; }
    void setRemotePort(quint16 port) override { m_remotePort = port; }
    quint16 remotePort() const override { return m_remotePort; }
    bool bind(quint16, const QString &, const QString &) override { return true; }
    // Reports success and drops the bytes, so requests are checked in the session's buffer, not
    // here.
    bool sendData(const QByteArray &) override { return true; }
    QByteArray getData() override { return m_current; }
    QString remoteHostIp() const override { return m_source; }
    quint16 remoteHostPort() const override { return 4000; }
    QString localIp() const override { return QStringLiteral("10.77.0.1"); }
    quint16 localPort() const override { return 4001; }
    int state() const override { return 1; }
    void close() override {}
    QString errorString() const override { return QString(); }

    // Data and source must be set before the signal goes out, because a directly connected slot
    // runs inside the emit and reads them through getData() and remoteHostIp().
    void deliver(const QByteArray &data, const QString &source)
    {
        m_current = data;
        m_source = source;
        emit dataArrival(data.size());
    }

private:
    QString m_remoteHost;
    quint16 m_remotePort = 0;
    QByteArray m_current;
    QString m_source;
};

class FuzzEndpoints : public UdpEndpointFactory
{
public:
    // The parent is handed on to the endpoint, and the pointer kept here is only a borrowed view
    // of the latest one created, through which the fuzzer injects datagrams.
    UdpEndpoint *createEndpoint(QObject *parent) override { return endpoint = new FuzzEndpoint(parent); }
    FuzzEndpoint *endpoint = nullptr;
};

class NoWait : public Clock
{
public:
    qint64 nanoseconds() const override { return 0; }
    // Tests the condition once and returns without waiting, so a condition not yet met counts as a
    // timeout. An empty function gives false.
    bool waitUntil(double, const std::function<bool()> &done) override { return done && done(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    SetIpSession session;
    FuzzEndpoints endpoints;
    NoWait clock;
    SetIpExchange exchange(endpoints, clock, session);
    ProgramValues values;
    values.HostAdapters[0].IpText = QStringLiteral("10.77.0.1");
    values.HostAdapters[0].MacAddress = HostMac;
    values.AdapterCount = 1;
    values.SelectedAdapterIp = QStringLiteral("10.77.0.1");
    values.SelectedDeviceIp = DeviceIp;
    values.SelectedDeviceMac = DeviceMac;
    FUZZ_CHECK(!exchange.open(values, values.selectedDevice()));
    FUZZ_CHECK(session.sequence() == 0 && session.mode() == SetIpSession::Mode::None);
    int answers = 0;
    // Counting the signals lets each delivery be checked for exactly one answer or none.
    QObject::connect(&exchange, &SetIpExchange::answered, &exchange, [&] { ++answers; });

    // The cap bounds the time one long input can take.
    for (int step = 0; step < 4096 && !in.empty(); ++step) {
        const std::uint8_t op = in.byte();
        switch (op % 5) {
        case 0: { // OK with the static option
            const qint16 before = session.sequence();
            session.nextRequest();
            // The sequence stops at 32767 instead of wrapping to a negative number.
            FUZZ_CHECK(session.sequence() == (before == 32767 ? 32767 : before + 1));
            const QByteArray ip = in.bytes(4), mask = in.bytes(4), gateway = in.bytes(4);
            session.buildStaticIpRequest(DeviceMac, HostMac, ip, mask, gateway);
            checkRequest(session, 0x10);
            // An address cut short by the end of the input must be filled up with zeros: 0A 4D
            // becomes 0A 4D 00 00.
            FUZZ_CHECK(session.buffer().mid(20, 4) == ip.leftJustified(4, '\0'));
            FUZZ_CHECK(session.buffer().mid(24, 4) == mask.leftJustified(4, '\0'));
            FUZZ_CHECK(session.buffer().mid(28, 4) == gateway.leftJustified(4, '\0'));
            break;
        }
        case 1: { // OK with the DHCP option: offsets 20..31 stay as they were
            // Taken before the build, so addresses left by an earlier static request must survive
            // it.
            const QByteArray tail = session.buffer().mid(20);
            session.nextRequest();
            session.buildEnableDhcpRequest(DeviceMac, HostMac);
            checkRequest(session, 0x11);
            FUZZ_CHECK(session.buffer().mid(20) == tail);
            break;
        }
        case 2: { // a datagram arrives on sock1, from the device (source 0) or elsewhere
            const QByteArray datagram = in.bytes(in.byte());
            const QString source = QLatin1String(Sources[in.byte() % std::size(Sources)]);
            // The session judges the bytes without knowing their source. The same datagram then
            // goes through the exchange, which has to add the source test.
            const SetIpSession::Reply reply = session.takeReply(datagram);
            // Before the first OK the sequence is 0, so a datagram with zeros in bytes 6 and 7 can
            // already match.
            const bool ours =
                datagram.size() >= 24 && datagram.startsWith(QByteArrayLiteral("\x87\x65\x43\x21")) &&
                static_cast<qint16>(at(datagram, 6) << 8 | at(datagram, 7)) == session.sequence() &&
                at(datagram, 4) != 0x10; // a discovery reply is never the answer
            const quint8 result = at(datagram, 21);
            // Byte 21 decides only for a matching datagram: 0 is success, 1 is failure, and a 2 is
            // ignored like a foreign datagram.
            const SetIpSession::Reply expected = !ours         ? SetIpSession::Reply::Ignored
                                                 : result == 0 ? SetIpSession::Reply::Success
                                                 : result == 1 ? SetIpSession::Reply::Failure
                                                               : SetIpSession::Reply::Ignored;
            FUZZ_CHECK(reply == expected);
            // The snapshot follows takeReply(), so the comparisons below show only what the
            // delivery changed.
            const QByteArray buffer = session.buffer();
            const SetIpSession::Mode mode = session.mode();
            const qint16 sequence = session.sequence();
            const int answersBefore = answers;
            endpoints.endpoint->deliver(datagram, source);
            if (source != DeviceIp || reply == SetIpSession::Reply::Ignored) {
                // Not the device's answer: nothing changes.
                FUZZ_CHECK(answers == answersBefore);
                FUZZ_CHECK(session.buffer() == buffer && session.mode() == mode &&
                           session.sequence() == sequence);
                break;
            }
            // An accepted reply does not use up its sequence number: the same datagram delivered
            // again must be answered again.
            FUZZ_CHECK(answers == answersBefore + 1);
            // The exchange wrote the follow-up; the session's own check below starts again
            // from the request as it was.
            FUZZ_CHECK(session.buffer().mid(6) == buffer.mid(6));
            if (reply == SetIpSession::Reply::Success) {
                const QByteArray before = buffer;
                // The exchange has already written its follow-up, so this second call must give
                // the same bytes: the earlier buffer with only bytes 4 and 5 replaced.
                const QByteArray followUp = session.followUp();
                QByteArray expectedFollowUp = before;
                expectedFollowUp[4] = static_cast<char>(0xA0);
                expectedFollowUp[5] = static_cast<char>(0x99);
                FUZZ_CHECK(followUp == expectedFollowUp);
            }
            break;
        }
        case 3: // the dialog is opened again
            FUZZ_CHECK(!exchange.open(values, values.selectedDevice()));
            // Reopening restarts the numbering, so replies are matched against 0 again until the
            // next OK.
            FUZZ_CHECK(session.sequence() == 0);
            FUZZ_CHECK(session.buffer().startsWith(QByteArrayLiteral("\x87\x65\x43\x21")));
            break;
        default: { // OK clicks that the input check refuses: their numbers are used up
            // Up to 255 clicks per step bring the upper limit within reach of a short input: 129
            // such steps from 0 pass 32767, where a wrapped number would turn negative.
            const int clicks = in.byte();
            for (int i = 0; i < clicks; ++i)
                session.nextRequest();
            FUZZ_CHECK(session.sequence() >= 0);
            break;
        }
        }
    }
    return 0;
}
