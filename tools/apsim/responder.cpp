/*
 * Decides what the simulated devices send and when, without using a socket or reading a clock:
 * callers pass in arrivals, parsed messages and the time, and get back planned sends and events.
 * Every send, whether scheduled by startUp() or made in answer to a message, goes through plan(),
 * which applies the device's faults. The calls share the device list, whose addresses, modes and
 * pending requests change along the way, and the random state, so the same seed and the same calls
 * give the same drops.
 */
#include "responder.h"

#include "ipv4.h"

#include <utility>

namespace {

constexpr std::uint32_t LimitedBroadcast = 0xFFFFFFFFu;

// Refuses a first number of 0, and 224 or above, which takes in multicast, the reserved range and
// limited broadcast.
bool usableDeviceAddress(std::uint32_t ip)
{
    return (ip >> 24) != 0 && ip < 0xE0000000u;
}

} // namespace

Responder::Responder(SimConfig config) : m_random(config.seed)
{
    m_devices.reserve(config.devices.size());
    for (DeviceProfile &profile : config.devices)
        m_devices.append(DeviceState{std::move(profile), false, 0});
}

bool Responder::needsDownloadPort() const
{
    for (const DeviceState &d : m_devices) {
        // The mode alone is not enough: startUp() sends diagnostics from the download port even
        // for a device in normal mode.
        if (d.profile.mode == DeviceMode::Download || d.profile.download.diagnostic.enabled)
            return true;
    }
    return false;
}

// splitmix64: tiny, and the same sequence on every platform for a given seed.
bool Responder::nextDrop(double share)
{
    // Returns before the state advances, so devices without a drop share use up no random numbers
    // and do not shift the drops of others.
    if (share <= 0.0)
        return false;
    m_random += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = m_random;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 53 bits times 2^-53 give a value from 0 up to but not including 1, so a share of 1.0
    // drops everything.
    const double unit = static_cast<double>(z >> 11) * (1.0 / 9007199254740992.0);
    return unit < share;
}

void Responder::plan(int device, PlannedSend send, Outcome &outcome)
{
    const SendFaults &faults = m_devices.at(device).profile.faults;
    // Drawn once for a datagram and its copies together: with duplicates at 2, either three sends
    // are planned or none.
    if (nextDrop(faults.dropShare)) {
        outcome.events.append(DeviceEvent{DeviceEvent::Type::Dropped, device, send.kind, 0, 0});
        return;
    }
    // Cut before copying, so the duplicates are short too. A limit of 0 leaves an empty datagram,
    // while -1 turns the fault off.
    if (faults.truncateTo >= 0 && send.bytes.size() > faults.truncateTo)
        send.bytes.truncate(faults.truncateTo);
    for (int copy = 0; copy < faults.duplicates; ++copy)
        outcome.sends.append(send);
    outcome.sends.append(std::move(send));
}

// Fills in only the addressing; the caller still has to set dueMs, kind and bytes. hostPort
// matters for broadcast alone, since a unicast reply goes back to the port the request came from.
PlannedSend Responder::reply(int device, const Arrival &arrival, ReplyCast cast, std::uint16_t devicePort,
                             std::uint16_t hostPort) const
{
    PlannedSend send;
    send.device = device;
    send.sourceIp = m_devices.at(device).profile.ip;
    send.sourcePort = devicePort;
    if (cast == ReplyCast::Broadcast) {
        // Out of the interface the request came in on; the device has no other route there.
        send.destinationIp = LimitedBroadcast;
        send.destinationPort = hostPort;
        send.interfaceIndex = arrival.interfaceIndex;
        send.broadcast = true;
    } else {
        send.destinationIp = arrival.sourceIp;
        send.destinationPort = arrival.sourcePort;
    }
    return send;
}

Outcome Responder::startUp(qint64 nowMs)
{
    Outcome outcome;
    for (int i = 0; i < deviceCount(); ++i) {
        const DiagnosticPlan &diag = m_devices.at(i).profile.download.diagnostic;
        if (!diag.enabled)
            continue;
        QList<std::pair<Wire::Kind, QByteArray>> sequence;
        if (diag.sendStart)
            sequence.append({Wire::Kind::DiagnosticStart, Wire::diagnosticStart()});
        for (const QByteArray &text : diag.texts)
            sequence.append({Wire::Kind::DiagnosticText, Wire::diagnosticText(text)});
        if (diag.sendFinish)
            sequence.append({Wire::Kind::DiagnosticFinish, Wire::diagnosticFinish()});
        // With afterMs 500, gapMs 100 and two texts between start and finish, the four messages
        // are due 500, 600, 700 and 800 ms after nowMs.
        qint64 due = nowMs + diag.afterMs;
        for (const auto &[kind, bytes] : sequence) {
            PlannedSend send;
            send.dueMs = due;
            send.device = i;
            send.kind = kind;
            send.bytes = bytes;
            send.sourceIp = m_devices.at(i).profile.ip;
            send.sourcePort = Wire::DownloadPort;
            send.destinationIp = diag.to;
            send.destinationPort = diag.port;
            send.broadcast = diag.to == LimitedBroadcast;
            plan(i, send, outcome);
            // Advances even when plan() dropped the message, so a loss leaves a hole in the
            // sequence instead of moving the later ones forward.
            due += diag.gapMs;
        }
    }
    return outcome;
}

