#pragma once

#include <QString>

class HostNetworkQuery;
class UdpEndpointArray;
struct HostAdapterList;

// What one enumeration came to. After a failure the window shows text() in a box and
// ends; the companion prints it.
struct AdapterEnumerationResult
{
    enum class Outcome
    {
        Ok,
        StatusError, // the adapter information could not be read although its size could
        NoAdapter    // no usable adapter at all
    };
    Outcome outcome = Outcome::Ok;

    explicit operator bool() const { return outcome == Outcome::Ok; }
    // The program's words for a failure; empty for Ok.
    QString text() const;
};

// Fills HostAdapters from the host's adapter records (or, when the adapter query is
// not supported, from the interface and address tables), sets AdapterCount and
// creates endpoint element i for every entry i from 1 on. Shows nothing: a failure is
// the caller's to report, and the caller then ends the program.
class AdapterEnumeration
{
public:
    explicit AdapterEnumeration(HostNetworkQuery &network);

    AdapterEnumerationResult EnumerateHostAdapters(HostAdapterList &values, UdpEndpointArray &endpoints);
    AdapterEnumerationResult EnumerateInterfaces(HostAdapterList &values, UdpEndpointArray &endpoints);

private:
    void FillInterfaceAddresses(HostAdapterList &values, unsigned interfaceIndex);

    HostNetworkQuery &m_network;
};
