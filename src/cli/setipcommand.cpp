#include "setipcommand.h"

#include "apctlenvironment.h"
#include "commandline.h"
#include "console.h"
#include "exitstatus.h"
#include "ipv4text.h"
#include "management/managementpackets.h"
#include "searchrun.h"
#include "setipexchange.h"
#include "setipsession.h"
#include "waitclock.h"

#include <optional>

namespace Apctl {

namespace {

constexpr qint16 SetIpSearchSequence = 2;

// The adapter through which the request goes and the address the answer must come
// from: the device's answer to a search, through the named adapters only when any are
// named.
struct AdapterChoice
{
    int status = Success;
    QString problem;
    QString adapterIp;
    // Where the device's answer must come from; empty when no search ran.
    QString deviceIp;
};

AdapterChoice chooseAdapter(ApctlEnvironment &environment, SearchRun &search, const Invocation &invocation)
{
    SearchRun::Result result = search.enumerate();
    if (!result.ok())
        return {result.status, result.problem, QString(), QString()};

    result = search.broadcast();
    if (!result.ok())
        return {result.status, result.problem, QString(), QString()};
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
                QString(), QString()};
    environment.console.status(QStringLiteral("%1 (%2) answered on %3 (%4)")
                                   .arg(found->entry.texts.deviceName, found->entry.texts.ipAddress,
                                        found->adapterName, found->entry.adapterIp));
    const QString adapterIp = found->entry.adapterIp;
    // Port 4001 on that adapter is the request's now.
    search.close();
    return {Success, QString(), adapterIp, found->entry.texts.ipAddress};
}

} // namespace

std::optional<QString> staticInputProblem(const QString &ip, const QString &mask, const QString &gateway)
{
    // Texts the address control could never show are refused in its dialog's words
    // where it has them, before the dialog's own checks.
    if (!isDottedIpv4(ip))
        return ip + QStringLiteral(" is not a valid IP address");
    if (const auto problem = staticIpInputProblem(ip, mask))
        return problem;
    if (!isDottedIpv4(mask))
        return mask + QStringLiteral(" is not a valid subnet mask");
    if (!isDottedIpv4(gateway))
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
    values.SelectedDeviceIp = choice.deviceIp;
    values.SelectedAdapterIp = choice.adapterIp;
    SetIpSession session;
    SetIpExchange exchange(environment.endpoints, eventLoopClock(), session);
    if (const auto problem = exchange.open(values)) {
        console.error(problem->text);
        return DeviceFailure;
    }
    const auto unsent = staticIp
                            ? exchange.requestStaticIp(invocation.ip, invocation.mask, invocation.gateway)
                            : exchange.requestDhcp();
    if (unsent) {
        console.error(unsent->text);
        return unsent->outcome == SetIpExchange::Outcome::InvalidInput ? BadInput : DeviceFailure;
    }

    const auto answer = exchange.waitForAnswer(invocation.waitSeconds);
    if (!answer) {
        console.error(QStringLiteral("no answer from the device within %1 s").arg(invocation.waitSeconds));
        return DeviceFailure;
    }
    console.printLine(SetIpExchange::text(*answer));
    if (*answer == SetIpExchange::Outcome::SetIpFailure || *answer == SetIpExchange::Outcome::SetDhcpFailure)
        return DeviceFailure;
    if (const auto problem = exchange.sendFollowUp()) {
        console.error(problem->text);
        return DeviceFailure;
    }
    return Success;
}

} // namespace Apctl
