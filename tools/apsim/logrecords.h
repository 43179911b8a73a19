#pragma once

#include "deviceprofile.h"
#include "responder.h"
#include "wireformat.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// The log's line formats: one JSON object per datagram received or sent, and one per
// event. Tests read these lines to see what crossed the wire.
struct DatagramRecord
{
    qint64 nanoseconds = 0; // since start-up, monotonic
    bool outgoing = false;
    Wire::Kind kind = Wire::Kind::Unknown;
    std::uint32_t localIp = 0;
    std::uint16_t localPort = 0;
    std::uint32_t remoteIp = 0;
    std::uint16_t remotePort = 0;
    QString interfaceName;
    QByteArray bytes;
    int device = -1;
    MacAddress deviceMac{};
    bool broadcast = false;
    QString note;
    std::optional<std::uint16_t> sequence;
    QByteArray text;
    QString options; // TFTP requests and option acknowledgements: "blksize=1468 ..."
};

QByteArray datagramLine(const DatagramRecord &record);

// Fault, address change, mode change of one device.
QByteArray deviceEventLine(qint64 nanoseconds, const DeviceEvent &event, const MacAddress &mac);
