#include "searchrun.h"

#include "apctlenvironment.h"
#include "console.h"
#include "exitstatus.h"
#include "platform/interfacenames.h"
#include "platform/udpendpoint.h"

SearchRun::SearchRun(ApctlEnvironment &environment, const QStringList &adapterNames, qint16 firstSequence,
                     QObject *parent)
    : QObject(parent), m_environment(environment), m_names(adapterNames),
      m_network(environment.network, adapterNames), m_endpoints(environment.endpoints),
      m_enumeration(m_network), m_search(m_values, m_endpoints, m_enumeration, environment.clock)
{
    m_search.setSearchSequence(static_cast<qint16>(firstSequence - 1));
    connect(&m_search, &DeviceSearch::deviceListed, this, [this](const DeviceEntry &entry) {
        // The entry names its adapter by interface: two adapters may share an address.
        m_devices.append(ListedDevice{entry, InterfaceNames::text(entry.adapter.name)});
        emit deviceFound(m_devices.last());
    });
}

SearchRun::~SearchRun()
{
    // Covers callers that return early, as after a failed broadcast(); after an explicit close()
    // this is a second call.
    close();
}

SearchRun::Result SearchRun::enumerate()
{
    m_devices.clear();
    const QString usable =
        QStringLiteral(" (an adapter must be up, and neither the loopback nor a point-to-point link)");
    if (const AdapterEnumerationResult enumerated = m_search.begin(); !enumerated) {
        if (m_names.size() == 1)
            return {Apctl::BadInput, m_names.first() + QStringLiteral(" is not a usable adapter") + usable};
        if (!m_names.isEmpty())
            return {Apctl::BadInput,
                    QStringLiteral("none of %1 is a usable adapter").arg(m_names.join(QStringLiteral(", "))) +
                        usable};
        return {Apctl::DeviceFailure, enumerated.text()};
    }
    // The enumeration can succeed on some of the names alone, so each is checked: with eth0 usable
    // and eth9 not, eth9 is refused here.
    for (const QString &name : m_names) {
        bool found = false;
        for (int i = 0; i < m_values.AdapterCount && !found; ++i)
            found =
                InterfaceNames::matches(m_values.HostAdapters[static_cast<size_t>(i)].InterfaceName, name);
        if (!found)
            return {Apctl::BadInput, name + QStringLiteral(" is not a usable adapter") + usable};
    }
    return {};
}

SearchRun::Result SearchRun::broadcast()
{
    m_search.BindSearchEndpoints();
    m_searched.clear();
    for (int i = 0; i < m_values.AdapterCount; ++i) {
        UdpEndpoint *endpoint = m_endpoints.at(i);
        // A missing endpoint and one still in state 0 both count as not bound; the adapter is
        // reported and the loop goes on with the others.
        if (endpoint && endpoint->state() != 0) {
            m_searched.append(i);
            continue;
        }
        const HostAdapter &adapter = m_values.HostAdapters[static_cast<size_t>(i)];
        m_environment.console.error(
            QStringLiteral("cannot open UDP port %1 on %2 (%3), so it is not searched: %4")
                .arg(Management::HostPort)
                .arg(InterfaceNames::text(adapter.InterfaceName), adapter.IpText,
                     endpoint ? endpoint->errorString() : QString()));
    }
    if (m_searched.isEmpty())
        return {Apctl::DeviceFailure, QStringLiteral("no adapter could be searched")};
    m_search.SendDiscoveryRequests();
    return {};
}

bool SearchRun::collect(double seconds, const std::function<bool()> &done)
{
    return m_environment.clock.waitUntil(seconds, done);
}

void SearchRun::close()
{
    m_search.CloseSearchEndpoints();
}

QStringList SearchRun::adapterDescriptions() const
{
    QStringList descriptions;
    for (const int i : m_searched) {
        const HostAdapter &adapter = m_values.HostAdapters[static_cast<size_t>(i)];
        descriptions.append(
            QStringLiteral("%1 (%2)").arg(InterfaceNames::text(adapter.InterfaceName), adapter.IpText));
    }
    return descriptions;
}
