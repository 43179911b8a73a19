// apsim's reading of what arrives on its device ports, and its answers to it. Any
// datagram from the host side must decode without harm, and every planned answer
// must fit one unfragmented datagram.
#include "apsim/devicefile.h"
#include "apsim/responder.h"
#include "apsim/wireformat.h"
#include "fuzzsupport.h"

namespace {

const QByteArray Devices = QByteArrayLiteral(R"({"devices": [
 {"ip": "10.99.0.1", "mac": "00-0A-FF-3C-41-01", "essid": "Office", "name": "AP-1", "setIp": {"result": 0, "apply": true}},
 {"ip": "10.99.0.2", "mac": "00-0A-FF-3C-41-02", "reply": "broadcast", "duplicate": 2, "truncate": 40},
 {"ip": "10.99.0.9", "mac": "00-0A-FF-3C-41-09", "mode": "download", "download": {"apply": true, "returnToNormal": true}}
]})");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const SimConfig config = *parseDeviceFile(Devices).config;
    FuzzInput in(data, size);
    const bool downloadPort = in.byte() & 1;
    const QByteArray datagram = in.rest();

    Responder responder(config);
    Arrival arrival;
    arrival.bytes = datagram;
    arrival.sourceIp = 0x0A4D0001u; // 10.77.0.1
    arrival.sourcePort = downloadPort ? Wire::HostDownloadPort : Wire::HostManagementPort;
    arrival.destinationIp = 0xFFFFFFFFu;
    arrival.interfaceIndex = 2;

    Outcome outcome;
    if (downloadPort) {
        const Wire::DownloadMessage message = Wire::decodeDownload(datagram);
        // Whatever is not well formed says why, for the log.
        FUZZ_CHECK(message.wellFormed ? message.kind != Wire::Kind::Unknown : !message.note.isEmpty());
        outcome = responder.onDownload(arrival, message, 0);
    } else {
        const Wire::ManagementMessage message = Wire::decodeManagement(datagram);
        FUZZ_CHECK(message.wellFormed ? message.kind != Wire::Kind::Unknown : !message.note.isEmpty());
        outcome = responder.onManagement(arrival, message, 0);
        for (const PlannedSend &send : outcome.sends)
            if (send.kind == Wire::Kind::DiscoveryReply && send.bytes.size() >= 8)
                FUZZ_CHECK((static_cast<quint8>(send.bytes[6]) << 8 | static_cast<quint8>(send.bytes[7])) ==
                           message.sequence);
    }
    for (const PlannedSend &send : outcome.sends) {
        FUZZ_CHECK(send.bytes.size() <= 1472);
        FUZZ_CHECK(send.device >= 0 && send.device < responder.deviceCount());
    }
    return 0;
}
