#pragma once

#include "udpendpoint.h"

#include <vector>

class QSocketNotifier;

// UdpEndpoint on a Linux UDP socket, driven by a level-triggered read notifier: every
// readiness event drains the socket until it would block, so no datagram waits unseen,
// except after a handler that answered (see drain()); in lock-step the answer to that
// is awaited in ppoll() for up to half a millisecond at a time, in slices of at most 10 ms.
// Broadcast sending is always on and the receive buffer is raised so that a burst of
// replies from a large network is not dropped. Tied to an adapter, the socket is
// bound to the wildcard address with SO_BINDTODEVICE: only then does it receive the
// broadcast replies of devices that cannot answer by unicast. Bound on every local
// address, a limited broadcast leaves through every usable adapter, one copy each.
class SocketUdpEndpoint : public UdpEndpoint
{
    Q_OBJECT
public:
    explicit SocketUdpEndpoint(QObject *parent = nullptr);
    ~SocketUdpEndpoint() override;

    void setRemoteHost(const QString &host) override;
    QString remoteHost() const override { return m_remoteHost; }
    void setRemotePort(quint16 port) override { m_remotePort = port; }
    quint16 remotePort() const override { return m_remotePort; }
    bool bind(quint16 localPort, const QString &localIp = QString(),
              const QString &interfaceName = QString()) override;
    bool sendData(const QByteArray &data) override;
    QByteArray getData() override { return m_current; }
    // The sender's address as text; formatted again only when the sender changes.
    QString remoteHostIp() const override;
    std::optional<quint32> remoteHostAddress() const override;
    quint16 remoteHostPort() const override { return m_senderPort; }
    QString localIp() const override { return m_localIp; }
    quint16 localPort() const override { return m_localPort; }
    int state() const override { return m_fd >= 0 ? 1 : 0; }
    void close() override;
    QString errorString() const override { return m_errorString; }
    void setLockStep(bool on) override;
    // A batch leaves by sendmmsg(), up to MaxBatchDatagrams a call.
    void beginBatch() override;
    void endBatch() override;

private:
    class ReadNotifier;
    void drain();
    // Reads and delivers what waits; false when a handler deleted the endpoint.
    bool readPending(int &delivered);
    // Runs one signal emission; false when a handler deleted the endpoint.
    template <typename Emit> bool deliver(Emit emitSignal);
    bool sendTo(const QByteArray &data, quint32 destination, int interfaceIndex);
    void sendHeld();

    Q_DISABLE_COPY(SocketUdpEndpoint)
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QString m_remoteHost;
    quint32 m_remoteAddress = 0; // host order, parsed once per setRemoteHost()
    bool m_remoteValid = false;
    quint16 m_remotePort = 0;
    QString m_localIp;
    QString m_interfaceName;
    quint16 m_localPort = 0;
    bool m_wildcard = false; // bound to no address and no adapter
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
    // The datagrams of the batch under way, back to back in m_heldBytes.
    struct Held
    {
        qsizetype offset;
        qsizetype length;
        quint32 destination; // host order
        quint16 port;
    };
    bool m_batching = false;
    QByteArray m_heldBytes;
    std::vector<Held> m_held;
    // Set while a handler runs, so that drain() notices when the handler deleted us.
    bool *m_destroyedFlag = nullptr;
};

class SocketUdpEndpointFactory : public UdpEndpointFactory
{
public:
    UdpEndpoint *createEndpoint(QObject *parent) override { return new SocketUdpEndpoint(parent); }
};
