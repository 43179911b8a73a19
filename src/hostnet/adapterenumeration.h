#pragma once

class HostNetworkQuery;
class UdpEndpointArray;
class UserPrompts;
class QWidget;
struct HostAdapterList;

// Fills HostAdapters from the host's adapter records (or, when the adapter query is
// not supported, from the interface and address tables), sets AdapterCount and
// creates endpoint element i for every entry i from 1 on. Returns false after one of
// the two failure messages has been shown: the caller then ends the program.
class AdapterEnumeration
{
public:
    AdapterEnumeration(HostNetworkQuery &network, UserPrompts &prompts, QWidget *promptParent = nullptr);

    bool EnumerateHostAdapters(HostAdapterList &values, UdpEndpointArray &endpoints);
    bool EnumerateInterfaces(HostAdapterList &values, UdpEndpointArray &endpoints);

private:
    void FillInterfaceAddresses(HostAdapterList &values, unsigned interfaceIndex);
    void showFailure(const char *text);

    HostNetworkQuery &m_network;
    UserPrompts &m_prompts;
    QWidget *m_promptParent;
};
