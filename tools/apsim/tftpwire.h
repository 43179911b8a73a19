#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstdint>
#include <utility>

// The TFTP packets a simulated device reads and writes (RFC 1350, options RFC 2347).
// Every read from a received datagram is bounds-checked here.
namespace Tftp {

inline constexpr std::uint16_t ServerPort = 69;
inline constexpr int DefaultBlockSize = 512;
inline constexpr int MinBlockSize = 8;      // RFC 2348
inline constexpr int MaxBlockSize = 65464;  // RFC 2348
inline constexpr int MaxWindowSize = 65535; // RFC 7440

enum class Opcode : std::uint16_t
{
    ReadRequest = 1,
    WriteRequest = 2,
    Data = 3,
    Ack = 4,
    Error = 5,
    OptionAck = 6,
};

enum class ErrorCode : std::uint16_t
{
    NotDefined = 0,
    IllegalOperation = 4,
    UnknownTransferId = 5,
    OptionsRefused = 8,
};

// A read or write request: file name, mode, then option name/value pairs.
struct Request
{
    bool wellFormed = false;
    QString note; // why it is not well formed
    Opcode opcode = Opcode::WriteRequest;
    QByteArray fileName;
    QByteArray mode;
    QList<std::pair<QByteArray, QByteArray>> options; // in the order sent
};

// Decodes a datagram that arrived on port 69. A datagram that is no request at all is
// not well formed either.
Request decodeRequest(QByteArrayView datagram);

// The opcode of a datagram, 0 when it is shorter than two bytes.
std::uint16_t opcodeOf(QByteArrayView datagram);
// The block number of a DATA or ACK packet (bytes 2..3); call only on four bytes or more.
std::uint16_t blockOf(QByteArrayView datagram);

QByteArray ack(std::uint16_t block);
QByteArray optionAck(const QList<std::pair<QByteArray, QByteArray>> &options);
QByteArray error(ErrorCode code, const QByteArray &message);

// "blksize=1468 tsize=1000 windowsize=16", for the log.
QString optionsText(const QList<std::pair<QByteArray, QByteArray>> &options);

} // namespace Tftp
