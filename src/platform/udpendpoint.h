#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>

// One UDP endpoint as the dialogs and the search use it: a remote host and port for
// later sends, a bind, whole-datagram send and receive, and one arrival event per
// waiting datagram. After a datagram has been read the remote port follows its
// sender's port (the TFTP transfer identifier relies on it). The component never
// shows anything itself: errors only raise `error`.
class UdpEndpoint : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~UdpEndpoint() override = default;

    virtual void setRemoteHost(const QString &host) = 0;
    virtual QString remoteHost() const = 0;
    virtual void setRemotePort(quint16 port) = 0;
    virtual quint16 remotePort() const = 0;

    // Binds the local port. With `localIp` set the endpoint receives only what is
    // addressed to that address. With `interfaceName` set as well it belongs to that
    // adapter: it receives unicast and broadcast datagrams that arrive on it, sends
    // its broadcasts through it, and reports `localIp` as its local address.
    virtual bool bind(quint16 localPort, const QString &localIp = QString(),
                      const QString &interfaceName = QString()) = 0;
    // Sends `data` whole as one datagram to the current remote host and port.
    virtual bool sendData(const QByteArray &data) = 0;
    // The datagram announced by the latest `dataArrival`, whole.
    virtual QByteArray getData() = 0;

    virtual QString remoteHostIp() const = 0;
    // The sender as a host-order IPv4 address, when remoteHostIp() is one in dotted
    // decimal: a number to compare and hash without the text. The default reads the text.
    virtual std::optional<quint32> remoteHostAddress() const;
    virtual quint16 remoteHostPort() const = 0;
    virtual QString localIp() const = 0;
    virtual quint16 localPort() const = 0;
    // 0 while closed, 1 while bound.
    virtual int state() const = 0;
    // Ends the endpoint and frees its local port at once.
    virtual void close() = 0;
    virtual QString errorString() const = 0;
    // The owner talks with one peer in lock-step, one datagram in flight (a TFTP
    // upload): after a handler of dataArrival has sent, the endpoint may wait a few
    // milliseconds for the peer's answer before it returns to the event loop, which
    // it then does at least every few milliseconds. Off unless asked for.
    virtual void setLockStep(bool on) { Q_UNUSED(on); }
    // Datagrams sent between beginBatch() and endBatch() may be held back and leave
    // together at endBatch() (a window of TFTP blocks in one system call), in the order
    // sent, each to the host and port set when it was sent; close() sends what is held
    // first. Without a batch, or on an endpoint that keeps none, each leaves at once.
    virtual void beginBatch() {}
    virtual void endBatch() {}

signals:
    // Raised once for every datagram waiting; the handler reads it with getData().
    void dataArrival(qint64 byteCount);
    // Raised after the dataArrival events of one burst: the datagrams that waited
    // together have all been handled (the socket is drained, or has had its share of
    // the event loop). Owners that show what arrived update their display once here.
    void arrivalsHandled();
    void error(const QString &description);
};

class UdpEndpointFactory
{
public:
    virtual ~UdpEndpointFactory() = default;
    virtual UdpEndpoint *createEndpoint(QObject *parent) = 0;
};
