#pragma once

#include "hostnet/adapterenumeration.h"
#include "hostnet/hostadapters.h"
#include "management/devicetarget.h"
#include "management/managementpackets.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

class Clock;
class UdpEndpointArray;
struct ProgramValues;

// One listed device: the entry texts and the adapter on which it answered, by the
// local address of its search endpoint and by its interface, and the time from the
// request sent on that adapter to this reply.
struct DeviceEntry
{
    Management::DeviceEntryTexts texts;
    QString adapterIp;
    AdapterInterface adapter;
    std::optional<qint64> roundTrip{}; // nanoseconds

    // The device value every command on this entry takes.
    DeviceTarget target() const { return {texts.deviceMac, texts.ipAddress, adapterIp, adapter, roundTrip}; }
};
// Implicitly shared members only: a list of entries grows by moving its bytes, not by
// copying each entry (a burst of replies collects thousands).
Q_DECLARE_TYPEINFO(DeviceEntry, Q_RELOCATABLE_TYPE);

// The front ends' words when a search could send nothing at all.
QString searchNotSentText();

// The device search without its windows: renumbering, the endpoints (one per host
// adapter), the broadcast of the discovery request and the handling of replies. The
// main window runs the progress dialog between begin() and BindSearchEndpoints(),
// corvane-apctl goes straight on; both then call SendDiscoveryRequests() and list
// what deviceListed() reports.
class DeviceSearch : public QObject
{
    Q_OBJECT
public:
    // `clock` times each reply against the request sent on its adapter.
    DeviceSearch(ProgramValues &values, UdpEndpointArray &endpoints, AdapterEnumeration &enumeration,
                 const Clock &clock, QObject *parent = nullptr);

    // Steps before the wait: sequence, forgotten replies, endpoints rebuilt for the
    // adapters found now. A failed enumeration is the caller's to report; the program
    // then ends.
    AdapterEnumerationResult begin();
    void BindSearchEndpoints();
    // The number of adapters through which the request went out. 0 means that no
    // endpoint could be bound or could send: port 4001 is held by another program.
    int SendDiscoveryRequests();
    void CloseSearchEndpoints();

    qint16 searchSequence() const { return m_searchSequence; }
    void setSearchSequence(qint16 sequence) { m_searchSequence = sequence; }
    QByteArray discoveryRequest() const { return m_discoveryRequest; }
    int replyCount() const { return m_replyCount; }
    // The MACs that answered from `ip` in this search, listed or deleted since.
    QList<QByteArray> macsAnsweringFrom(const QString &ip) const;

signals:
    void deviceListed(const DeviceEntry &entry);
    // The replies that arrived together have been handled (see
    // UdpEndpoint::arrivalsHandled): the moment to show what deviceListed() added.
    void burstHandled();

private:
    void handleArrival(int index);

    Q_DISABLE_COPY(DeviceSearch)
    ProgramValues &m_values;
    UdpEndpointArray &m_endpoints;
    AdapterEnumeration &m_enumeration;
    const Clock &m_clock;
    // When the request went out on each adapter (by endpoint index); 0 where it did not.
    std::vector<qint64> m_sentAt;
    qint16 m_searchSequence = 0;
    QByteArray m_discoveryRequest = Management::DiscoveryRequestTemplate();
    // Devices listed in this search, by source address and device MAC: devices that
    // share an address (factory-fresh ones on one default, unconfigured ones on
    // 0.0.0.0) are all listed; a device answering through two adapters once. Every
    // distinct device is listed however many answer; the test costs the same at any
    // list size. Keyed by the address as a number and the MAC's six bytes, so that a
    // reply costs no text hashed; a sender that is no dotted IPv4 text is keyed by text.
    QSet<std::pair<quint32, quint64>> m_seenDevices;
    QSet<std::pair<QString, quint64>> m_seenByText;
    int m_replyCount = 0;
    // The ESS-ID of the last accepted reply, shared by the next ones that carry it.
    QString m_recentEssId;
};
