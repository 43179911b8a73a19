#include "setipexchange.h"

#include "inetaddr.h"
#include "management/devicetarget.h"
#include "management/managementpackets.h"
#include "management/programvalues.h"
#include "platform/clock.h"
#include "platform/ipv4text.h"
#include "platform/udpendpoint.h"

SetIpExchange::SetIpExchange(UdpEndpointFactory &endpoints, Clock &clock, SetIpSession &session,
                             QObject *parent)
    : QObject(parent), m_endpoints(endpoints), m_clock(clock), m_session(session)
{
}

SetIpExchange::~SetIpExchange()
{
    close();
}

std::optional<SetIpExchange::Report> SetIpExchange::open(ProgramValues &values, const DeviceTarget &device)
{
    m_values = &values;
    const QString ip = addressWithoutFiller(device.adapterIp);
    values.SelectedAdapterIndex = chooseAdapterIndex(values.HostAdapters, values.AdapterCount,
                                                     device.adapterIp, values.SelectedAdapterIndex);
    // Adapters that share the address (two without one) are told apart by the
    // interface the device answered on.
    if (const int byInterface = values.indexOfInterface(device.adapter);
        byInterface >= 0 && values.HostAdapters[static_cast<size_t>(byInterface)].IpText == ip)
        values.SelectedAdapterIndex = byInterface;
    m_deviceIp = addressWithoutFiller(device.ip);
    m_deviceMac = device.hasMac() ? device.mac : QByteArray(6, '\0');

    // Tied to the adapter, sock1 also hears a device that answers by broadcast. Its
    // interface is taken only from an entry that really has this address.
    const QString interfaceName =
        addressWithoutFiller(adapter().IpText) == ip ? adapter().InterfaceName : QString();

    if (!m_sock1) {
        m_sock1 = m_endpoints.createEndpoint(this);
        m_sock1->setObjectName(QStringLiteral("sock1"));
        connect(m_sock1, &UdpEndpoint::dataArrival, this, &SetIpExchange::onDataArrival);
    }
    // Its error event stays unheard: a failing bind or send is reported where it happens.
    m_sock1->setRemoteHost(limitedBroadcastAddress());
    m_sock1->setRemotePort(Management::DevicePort);
    m_session.load();
    if (!m_sock1->bind(Management::HostPort, ip, interfaceName))
        return Report{
            Outcome::PortUnavailable,
            QStringLiteral("UDP port %1 on %2 cannot be opened, so no answer of the device can arrive: %3")
                .arg(Management::HostPort)
                .arg(ip, m_sock1->errorString())};
    return std::nullopt;
}

const HostAdapter &SetIpExchange::adapter() const
{
    static const HostAdapter none;
    if (!m_values)
        return none;
    return m_values->HostAdapters[static_cast<size_t>(qMax(0, m_values->SelectedAdapterIndex))];
}

std::optional<SetIpExchange::Report> SetIpExchange::requestStaticIp(const QString &ip, const QString &mask,
                                                                    const QString &gateway)
{
    m_session.nextRequest();
    if (const auto problem = staticIpInputProblem(ip, mask))
        return Report{Outcome::InvalidInput, *problem};
    m_session.buildStaticIpRequest(m_deviceMac, adapter().MacAddress, inetAddr(ip), inetAddr(mask),
                                   inetAddr(gateway));
    return send(m_session.buffer(), QStringLiteral("The request could not be sent: %1"));
}

std::optional<SetIpExchange::Report> SetIpExchange::requestDhcp()
{
    m_session.nextRequest();
    m_session.buildEnableDhcpRequest(m_deviceMac, adapter().MacAddress);
    return send(m_session.buffer(), QStringLiteral("The request could not be sent: %1"));
}

std::optional<SetIpExchange::Report> SetIpExchange::sendFollowUp()
{
    return send(m_session.buffer(), QStringLiteral("The follow-up could not be sent: %1"));
}

std::optional<SetIpExchange::Report> SetIpExchange::send(const QByteArray &datagram, const QString &what)
{
    if (!m_sock1)
        return Report{Outcome::SendFailed, what.arg(QStringLiteral("no endpoint"))};
    // The port too: after a reply the endpoint's remote port is the device's source
    // port, and the devices listen on 4000 whatever port they answered from.
    m_sock1->setRemoteHost(limitedBroadcastAddress());
    m_sock1->setRemotePort(Management::DevicePort);
    if (!m_sock1->sendData(datagram))
        return Report{Outcome::SendFailed, what.arg(m_sock1->errorString())};
    return std::nullopt;
}

std::optional<SetIpExchange::Outcome> SetIpExchange::waitForAnswer(double seconds)
{
    m_lastAnswer.reset();
    m_clock.waitUntil(seconds, [this] { return m_lastAnswer.has_value(); });
    return m_lastAnswer;
}

void SetIpExchange::close()
{
    if (m_sock1)
        m_sock1->close();
}

QString SetIpExchange::text(Outcome outcome)
{
    switch (outcome) {
    case Outcome::SetIpOk:
        return QStringLiteral("Set IP OK");
    case Outcome::SetDhcpOk:
        return QStringLiteral("Set DHCP OK");
    case Outcome::SetIpFailure:
        return QStringLiteral("Set IP Failure ");
    case Outcome::SetDhcpFailure:
        return QStringLiteral("Set DHCP Failure");
    default:
        return QString();
    }
}

void SetIpExchange::onDataArrival(qint64 byteCount)
{
    if (byteCount < SetIpSession::MinimumReplyLength)
        return;
    const QByteArray datagram = m_sock1->getData();
    // A late discovery reply, another administrator's search or another device's answer
    // to another host may carry the magic and the same sequence number; only the
    // selected device's own answer counts. Without a known address (no entry was
    // selected) any sender is taken, as before.
    if (!m_deviceIp.isEmpty() && m_sock1->remoteHostIp() != m_deviceIp)
        return;
    const SetIpSession::Reply reply = m_session.takeReply(datagram);
    if (reply == SetIpSession::Reply::Ignored)
        return;
    const bool staticIp = m_session.mode() == SetIpSession::Mode::StaticIp;
    Outcome outcome;
    if (reply == SetIpSession::Reply::Success) {
        m_session.followUp();
        outcome = staticIp ? Outcome::SetIpOk : Outcome::SetDhcpOk;
    } else {
        outcome = staticIp ? Outcome::SetIpFailure : Outcome::SetDhcpFailure;
    }
    m_lastAnswer = outcome;
    emit answered(outcome);
}
