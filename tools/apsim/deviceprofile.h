#pragma once

#include <QByteArray>
#include <QList>

#include <array>
#include <cstdint>

// What one simulated device is and how it behaves, as read from a device file.
// Addresses are IPv4 in host byte order; texts are single-byte characters.

using MacAddress = std::array<std::uint8_t, 6>;

enum class ReplyCast
{
    Unicast,   // to the request's source address and port
    Broadcast, // to 255.255.255.255, the host port, out of the arrival interface
};

enum class DeviceMode
{
    Normal,   // management protocol on port 4000
    Download, // boot-loader protocol on port 8888
};

// Faults applied to every datagram the device sends.
struct SendFaults
{
    double dropShare = 0.0; // 0..1, share of datagrams never sent
    int duplicates = 0;     // extra copies of each datagram
    int truncateTo = -1;    // cut each datagram to this many bytes; -1 = off
};

struct SetIpBehaviour
{
    bool answer = true;
    int result = 0; // byte at offset 21 of the reply
    ReplyCast cast = ReplyCast::Unicast;
    int delayMs = 0;
    int replyLength = 24;
    bool apply = false; // take the new static address once the follow-up arrives
};

struct DiagnosticPlan
{
    bool enabled = false;
    std::uint32_t to = 0;
    std::uint16_t port = 8001;
    int afterMs = 0; // from start-up to DiagnosticStart
    int gapMs = 0;   // between consecutive messages
    bool sendStart = true;
    bool sendFinish = true;
    QList<QByteArray> texts; // one DiagnosticText per entry
};

struct DownloadBehaviour
{
    bool answer = true; // SetIpAck on SetIpRequest
    int delayMs = 0;
    bool apply = false;          // take the requested address
    bool returnToNormal = false; // switch to normal mode on ReturnToNormalRequest
    DiagnosticPlan diagnostic;
};

// How the device's TFTP write server answers a request that carries options.
enum class TftpOptionHandling
{
    Take,   // OACK with the values it accepts
    Refuse, // ERROR 8
    Ignore, // plain ACK 0: lock-step with 512-byte blocks
    Deaf,   // no answer at all; a plain request is taken
};

struct TftpBehaviour
{
    TftpOptionHandling options = TftpOptionHandling::Take;
    int maxBlockSize = 1468; // largest blksize it agrees to: one Ethernet frame
    int maxWindowSize = 64;  // largest windowsize it agrees to
    int timeoutMs = 1000;    // silence before it acknowledges again
    int retries = 5;         // acknowledgements repeated before it gives up
};

struct DeviceProfile
{
    std::uint32_t ip = 0;
    MacAddress mac{};
    QByteArray essid; // at most 32
    QByteArray name;  // at most 32
    std::uint8_t channel = 1;
    std::uint8_t wep = 0;
    std::uint8_t nameLength = 0;
    int replyLength = 92;
    ReplyCast cast = ReplyCast::Unicast;
    bool answer = true;
    int delayMs = 0;
    SendFaults faults;
    DeviceMode mode = DeviceMode::Normal;
    SetIpBehaviour setIp;
    DownloadBehaviour download;
    TftpBehaviour tftp;
};

struct SimConfig
{
    std::uint64_t seed = 1; // drives the drop fault, so a run can be repeated
    QList<DeviceProfile> devices;
};
