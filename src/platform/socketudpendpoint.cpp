#include "socketudpendpoint.h"

#include "interfacenames.h"
#include "ipv4text.h"
#include "linuxinterfaces.h"

#include <QEvent>
#include <QSocketNotifier>

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int ReceiveBufferBytes = 4 * 1024 * 1024;
constexpr int MaxDatagramBytes = 65536;
// A readiness event hands out at most this many datagrams, so that a flood cannot
// starve the window; the notifier reports the rest at once.
constexpr int MaxDatagramsPerEvent = 4096;
// One sendmmsg() call takes at most this many datagrams of a batch.
constexpr size_t MaxBatchDatagrams = 64;
// In lock-step the endpoint waits in ppoll() for the peer's answer, at most
// LockStepWaitNs: shorter than the shortest resend time-out, so that the timer of a
// lost datagram is not held up (a receive time-out would be rounded up to the kernel's
// tick, a few milliseconds). After LockStepSliceNs of answered datagrams the window
// gets its turn.
constexpr long LockStepWaitNs = 500 * 1000;
constexpr qint64 LockStepSliceNs = 10 * 1000 * 1000;

qint64 monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

QString systemError(const char *what, int error)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

// Hands each readiness event straight to the endpoint, sparing the two activated()
// signals that QSocketNotifier emits for it: a TFTP upload has one event per block.
class SocketUdpEndpoint::ReadNotifier : public QSocketNotifier
{
public:
    ReadNotifier(int fd, SocketUdpEndpoint *endpoint)
        : QSocketNotifier(fd, QSocketNotifier::Read, endpoint), m_endpoint(endpoint)
    {
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::SockAct)
            return QSocketNotifier::event(event);
        m_endpoint->drain();
        return true;
    }

private:
    SocketUdpEndpoint *m_endpoint;
};

SocketUdpEndpoint::SocketUdpEndpoint(QObject *parent) : UdpEndpoint(parent) {}

SocketUdpEndpoint::~SocketUdpEndpoint()
{
    if (m_destroyedFlag)
        *m_destroyedFlag = true;
    close();
}

void SocketUdpEndpoint::setRemoteHost(const QString &host)
{
    m_remoteHost = host.trimmed();
    in_addr parsed{};
    m_remoteValid =
        isDottedIpv4(m_remoteHost) && ::inet_pton(AF_INET, m_remoteHost.toLatin1().constData(), &parsed) == 1;
    m_remoteAddress = m_remoteValid ? ntohl(parsed.s_addr) : 0;
}

bool SocketUdpEndpoint::bind(quint16 localPort, const QString &localIp, const QString &interfaceName)
{
    if (m_fd >= 0) {
        m_errorString = QStringLiteral("The endpoint is already bound");
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(localPort);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (interfaceName.isEmpty() && !localIp.isEmpty()) {
        if (!isDottedIpv4(localIp) ||
            ::inet_pton(AF_INET, localIp.toLatin1().constData(), &address.sin_addr) != 1) {
            m_errorString = QStringLiteral("Not an IPv4 address: %1").arg(localIp);
            return false;
        }
    }

    // Every receive passes MSG_DONTWAIT; the lock-step wait sleeps in ppoll().
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_errorString = systemError("socket", errno);
        return false;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Capped silently at net.core.rmem_max; still far above the default.
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &ReceiveBufferBytes, sizeof ReceiveBufferBytes);
    if (!interfaceName.isEmpty()) {
        // The kernel's bytes as they are: in another encoding a non-ASCII name names
        // another interface, or none.
        const QByteArray name = InterfaceNames::bytes(interfaceName);
        if (name.isEmpty() || ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, name.constData(),
                                           static_cast<socklen_t>(name.size())) != 0) {
            m_errorString = systemError("SO_BINDTODEVICE", name.isEmpty() ? ENODEV : errno);
            ::close(fd);
            return false;
        }
    }
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        m_errorString = systemError("bind", errno);
        ::close(fd);
        return false;
    }

    m_fd = fd;
    m_localPort = localPort;
    m_interfaceName = interfaceName;
    m_localIp = localIp.isEmpty() ? QStringLiteral("0.0.0.0") : localIp;
    m_wildcard = interfaceName.isEmpty() && m_localIp == QLatin1String("0.0.0.0");
    // Level-triggered: datagrams queued since bind() are reported on the next loop.
    m_notifier = new ReadNotifier(fd, this);
    return true;
}

