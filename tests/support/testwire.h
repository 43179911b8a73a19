#pragma once

#include <QByteArray>
#include <QtGlobal>

// Datagrams as a device sends them, laid out byte by byte from the protocols' own
// descriptions for the tests. They use none of the product's packet code, so that an
// offset mistake there shows up as a failing test instead of hiding on both sides.
namespace TestWire {

// A management-protocol discovery reply, 92 bytes.
struct DiscoveryReply
{
    qint16 sequence = 1;
    QByteArray deviceMac = QByteArrayLiteral("\x00\x0a\xff\x3c\x41\x9b"); // bytes 14-19
    QByteArray essId = QByteArrayLiteral("lab");                          // bytes 20-51
    quint8 channel = 6;                                                   // byte 53
    quint8 wep = 0;                                                       // byte 54, 1: enabled
    quint8 nameLength = 1;                                                // byte 55, 1-127: name shown
    QByteArray name = QByteArrayLiteral("AP");                            // bytes 60-91

    QByteArray bytes() const;
};

// A management-protocol IpConfigReply, the answer to a Set IP or DHCP request: the
// header, then the result at byte 21. The operation is not examined by the program.
struct SetIpReply
{
    QByteArray magic = QByteArrayLiteral("\x87\x65\x43\x21"); // bytes 0-3
    QByteArray operation = QByteArrayLiteral("\x21\x10");     // bytes 4-5
    qint16 sequence = 1;                                      // bytes 6-7, big-endian
    quint8 result = 0;                                        // byte 21: 0 success, 1 failure
    int length = 24;                                          // cut there, or zero-padded

    QByteArray bytes() const;
};

// A download-mode message: the 10-byte tag, the message code, then its body.
QByteArray tagged(char code, const QByteArray &body = QByteArray());

// A TFTP acknowledgement of one block (opcode 4, block number big-endian).
QByteArray ack(int block);

} // namespace TestWire
