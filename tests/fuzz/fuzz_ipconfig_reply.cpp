// The Set IP dialog's exchange: OK clicks, new openings and device replies in any
// order. Every request must keep its layout, and a reply may count only when it
// carries the magic and the latest sequence number.
#include "fuzzsupport.h"
#include "setipsession.h"

#include <QString>

namespace {

quint8 at(const QByteArray &bytes, int offset)
{
    return offset < bytes.size() ? static_cast<quint8>(bytes.at(offset)) : 0;
}

const QByteArray DeviceMac = QByteArrayLiteral("\x00\x0a\xff\x3c\x41\x9b");
const QByteArray HostMac = QByteArrayLiteral("\x02\x00\x00\x00\x00\x01");

void checkRequest(const SetIpSession &session, int opSecond)
{
    const QByteArray &b = session.buffer();
    FUZZ_CHECK(b.size() == SetIpSession::BufferLength);
    FUZZ_CHECK(b.startsWith(QByteArrayLiteral("\x87\x65\x43\x21")));
    FUZZ_CHECK(at(b, 4) == 0x20 && at(b, 5) == opSecond);
    FUZZ_CHECK(static_cast<qint16>(at(b, 6) << 8 | at(b, 7)) == session.sequence());
    FUZZ_CHECK(b.mid(8, 6) == DeviceMac && b.mid(14, 6) == HostMac);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    SetIpSession session;
    session.load();
    FUZZ_CHECK(session.sequence() == 0 && session.mode() == SetIpSession::Mode::None);

    for (int step = 0; step < 4096 && !in.empty(); ++step) {
        const std::uint8_t op = in.byte();
        switch (op % 5) {
        case 0: { // OK with the static option
            const qint16 before = session.sequence();
            session.nextRequest();
            FUZZ_CHECK(session.sequence() == (before == 32767 ? 32767 : before + 1));
            const QByteArray ip = in.bytes(4), mask = in.bytes(4), gateway = in.bytes(4);
            session.buildStaticIpRequest(DeviceMac, HostMac, ip, mask, gateway);
            checkRequest(session, 0x10);
            FUZZ_CHECK(session.buffer().mid(20, 4) == ip.leftJustified(4, '\0'));
            FUZZ_CHECK(session.buffer().mid(24, 4) == mask.leftJustified(4, '\0'));
            FUZZ_CHECK(session.buffer().mid(28, 4) == gateway.leftJustified(4, '\0'));
            break;
        }
        case 1: { // OK with the DHCP option: offsets 20..31 stay as they were
            const QByteArray tail = session.buffer().mid(20);
            session.nextRequest();
            session.buildEnableDhcpRequest(DeviceMac, HostMac);
            checkRequest(session, 0x11);
            FUZZ_CHECK(session.buffer().mid(20) == tail);
            break;
        }
        case 2: { // a datagram arrives on sock1
            const QByteArray datagram = in.bytes(in.byte());
            const SetIpSession::Reply reply = session.takeReply(datagram);
            const bool ours =
                datagram.size() >= 24 && datagram.startsWith(QByteArrayLiteral("\x87\x65\x43\x21")) &&
                static_cast<qint16>(at(datagram, 6) << 8 | at(datagram, 7)) == session.sequence();
            const quint8 result = at(datagram, 21);
            const SetIpSession::Reply expected = !ours         ? SetIpSession::Reply::Ignored
                                                 : result == 0 ? SetIpSession::Reply::Success
                                                 : result == 1 ? SetIpSession::Reply::Failure
                                                               : SetIpSession::Reply::Ignored;
            FUZZ_CHECK(reply == expected);
            if (reply == SetIpSession::Reply::Ignored)
                break;
            if (reply == SetIpSession::Reply::Success) {
                const QByteArray before = session.buffer();
                const QByteArray followUp = session.followUp();
                QByteArray expectedFollowUp = before;
                expectedFollowUp[4] = static_cast<char>(0xA0);
                expectedFollowUp[5] = static_cast<char>(0x99);
                FUZZ_CHECK(followUp == expectedFollowUp);
            }
            break;
        }
        case 3: // the dialog is opened again
            session.load();
            FUZZ_CHECK(session.sequence() == 0);
            FUZZ_CHECK(session.buffer().startsWith(QByteArrayLiteral("\x87\x65\x43\x21")));
            break;
        default: { // OK clicks that the input check refuses: their numbers are used up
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
