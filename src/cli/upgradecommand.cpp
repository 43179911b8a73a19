#include "upgradecommand.h"

#include "apctlenvironment.h"
#include "commandline.h"
#include "console.h"
#include "deviceupload.h"
#include "exitstatus.h"
#include "firmwareimage.h"
#include "hosthelpers.h"
#include "progressdisplay.h"
#include "searchrun.h"

namespace Apctl {

QString upgradeSummary(const QList<UpgradeResult> &results)
{
    const QString deviceTitle = QStringLiteral("DEVICE");
    const QString statusTitle = QStringLiteral("STATUS");
    qsizetype width = deviceTitle.size();
    for (const UpgradeResult &result : results)
        width = qMax(width, result.device.size());
    QString table =
        deviceTitle.leftJustified(width + 2) + statusTitle.leftJustified(8) + QStringLiteral("RESULT\n");
    for (const UpgradeResult &result : results)
        table += result.device.leftJustified(width + 2) +
                 (result.ok ? QStringLiteral("ok") : QStringLiteral("failed")).leftJustified(8) +
                 result.text + QLatin1Char('\n');
    return table;
}

int runUpgrade(ApctlEnvironment &environment, const Invocation &invocation)
{
    Console &console = environment.console;
    const FirmwareImage image = ReadFirmwareImage(invocation.imagePath);
    if (!image.ok()) {
        console.error(QStringLiteral("%1: %2").arg(invocation.imagePath, image.problem));
        return BadInput;
    }

    QString localIp;
    QString interfaceName;
    if (!invocation.adapters.isEmpty()) {
        SearchRun adapters(environment, invocation.adapters);
        const SearchRun::Result result = adapters.enumerate();
        if (!result.ok()) {
            console.error(result.problem);
            return result.status;
        }
        localIp = adapters.values().HostAdapters[0].IpText;
        interfaceName = adapters.values().HostAdapters[0].InterfaceName;
    }

    const QString systemDirectory = ReadWindowsDirectory(environment.system);
    ProgressDisplay progress(console);
    DeviceUpload upload(environment.endpoints, progress);
    QList<UpgradeResult> results;
    for (const QString &device : invocation.deviceIps) {
        // The device may have a new MAC after an earlier upgrade or a swap.
        FlushArpEntry(environment.processes, systemDirectory, device);
        progress.begin(device);
        const DeviceUpload::Outcome outcome = upload.run(image.bytes, device, localIp, interfaceName);
        progress.end();
        console.status(QStringLiteral("%1: %2").arg(device, outcome.text));
        results.append({device, outcome.finished, outcome.text});
    }
    console.print(upgradeSummary(results));
    for (const UpgradeResult &result : results)
        if (!result.ok)
            return DeviceFailure;
    return Success;
}

} // namespace Apctl
