// The upload state machine fed with any mix of device datagrams, datagrams from other
// hosts, timer ticks and a cancel. What it sends must stay well formed: the data of
// block n is always the image's bytes from (n - 1) * 512, nothing goes out after an
// outcome, and datagrams from another host change nothing at all. A repeated
// acknowledgement sends nothing, and the time-out counts from the last progress.
#include "firmware/tftpupload.h"
#include "fuzzsupport.h"

#include <QList>
#include <QObject>

#include <optional>

namespace {

const QString DeviceIp = QStringLiteral("10.231.0.2");
const QString OtherIp = QStringLiteral("10.231.0.66");

quint8 at(const QByteArray &bytes, qsizetype offset)
{
    return offset < bytes.size() ? static_cast<quint8>(bytes.at(offset)) : 0;
}

QByteArray packet(quint8 opcode, quint16 number, const QByteArray &tail = QByteArray())
{
    QByteArray p;
    p.append('\0').append(static_cast<char>(opcode));
    p.append(static_cast<char>(number >> 8)).append(static_cast<char>(number & 0xFF));
    return p + tail;
}

struct Snapshot
{
    TftpUpload::State state;
    qint16 currentBlock;
    qint16 ackedBlock;
    qint16 retryCount;
    quint16 devicePort;
    QByteArray lastPacket;