bool SocketUdpEndpoint::sendTo(const QByteArray &data, quint32 destination, int interfaceIndex)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_remotePort);
    to.sin_addr.s_addr = htonl(destination);
    iovec iov{const_cast<char *>(data.constData()), static_cast<size_t>(data.size())};
    msghdr message{};
    message.msg_name = &to;
    message.msg_namelen = sizeof to;
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    if (interfaceIndex > 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr *header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = IPPROTO_IP;
        header->cmsg_type = IP_PKTINFO;
        header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_ifindex = interfaceIndex;
        std::memcpy(CMSG_DATA(header), &info, sizeof info);
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        // sendto() spares the kernel the message header that only IP_PKTINFO needs.
        const ssize_t sent = interfaceIndex > 0
                                 ? ::sendmsg(m_fd, &message, MSG_DONTWAIT)
                                 : ::sendto(m_fd, data.constData(), static_cast<size_t>(data.size()),
                                            MSG_DONTWAIT, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        if (sent == data.size()) {
            ++m_sendCount;
            return true;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        m_errorString = sent < 0 ? systemError("send", errno) : QStringLiteral("send: datagram cut short");
        return false;
    }
    m_errorString = systemError("send", EINTR);
    return false;
}

bool SocketUdpEndpoint::sendData(const QByteArray &data)
{
    if (m_fd < 0) {
        m_errorString = QStringLiteral("The endpoint is not bound");
        return false;
    }
    if (!m_remoteValid) {
        m_errorString = QStringLiteral("Not an IPv4 address: %1").arg(m_remoteHost);
        return false;
    }
    const quint32 host = m_remoteAddress;
    if (m_wildcard && host == INADDR_BROADCAST) {
        // Linux would send this only through the default-route adapter; every usable
        // adapter gets its own copy instead.
        bool sent = false;
        const auto interfaces = LinuxInterfaces::usableInterfaces();
        for (const LinuxInterfaces::Interface &iface : interfaces) {
            if (iface.canBroadcast)
                sent = sendTo(data, host, static_cast<int>(iface.index)) || sent;
        }
        if (interfaces.isEmpty())
            m_errorString = QStringLiteral("No usable network adapter");
        return sent;
    }
    if (m_batching) {
        m_held.push_back({m_heldBytes.size(), data.size(), host, m_remotePort});
        m_heldBytes.append(data);
        ++m_sendCount;
        return true;
    }
    return sendTo(data, host, 0);
}

void SocketUdpEndpoint::beginBatch()
{
    m_batching = true;
}

void SocketUdpEndpoint::endBatch()
{
    m_batching = false;
    sendHeld();
}

void SocketUdpEndpoint::sendHeld()
{
    std::array<mmsghdr, MaxBatchDatagrams> messages{};
    std::array<iovec, MaxBatchDatagrams> parts{};
    std::array<sockaddr_in, MaxBatchDatagrams> destinations{};
    size_t done = 0;
    while (done < m_held.size() && m_fd >= 0) {
        const size_t count = std::min(m_held.size() - done, messages.size());
        for (size_t i = 0; i < count; ++i) {
            const Held &held = m_held[done + i];
            destinations[i] = sockaddr_in{};
            destinations[i].sin_family = AF_INET;
            destinations[i].sin_port = htons(held.port);
            destinations[i].sin_addr.s_addr = htonl(held.destination);
            parts[i] = {m_heldBytes.data() + held.offset, static_cast<size_t>(held.length)};
            messages[i] = mmsghdr{};
            messages[i].msg_hdr.msg_name = &destinations[i];
            messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int sent = ::sendmmsg(m_fd, messages.data(), static_cast<unsigned>(count), MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0) {
            // As with a single send that fails: the datagram is lost, and the resend
            // timer of whoever sent it takes over. The rest of the batch still goes.
            m_errorString = systemError("send", sent < 0 ? errno : EIO);
            ++done;
            continue;
        }
        done += static_cast<size_t>(sent);
    }
    m_held.clear();
    m_heldBytes.clear();
}

void SocketUdpEndpoint::setLockStep(bool on)
{
    m_lockStep = on;
}

QString SocketUdpEndpoint::remoteHostIp() const
{
    if (m_senderPort == 0 && m_senderIp == 0)
        return QString();
    // A transfer hears from one address tens of thousands of times a second.
    if (m_senderText.isNull() || m_senderTextIp != m_senderIp) {
        m_senderText = ipv4Text(m_senderIp);
        m_senderTextIp = m_senderIp;
    }
    return m_senderText;
}

std::optional<quint32> SocketUdpEndpoint::remoteHostAddress() const
{
    // remoteHostIp() without the text: empty text, no address.
    if (m_senderPort == 0 && m_senderIp == 0)
        return std::nullopt;
    return m_senderIp;
}

void SocketUdpEndpoint::close()
{
    if (m_fd < 0)
        return;
    m_batching = false;
    sendHeld();
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_fd);
    m_fd = -1;
}

template <typename Emit> bool SocketUdpEndpoint::deliver(Emit emitSignal)
{
    bool destroyed = false;
    m_destroyedFlag = &destroyed;
    m_delivering = true;
    emitSignal();
    if (destroyed)
        return false;
    m_destroyedFlag = nullptr;
    m_delivering = false;
    if (m_notifier && !m_notifier->isEnabled())
        m_notifier->setEnabled(true);
    return true;
}

void SocketUdpEndpoint::drain()
{
    if (m_delivering) {
        // A handler waits with events running (a message box): it gets the next
        // datagram only after it returns, as one event after the other.
        m_notifier->setEnabled(false);
        return;
    }
    int delivered = 0;
    if (!readPending(delivered))
        return;
    if (delivered > 0)
        deliver([this] { emit arrivalsHandled(); });
}

bool SocketUdpEndpoint::readPending(int &delivered)
{
    if (m_buffer.size() != MaxDatagramBytes)
        m_buffer.resize(MaxDatagramBytes);
    const int fd = m_fd;
    bool awaitAnswer = false;
    qint64 sliceEnd = 0;
    for (int n = 0; n < MaxDatagramsPerEvent; ++n) {
        if (awaitAnswer) {
            pollfd ready{m_fd, POLLIN, 0};
            const timespec wait{0, LockStepWaitNs};
            // No answer within the wait: the notifier or the resend timer goes on.
            if (::ppoll(&ready, 1, &wait, nullptr) == 0)
                return true;
        }
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t length = ::recvfrom(m_fd, m_buffer.data(), static_cast<size_t>(m_buffer.size()),
                                          MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (length < 0) {
            if (errno == EINTR) {
                awaitAnswer = false;
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // ICMP errors queued on the socket surface here; they carry no datagram.
                const QString description = systemError("receive", errno);
                m_errorString = description;
                if (!deliver([this, &description] { emit error(description); }))
                    return false;
                if (m_fd != fd)
                    return true;
                awaitAnswer = false;
                continue;
            }
            // Nothing more, or no answer within the wait: the notifier reports what
            // comes later.
            return true;
        }
        // The previous datagram's bytes are reused unless a handler kept a copy.
        if (m_current.isDetached() && m_current.capacity() >= length) {
            m_current.resize(length);
            if (length > 0)
                std::memcpy(m_current.data(), m_buffer.constData(), static_cast<size_t>(length));
        } else {
            m_current = QByteArray(m_buffer.constData(), length);
        }
        m_senderIp = ntohl(from.sin_addr.s_addr);
        m_senderPort = ntohs(from.sin_port);
        m_remotePort = m_senderPort;

        const quint64 sendsBefore = m_sendCount;
        // A handler may close the endpoint (or delete it) while it runs.
        if (!deliver([this, length] { emit dataArrival(length); }))
            return false;
        ++delivered;
        if (m_fd != fd)
            return true;
        awaitAnswer = false;
        if (m_sendCount == sendsBefore)
            continue;
        // A handler that answered: the next datagram is a round trip away, and one
        // already queued keeps the level-triggered notifier ready for the next pass of
        // the event loop, so reading on would only be told EAGAIN. In lock-step the
        // answer is awaited here instead: sleeping in ppoll() costs a lock-step
        // transfer less than a pass of the event loop and its poll.
        if (!m_lockStep)
            return true;
        const qint64 now = monotonicNs();
        if (sliceEnd == 0)
            sliceEnd = now + LockStepSliceNs;
        else if (now >= sliceEnd)
            return true;
        awaitAnswer = true;
    }
    return true;
}
