#include "discovercommand.h"

#include "apctlenvironment.h"
#include "commandline.h"
#include "console.h"
#include "deviceoutput.h"
#include "exitstatus.h"
#include "searchrun.h"

namespace Apctl {

int runDiscover(ApctlEnvironment &environment, const Invocation &invocation)
{
    Console &console = environment.console;
    SearchRun search(environment, invocation.adapters);
    SearchRun::Result result = search.enumerate();
    if (result.ok())
        result = search.broadcast();
    if (!result.ok()) {
        console.error(result.problem);
        return result.status;
    }
    console.status(QStringLiteral("Searching through %1 for %2 s")
                       .arg(search.adapterDescriptions().join(QStringLiteral(", ")))
                       .arg(invocation.waitSeconds));
    // Lines go out as the devices answer; the JSON document needs them all first.
    if (!invocation.json)
        QObject::connect(&search, &SearchRun::deviceFound, &search,
                         [&console](const ListedDevice &device) { console.printLine(deviceLine(device)); });
    search.collect(invocation.waitSeconds);
    search.close();
    if (invocation.json)
        console.print(QString::fromUtf8(devicesJson(search.devices())));
    return Success;
}

} // namespace Apctl
