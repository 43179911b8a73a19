#pragma once

#include "udpendpoint.h"

#include <QtGlobal>
#include <chrono>

class QSocketNotifier;

// UdpEndpoint on a Winsock UDP socket, driven by a read notifier (Qt re-arms it while
// datagrams wait): every readiness event drains the socket until it would block, except
// after a handler that answered (see drain()); in lock-step the answer to that is
// awaited in select() for a millisecond at a time, in slices of at most 10 ms.
// Broadcast sending is always on and the receive buffer is raised. Tied to an adapter,
// the socket is bound to the adapter's own address: on Windows such a socket receives
// that adapter's unicast, subnet and limited broadcasts, and its limited broadcast
// leaves through that adapter only. Bound on every local address, a limited broadcast
// leaves through every usable adapter, one copy each. An ICMP port-unreachable does not
// fail the next receive (Windows would report it there), so one dead peer cannot stop a
// search.
class WinsockUdpEndpoint : public UdpEndpoint
{
    Q_OBJECT
public:
    explicit WinsockUdpEndpoint(QObject *parent = nullptr);
    ~WinsockUdpEndpoint() override;

    void setRemoteHost(const QString &host) override;
    QString remoteHost() const override { return m_remoteHost; }
    void setRemotePort(quint16 port) override { m_remotePort = port; }
    quint16 remotePort() const override { return m_remotePort; }
    bool bind(quint16 localPort, const QString &localIp = QString(),
              const QString &interfaceName = QString()) override;
    bool sendData(const QByteArray &data) override;
    QByteArray getData() override { return m_current; }
    QString remoteHostIp() const override;
    quint16 remoteHostPort() const override { return m_senderPort; }
    QString localIp() const override { return m_localIp; }
    quint16 localPort() const override { return m_localPort; }
    int state() const override { return m_socket != InvalidSocket ? 1 : 0; }
    void close() override;
    QString errorString() const override { return m_errorString; }
    void setLockStep(bool on) override { m_lockStep = on; }

private:
    class ReadNotifier;
    // SOCKET without <winsock2.h> in every file that includes this header.
    using Socket = quintptr;
    static constexpr Socket InvalidSocket = ~Socket(0);

    void drain();
    // Reads and delivers what waits; false when a handler deleted the endpoint.
    bool readPending(int &delivered);
    template <typename Emit> bool deliver(Emit emitSignal);
    bool sendTo(const QByteArray &data, quint32 destination);
    bool waitReadable();
    void giveTimersATurn(std::chrono::steady_clock::time_point now);

    Q_DISABLE_COPY(WinsockUdpEndpoint)
    Socket m_socket = InvalidSocket;
    QSocketNotifier *m_notifier = nullptr;
    QString m_remoteHost;
    quint32 m_remoteAddress = 0; // host order
    bool m_remoteValid = false;
    quint16 m_remotePort = 0;
    QString m_localIp;
    quint16 m_localPort = 0;
    bool m_wildcard = false;
    QByteArray m_current;
    quint32 m_senderIp = 0; // host order
    quint16 m_senderPort = 0;
    mutable QString m_senderText;
    mutable quint32 m_senderTextIp = 0;
    QString m_errorString;
    QByteArray m_buffer;
    quint64 m_sendCount = 0;
    bool m_delivering = false;
    bool m_lockStep = false;
    std::chrono::steady_clock::time_point m_lastTimerTurn{};
    bool *m_destroyedFlag = nullptr;
};

class WinsockUdpEndpointFactory : public UdpEndpointFactory
{
public:
    UdpEndpoint *createEndpoint(QObject *parent) override { return new WinsockUdpEndpoint(parent); }
};
