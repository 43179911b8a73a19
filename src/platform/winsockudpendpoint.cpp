#include "winsockudpendpoint.h"

#include "ipv4text.h"
#include "windowsinterfaces.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
#include <windows.h>
// clang-format on

#include <QAbstractEventDispatcher>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <cstring>
#include <memory>

namespace {

constexpr int ReceiveBufferBytes = 4 * 1024 * 1024;
constexpr int MaxDatagramBytes = 65536;
constexpr int MaxDatagramsPerEvent = 4096;
constexpr long LockStepWaitUs = 1000;
constexpr auto LockStepSlice = std::chrono::milliseconds(10);
// Windows makes a timer's message only while no other message waits, and during an
// exchange or a burst a socket message always does: now and then the endpoint lets the
// queue run dry for a moment, so that the window's timers fire.
constexpr auto TimerTurnEvery = std::chrono::milliseconds(50);
constexpr int TimerTurnLimitMs = 20;

// Qt starts Winsock when its network module loads; the endpoint does not rely on that.
void startWinsock()
{
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    Q_UNUSED(started);
}

QString systemError(const char *what, int error)
{
    wchar_t *text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString message = length > 0 ? QString::fromWCharArray(text, static_cast<qsizetype>(length)).trimmed()
                                 : QStringLiteral("error %1").arg(error);
    if (text)
        ::LocalFree(text);
    return QStringLiteral("%1: %2").arg(QLatin1String(what), message);
}

bool parseIpv4(const QString &text, quint32 *hostOrder)
{
    if (!isDottedIpv4(text))
        return false;
    in_addr parsed{};
    if (::inet_pton(AF_INET, text.toLatin1().constData(), &parsed) != 1)
        return false;
    *hostOrder = ntohl(parsed.s_addr);
    return true;
}

} // namespace

class WinsockUdpEndpoint::ReadNotifier : public QSocketNotifier
{
public:
    ReadNotifier(qintptr socket, WinsockUdpEndpoint *endpoint)
        : QSocketNotifier(socket, QSocketNotifier::Read, endpoint), m_endpoint(endpoint)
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
    WinsockUdpEndpoint *m_endpoint;
};

WinsockUdpEndpoint::WinsockUdpEndpoint(QObject *parent) : UdpEndpoint(parent)
{
    startWinsock();
}

WinsockUdpEndpoint::~WinsockUdpEndpoint()
{
    if (m_destroyedFlag)
        *m_destroyedFlag = true;
    close();
}

void WinsockUdpEndpoint::setRemoteHost(const QString &host)
{
    m_remoteHost = host.trimmed();
    m_remoteValid = parseIpv4(m_remoteHost, &m_remoteAddress);
    if (!m_remoteValid)
        m_remoteAddress = 0;
}

bool WinsockUdpEndpoint::bind(quint16 localPort, const QString &localIp, const QString &interfaceName)
{
    Q_UNUSED(interfaceName); // the adapter's own address ties the socket to it
    if (m_socket != InvalidSocket) {
        m_errorString = QStringLiteral("The endpoint is already bound");
        return false;
    }
    quint32 local = INADDR_ANY;
    if (!localIp.isEmpty() && !parseIpv4(localIp, &local)) {
        m_errorString = QStringLiteral("Not an IPv4 address: %1").arg(localIp);
        return false;
    }
    // Windows refuses such a bind by itself; Wine binds it to the wildcard address.
    if (local != INADDR_ANY && !WindowsInterfaces::isLocalAddress(local)) {
        m_errorString = QStringLiteral("bind: %1 is no address of this computer").arg(localIp);
        return false;
    }
    const SOCKET socket =
        ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) {
        m_errorString = systemError("socket", ::WSAGetLastError());
        return false;
    }
    const BOOL on = TRUE;
    ::setsockopt(socket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char *>(&on), sizeof on);
    ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&ReceiveBufferBytes),
                 sizeof ReceiveBufferBytes);
    BOOL reportReset = FALSE;
    DWORD returned = 0;
    ::WSAIoctl(socket, SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0, &returned, nullptr,
               nullptr);
    // Never blocking: the notifier would make it so anyway, and the lock-step wait is a
    // select() with a time-out.
    u_long nonBlocking = 1;
    ::ioctlsocket(socket, FIONBIO, &nonBlocking);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(localPort);
    address.sin_addr.s_addr = htonl(local);
    if (::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        m_errorString = systemError("bind", ::WSAGetLastError());
        ::closesocket(socket);
        return false;
    }
    m_socket = socket;
    m_localPort = localPort;
    m_localIp = localIp.isEmpty() ? QStringLiteral("0.0.0.0") : localIp;
    m_wildcard = local == INADDR_ANY;
    m_notifier = new ReadNotifier(static_cast<qintptr>(socket), this);
    return true;
}

bool WinsockUdpEndpoint::sendTo(const QByteArray &data, quint32 destination)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_remotePort);
    to.sin_addr.s_addr = htonl(destination);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int sent =
            ::sendto(static_cast<SOCKET>(m_socket), data.constData(), static_cast<int>(data.size()), 0,
                     reinterpret_cast<const sockaddr *>(&to), sizeof to);
        if (sent == data.size()) {
            ++m_sendCount;
            return true;
        }
        const int code = sent < 0 ? ::WSAGetLastError() : 0;
        if (code == WSAEINTR || code == WSAEWOULDBLOCK)
            continue;
        m_errorString = sent < 0 ? systemError("send", code) : QStringLiteral("send: datagram cut short");
        return false;
    }
    m_errorString = systemError("send", WSAEWOULDBLOCK);
    return false;
}

