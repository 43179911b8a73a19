/*
 * Runs a discovery search over one UDP endpoint per host adapter and reports each distinct device
 * once. begin() takes a new sequence number, forgets earlier devices and has the endpoints
 * rebuilt; BindSearchEndpoints() and SendDiscoveryRequests() then bind them and broadcast, noting
 * when each request left. Arrivals reach handleArrival() through the endpoint array's signal; it
 * has each datagram checked against the current number, drops repeats and emits deviceListed().
 * One index serves the endpoints, HostAdapters and m_sentAt, and that ties a reply to its adapter.
 */
#include "management/devicesearch.h"

#include "hostnet/adapterenumeration.h"
#include "management/programvalues.h"
#include "platform/clock.h"
#include "platform/ipv4text.h"
#include "platform/udpendpoint.h"
#include "platform/udpendpointarray.h"

#include <algorithm>

namespace {
const QString BroadcastHost = QStringLiteral("255.255.255.255");

// The six MAC bytes as one number, for the seen set.
quint64 macKey(const QByteArray &mac)
{
    // The first byte ends up highest: 00:11:22:33:44:55 becomes 0x001122334455, which takes 48 of
    // the 64 bits.
    quint64 key = 0;
    for (qsizetype i = 0; i < mac.size() && i < 6; ++i)
        key = key << 8 | static_cast<quint8>(mac[i]);
    return key;
}

// Undoes macKey() for a six-byte MAC, filling from the last byte back because the lowest eight
// bits hold that one.
QByteArray macBytes(quint64 key)
{
    QByteArray mac(6, '\0');
    for (int i = 5; i >= 0; --i, key >>= 8)
        mac[i] = static_cast<char>(key & 0xFF);
    return mac;
}
} // namespace

DeviceSearch::DeviceSearch(ProgramValues &values, UdpEndpointArray &endpoints,
                           AdapterEnumeration &enumeration, const Clock &clock, QObject *parent)
    : QObject(parent), m_values(values), m_endpoints(endpoints), m_enumeration(enumeration), m_clock(clock)
{
    connect(&m_endpoints, &UdpEndpointArray::dataArrival, this,
            [this](int index, qint64) { handleArrival(index); });
    connect(&m_endpoints, &UdpEndpointArray::arrivalsHandled, this, &DeviceSearch::burstHandled);
    // Endpoint errors are silent: nothing is shown and nothing changes.
}

AdapterEnumerationResult DeviceSearch::begin()
{
    m_searchSequence = Management::nextSequence(m_searchSequence);
    Management::writeSequence(m_discoveryRequest, m_searchSequence);
    m_seenDevices.clear();
    m_seenByText.clear();
    // Has to run before the enumeration, while AdapterCount still holds the earlier search's
    // value. Endpoint 0 is not removed.
    for (int i = 1; i < m_values.AdapterCount; ++i)
        m_endpoints.remove(i);
    const AdapterEnumerationResult enumerated = m_enumeration.EnumerateHostAdapters(m_values, m_endpoints);
    if (!enumerated)
        return enumerated;
    // Reached only after a successful enumeration; when it fails, the earlier count stays although
    // the seen devices are already forgotten.
    m_replyCount = 0;
    return enumerated;
}

void DeviceSearch::BindSearchEndpoints()
{
    // An endpoint that cannot bind (adapter gone, address taken) is skipped so that
    // the adapters after it are still searched.
    for (int i = 0; i < m_values.AdapterCount; ++i) {
        UdpEndpoint *endpoint = m_endpoints.at(i);
        // State 0 means not bound, the same test by which SendDiscoveryRequests() passes over an
        // endpoint. One in any other state is left as it is.
        if (!endpoint || endpoint->state() != 0)
            continue;
        const HostAdapter &adapter = m_values.HostAdapters[static_cast<size_t>(i)];
        endpoint->setRemoteHost(BroadcastHost);
        endpoint->setRemotePort(Management::DevicePort);
        endpoint->bind(Management::HostPort, adapter.IpText, adapter.InterfaceName);
    }
}

QString searchNotSentText()
{
    return QStringLiteral("The search was not sent: UDP port %1 could not be opened or used on any adapter. "
                          "Another program may hold it (another copy of this utility, or corvane-apctl). "
                          "Close it and search again.")
        .arg(Management::HostPort);
}

