#include "downloadmodecommands.h"

#include "apctlenvironment.h"
#include "commandline.h"
#include "console.h"
#include "deviceoutput.h"
#include "downloadmode/diagnosticlistener.h"
#include "downloadmode/downloadmodeprotocol.h"
#include "downloadmode/downloadmodesetip.h"
#include "exitstatus.h"
#include "ipconfig/addresscheck.h"
#include "platform/ipv4text.h"
#include "targets.h"

namespace Apctl {

std::optional<QString> downloadModeAddressProblem(const QString &address)
{
    // A text the address control could not show is refused in the same words.
    if (!isPlainDottedDecimal(address) || !isAcceptableDeviceAddress(address))
        return invalidAddressMessage(address);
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
    DownloadModeSetIp exchange(environment.endpoints, environment.clock, link);
    if (!exchange.open()) {
        console.error(HostPortBusyMessage(link.hostPort));
        return DeviceFailure;
    }
    // As in the dialog, a failed send still waits: copies through other adapters may
    // have gone out, and the wait's outcome is the answer.
    QObject::connect(&exchange, &DownloadModeSetIp::sendFailed, &exchange, [&](const QString &description) {
        console.error(QStringLiteral("The request could not be sent everywhere: %1").arg(description));
    });
    const DownloadModeSetIp::Outcome outcome = exchange.request(invocation.address);
    exchange.close();
    console.printLine(DownloadModeSetIp::text(outcome, invocation.address, link.hostPort));
    return outcome == DownloadModeSetIp::Outcome::SetIpOk ? Success : DeviceFailure;
}

int runDiagnosticListen(ApctlEnvironment &environment, const Invocation &invocation)
{
    Console &console = environment.console;
    DiagnosticListener listener(environment.endpoints, environment.clock, environment.downloadMode);
    if (!listener.open(QString())) {
        console.error(listener.busyPortText());
        return DeviceFailure;
    }
    bool heard = false;
    QObject::connect(&listener, &DiagnosticListener::updated, &listener,
                     [&](const DiagnosticListUpdate &update) {
                         heard = true;
                         // A stream cannot be cleared; the start notice's own lines mark the new run.
                         for (const QString &line : update.lines)
                             console.printLine(printableText(line));
                     });
    console.status(QStringLiteral("Listening on UDP port %1 for %2 s")
                       .arg(environment.downloadMode.hostPort)
                       .arg(invocation.listenSeconds));
    listener.listenFor(invocation.listenSeconds);
    listener.close();
    if (!heard) {
        console.error(
            QStringLiteral("no diagnostic message arrived within %1 s").arg(invocation.listenSeconds));
        return DeviceFailure;
    }
    return Success;
}

} // namespace Apctl
