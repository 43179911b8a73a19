// apsim's TFTP write server: the request read on port 69, the answer by each option
// handling, and the transfer fed with whatever datagrams follow. No input may crash it,
// every answer must be a packet a client can read, and what it keeps must be exactly the
// payloads it took.
#include "apsim/tftpreceiver.h"
#include "apsim/tftpwire.h"
#include "fuzzsupport.h"

#include <QCryptographicHash>

namespace {

bool isAck(const QByteArray &packet)
{
    return packet.size() == 4 && Tftp::opcodeOf(packet) == static_cast<std::uint16_t>(Tftp::Opcode::Ack);
}

bool isError(const QByteArray &packet)
{
    return packet.size() >= 5 && Tftp::opcodeOf(packet) == static_cast<std::uint16_t>(Tftp::Opcode::Error) &&
           packet.endsWith('\0');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    TftpBehaviour behaviour;
    behaviour.options = static_cast<TftpOptionHandling>(in.byte() % 4);
    behaviour.maxBlockSize = 8 + in.byte() * 8;
    behaviour.maxWindowSize = 1 + in.byte() % 32;
    behaviour.timeoutMs = 10;
    behaviour.retries = in.byte() % 4;
    const Tftp::Request request = Tftp::decodeRequest(in.bytes(in.u16() % 1024));
    FUZZ_CHECK(request.wellFormed != !request.note.isEmpty());
    const TftpAnswer answer = answerRequest(behaviour, request);
    switch (answer.type) {
    case TftpAnswer::Type::Silence:
        FUZZ_CHECK(answer.reply.isEmpty());
        return 0;
    case TftpAnswer::Type::Refusal:
        FUZZ_CHECK(isError(answer.reply));
        FUZZ_CHECK(!answer.note.isEmpty());
        return 0;
    case TftpAnswer::Type::Transfer:
        break;
    }
    FUZZ_CHECK(request.wellFormed);
    // Without an OACK the plain transfer's sizes hold; with one, the device's maxima.
    if (answer.replyKind == Wire::Kind::TftpOptionAck) {
        FUZZ_CHECK(answer.blockSize == Tftp::DefaultBlockSize ||
                   (answer.blockSize >= Tftp::MinBlockSize && answer.blockSize <= behaviour.maxBlockSize));
        FUZZ_CHECK(answer.windowSize >= 1 && answer.windowSize <= behaviour.maxWindowSize);
    } else {
        FUZZ_CHECK(answer.blockSize == Tftp::DefaultBlockSize && answer.windowSize == 1);
    }
    FUZZ_CHECK(isAck(answer.reply) || (Tftp::opcodeOf(answer.reply) == 6 && answer.reply.size() <= 512));

    TftpReceiver receiver(answer, behaviour, 0);
    QByteArray kept;
    qint64 now = 0;
    while (!in.empty()) {
        now += in.byte();
        QByteArray reply;
        if (in.byte() % 8 == 0) {
            if (now >= receiver.deadlineMs())
                reply = receiver.onTimeout(now);
        } else {
            const bool closed = receiver.state() == TftpReceiver::State::Closed;
            const QByteArray datagram = in.bytes(in.u16() % 2048);
            const TftpReceiver::Step step = receiver.onDatagram(datagram, now);
            FUZZ_CHECK(step.payload.size() <= receiver.blockSize());
            FUZZ_CHECK(!closed || (step.reply.isEmpty() && step.payload.isEmpty()));
            kept += step.payload.toByteArray();
            reply = step.reply;
        }
        FUZZ_CHECK(reply.isEmpty() || isAck(reply) || isError(reply) || reply == answer.reply);
    }
    FUZZ_CHECK(receiver.bytes() == kept.size());
    FUZZ_CHECK(receiver.blocks() <= receiver.datagramsIn());
    FUZZ_CHECK(receiver.sha1() == QCryptographicHash::hash(kept, QCryptographicHash::Sha1));
    return 0;
}
