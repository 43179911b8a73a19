#include "setipcommand.h"

#include "apctlenvironment.h"
#include "commandline.h"
#include "console.h"
#include "eventwait.h"
#include "exitstatus.h"
#include "inetaddr.h"
#include "management/managementpackets.h"
#include "searchrun.h"
#include "setipsession.h"
#include "udpendpoint.h"

#include <memory>
#include <optional>

namespace Apctl {

namespace {

const QString Broadcast = QStringLiteral("255.255.255.255");
constexpr qint16 SetIpSearchSequence = 2;

bool send(UdpEndpoint &endpoint, const QByteArray &datagram)
{
    // After a reply the remote port is the device's source port; devices listen on 4000.
    endpoint.setRemoteHost(Broadcast);
    endpoint.setRemotePort(Management::DevicePort);
    return endpoint.sendData(datagram);
}

// The adapter through which the request goes: the one named, or the one on which the
// device answered a search.
struct AdapterChoice
{
    int status = Success;
    QString problem;
    QString adapterIp;
};

AdapterChoice chooseAdapter(ApctlEnvironment &environment, SearchRun &search, const Invocation &invocation)
{
    SearchRun::Result result = search.enumerate();
    if (!result.ok())
        return {result.status, result.problem, QString()};
    if (!invocation.adapters.isEmpty())
        return {Success, QString(), search.values().HostAdapters[0].IpText};

    result = search.broadcast();
    if (!result.ok())
        return {result.status, result.problem, QString()};
    const QString wanted = macText(invocation.mac);
    std::optional<ListedDevice> found;
    search.collect(invocation.waitSeconds, [&] {
        for (const ListedDevice &device : search.devices())
            if (device.entry.texts.macAddress == wanted) {
                found = device;
                return true;
            }
        return false;
    });
    if (!found)
        return {BadInput,
                QStringLiteral("no device with the MAC address %1 answered the search within %2 s")
                    .arg(wanted)
                    .arg(invocation.waitSeconds),
                QString()};
    environment.console.status(QStringLiteral("%1 (%2) answered on %3 (%4)")
                                   .arg(found->entry.texts.deviceName, found->entry.texts.ipAddress,
                                        found->adapterName, found->entry.adapterIp));
    const QString adapterIp = found->entry.adapterIp;
    // Port 4001 on that adapter is the request's now.
    search.close();
    return {Success, QString(), adapterIp};
}

} // namespace

std::optional<QString> staticInputProblem(const QString &ip, const QString &mask, const QString &gateway)
{
    // Texts the address control could never show are refused in its dialog's words
    // where it has them, before the dialog's own checks.
    if (!isAddressFieldText(ip))
        return ip + QStringLiteral(" is not a valid IP address");
    if (const auto problem = staticIpInputProblem(ip, mask))
        return problem;
    if (!isAddressFieldText(mask))
        return mask + QStringLiteral(" is not a valid subnet mask");
    if (!isAddressFieldText(gateway))
        return gateway + QStringLiteral(" is not a valid gateway address");
    return std::nullopt;
}

int runSetIp(ApctlEnvironment &environment, const Invocation &invocation)
{
    Console &console = environment.console;
    const bool staticIp = invocation.command == Command::SetIp;
    if (staticIp) {
        if (const auto problem = staticInputProblem(invocation.ip, invocation.mask, invocation.gateway)) {
            console.error(*problem);
            return BadInput;
        }
    }

    // The request goes out moments after the search, under the Set IP exchange's first
    // number, 1. A discovery reply still on its way must not carry that number too: its
    // magic and sequence would make it an answer, and its byte 21 (inside the ESS-ID,
    // 0 for a short one) a success.
    SearchRun search(environment, invocation.adapters, SetIpSearchSequence);
    const AdapterChoice choice = chooseAdapter(environment, search, invocation);
    if (!choice.problem.isEmpty()) {
        console.error(choice.problem);
        return choice.status;
    }

    // What the Set IP dialog does when it loads and on one OK click.
    ProgramValues &values = search.values();
    values.SelectedDeviceMac = invocation.mac;
    values.SelectedAdapterIp = choice.adapterIp;
    values.SelectedAdapterIndex = chooseAdapterIndex(values.HostAdapters, values.AdapterCount,
                                                     values.SelectedAdapterIp, values.SelectedAdapterIndex);
    const HostAdapter &adapter =
        values.HostAdapters[static_cast<size_t>(qBound(0, values.SelectedAdapterIndex, MaxHostAdapters - 1))];
    const QString ip = addressWithoutFiller(values.SelectedAdapterIp);
    const QString interfaceName =
        addressWithoutFiller(adapter.IpText) == ip ? adapter.InterfaceName : QString();

    std::unique_ptr<UdpEndpoint> sock1(environment.endpoints.createEndpoint(nullptr));
    sock1->setRemoteHost(Broadcast);
    sock1->setRemotePort(Management::DevicePort);
    if (!sock1->bind(Management::HostPort, ip, interfaceName)) {
        console.error(
            QStringLiteral("UDP port %1 on %2 cannot be opened, so no answer of the device can arrive: %3")
                .arg(Management::HostPort)
                .arg(ip, sock1->errorString()));
        return DeviceFailure;
    }

    SetIpSession session;
    session.load();
    session.nextRequest();
    if (staticIp)
        session.buildStaticIpRequest(values.SelectedDeviceMac, adapter.MacAddress, inetAddr(invocation.ip),
                                     inetAddr(invocation.mask), inetAddr(invocation.gateway));
    else
        session.buildEnableDhcpRequest(values.SelectedDeviceMac, adapter.MacAddress);

    SetIpSession::Reply reply = SetIpSession::Reply::Ignored;
    QObject::connect(sock1.get(), &UdpEndpoint::dataArrival, sock1.get(), [&](qint64 byteCount) {
        if (reply != SetIpSession::Reply::Ignored || byteCount < SetIpSession::MinimumReplyLength)
            return;
        reply = session.takeReply(sock1->getData());
    });
    if (!send(*sock1, session.buffer())) {
        console.error(QStringLiteral("The request could not be sent: %1").arg(sock1->errorString()));
        return DeviceFailure;
    }
    waitUntil(invocation.waitSeconds, [&] { return reply != SetIpSession::Reply::Ignored; });

    if (reply == SetIpSession::Reply::Ignored) {
        console.error(QStringLiteral("no answer from the device within %1 s").arg(invocation.waitSeconds));
        return DeviceFailure;
    }
    console.printLine(session.resultMessage(reply).text);
    if (reply == SetIpSession::Reply::Failure)
        return DeviceFailure;
    if (!send(*sock1, session.followUp())) {
        console.error(QStringLiteral("The follow-up could not be sent: %1").arg(sock1->errorString()));
        return DeviceFailure;
    }
    return Success;
}

} // namespace Apctl
