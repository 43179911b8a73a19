#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The management protocol's header, discovery request and reply. Devices listen on
// port 4000; the host sends from and receives on port 4001.
namespace Management {

constexpr quint16 DevicePort = 4000;
constexpr quint16 HostPort = 4001;
constexpr int HeaderLength = 8;
constexpr int DiscoveryRequestLength = 16;
constexpr int MinimumReplyLength = 60;
constexpr int ReplyReadLength = 92;

// 0x87 0x65 0x43 0x21, the magic of every message.
QByteArray magic();
bool hasMagic(const QByteArray &datagram);

// A counter that grows by one and stays at 32767 once there.
qint16 nextSequence(qint16 current);
void writeSequence(QByteArray &buffer, qint16 sequence);

// Byte 6 * 256 + byte 7 as a signed 16-bit number; missing bytes read as 0x00.
qint16 ReadSequence(const QByteArray &datagram);
// Two uppercase hex digits.
QString HexPair(quint8 byte);
// n * 256 for 1..127, else 0.
qint16 NameTextLength(quint8 nameLength);

// The fixed bytes of the request: magic, operation 0x10 0x00, zero tail.
QByteArray DiscoveryRequestTemplate();
void setRequestHostMac(QByteArray &request, const QByteArray &mac);

// The six column texts and the state icon key of a device-list entry.
struct DeviceEntryTexts
{
    QString deviceName;
    QString ipAddress;
    QString essId;
    QString channel;
    QString wep;
    QString macAddress;
    QString stateIcon;
    QByteArray deviceMac; // the six bytes behind macAddress
};

// The acceptance test: at least 60 bytes, the magic, and the expected sequence. On
// success the entry texts; `sourceAddress` is the datagram's sender. An ESS-ID equal to
// `recentEssId` (the one of the reply before) shares that text.
std::optional<DeviceEntryTexts> AcceptDiscoveryReply(const QByteArray &datagram, qint16 expectedSequence,
                                                     const QString &sourceAddress,
                                                     const QString &recentEssId = QString());

// A text field as the list shows it: up to its first NUL, one character per byte.
QString fieldText(const QByteArray &bytes);

} // namespace Management
