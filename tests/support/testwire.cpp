/*
 * Builds device datagrams for the tests: each starts as zero bytes or a tag, and fields are then
 * written at fixed offsets, so bytes left unset stay zero.
 */
#include "testwire.h"

namespace TestWire {

namespace {

// Replaces as many bytes as it copies, so the datagram keeps its size: "lab" at offset 20 fills
// bytes 20-22.
void put(QByteArray &datagram, int offset, const QByteArray &field, int width)
{
    datagram.replace(offset, qMin<qsizetype>(field.size(), width), field.left(width));
}

} // namespace

QByteArray DiscoveryReply::bytes() const
{
    QByteArray d(92, '\0');
    put(d, 0, QByteArrayLiteral("\x87\x65\x43\x21"), 4);
    d[4] = 0x10;
    // Through quint16, a negative sequence splits cleanly: -2 becomes FF FE.
    d[6] = static_cast<char>(static_cast<quint16>(sequence) >> 8);
    d[7] = static_cast<char>(static_cast<quint16>(sequence) & 0xff);
    put(d, 14, deviceMac, 6);
    put(d, 20, essId, 32);
    d[53] = static_cast<char>(channel);
    d[54] = static_cast<char>(wep);
    d[55] = static_cast<char>(nameLength);
    put(d, 60, name, 32);
    return d;
}

QByteArray SetIpReply::bytes() const
{
    // At least 24 bytes, so that byte 21 exists before the cut to `length`.
    QByteArray d(qMax(length, 24), '\0');
    put(d, 0, magic, 4);
    put(d, 4, operation, 2);
    d[6] = static_cast<char>(static_cast<quint16>(sequence) >> 8);
    d[7] = static_cast<char>(static_cast<quint16>(sequence) & 0xff);
    d[21] = static_cast<char>(result);
    d.truncate(length);
    return d;
}

QByteArray tagged(char code, const QByteArray &body)
{
    return QByteArrayLiteral("QuorixWire") + QByteArray(1, code) + body;
}

QByteArray ack(int block)
{
    QByteArray d(4, '\0');
    d[1] = 4;
    d[2] = static_cast<char>((block >> 8) & 0xff);
    d[3] = static_cast<char>(block & 0xff);
    return d;
}

} // namespace TestWire
