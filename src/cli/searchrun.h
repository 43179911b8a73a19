#pragma once

#include "hostnet/adapterenumeration.h"
#include "management/devicesearch.h"
#include "management/programvalues.h"
#include "namedadaptersnetwork.h"
#include "platform/udpendpointarray.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>

struct ApctlEnvironment;

// A listed device and the name of the adapter it answered on.
struct ListedDevice
{
    DeviceEntry entry;
    QString adapterName;

    // The value every command on this device takes.
    DeviceTarget target() const { return entry.target(); }
};

// One device search of the window program, run without windows: the adapters are
// enumerated (all usable ones, or the named ones), every search endpoint is bound and
// broadcasts the request, and the replies are collected for a while. The search itself
// is DeviceSearch's; this adds the reporting a command line needs.
class SearchRun : public QObject
{
    Q_OBJECT
public:
    struct Result
    {
        int status = 0; // an Apctl::ExitStatus
        QString problem;
        bool ok() const { return problem.isEmpty(); }
    };

    // `firstSequence`: the number of this run's request. A new program's first search
    // uses 1, as the window program's does.
    SearchRun(ApctlEnvironment &environment, const QStringList &adapterNames, qint16 firstSequence = 1,
              QObject *parent = nullptr);
    ~SearchRun() override;

    // Renumbers and enumerates the adapters. A named adapter that is missing or not
    // usable is bad input.
    Result enumerate();
    // Binds the endpoints and broadcasts through each; an adapter that cannot be bound
    // is reported and left out. Fails when none can be.
    Result broadcast();
    // Runs events until `done()` holds or `seconds` have passed; true for `done()`.
    bool collect(double seconds, const std::function<bool()> &done = {});
    // Frees port 4001 on every adapter.
    void close();

    const QList<ListedDevice> &devices() const { return m_devices; }
    ProgramValues &values() { return m_values; }
    // The MACs that answered from `ip` in this search.
    QList<QByteArray> macsAnsweringFrom(const QString &ip) const { return m_search.macsAnsweringFrom(ip); }
    // "eth0 (10.77.0.1)" for each adapter that broadcast() could bind, the ones searched.
    QStringList adapterDescriptions() const;
    int searchedAdapterCount() const { return static_cast<int>(m_searched.size()); }

signals:
    // A device listed by this search, as soon as its reply is accepted.
    void deviceFound(const ListedDevice &device);

private:
    Q_DISABLE_COPY(SearchRun)
    ApctlEnvironment &m_environment;
    QStringList m_names;
    NamedAdaptersNetwork m_network;
    ProgramValues m_values;
    UdpEndpointArray m_endpoints;
    AdapterEnumeration m_enumeration;
    DeviceSearch m_search;
    QList<ListedDevice> m_devices;
    // HostAdapters indexes of the bound endpoints.
    QList<int> m_searched;
};
