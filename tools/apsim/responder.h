#pragma once

#include "deviceprofile.h"
#include "wireformat.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <cstdint>

// A datagram as it arrived: payload, sender, the header's destination and the interface.
struct Arrival
{
    QByteArray bytes;
    std::uint32_t sourceIp = 0;
    std::uint16_t sourcePort = 0;
    std::uint32_t destinationIp = 0;
    int interfaceIndex = 0;
};

// One datagram a device is to send at `dueMs`.
struct PlannedSend
{
    qint64 dueMs = 0;
    int device = -1;
    Wire::Kind kind = Wire::Kind::Unknown;
    QByteArray bytes;
    std::uint32_t sourceIp = 0;
    std::uint16_t sourcePort = 0;
    std::uint32_t destinationIp = 0;
    std::uint16_t destinationPort = 0;
    int interfaceIndex = 0; // 0: routing chooses
    bool broadcast = false;
};

// Something a device did besides sending, for the log.
struct DeviceEvent
{
    enum class Type
    {
        Dropped,        // the drop fault swallowed a datagram
        AddressChanged, // set-IP applied
        ModeChanged,    // download mode left
    };
    Type type = Type::Dropped;
    int device = -1;
    Wire::Kind kind = Wire::Kind::Unknown;
    std::uint32_t from = 0;
    std::uint32_t to = 0;
};

struct Outcome
{
    QList<PlannedSend> sends;
    QList<DeviceEvent> events;
};

// Decides, for every received datagram, which devices answer, with what bytes, to whom
// and when, and keeps the state that answers change (address, mode). It neither owns
// sockets nor reads clocks: time comes in as `nowMs`, sends go out as a plan.
class Responder
{
public:
    explicit Responder(SimConfig config);
    Q_DISABLE_COPY(Responder)

    // The datagrams planned at start-up (timed diagnostic sequences).
    Outcome startUp(qint64 nowMs);
    Outcome onManagement(const Arrival &arrival, const Wire::ManagementMessage &message, qint64 nowMs);
    Outcome onDownload(const Arrival &arrival, const Wire::DownloadMessage &message, qint64 nowMs);

    int deviceCount() const { return static_cast<int>(m_devices.size()); }
    // The device as it stands now: address and mode follow applied changes.
    const DeviceProfile &device(int index) const { return m_devices.at(index).profile; }
    // True when some device speaks the download-mode protocol or sends diagnostics.
    bool needsDownloadPort() const;

private:
    struct DeviceState
    {
        DeviceProfile profile;
        bool staticPending = false; // a successful StaticIpRequest awaits its follow-up
        std::uint16_t pendingSequence = 0;
    };

    void plan(int device, PlannedSend send, Outcome &outcome);
    void answerDiscovery(const Arrival &arrival, const Wire::ManagementMessage &message, qint64 nowMs,
                         Outcome &outcome);
    void answerSetIp(const Arrival &arrival, const Wire::ManagementMessage &message, qint64 nowMs,
                     Outcome &outcome);
    void takeFollowUp(const Wire::ManagementMessage &message, Outcome &outcome);
    PlannedSend reply(int device, const Arrival &arrival, ReplyCast cast, std::uint16_t devicePort,
                      std::uint16_t hostPort) const;
    bool nextDrop(double share);

    QList<DeviceState> m_devices;
    std::uint64_t m_random = 0;
};
