#include "downloadmodecommands.h"

#include "apctlenvironment.h"
#include "commandline.h"
#include "console.h"
#include "deviceoutput.h"
#include "downloadmodeprotocol.h"
#include "eventwait.h"
#include "exitstatus.h"
#include "udpendpoint.h"

#include <memory>

namespace Apctl {

std::optional<QString> downloadModeAddressProblem(const QString &address)
{
    // A text the address control could not show is refused in the same words.
    if (!isAddressFieldText(address) || !IsValidDownloadModeAddress(address))
        return InvalidDownloadModeAddressMessage(address);
    return std::nullopt;
}

int runDownloadModeSetIp(ApctlEnvironment &environment, const Invocation &invocation)
{
    Console &console = environment.console;
    const DownloadModeLink &link = environment.downloadMode;
    if (const auto problem = downloadModeAddressProblem(invocation.address)) {
        console.error(*problem);
        return BadInput;
    }
    std::unique_ptr<UdpEndpoint> winsock1(environment.endpoints.createEndpoint(nullptr));
    winsock1->setRemoteHost(link.broadcastHost);
    winsock1->setRemotePort(link.devicePort);
    if (!winsock1->bind(link.hostPort, link.localIp)) {
        console.error(HostPortBusyMessage(link.hostPort));
        return DeviceFailure;
    }
    bool acknowledged = false;
    QObject::connect(winsock1.get(), &UdpEndpoint::dataArrival, winsock1.get(), [&] {
        if (IsSetIpAck(winsock1->getData()))
            acknowledged = true;
    });
    winsock1->setRemoteHost(link.broadcastHost);
    // As in the dialog, a failed send still waits: copies through other adapters may
    // have gone out, and the wait's outcome is the answer.
    if (!winsock1->sendData(SetIpRequest(invocation.address)))
        console.error(
            QStringLiteral("The request could not be sent everywhere: %1").arg(winsock1->errorString()));
    waitUntil(link.ackSeconds, [&] { return acknowledged; });
    winsock1->close();
    if (!acknowledged) {
        console.printLine(QStringLiteral("Set IP Fail"));
        return DeviceFailure;
    }
    console.printLine(QStringLiteral("Set IP OK"));
    return Success;
}

int runDiagnosticListen(ApctlEnvironment &environment, const Invocation &invocation)
{
    Console &console = environment.console;
    const DownloadModeLink &link = environment.downloadMode;
    std::unique_ptr<UdpEndpoint> winsock1(environment.endpoints.createEndpoint(nullptr));
    winsock1->setRemotePort(link.devicePort);
    if (!winsock1->bind(link.hostPort, link.localIp)) {
        console.error(HostPortBusyMessage(link.hostPort));
        return DeviceFailure;
    }
    bool heard = false;
    QObject::connect(winsock1.get(), &UdpEndpoint::dataArrival, winsock1.get(), [&] {
        const auto update = DiagnosticUpdateFor(winsock1->getData());
        if (!update)
            return;
        heard = true;
        // A stream cannot be cleared; the start notice's own lines mark the new run.
        for (const QString &line : update->lines)
            console.printLine(printableText(line));
    });
    console.status(
        QStringLiteral("Listening on UDP port %1 for %2 s").arg(link.hostPort).arg(invocation.listenSeconds));
    delay(invocation.listenSeconds);
    winsock1->close();
    if (!heard) {
        console.error(
            QStringLiteral("no diagnostic message arrived within %1 s").arg(invocation.listenSeconds));
        return DeviceFailure;
    }
    return Success;
}

} // namespace Apctl