bool WinsockUdpEndpoint::sendData(const QByteArray &data)
{
    if (m_socket == InvalidSocket) {
        m_errorString = QStringLiteral("The endpoint is not bound");
        return false;
    }
    if (!m_remoteValid) {
        m_errorString = QStringLiteral("Not an IPv4 address: %1").arg(m_remoteHost);
        return false;
    }
    if (m_wildcard && m_remoteAddress == INADDR_BROADCAST) {
        // Windows would send this through one adapter only; every usable adapter gets its
        // own copy instead, chosen per send by the unicast-interface option.
        const SOCKET socket = static_cast<SOCKET>(m_socket);
        const auto indexes = WindowsInterfaces::usableIndexes();
        bool sent = false;
        for (const quint32 index : indexes) {
            const DWORD networkOrder = htonl(index);
            if (::setsockopt(socket, IPPROTO_IP, IP_UNICAST_IF, reinterpret_cast<const char *>(&networkOrder),
                             sizeof networkOrder) != 0)
                continue;
            sent = sendTo(data, m_remoteAddress) || sent;
        }
        const DWORD any = 0;
        ::setsockopt(socket, IPPROTO_IP, IP_UNICAST_IF, reinterpret_cast<const char *>(&any), sizeof any);
        if (indexes.isEmpty())
            m_errorString = QStringLiteral("No usable network adapter");
        return sent;
    }
    return sendTo(data, m_remoteAddress);
}

QString WinsockUdpEndpoint::remoteHostIp() const
{
    if (m_senderPort == 0 && m_senderIp == 0)
        return QString();
    if (m_senderText.isNull() || m_senderTextIp != m_senderIp) {
        m_senderText = ipv4Text(m_senderIp);
        m_senderTextIp = m_senderIp;
    }
    return m_senderText;
}

void WinsockUdpEndpoint::close()
{
    if (m_socket == InvalidSocket)
        return;
    delete m_notifier;
    m_notifier = nullptr;
    ::closesocket(static_cast<SOCKET>(m_socket));
    m_socket = InvalidSocket;
}

template <typename Emit> bool WinsockUdpEndpoint::deliver(Emit emitSignal)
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

void WinsockUdpEndpoint::giveTimersATurn(std::chrono::steady_clock::time_point now)
{
    if (!m_notifier || now - m_lastTimerTurn < TimerTurnEvery)
        return;
    m_lastTimerTurn = now;
    m_notifier->setEnabled(false);
    // The loop is about to sleep only once no message waits, and then every timer that
    // was due has had its message: the notifier comes back then (or after a while, if
    // the loop never runs dry).
    auto *dispatcher = QAbstractEventDispatcher::instance();
    auto resume = std::make_shared<QMetaObject::Connection>();
    const auto enable = [this, resume] {
        QObject::disconnect(*resume);
        if (m_notifier)
            m_notifier->setEnabled(true);
    };
    if (dispatcher)
        *resume = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, enable);
    QTimer::singleShot(TimerTurnLimitMs, this, enable);
}

bool WinsockUdpEndpoint::waitReadable()
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(static_cast<SOCKET>(m_socket), &readable);
    timeval wait{0, LockStepWaitUs};
    return ::select(0, &readable, nullptr, nullptr, &wait) == 1;
}

void WinsockUdpEndpoint::drain()
{
    if (m_delivering) {
        // A handler waits with events running: it gets the next datagram only after it
        // returns, as one event after the other.
        m_notifier->setEnabled(false);
        return;
    }
    int delivered = 0;
    if (!readPending(delivered))
        return;
    if (delivered > 0 && !deliver([this] { emit arrivalsHandled(); }))
        return;
    // Any stream of datagrams keeps a socket message waiting, lock-step or not.
    if (delivered > 0)
        giveTimersATurn(std::chrono::steady_clock::now());
}

bool WinsockUdpEndpoint::readPending(int &delivered)
{
    if (m_buffer.size() != MaxDatagramBytes)
        m_buffer.resize(MaxDatagramBytes);
    const Socket socket = m_socket;
    std::chrono::steady_clock::time_point sliceEnd{};
    for (int n = 0; n < MaxDatagramsPerEvent; ++n) {
        sockaddr_in from{};
        int fromLength = sizeof from;
        const int length =
            ::recvfrom(static_cast<SOCKET>(m_socket), m_buffer.data(), static_cast<int>(m_buffer.size()), 0,
                       reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (length < 0) {
            const int code = ::WSAGetLastError();
            if (code == WSAEINTR)
                continue;
            if (code == WSAEWOULDBLOCK)
                return true; // the notifier reports what comes later
            const QString description = systemError("receive", code);
            m_errorString = description;
            if (!deliver([this, &description] { emit error(description); }))
                return false;
            if (m_socket != socket)
                return true;
            continue;
        }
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
        if (m_socket != socket)
            return true;
        if (m_sendCount == sendsBefore)
            continue;
        // A handler that answered: in lock-step the answer is awaited here, for at most
        // a slice, before the window gets its turn.
        if (!m_lockStep)
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (sliceEnd == std::chrono::steady_clock::time_point{}) {
            sliceEnd = now + LockStepSlice;
        } else if (now >= sliceEnd) {
            return true;
        }
        if (!waitReadable())
            return true;
    }
    return true;
}
