#pragma once

#include "deviceprofile.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// The byte layouts apsim reads and writes, written out field by field. Every read from a
// received datagram is bounds-checked here; nothing else indexes raw datagrams.
namespace Wire {

inline constexpr std::uint16_t ManagementPort = 4000;     // device side
inline constexpr std::uint16_t HostManagementPort = 4001; // host side
inline constexpr std::uint16_t DownloadPort = 8888;       // device side
inline constexpr std::uint16_t HostDownloadPort = 8001;   // host side

inline constexpr int DiscoveryRequestLength = 16;
inline constexpr int SetIpRequestLength = 32; // StaticIpRequest, EnableDhcpRequest, IpConfigFollowUp
inline constexpr int DiscoveryReplyLayoutLength = 92;
inline constexpr int DownloadHeaderLength = 11;

enum class Kind
{
    Unknown,
    // management protocol
    DiscoveryRequest,
    DiscoveryReply,
    StaticIpRequest,
    EnableDhcpRequest,
    IpConfigReply,
    IpConfigFollowUp,
    ManagementOther, // right magic, operation not known here
    // download-mode protocol
    ReturnToNormalRequest,
    SetIpRequest,
    SetIpAck,
    DiagnosticStart,
    DiagnosticFinish,
    DiagnosticText,
    DiagnosticRequest,
    DownloadOther, // right tag, code not known here
    // TFTP (port 69 and each transfer's port)
    TftpWriteRequest,
    TftpReadRequest,
    TftpAck,
    TftpOptionAck,
    TftpError,
    TftpOther, // on port 69: not a request
};

QString kindName(Kind kind);

// A datagram received on the management port, decoded.
struct ManagementMessage
{
    Kind kind = Kind::Unknown;
    bool wellFormed = false; // the exact length its kind has
    QString note;            // why it is not well formed
    std::uint16_t sequence = 0;
    MacAddress firstMac{};     // offsets 8..13: host MAC (discovery) or device MAC (set IP)
    MacAddress secondMac{};    // offsets 14..19: host MAC (set IP)
    std::uint32_t address = 0; // offsets 20..23
    std::uint32_t mask = 0;    // offsets 24..27
    std::uint32_t gateway = 0; // offsets 28..31
};

ManagementMessage decodeManagement(const QByteArray &datagram);

// A datagram received on the download-mode port, decoded.
struct DownloadMessage
{
    Kind kind = Kind::Unknown;
    bool wellFormed = false;
    QString note;
    QByteArray text; // SetIpRequest: the address text; DiagnosticRequest: the ESS-ID
};

DownloadMessage decodeDownload(const QByteArray &datagram);

// DiscoveryReply for `device`, answering a request with `sequence` from `hostMac`,
// cut or zero-padded to the device's replyLength.
QByteArray discoveryReply(const DeviceProfile &device, std::uint16_t sequence, const MacAddress &hostMac);

// IpConfigReply answering the request `request` (a well-formed StaticIpRequest or
// EnableDhcpRequest) with `result`, `length` bytes long.
QByteArray ipConfigReply(const ManagementMessage &request, Kind requestKind, std::uint8_t result, int length);

QByteArray setIpAck();
QByteArray diagnosticStart();
QByteArray diagnosticText(const QByteArray &text);
QByteArray diagnosticFinish();

// Lower-case hexadecimal, two digits a byte, no separators.
QByteArray hex(const QByteArray &bytes);

} // namespace Wire
