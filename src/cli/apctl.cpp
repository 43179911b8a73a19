/*
 * Runs one invocation from argument list to exit status. The arguments are parsed first, and a
 * refusal ends there with BadInput; otherwise the console is set up, the environment is wrapped
 * for verbose runs, and the command's own function is called. Last of all, the status is corrected
 * if standard output could not be written.
 */
#include "apctl.h"

#include "apctlenvironment.h"
#include "commandline.h"
#include "console.h"
#include "discovercommand.h"
#include "downloadmodecommands.h"
#include "exitstatus.h"
#include "helptexts.h"
#include "setipcommand.h"
#include "upgradecommand.h"
#include "verboseendpoint.h"

namespace Apctl {

namespace {

int runInvocation(ApctlEnvironment &environment, const Invocation &invocation);

int runCommand(ApctlEnvironment &environment, const QStringList &arguments)
{
    Console &console = environment.console;
    const ParsedCommandLine parsed = parseCommandLine(arguments);
    if (!parsed.invocation) {
        console.error(parsed.error);
        console.status(usageHint(parsed.topic));
        return BadInput;
    }
    const Invocation &invocation = *parsed.invocation;
    // A refused command line returns before this, so its usage hint is issued without -q having
    // been applied.
    console.setQuiet(invocation.quiet);
    if (invocation.verbose) {
        // The wrapper and the second environment are locals that the command holds by reference;
        // they last until runInvocation() returns. The other members refer to the same objects as
        // before.
        VerboseEndpointFactory endpoints(environment.endpoints, console);
        ApctlEnvironment verbose{
            endpoints,           environment.network,      environment.system,       environment.processes,
            environment.console, environment.downloadMode, environment.standardInput};
        Invocation plain = invocation;
        plain.verbose = false;
        return runInvocation(verbose, plain);
    }
    return runInvocation(environment, invocation);
}

int runInvocation(ApctlEnvironment &environment, const Invocation &invocation)
{
    Console &console = environment.console;
    switch (invocation.command) {
    case Command::Help:
        console.print(helpText(invocation.topic));
        return Success;
    case Command::Version:
        console.printLine(QStringLiteral("corvane-apctl ") + QLatin1String(CORVANE_VERSION));
        return Success;
    case Command::Discover:
        return runDiscover(environment, invocation);
    case Command::SetIp:
    case Command::Dhcp:
        return runSetIp(environment, invocation);
    case Command::Upgrade:
        return runUpgrade(environment, invocation);
    case Command::DownloadModeSetIp:
        return runDownloadModeSetIp(environment, invocation);
    case Command::DownloadModeDiag:
        return runDiagnosticListen(environment, invocation);
    }
    // Each enumerator returns above; this answers a value outside the enum.
    return BadInput;
}

} // namespace

int run(ApctlEnvironment &environment, const QStringList &arguments)
{
    const int status = runCommand(environment, arguments);
    Console &console = environment.console;
    if (console.outputFailed()) {
        // What a script reads would be incomplete: never exit 0 after it.
        console.error(QStringLiteral("cannot write to standard output: %1").arg(console.outputError()));
        // A failure the command already reported keeps its own status: BadInput stays BadInput,
        // Success becomes DeviceFailure.
        return status == Success ? DeviceFailure : status;
    }
    return status;
}

} // namespace Apctl
