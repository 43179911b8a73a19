#pragma once

#include <QByteArray>
#include <QString>

// The options a write request may carry (blksize, tsize, windowsize) and what the
// device agreed to in its option acknowledgement. A field of 0 (or false) is not asked.
struct TftpOptionRequest
{
    int blockSize = 0;
    int windowSize = 0;
    bool transferSize = false;

    bool any() const { return blockSize > 0 || windowSize > 0 || transferSize; }
};

// How the options of a transfer turned out.
enum class TftpNegotiation
{
    // None were asked: the plain request of the window.
    Off,
    // Asked; no answer yet.
    Asked,
    // The device acknowledged the options (OACK).
    Agreed,
    // The device answered the request with a plain acknowledgement 0.
    Ignored,
    // The device refused them with error 8; the plain request followed.
    Refused,
    // Two option requests went unanswered; the plain request followed.
    Unanswered
};

struct TftpAgreement
{
    TftpNegotiation negotiation = TftpNegotiation::Off;
    int blockSize = 512;
    int windowSize = 1;
    // The device confirmed the image length (tsize).
    bool transferSize = false;
};

namespace TftpOptions {

constexpr int DefaultBlockSize = 512;
constexpr int MinBlockSize = 8;
constexpr int MaxBlockSize = 65464;
constexpr int MaxWindowSize = 65535;
// IPv4 and UDP headers and the four bytes of a data packet's own header.
constexpr int DataOverhead = 20 + 8 + 4;

// The largest block that leaves a link of this MTU in one datagram.
int blockSizeForMtu(int mtu);

// The options appended to a write request: name and value, each ended by a zero byte.
QByteArray requestOptions(const TftpOptionRequest &request, qint64 imageLength);

// Reads an option acknowledgement (opcode 6) against what was asked. A value smaller
// than asked is taken; a larger one, an option not asked, a repeated one or a value
// that is no number fails, with the reason in `problem`.
bool readAcknowledgement(const QByteArray &datagram, const TftpOptionRequest &asked, qint64 imageLength,
                         TftpAgreement &agreed, QString &problem);

// "blksize 1468, windowsize 16, tsize" or the words for a transfer without options.
QString describe(const TftpAgreement &agreement);

} // namespace TftpOptions
