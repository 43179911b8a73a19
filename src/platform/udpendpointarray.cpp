#include "udpendpointarray.h"

#include "udpendpoint.h"

UdpEndpointArray::UdpEndpointArray(UdpEndpointFactory &factory, QObject *parent)
    : QObject(parent), m_factory(factory)
{
    create(0);
}

UdpEndpointArray::~UdpEndpointArray() = default;

bool UdpEndpointArray::create(int index)
{
    if (index < 0 || contains(index))
        return false;
    UdpEndpoint *endpoint = m_factory.createEndpoint(this);
    if (!endpoint)
        return false;
    m_elements[index] = endpoint;
    connect(endpoint, &UdpEndpoint::dataArrival, this,
            [this, index](qint64 bytes) { emit dataArrival(index, bytes); });
    connect(endpoint, &UdpEndpoint::arrivalsHandled, this, [this, index] { emit arrivalsHandled(index); });
    connect(endpoint, &UdpEndpoint::error, this,
            [this, index](const QString &description) { emit error(index, description); });
    return true;
}

void UdpEndpointArray::remove(int index)
{
    if (index == 0)
        return;
    auto it = m_elements.find(index);
    if (it == m_elements.end())
        return;
    UdpEndpoint *endpoint = it->second;
    m_elements.erase(it);
    endpoint->close();
    endpoint->disconnect(this);
    // Deletion waits for the event loop, because a handler of this endpoint's own signal may be
    // what called remove().
    endpoint->deleteLater();
}

UdpEndpoint *UdpEndpointArray::at(int index) const
{
    auto it = m_elements.find(index);
    return it == m_elements.end() ? nullptr : it->second;
}

bool UdpEndpointArray::contains(int index) const
{
    return m_elements.find(index) != m_elements.end();
}