Outcome Responder::onManagement(const Arrival &arrival, const Wire::ManagementMessage &message, qint64 nowMs)
{
    Outcome outcome;
    if (!message.wellFormed)
        return outcome;
    switch (message.kind) {
    case Wire::Kind::DiscoveryRequest:
        answerDiscovery(arrival, message, nowMs, outcome);
        break;
    case Wire::Kind::StaticIpRequest:
    case Wire::Kind::EnableDhcpRequest:
        answerSetIp(arrival, message, nowMs, outcome);
        break;
    case Wire::Kind::IpConfigFollowUp:
        takeFollowUp(message, outcome);
        break;
    // Other kinds, such as a reply from another device, get no reaction.
    default:
        break;
    }
    return outcome;
}

void Responder::answerDiscovery(const Arrival &arrival, const Wire::ManagementMessage &message, qint64 nowMs,
                                Outcome &outcome)
{
    // One request can bring a reply from every device in normal mode. Sends are appended in device
    // order, not sorted by dueMs, and each device has its own delay.
    for (int i = 0; i < deviceCount(); ++i) {
        const DeviceProfile &d = m_devices.at(i).profile;
        if (d.mode != DeviceMode::Normal || !d.answer)
            continue;
        PlannedSend send = reply(i, arrival, d.cast, Wire::ManagementPort, Wire::HostManagementPort);
        send.dueMs = nowMs + d.delayMs;
        send.kind = Wire::Kind::DiscoveryReply;
        send.bytes = Wire::discoveryReply(d, message.sequence, message.firstMac);
        plan(i, std::move(send), outcome);
    }
}

void Responder::answerSetIp(const Arrival &arrival, const Wire::ManagementMessage &message, qint64 nowMs,
                            Outcome &outcome)
{
    // The loop does not stop at a match: devices that share a MAC all react.
    for (int i = 0; i < deviceCount(); ++i) {
        DeviceState &state = m_devices[i];
        const DeviceProfile &d = state.profile;
        if (d.mode != DeviceMode::Normal || d.mac != message.firstMac)
            continue;
        // A newer request replaces whatever the previous one left pending.
        state.staticPending =
            message.kind == Wire::Kind::StaticIpRequest && d.setIp.result == 0 && d.setIp.apply;
        // takeFollowUp() compares this with the follow-up's sequence. It is set before the answer
        // check, so a device told to stay silent can still take the address later.
        state.pendingSequence = message.sequence;
        if (!d.setIp.answer)
            continue;
        PlannedSend send = reply(i, arrival, d.setIp.cast, Wire::ManagementPort, Wire::HostManagementPort);
        send.dueMs = nowMs + d.setIp.delayMs;
        send.kind = Wire::Kind::IpConfigReply;
        send.bytes = Wire::ipConfigReply(message, message.kind, static_cast<std::uint8_t>(d.setIp.result),
                                         d.setIp.replyLength);
        plan(i, std::move(send), outcome);
    }
}

void Responder::takeFollowUp(const Wire::ManagementMessage &message, Outcome &outcome)
{
    for (int i = 0; i < deviceCount(); ++i) {
        DeviceState &state = m_devices[i];
        // MAC, pending request and sequence must all match, so a late follow-up to a replaced
        // request changes nothing.
        if (state.profile.mac != message.firstMac || !state.staticPending ||
            state.pendingSequence != message.sequence)
            continue;
        // Cleared before the address is judged: a follow-up with an unusable address uses up the
        // request, and a repeated one is ignored.
        state.staticPending = false;
        if (!usableDeviceAddress(message.address) || message.address == state.profile.ip)
            continue;
        // Recorded before the assignment, while the profile still holds the old address.
        outcome.events.append(DeviceEvent{DeviceEvent::Type::AddressChanged, i, message.kind,
                                          state.profile.ip, message.address});
        state.profile.ip = message.address;
    }
}

Outcome Responder::onDownload(const Arrival &arrival, const Wire::DownloadMessage &message, qint64 nowMs)
{
    Outcome outcome;
    if (!message.wellFormed)
        return outcome;
    // No MAC is compared here, so each device in download mode reacts to the message.
    for (int i = 0; i < deviceCount(); ++i) {
        DeviceProfile &d = m_devices[i].profile;
        if (d.mode != DeviceMode::Download)
            continue;
        if (message.kind == Wire::Kind::SetIpRequest) {
            if (d.download.answer) {
                // Planned before the address changes below, because reply() copies the current
                // one: the acknowledgement leaves from the old address.
                PlannedSend send =
                    reply(i, arrival, ReplyCast::Unicast, Wire::DownloadPort, Wire::HostDownloadPort);
                send.dueMs = nowMs + d.download.delayMs;
                send.kind = Wire::Kind::SetIpAck;
                send.bytes = Wire::setIpAck();
                plan(i, std::move(send), outcome);
            }
            // Handled apart from the answer setting, so a silent device can still move. Text that
            // is not a dotted address gives nullopt and changes nothing.
            const auto address = parseIpv4(QString::fromLatin1(message.text));
            if (d.download.apply && address && usableDeviceAddress(*address) && *address != d.ip) {
                outcome.events.append(
                    DeviceEvent{DeviceEvent::Type::AddressChanged, i, message.kind, d.ip, *address});
                d.ip = *address;
            }
        } else if (message.kind == Wire::Kind::ReturnToNormalRequest && d.download.returnToNormal) {
            // Takes effect at once and without a reply: the next download message passes this
            // device by, and management requests reach it from now on.
            d.mode = DeviceMode::Normal;
            outcome.events.append(DeviceEvent{DeviceEvent::Type::ModeChanged, i, message.kind, 0, 0});
        }
    }
    return outcome;
}
