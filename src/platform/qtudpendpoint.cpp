/*
 * Sends and receives IPv4 datagrams through a native socket that is set up by hand and then given
 * to a QUdpSocket. bind must succeed before sendData can work. Incoming data runs from readyRead
 * into drain, which keeps the datagram in m_current and emits dataArrival, so the sender queries
 * describe the latest datagram. drain also moves m_remotePort to the last sender's port, which
 * later sends then use.
 */
#include "qtudpendpoint.h"

#include "ipv4text.h"
#include "linuxinterfaces.h"

#include <QHostAddress>
#include <QPointer>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int ReceiveBufferBytes = 4 * 1024 * 1024;
const QHostAddress LimitedBroadcast(QHostAddress::Broadcast);

// Reads errno, so it must run right after the failing call, before ::close or anything else can
// change it.
QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

QtUdpEndpoint::QtUdpEndpoint(QObject *parent) : UdpEndpoint(parent) {}

QtUdpEndpoint::~QtUdpEndpoint()
{
    // Cuts the socket's signals first, so its teardown cannot call back into a half-destroyed
    // endpoint.
    close();
}

void QtUdpEndpoint::setRemoteHost(const QString &host)
{
    m_remoteHost = host.trimmed();
}

// The address members are set only after every step has succeeded, so a failed bind leaves them as
// they were. Binding again needs a close() first.
bool QtUdpEndpoint::bind(quint16 localPort, const QString &localIp, const QString &interfaceName)
{
    if (m_socket) {
        m_errorString = QStringLiteral("The endpoint is already bound");
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(localPort);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // With an interface name the address is not used for binding: the socket stays on the wildcard
    // and is tied to the device below.
    if (interfaceName.isEmpty() && !localIp.isEmpty()) {
        if (!isDottedIpv4(localIp) || ::inet_pton(AF_INET, localIp.toLatin1().constData(), &address.sin_addr) != 1) {
            m_errorString = QStringLiteral("Not an IPv4 address: %1").arg(localIp);
            return false;
        }
    }

    // Close-on-exec keeps the descriptor out of the helper programs started from here.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_errorString = systemError("socket");
        return false;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Capped silently at net.core.rmem_max; still far above the default.
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &ReceiveBufferBytes, sizeof ReceiveBufferBytes);
    // Done before ::bind, so no datagram from another adapter can queue up in between.
    if (!interfaceName.isEmpty()) {
        const QByteArray name = interfaceName.toLocal8Bit();
        if (::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, name.constData(), static_cast<socklen_t>(name.size())) != 0) {
            m_errorString = systemError("SO_BINDTODEVICE");
            ::close(fd);
            return false;
        }
    }
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        m_errorString = systemError("bind");
        ::close(fd);
        return false;
    }

    auto *socket = new QUdpSocket(this);
    // On success the QUdpSocket owns the descriptor; until then each failing path closes it
    // itself.
    if (!socket->setSocketDescriptor(fd, QAbstractSocket::BoundState, QIODevice::ReadWrite)) {
        m_errorString = socket->errorString();
        delete socket;
        ::close(fd);
        return false;
    }
    m_socket = socket;
    m_localPort = localPort;
    m_interfaceName = interfaceName;
    m_localIp = localIp.isEmpty() ? QStringLiteral("0.0.0.0") : localIp;
    connect(m_socket, &QUdpSocket::readyRead, this, &QtUdpEndpoint::drain);
    connect(m_socket, &QUdpSocket::errorOccurred, this, [this] { fail(m_socket->errorString()); });
    // Datagrams that arrived between bind() and now still make the socket readable,
    // so its notifier reports them. Reading them any other way would be wrong: Qt
    // turns the notifier off before readyRead and on again only when a read
    // follows, so a readyRead that finds the queue already drained leaves the
    // endpoint deaf to every later datagram.
    return true;
}

