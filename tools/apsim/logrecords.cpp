/*
 * Turns finished records into single lines of JSON for the log. Both builders depend on nothing
 * but their arguments: they read no clock and write nowhere, so the caller passes the time in and
 * hands the returned bytes to the sink. Values that do not apply are left out instead of written
 * empty, so a reader of the log has to test for such a key before using it.
 */
#include "logrecords.h"

#include "ipv4.h"
#include "jsonline.h"

namespace {

QString endpoint(std::uint32_t ip, std::uint16_t port)
{
    return ipv4Text(ip) + QLatin1Char(':') + QString::number(port);
}

} // namespace

QByteArray datagramLine(const DatagramRecord &r)
{
    JsonLine line;
    line.addMilliseconds("t", r.nanoseconds)
        .add("dir", r.outgoing ? QStringLiteral("tx") : QStringLiteral("rx"))
        .add("kind", Wire::kindName(r.kind))
        .add("local", endpoint(r.localIp, r.localPort))
        .add("remote", endpoint(r.remoteIp, r.remotePort));
    if (!r.interfaceName.isEmpty())
        line.add("iface", r.interfaceName);
    if (r.outgoing)
        line.add("cast", r.broadcast ? QStringLiteral("broadcast") : QStringLiteral("unicast"));
    line.add("len", static_cast<qint64>(r.bytes.size()));
    // Index 0 is a real device, so a negative index is what marks a datagram without one.
    if (r.device >= 0)
        line.add("device", r.device).add("mac", macText(r.deviceMac));
    // The optional is tested, not its number, so a sequence of 0 is still written.
    if (r.sequence)
        line.add("seq", static_cast<qint64>(*r.sequence));
    if (!r.text.isEmpty())
        line.add("text", r.text);
    if (!r.options.isEmpty())
        line.add("options", r.options);
    if (!r.note.isEmpty())
        line.add("note", r.note);
    line.add("hex", Wire::hex(r.bytes));
    return line.line();
}

QByteArray deviceEventLine(qint64 nanoseconds, const DeviceEvent &event, const MacAddress &mac)
{
    JsonLine line;
    line.addMilliseconds("t", nanoseconds);
    switch (event.type) {
    case DeviceEvent::Type::Dropped:
        line.add("event", QStringLiteral("fault")).add("fault", QStringLiteral("drop"));
        line.add("kind", Wire::kindName(event.kind));
        break;
    case DeviceEvent::Type::AddressChanged:
        line.add("event", QStringLiteral("addressChanged"));
        line.add("from", ipv4Text(event.from)).add("to", ipv4Text(event.to));
        line.add("by", Wire::kindName(event.kind));
        break;
    case DeviceEvent::Type::ModeChanged:
        // The mode is a fixed word because the one mode change reported is leaving download mode.
        line.add("event", QStringLiteral("modeChanged")).add("mode", QStringLiteral("normal"));
        break;
    }
    line.add("device", event.device).add("mac", macText(mac));
    return line.line();
}
