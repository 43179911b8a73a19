#pragma once

#include "downloadmodeprotocol.h"
#include "management/devicetarget.h"

#include <QObject>
#include <QString>

class Clock;
class UdpEndpoint;
class UdpEndpointFactory;

// The download-mode Set-IP exchange, for the dialog and the companion alike: the
// endpoint on host port 8001 (every local address), the SetIpRequest broadcast to
// port 8888 and the wait of up to three seconds, on the clock, for any device's
// SetIpAck. An acknowledgement is announced whenever it arrives, also after a wait
// has run out. It reports outcomes and shows nothing.
class DownloadModeSetIp : public QObject
{
    Q_OBJECT
public:
    enum class Outcome
    {
        SetIpOk,        // acknowledged during the wait
        SetIpFail,      // the wait ran out
        InvalidAddress, // refused by the address rule; nothing sent
        PortBusy,       // host port 8001 could not be bound; nothing sent
        Superseded,     // a newer request's wait answers for this one
        Closed          // the exchange was closed during the wait
    };

    DownloadModeSetIp(UdpEndpointFactory &endpoints, Clock &clock, const DownloadModeLink &link,
                      QObject *parent = nullptr);
    ~DownloadModeSetIp() override;

    // Binds the endpoint, aimed at the broadcast address and the device port: on the
    // adapter `device` answered on, so that the request leaves through it alone, or
    // without one (no search has seen the device) where the link says.
    bool open(const DeviceTarget &device = DeviceTarget());
    bool isListening() const;
    void close();
    UdpEndpoint *endpoint() const { return m_endpoint; }

    // Checks the address, sends the request and waits. Events run during the wait, so
    // a second request may start inside it; the older one then ends as Superseded.
    Outcome request(const QString &address);
    bool acknowledged() const { return m_acknowledged; }

    // The program's words for an outcome that has any.
    static QString text(Outcome outcome, const QString &address, quint16 hostPort);

signals:
    void acknowledgementArrived();
    // A send that failed; the wait still runs, copies may have left another way.
    void sendFailed(const QString &description);

private:
    // open() again on the adapter chosen then, keeping the acknowledgement state.
    bool rebind();
    void onDataArrival();

    Q_DISABLE_COPY(DownloadModeSetIp)
    Clock &m_clock;
    DownloadModeLink m_link;
    QString m_localIp;
    QString m_interfaceName;
    UdpEndpoint *m_endpoint = nullptr;
    bool m_acknowledged = false;
    bool m_closed = false;
    int m_waitGeneration = 0;
};
