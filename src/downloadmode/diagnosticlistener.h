#pragma once

#include "downloadmodeprotocol.h"

#include <QObject>
#include <QString>

class Clock;
class UdpEndpoint;
class UdpEndpointFactory;

// Listens on host port 8001 (every local address) for a download-mode device's
// diagnostic messages, for the diagnostic window and the companion alike, and turns
// each recognised one into what it does to the list. The endpoint is aimed at the
// device, port 8888, though nothing is sent. It shows nothing.
class DiagnosticListener : public QObject
{
    Q_OBJECT
public:
    DiagnosticListener(UdpEndpointFactory &endpoints, Clock &clock, const DownloadModeLink &link,
                       QObject *parent = nullptr);
    ~DiagnosticListener() override;

    // Binds the endpoint; false when the port is held elsewhere.
    bool open(const QString &deviceIp);
    bool isListening() const;
    void close();
    // Runs the clock for `seconds` while the updates arrive (the companion).
    void listenFor(double seconds);

    // Our words for the port that could not be bound.
    QString busyPortText() const { return HostPortBusyMessage(m_link.hostPort); }

signals:
    void updated(const DiagnosticListUpdate &update);

private:
    void onDataArrival();

    Q_DISABLE_COPY(DiagnosticListener)
    Clock &m_clock;
    DownloadModeLink m_link;
    UdpEndpoint *m_endpoint = nullptr;
};
