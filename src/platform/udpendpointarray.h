#pragma once

#include <QObject>
#include <map>

class UdpEndpoint;
class UdpEndpointFactory;

// The search endpoints by index. Element 0 lives as long as the array; further
// elements are created and removed at run time, and creating an index that already
// exists fails.
class UdpEndpointArray : public QObject
{
    Q_OBJECT
public:
    explicit UdpEndpointArray(UdpEndpointFactory &factory, QObject *parent = nullptr);
    ~UdpEndpointArray() override;

    bool create(int index);
    void remove(int index);
    UdpEndpoint *at(int index) const;
    bool contains(int index) const;

signals:
    void dataArrival(int index, qint64 byteCount);
    void arrivalsHandled(int index);
    void error(int index, const QString &description);

private:
    Q_DISABLE_COPY(UdpEndpointArray)
    UdpEndpointFactory &m_factory;
    std::map<int, UdpEndpoint *> m_elements;
};
