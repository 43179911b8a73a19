// The companion's upload machine, guarded against a second server (a copy of the write
// request answered from another port), fed with acknowledgements from many ports,
// ticks and a cancel. What it sends stays well formed: data only to the port of the
// attempt's first answer and always the image's bytes, error 5 only to other ports,
// the write request to port 69 (or again to the port that answered it with something
// else than an acknowledgement), a fresh one after the restart always to port 69; the
// transfer starts over at most once, each old
// port is never taken again, and it finishes only after its attempt's final block.
#include "firmware/tftpupload.h"
#include "fuzzsupport.h"

#include <QList>
#include <QObject>

#include <optional>

namespace {

const QString DeviceIp = QStringLiteral("10.231.0.2");

quint8 at(const QByteArray &bytes, qsizetype offset)
{
    return offset < bytes.size() ? static_cast<quint8>(bytes.at(offset)) : 0;
}

QByteArray acknowledgement(quint16 number)
{
    QByteArray p("\x00\x04", 2);
    p.append(static_cast<char>(number >> 8)).append(static_cast<char>(number & 0xFF));
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    const qsizetype length = 1 + in.u16() % 3000;
    QByteArray image(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i)
        image[i] = static_cast<char>((i * 131 + i / 256) & 0xFF);

    TftpUpload upload;
    upload.setSecondServerGuard(true);
    int outcomes = 0;
    int restarts = 0;
    int confirmations = 0;
    bool finalBlockSent = false;
    bool freshRequestDue = false;
    // The port the attempt's data goes to, and the ports of attempts given up.
    std::optional<quint16> dataPort;
    QList<quint16> oldPorts;
    const QByteArray restartPacket =
        QByteArrayLiteral("\x00\x05\x00\x00") + TftpUpload::restartText().toLatin1() + QByteArray(1, '\0');

    QObject::connect(&upload, &TftpUpload::packetReady, [&](const QByteArray &p, quint16 port) {
        FUZZ_CHECK(outcomes == 0);
        FUZZ_CHECK(p.size() >= 4 && at(p, 0) == 0);
        switch (at(p, 1)) {
        case 2:
            FUZZ_CHECK(port == TftpUpload::ServerPort || (!freshRequestDue && !oldPorts.contains(port)));
            FUZZ_CHECK(p == QByteArrayLiteral("\x00\x02/\x00octet\x00"));
            freshRequestDue = false;
            break;
        case 3: {
            FUZZ_CHECK(port != TftpUpload::ServerPort && !oldPorts.contains(port));
            if (!dataPort)
                dataPort = port;
            FUZZ_CHECK(port == *dataPort);
            const int block = static_cast<qint16>(at(p, 2) << 8 | at(p, 3));
            FUZZ_CHECK(block >= 1);
            const QByteArray payload = p.mid(4);
            FUZZ_CHECK(payload == image.mid(qsizetype(block - 1) * 512, 512));
            if (payload.size() < 512)
                finalBlockSent = true;
            break;
        }
        case 5:
            if (at(p, 3) == 5)
                FUZZ_CHECK(!dataPort || port != *dataPort);
            else if (p == restartPacket)
                // Our server of the attempt given up.
                FUZZ_CHECK(port != TftpUpload::ServerPort && (!dataPort || port == *dataPort));
            else
                FUZZ_CHECK(at(p, 3) == 0 || at(p, 3) == 2 || at(p, 3) == 4);
            break;
        default:
            FUZZ_CHECK(!"an opcode we never send");
        }
    });
    QObject::connect(&upload, &TftpUpload::UploadRestarted, [&] {
        ++restarts;
        FUZZ_CHECK(restarts == 1);
        if (dataPort)
            oldPorts.append(*dataPort);
        dataPort.reset();
        finalBlockSent = false;
        freshRequestDue = true;
    });
    QObject::connect(&upload, &TftpUpload::confirmationRequested, [&] {
        ++confirmations;
        FUZZ_CHECK(finalBlockSent && upload.state() == TftpUpload::State::Confirming);
    });
    QObject::connect(&upload, &TftpUpload::UploadFinished, [&] {
        ++outcomes;
        FUZZ_CHECK(finalBlockSent);
    });
    QObject::connect(&upload, &TftpUpload::UploadSecondServer, [&] {
        ++outcomes;
        FUZZ_CHECK(restarts == 1);
    });
    for (auto signal : {&TftpUpload::UploadRefused, &TftpUpload::UploadTimedOut})
        QObject::connect(&upload, signal, [&] { ++outcomes; });
    QObject::connect(&upload, &TftpUpload::UploadAborted, [&](int) { ++outcomes; });
    QObject::connect(&upload, &TftpUpload::PeerError, [&](int, const QString &) { ++outcomes; });

    FUZZ_CHECK(upload.StartUpload(image, DeviceIp));
    bool cancelled = false;
    for (int step = 0; step < 4096 && !in.empty(); ++step) {
        const std::uint8_t op = in.byte();
        const quint16 port = quint16(50000 + (op >> 4));
        switch (op % 8) {
        case 0:
        case 1:
            upload.HandleTick();
            break;
        case 2:
            upload.HandleDatagram(acknowledgement(static_cast<quint16>(upload.currentBlock())), DeviceIp,
                                  port);
            break;
        case 3:
            upload.HandleDatagram(acknowledgement(0), DeviceIp, port);
            break;
        case 4:
            upload.HandleDatagram(acknowledgement(in.u16()), DeviceIp, port);
            break;
        case 5:
            upload.HandleDatagram(in.bytes(in.byte() % 24), DeviceIp, port);
            break;
        case 6:
            upload.HandleDatagram(QByteArrayLiteral("\x00\x05\x00\x01no\x00"), DeviceIp, port);
            break;
        default:
            if (op == 0xFF) {
                upload.Cancel();
                cancelled = true;
                FUZZ_CHECK(upload.isOver());
            } else {
                upload.HandleTick();
            }
            break;
        }
        FUZZ_CHECK(outcomes <= 1);
        FUZZ_CHECK(upload.restarted() == (restarts == 1));
    }
    FUZZ_CHECK(upload.isOver() == (outcomes == 1 || cancelled));
    // One confirmation wait an attempt at most.
    FUZZ_CHECK(confirmations <= restarts + 1);
    FUZZ_CHECK(!freshRequestDue);
    return 0;
}