    explicit Snapshot(const TftpUpload &u)
        : state(u.state()), currentBlock(u.currentBlock()), ackedBlock(u.ackedBlock()),
          retryCount(u.retryCount()), devicePort(u.devicePort()), lastPacket(u.lastPacket())
    {
    }
    bool operator==(const Snapshot &o) const
    {
        return state == o.state && currentBlock == o.currentBlock && ackedBlock == o.ackedBlock &&
               retryCount == o.retryCount && devicePort == o.devicePort && lastPacket == o.lastPacket;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    const qsizetype length = 1 + in.u16() % 6000;
    QByteArray image(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i)
        image[i] = static_cast<char>((i * 131 + i / 256) & 0xFF);

    TftpUpload upload;
    int packetsSent = 0;
    int outcomes = 0;
    bool finalBlockSent = false;
    // The transfer identifier: the port of the device's first answer. Until then the
    // write request goes to port 69.
    std::optional<quint16> transferPort;

    QObject::connect(&upload, &TftpUpload::packetReady, [&](const QByteArray &p, quint16 port) {
        FUZZ_CHECK(outcomes == 0);
        FUZZ_CHECK(p.size() >= 4 && at(p, 0) == 0);
        // Only "Unknown transfer ID." goes to another port than the transfer's.
        const bool unknownTransfer = at(p, 1) == 5 && at(p, 3) == 5;
        if (unknownTransfer)
            FUZZ_CHECK(transferPort && port != *transferPort);
        else
            FUZZ_CHECK(port == transferPort.value_or(TftpUpload::ServerPort));
        ++packetsSent;
        switch (at(p, 1)) {
        case 2:
            FUZZ_CHECK(p == QByteArrayLiteral("\x00\x02/\x00octet\x00"));
            break;
        case 3: {
            const int block = static_cast<qint16>(at(p, 2) << 8 | at(p, 3));
            FUZZ_CHECK(block >= 1 && block <= 32767);
            const QByteArray payload = p.mid(4);
            FUZZ_CHECK(payload == image.mid(qsizetype(block - 1) * 512, 512));
            if (payload.size() < 512)
                finalBlockSent = true;
            break;
        }
        case 5: {
            const int code = at(p, 3);
            FUZZ_CHECK(at(p, 2) == 0 && (code == 0 || code == 2 || code == 4 || code == 5));
            FUZZ_CHECK(p.mid(4) == TftpUpload::TftpErrorText(code).toLatin1() + QByteArray(1, '\0'));
            break;
        }
        default:
            FUZZ_CHECK(!"an opcode we never send");
        }
    });
    QObject::connect(&upload, &TftpUpload::UploadProgress,
                     [&](int percent) { FUZZ_CHECK(percent >= 0 && percent <= 100); });
    QObject::connect(&upload, &TftpUpload::UploadFinished, [&] {
        ++outcomes;
        FUZZ_CHECK(finalBlockSent);
    });
    QObject::connect(&upload, &TftpUpload::PeerError, [&](int code, const QString &text) {
        ++outcomes;
        FUZZ_CHECK(code >= 0 && code <= 255);
        // Code 0 is shown in the device's own words when it has any.
        if (code == 0)
            FUZZ_CHECK(!text.isEmpty());
        else
            FUZZ_CHECK(text == TftpUpload::TftpErrorText(code));
    });
    QObject::connect(&upload, &TftpUpload::UploadRefused, [&] { ++outcomes; });
    QObject::connect(&upload, &TftpUpload::UploadTimedOut, [&] { ++outcomes; });
    QObject::connect(&upload, &TftpUpload::UploadAborted, [&](int code) {
        ++outcomes;
        FUZZ_CHECK(code == 0);
    });

    FUZZ_CHECK(upload.StartUpload(image, DeviceIp));
    FUZZ_CHECK(packetsSent == 1);
    FUZZ_CHECK(!upload.StartUpload(image, DeviceIp));

    int silentTicks = 0;
    bool cancelled = false;
    for (int step = 0; step < 4096 && !in.empty(); ++step) {
        const std::uint8_t op = in.byte();
        const quint16 port = (op & 0x80) ? quint16(50000 + (op & 0x0F)) : TftpUpload::ServerPort;
        QByteArray datagram;
        bool fromDevice = true;
        switch (op % 8) {
        case 0:
            upload.HandleTick();
            ++silentTicks;
            fromDevice = false;
            break;
        case 1:
            datagram = in.bytes(in.byte() % 48);
            break;
        case 2:
            datagram = packet(4, static_cast<quint16>(upload.currentBlock()));
            break;
        case 3:
            datagram = packet(4, 0);
            break;
        case 4:
            datagram = packet(4, static_cast<quint16>(upload.currentBlock() - 1));
            break;
        case 5: { // another host on the LAN: nothing may change
            const QByteArray noise = in.bytes(in.byte() % 48);
            const Snapshot before(upload);
            const int sentBefore = packetsSent;
            upload.HandleDatagram(noise, OtherIp, port);
            FUZZ_CHECK(Snapshot(upload) == before && packetsSent == sentBefore);
            fromDevice = false;
            break;
        }
        case 6:
            datagram = packet(5, in.u16(), in.byte() & 1 ? QByteArrayLiteral("device text\0") : QByteArray());
            break;
        default:
            fromDevice = false;
            if (op == 0xFF) {
                upload.Cancel();
                cancelled = true;
                FUZZ_CHECK(upload.isOver());
            } else {
                upload.HandleTick();
                ++silentTicks;
            }
            break;
        }
        if (fromDevice) {
            const quint8 opcode = at(datagram, 1);
            const bool readable =
                datagram.size() >= 2 && !((opcode == 4 || opcode == 5) && datagram.size() < 4);
            const bool running = !upload.isOver();
            const bool ofTheTransfer = readable && (!transferPort || port == *transferPort);
            // The device's first answer fixes the transfer identifier, whatever it says.
            const bool fixesPort = running && readable && !transferPort;
            if (running && readable && !transferPort)
                transferPort = port;
            const Snapshot before(upload);
            const int sentBefore = packetsSent;
            const qint16 number = static_cast<qint16>(at(datagram, 2) << 8 | at(datagram, 3));
            const bool progress = number == 0 ? before.currentBlock != 1 : number == before.currentBlock;
            const bool repeated = !progress && number == static_cast<qint16>(before.currentBlock - 1);
            upload.HandleDatagram(datagram, DeviceIp, port);
            // A datagram of another transfer changes nothing here.
            if (running && readable && !ofTheTransfer)
                FUZZ_CHECK(Snapshot(upload) == before);
            if (running && ofTheTransfer && opcode == 4) {
                if (repeated) {
                    // Never answered with a resend; only the timer resends.
                    Snapshot after(upload);
                    after.ackedBlock = before.ackedBlock;
                    if (fixesPort)
                        after.devicePort = before.devicePort;
                    FUZZ_CHECK(after == before && packetsSent == sentBefore);
                }
                // Only progress starts the retransmission count again.
                if (progress)
                    silentTicks = 0;
            }
        }
        FUZZ_CHECK(outcomes <= 1);
        // The fifth retransmission in a row without an acknowledgement ends it.
        if (silentTicks >= TftpUpload::MaxRetransmissions)
            FUZZ_CHECK(upload.isOver());
    }
    FUZZ_CHECK(outcomes <= 1);
    FUZZ_CHECK(upload.isOver() == (outcomes == 1 || cancelled));
    return 0;
}
