#include "shell/windowsearch.h"

#include "management/devicelisttexts.h"
#include "management/programvalues.h"
#include "platform/udpendpoint.h"
#include "platform/udpendpointarray.h"

#include <QTimer>

#include <utility>

WindowSearch::WindowSearch(ProgramValues &values, UdpEndpointFactory &endpoints, HostNetworkQuery &network,
                           const Clock &clock, QObject *parent)
    : QObject(parent), m_values(values), m_enumeration(std::make_unique<AdapterEnumeration>(network))
{
    m_endpoints = new UdpEndpointArray(endpoints, this);
    m_endpoints->setObjectName(QStringLiteral("udpPeerA"));
    m_search = new DeviceSearch(values, *m_endpoints, *m_enumeration, clock, this);
    connect(m_search, &DeviceSearch::deviceListed, this, &WindowSearch::addDevice);
    connect(m_search, &DeviceSearch::burstHandled, this, &WindowSearch::burstHandled);
    m_burstEnd = new QTimer(this);
    m_burstEnd->setSingleShot(true);
    m_burstEnd->setInterval(0);
    connect(m_burstEnd, &QTimer::timeout, this, &WindowSearch::burstHandled);
}

WindowSearch::~WindowSearch() = default;

AdapterEnumerationResult WindowSearch::begin()
{
    m_burst.clear();
    return m_search->begin();
}

QString WindowSearch::searchedAdaptersText() const
{
    QStringList adapters;
    for (int i = 0; i < m_values.AdapterCount; ++i) {
        const UdpEndpoint *endpoint = m_endpoints->at(i);
        if (!endpoint || endpoint->state() == 0)
            continue;
        const HostAdapter &adapter = m_values.HostAdapters[static_cast<size_t>(i)];
        adapters.append(DeviceListTexts::adapter(adapter.InterfaceName, adapter.IpText));
    }
    return DeviceListTexts::searchedAdapters(adapters);
}

void WindowSearch::addDevice(const DeviceEntry &entry)
{
    // The list, the count and the commands follow once per burst of replies, not once
    // per device: a large network answers with thousands at once, and one insertion
    // of many entries costs the view little more than one of a single entry. An
    // endpoint that never says its burst ended still shows its devices on the next
    // pass of the event loop.
    // A zero timer, not a posted call: it costs no wake-up of the event loop when the
    // burst's end stops it first, as it almost always does.
    if (m_burst.isEmpty())
        m_burstEnd->start();
    m_burst.append(entry);
}

void WindowSearch::burstHandled()
{
    m_burstEnd->stop();
    if (m_burst.isEmpty())
        return;
    const QList<DeviceEntry> devices = std::exchange(m_burst, {});
    emit devicesListed(devices);
}
