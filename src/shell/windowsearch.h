#pragma once

#include "management/devicesearch.h"

#include <QList>
#include <QObject>

#include <memory>

class Clock;
class QTimer;
class UdpEndpointArray;
class UdpEndpointFactory;
class HostNetworkQuery;
struct ProgramValues;

// The main window's search: the adapter enumeration, the search endpoints (one per
// adapter, the array `udpPeerA`) and the `DeviceSearch` over them. It hands the window
// the devices of a burst of replies at once, when the endpoint reports the burst
// handled, rather than one by one.
class WindowSearch : public QObject
{
    Q_OBJECT
public:
    WindowSearch(ProgramValues &values, UdpEndpointFactory &endpoints, HostNetworkQuery &network,
                 const Clock &clock, QObject *parent = nullptr);
    ~WindowSearch() override;

    DeviceSearch &search() const { return *m_search; }
    // A new search: the devices of the last one not listed yet are dropped, the
    // adapters enumerated again.
    AdapterEnumerationResult begin();
    // The status bar's words for the adapters whose search endpoint is bound, as
    // corvane-apctl names them: a request through any other never left.
    QString searchedAdaptersText() const;

signals:
    // The devices listed by one burst of replies, in their order of arrival.
    void devicesListed(const QList<DeviceEntry> &devices);

private:
    void addDevice(const DeviceEntry &entry);
    void burstHandled();

    ProgramValues &m_values;
    std::unique_ptr<AdapterEnumeration> m_enumeration;
    UdpEndpointArray *m_endpoints = nullptr;
    DeviceSearch *m_search = nullptr;
    // Devices of the burst of replies being handled, listed when it ends.
    QList<DeviceEntry> m_burst;
    QTimer *m_burstEnd = nullptr;
};
