#pragma once

#include "responder.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QtGlobal>

#include <cstdint>

// One non-blocking IPv4 UDP socket bound to every address of the namespace. Each
// datagram it sends names its own source address (IP_PKTINFO), so one socket speaks for
// every simulated device, and each datagram it receives carries its header destination
// and arrival interface.
class UdpSocket
{
public:
    UdpSocket() = default;
    ~UdpSocket();
    Q_DISABLE_COPY(UdpSocket)

    // Binds `port` on `address` (0: every address of the namespace; port 0: any free one).
    bool open(std::uint16_t port, QString *error, std::uint32_t address = 0);
    void close();
    int descriptor() const { return m_fd; }
    std::uint16_t localPort() const { return m_port; }

    // Takes one waiting datagram; false when none waits (or on a read error, in `error`).
    bool receive(Arrival &arrival, QString *error);

    // Sends from `sourceIp` (0: the kernel picks), out of `interfaceIndex` when it is not
    // 0. Waits a bounded time for room in the send buffer. Returns 0 or an errno value.
    int send(const QByteArray &bytes, std::uint32_t sourceIp, int interfaceIndex, std::uint32_t destinationIp,
             std::uint16_t destinationPort);

    // Interface name for an index, cached; empty for 0 or an unknown index.
    QString interfaceName(int index);

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
    QByteArray m_buffer;
    QHash<int, QString> m_names;
};