int DeviceSearch::SendDiscoveryRequests()
{
    int sent = 0;
    // Every entry starts at 0, meaning not sent, so no time from an earlier search remains. The
    // lower bound keeps a negative count from turning into a huge size.
    m_sentAt.assign(static_cast<size_t>(std::max<int>(m_values.AdapterCount, 0)), 0);
    for (int i = 0; i < m_values.AdapterCount; ++i) {
        UdpEndpoint *endpoint = m_endpoints.at(i);
        if (!endpoint)
            continue;
        // All adapters share one request buffer, so the MAC is written anew before each send.
        Management::setRequestHostMac(m_discoveryRequest,
                                      m_values.HostAdapters[static_cast<size_t>(i)].MacAddress);
        endpoint->setRemoteHost(BroadcastHost);
        // A reply from another port has moved the remote port; devices listen on 4000.
        endpoint->setRemotePort(Management::DevicePort);
        if (endpoint->state() == 0)
            continue;
        // Read before sending, so that a quick reply cannot seem to arrive before its request
        // left; stored only if the send succeeds.
        const qint64 sentAt = m_clock.nanoseconds();
        if (endpoint->sendData(m_discoveryRequest)) {
            m_sentAt[static_cast<size_t>(i)] = sentAt;
            ++sent;
        }
    }
    return sent;
}

void DeviceSearch::CloseSearchEndpoints()
{
    for (int i = 0; i < m_values.AdapterCount; ++i)
        if (UdpEndpoint *endpoint = m_endpoints.at(i))
            endpoint->close();
}

QList<QByteArray> DeviceSearch::macsAnsweringFrom(const QString &ip) const
{
    QList<QByteArray> macs;
    const auto add = [&macs](quint64 key) {
        const QByteArray mac = macBytes(key);
        if (!macs.contains(mac))
            macs.append(mac);
    };
    // Makes the same choice as handleArrival(): an address that parses is looked up by number, any
    // other by its text. The sets have no order, so neither do the MACs returned.
    if (const auto address = ipv4FromText(ip)) {
        for (const auto &[seen, mac] : m_seenDevices)
            if (seen == *address)
                add(mac);
    } else {
        for (const auto &[seen, mac] : m_seenByText)
            if (seen == ip)
                add(mac);
    }
    return macs;
}

void DeviceSearch::handleArrival(int index)
{
    UdpEndpoint *endpoint = m_endpoints.at(index);
    if (!endpoint)
        return;
    const QByteArray datagram = endpoint->getData();
    // Taken before the reply is parsed, so that this work does not count towards the round trip.
    const qint64 arrivedAt = m_clock.nanoseconds();
    const QString source = endpoint->remoteHostIp();
    auto texts = Management::AcceptDiscoveryReply(datagram, m_searchSequence, source, m_recentEssId);
    if (!texts)
        return;
    m_recentEssId = texts->essId;
    // Counts repeats too: a device that answers through two adapters adds 2 here but is listed
    // once.
    ++m_replyCount;
    const quint64 mac = macKey(texts->deviceMac);
    // The combined size before and after the insert shows whether the pair was new, whichever set
    // it goes into.
    const qsizetype seenBefore = m_seenDevices.size() + m_seenByText.size();
    if (const auto address = endpoint->remoteHostAddress())
        m_seenDevices.insert({*address, mac});
    else
        m_seenByText.insert({source, mac});
    if (m_seenDevices.size() + m_seenByText.size() == seenBefore)
        return;
    // Moves the texts away, so the ESS-ID and MAC had to be taken from them above.
    DeviceEntry entry{std::move(*texts), endpoint->localIp(), {}};
    if (index < m_values.AdapterCount)
        entry.adapter = m_values.HostAdapters[static_cast<size_t>(index)].kernelInterface();
    // Replies handled in one burst are timed as they are read: a later one seems slower
    // than it was, which only lengthens the waits that start from it.
    if (index >= 0 && static_cast<size_t>(index) < m_sentAt.size() &&
        m_sentAt[static_cast<size_t>(index)] != 0)
        entry.roundTrip = arrivedAt - m_sentAt[static_cast<size_t>(index)];
    // Directly connected slots run before the selection below changes. The device listed last
    // decides which adapter stays selected.
    emit deviceListed(entry);
    m_values.SelectedAdapterIp = entry.adapterIp;
    m_values.SelectedAdapterInterface = entry.adapter;
}