bool QtUdpEndpoint::sendData(const QByteArray &data)
{
    if (!m_socket) {
        m_errorString = QStringLiteral("The endpoint is not bound");
        return false;
    }
    if (!isDottedIpv4(m_remoteHost)) {
        m_errorString = QStringLiteral("Not an IPv4 address: %1").arg(m_remoteHost);
        return false;
    }
    const QHostAddress destination(m_remoteHost);
    // An endpoint tied to an adapter or a specific address skips the fan-out and sends a single
    // datagram, even to the broadcast address.
    const bool wildcard = m_interfaceName.isEmpty() && m_localIp == QLatin1String("0.0.0.0");
    if (wildcard && destination == LimitedBroadcast) {
        // Linux would send this only through the default-route adapter; every usable
        // adapter gets its own copy instead.
        bool sent = false;
        // Listed anew for each send, so adapters that came up after bind() are included.
        const auto interfaces = LinuxInterfaces::usableInterfaces();
        for (const QNetworkInterface &iface : interfaces) {
            if (!(iface.flags() & QNetworkInterface::CanBroadcast))
                continue;
            QNetworkDatagram datagram(data, destination, m_remotePort);
            datagram.setInterfaceIndex(static_cast<uint>(iface.index()));
            // One adapter that takes the datagram is enough: if one of three fails, the result is
            // still true and m_errorString keeps that failure.
            if (m_socket->writeDatagram(datagram) == data.size())
                sent = true;
            else
                m_errorString = m_socket->errorString();
        }
        return sent;
    }
    if (m_socket->writeDatagram(data, destination, m_remotePort) != data.size()) {
        m_errorString = m_socket->errorString();
        return false;
    }
    return true;
}

QString QtUdpEndpoint::remoteHostIp() const
{
    if (m_current.senderAddress().isNull())
        return QString();
    bool ok = false;
    const quint32 v4 = m_current.senderAddress().toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : m_current.senderAddress().toString();
}

quint16 QtUdpEndpoint::remoteHostPort() const
{
    // Qt reports an unknown sender port as -1, which becomes 0 here.
    return m_current.senderPort() < 0 ? 0 : static_cast<quint16>(m_current.senderPort());
}

QString QtUdpEndpoint::localIp() const
{
    return m_localIp;
}

void QtUdpEndpoint::close()
{
    if (!m_socket)
        return;
    QUdpSocket *socket = m_socket;
    m_socket = nullptr;
    // Disconnected before closing, so nothing the socket emits now reaches the error handler,
    // which would use the m_socket just cleared.
    socket->disconnect(this);
    socket->close();
    // close() may be called from a dataArrival handler while this socket is still emitting
    // readyRead, so deletion waits for the event loop.
    socket->deleteLater();
}

void QtUdpEndpoint::drain()
{
    // A handler that runs a nested event loop could bring readyRead here again; the guard keeps
    // that from replacing m_current under the handler.
    if (m_draining)
        return;
    m_draining = true;
    // A handler may delete the endpoint. The pointer then turns null, the loop ends and no member
    // is touched again.
    QPointer<QtUdpEndpoint> alive(this);
    // Every waiting datagram is handed out now; readyRead is not raised again for
    // datagrams that were already queued.
    while (alive && m_socket && m_socket->hasPendingDatagrams()) {
        QNetworkDatagram datagram = m_socket->receiveDatagram();
        // A failed read ends the loop instead of being announced; an empty datagram from a real
        // sender still goes out with size 0.
        if (!datagram.isValid() && datagram.senderPort() < 0)
            break;
        m_current = datagram;
        // Set before the signal, so a reply sent from the handler already goes to this port. The
        // remote host stays as setRemoteHost left it.
        if (datagram.senderPort() >= 0)
            m_remotePort = static_cast<quint16>(datagram.senderPort());
        emit dataArrival(datagram.data().size());
    }
    if (alive)
        m_draining = false;
}

void QtUdpEndpoint::fail(const QString &description)
{
    // Stored before the signal, so a handler that asks for the error text finds this one.
    m_errorString = description;
    emit error(description);
}
