#include "discovercommand.h"

#include "apctlenvironment.h"
#include "commandline.h"
#include "console.h"
#include "deviceoutput.h"
#include "exitstatus.h"
#include "management/devicerecordcsv.h"
#include "management/devicerecordjson.h"
#include "searchrun.h"

namespace Apctl {

namespace {

QString countText(qsizetype devices, int adapters)
{
    return QStringLiteral("%1 %2 on %3 %4")
        .arg(devices)
        .arg(devices == 1 ? QStringLiteral("device") : QStringLiteral("devices"))
        .arg(adapters)
        .arg(adapters == 1 ? QStringLiteral("adapter") : QStringLiteral("adapters"));
}

} // namespace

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
    // Lines and CSV rows go out as the devices answer; the JSON array needs them all first.
    switch (invocation.format) {
    case OutputFormat::Text:
        if (console.outIsTerminal())
            console.printLine(deviceLineHeader());
        QObject::connect(&search, &SearchRun::deviceFound, &search,
                         [&console](const ListedDevice &device) { console.printLine(deviceLine(device)); });
        break;
    case OutputFormat::Csv:
        console.print(QString::fromUtf8(DeviceRecordCsv::header()));
        QObject::connect(&search, &SearchRun::deviceFound, &search, [&console](const ListedDevice &device) {
            console.print(QString::fromUtf8(DeviceRecordCsv::row(deviceRecord(device))));
        });
        break;
    case OutputFormat::Json:
        break;
    }
    search.collect(invocation.waitSeconds);
    search.close();
    if (invocation.format == OutputFormat::Json)
        console.print(QString::fromUtf8(DeviceRecordJson::array(deviceRecords(search.devices()))));
    if (invocation.format == OutputFormat::Text && console.errIsTerminal())
        console.status(countText(search.devices().size(), search.searchedAdapterCount()));
    return Success;
}

} // namespace Apctl
