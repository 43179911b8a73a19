#include "udpsocket.h"

#include "ipv4.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A burst of a few thousand small replies must fit without the kernel dropping any.
constexpr int BufferBytes = 16 * 1024 * 1024;
constexpr int SendWaitStepMs = 50;
constexpr int SendWaitSteps = 40; // at most 2 s per datagram

void setBuffer(int fd, int forceOption, int option)
{
    const int size = BufferBytes;
    // The FORCE variants pass net.core.[rw]mem_max; they need CAP_NET_ADMIN.
    if (setsockopt(fd, SOL_SOCKET, forceOption, &size, sizeof size) != 0)
        setsockopt(fd, SOL_SOCKET, option, &size, sizeof size);
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

UdpSocket::~UdpSocket()
{
    close();
}

bool UdpSocket::open(std::uint16_t port, QString *error, std::uint32_t bindAddress)
{
    close();
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        *error = QStringLiteral("cannot create a UDP socket: %1").arg(errnoText(errno));
        return false;
    }
    const int on = 1;
    setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    setsockopt(m_fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    // Lets a device keep an address the namespace does not own (a factory default on a
    // foreign subnet); without the privilege such a device cannot send, and says so.
    setsockopt(m_fd, IPPROTO_IP, IP_TRANSPARENT, &on, sizeof on);
    setBuffer(m_fd, SO_RCVBUFFORCE, SO_RCVBUF);
    setBuffer(m_fd, SO_SNDBUFFORCE, SO_SNDBUF);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(bindAddress);
    if (::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        const int failure = errno;
        *error = bindAddress == 0
                     ? QStringLiteral("cannot bind UDP port %1: %2").arg(port).arg(errnoText(failure))
                     : QStringLiteral("cannot bind UDP %1:%2: %3")
                           .arg(ipv4Text(bindAddress))
                           .arg(port)
                           .arg(errnoText(failure));
        close();
        return false;
    }
    socklen_t length = sizeof address;
    getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_buffer.resize(65536);
    return true;
}

void UdpSocket::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_port = 0;
}

bool UdpSocket::receive(Arrival &arrival, QString *error)
{
    sockaddr_in source{};
    iovec io{m_buffer.data(), static_cast<std::size_t>(m_buffer.size())};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr message{};
    message.msg_name = &source;
    message.msg_namelen = sizeof source;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;

    ssize_t n;
    do {
        n = ::recvmsg(m_fd, &message, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        // An empty queue is the normal end of reading and leaves `error` untouched; the caller
        // tells the two cases apart by whether the text is empty.
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            *error = QStringLiteral("receive on port %1 failed: %2").arg(m_port).arg(errnoText(errno));
        return false;
    }
    // Clears what an earlier datagram left, so an absent control message gives 0 rather than a
    // stale destination or interface.
    arrival = Arrival{};
    // A deep copy, because the next call overwrites m_buffer.
    arrival.bytes = QByteArray(m_buffer.constData(), n);
    arrival.sourceIp = ntohl(source.sin_addr.s_addr);
    arrival.sourcePort = ntohs(source.sin_port);
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            // Copied out because CMSG_DATA need not be aligned for the structure.
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            // ipi_addr is the destination in the IP header, so a broadcast can still be told from
            // a datagram addressed to one device.
            arrival.destinationIp = ntohl(info.ipi_addr.s_addr);
            arrival.interfaceIndex = info.ipi_ifindex;
        }
    }
    return true;
}

int UdpSocket::send(const QByteArray &bytes, std::uint32_t sourceIp, int interfaceIndex,
                    std::uint32_t destinationIp, std::uint16_t destinationPort)
{
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(destinationPort);
    destination.sin_addr.s_addr = htonl(destinationIp);
    // iovec has no const form; sendmsg only reads the bytes.
    iovec io{const_cast<char *>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = &destination;
    message.msg_namelen = sizeof destination;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    // With neither a source nor an interface given, no control data is attached and routing
    // decides both. If just one is set, the other goes in as 0, which leaves that choice to the
    // kernel.
    if (sourceIp != 0 || interfaceIndex != 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr *c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_ifindex = interfaceIndex;
        info.ipi_spec_dst.s_addr = htonl(sourceIp);
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    // An interrupted call is retried at once; it uses up a step but never ends the loop by itself.
    for (int step = 0;; ++step) {
        if (::sendmsg(m_fd, &message, 0) >= 0)
            return 0;
        const int failure = errno;
        if (failure == EINTR)
            continue;
        // Other errors are returned immediately. A full socket buffer is waited on for up to 40 ×
        // 50 ms = 2 s. For ENOBUFS the poll below watches no descriptor and is a plain 5 ms sleep,
        // since the socket may count as writable while the device queue is full; that gives up
        // after about 200 ms.
        if ((failure != EAGAIN && failure != EWOULDBLOCK && failure != ENOBUFS) || step >= SendWaitSteps)
            return failure;
        // Full send buffer or device queue: wait for room instead of losing the reply.
        pollfd p{m_fd, POLLOUT, 0};
        ::poll(&p, failure == ENOBUFS ? 0 : 1, failure == ENOBUFS ? SendWaitStepMs / 10 : SendWaitStepMs);
    }
}

QString UdpSocket::interfaceName(int index)
{
    if (index <= 0)
        return QString();
    const auto it = m_names.constFind(index);
    if (it != m_names.constEnd())
        return *it;
    char name[IF_NAMESIZE] = {};
    // An index the kernel cannot name is shown as its number. Either result stays cached for the
    // life of the object, so a later rename is not noticed.
    const QString text = if_indextoname(static_cast<unsigned>(index), name) ? QString::fromLocal8Bit(name)
                                                                            : QString::number(index);
    m_names.insert(index, text);
    return text;
}
