#include "targetresolution.h"

#include "apctlenvironment.h"
#include "commandline.h"
#include "console.h"
#include "deviceoutput.h"
#include "exitstatus.h"
#include "management/targetaddress.h"

namespace Apctl {

namespace {

// Keeps the first of equal targets and the order of the rest. An address and a MAC are never equal
// here, even when they belong to one device.
QList<Target> distinct(const QList<Target> &targets)
{
    QList<Target> once;
    for (const Target &target : targets) {
        bool seen = false;
        for (const Target &kept : once)
            seen = seen || kept.sameAs(target);
        if (!seen)
            once.append(target);
    }
    return once;
}

TargetMatch match(const QList<ListedDevice> &devices, const Target &target)
{
    TargetMatch result{target, std::nullopt, QString()};
    if (target.kind == Target::Kind::Name) {
        // A name is the device's own choice: two may share it, and then it names neither.
        QStringList macs;
        for (const ListedDevice &device : devices)
            if (device.entry.texts.deviceName == target.name &&
                !macs.contains(device.entry.texts.macAddress)) {
                macs.append(device.entry.texts.macAddress);
                if (!result.device)
                    result.device = device;
            }
        if (macs.size() > 1) {
            result.device.reset();
            result.problem =
                QStringLiteral("%1 devices answered with the name '%2' (%3); name the device by its MAC")
                    .arg(macs.size())
                    .arg(printableText(target.name), macs.join(QStringLiteral(", ")));
        }
        return result;
    }
    if (target.kind == Target::Kind::Mac) {
        const QString wanted = macText(target.mac);
        for (const ListedDevice &device : devices)
            if (device.entry.texts.macAddress == wanted) {
                result.device = device;
                return result;
            }
        return result;
    }
    QStringList macs;
    for (const ListedDevice &device : devices)
        if (device.entry.texts.ipAddress == target.ip && !macs.contains(device.entry.texts.macAddress)) {
            macs.append(device.entry.texts.macAddress);
            if (!result.device)
                result.device = device;
        }
    if (macs.size() > 1) {
        // Factory-fresh devices share their default address: only the MAC tells them apart.
        result.device.reset();
        result.problem = QStringLiteral("%1 answered from %2 devices (%3); name the device by its MAC")
                             .arg(target.ip)
                             .arg(macs.size())
                             .arg(macs.join(QStringLiteral(", ")));
    }
    return result;
}

} // namespace

QList<TargetMatch> matchTargets(SearchRun &search, const QList<Target> &targets, double seconds,
                                SearchEnd end)
{
    const auto allMatched = [&] {
        if (end == SearchEnd::WholeWait)
            return false;
        for (const Target &target : targets) {
            const TargetMatch m = match(search.devices(), target);
            // An address or a name may be shared: only the whole wait shows every device
            // behind it.
            if (!m.device || target.kind != Target::Kind::Mac)
                return false;
        }
        return true;
    };
    search.collect(seconds, allMatched);
    QList<TargetMatch> matches;
    for (const Target &target : targets) {
        TargetMatch m = match(search.devices(), target);
        if (!m.device && m.problem.isEmpty() && target.kind == Target::Kind::Name)
            m.problem = QStringLiteral("no device named '%1' answered the search within %2 s")
                            .arg(printableText(target.name))
                            .arg(seconds);
        else if (!m.device && m.problem.isEmpty())
            m.problem = QStringLiteral("no device with the %1 %2 answered the search within %3 s")
                            .arg(target.kind == Target::Kind::Mac ? QStringLiteral("MAC address")
                                                                  : QStringLiteral("IP address"),
                                 target.kind == Target::Kind::Mac ? macText(target.mac) : target.ip)
                            .arg(seconds);
        matches.append(m);
    }
    return matches;
}

CommandTargets commandTargets(ApctlEnvironment &environment, const Invocation &invocation)
{
    CommandTargets result;
    QList<Target> all = invocation.targets;
    if (!invocation.fromPath.isEmpty()) {
        const TargetSource source = readTargetSource(invocation.fromPath, environment.standardInput);
        if (!source.problem.isEmpty()) {
            result.problem = source.problem;
            return result;
        }
        const TargetLines lines = parseTargetLines(source);
        if (!lines.problem.isEmpty()) {
            result.problem = lines.problem;
            return result;
        }
        if (lines.targets.isEmpty()) {
            result.problem = QStringLiteral("%1 names no device").arg(source.name);
            return result;
        }
        all += lines.targets;
        result.batch = true;
    }
    result.targets = distinct(all);
    // Counted after duplicates are gone: one device typed twice on the command line is no batch,
    // while a file with a single line is.
    result.batch = result.batch || result.targets.size() > 1;
    return result;
}

namespace {

// Where a named address is reached without a search: the adapter whose subnet holds
// `ip`, else the one the host's route to it leaves through. Every upload then goes
// through an endpoint tied to its adapter; none is left to the routes alone.
DeviceTarget addressedDevice(HostNetworkQuery &network, const ProgramValues &values, const QString &ip,
                             bool adapterNamed)
{
    DeviceTarget device;
    device.ip = ip;
    const auto address = TargetAddress::parse(ip);
    for (int i = 0; i < values.AdapterCount && address; ++i) {
        const HostAdapter &adapter = values.HostAdapters[static_cast<size_t>(i)];
        const auto own = TargetAddress::parse(adapter.IpText);
        const auto mask = TargetAddress::parse(adapter.MaskText);
        // With --adapter that adapter alone is enumerated, and it is the one to use.
        if (adapterNamed || (own && mask && *own != 0 && (*own & *mask) == (*address & *mask))) {
            device.adapterIp = adapter.IpText;
            device.adapter = adapter.kernelInterface();
            return device;
        }
    }
    if (const HostAdapter *routed = values.adapterRoutingTo(network, ip)) {
        device.adapterIp = routed->IpText;
        device.adapter = routed->kernelInterface();
    }
    return device;
}

} // namespace

UpgradeTargets resolveUpgradeTargets(ApctlEnvironment &environment, const Invocation &invocation)
{
    UpgradeTargets result;
    Console &console = environment.console;
    const CommandTargets named = commandTargets(environment, invocation);
    if (!named.problem.isEmpty()) {
        result.status = BadInput;
        result.problem = named.problem;
        return result;
    }

    // The adapters first: their subnets tell a device's address from a broadcast one.
    SearchRun search(environment, invocation.adapters);
    SearchRun::Result searched = search.enumerate();
    if (!searched.ok()) {
        result.status = searched.status;
        result.problem = searched.problem;
        return result;
    }
    const QList<TargetAddress::Subnet> subnets = TargetAddress::attachedSubnets(search.values());
    bool needSearch = invocation.all;
    for (const Target &target : named.targets) {
        needSearch = needSearch || target.kind != Target::Kind::Ip;
        if (target.kind != Target::Kind::Ip)
            continue;
        if (const auto problem = TargetAddress::problem(target.ip, subnets)) {
            result.status = BadInput;
            result.problem = *problem;
            return result;
        }
    }
    const auto add = [&result](const DeviceTarget &device) {
        for (const DeviceTarget &kept : std::as_const(result.devices))
            if (kept.ip == device.ip)
                return;
        result.devices.append(device);
    };
    if (!needSearch) {
        for (const Target &target : named.targets) {
            const DeviceTarget device = addressedDevice(environment.network, search.values(), target.ip,
                                                        !invocation.adapters.isEmpty());
            if (device.hasAdapter()) {
                add(device);
                continue;
            }
            const QString problem =
                QStringLiteral("%1: no route to it leaves through an attached adapter; nothing was sent")
                    .arg(device.ip);
            console.error(problem);
            result.refused.append({device, problem});
        }
        return result;
    }

    searched = search.broadcast();
    if (!searched.ok()) {
        result.status = searched.status;
        result.problem = searched.problem;
        return result;
    }
    console.status(QStringLiteral("Searching through %1 for %2 s")
                       .arg(search.adapterDescriptions().join(QStringLiteral(", ")))
                       .arg(invocation.waitSeconds));
    QList<ListedDevice> found;
    if (invocation.all) {
        search.collect(invocation.waitSeconds);
        for (const ListedDevice &device : search.devices()) {
            const auto &t = device.entry.texts;
            if (invocation.match.isEmpty() || globMatch(invocation.match, t.deviceName) ||
                globMatch(invocation.match, t.essId))
                found.append(device);
        }
        if (found.isEmpty()) {
            result.status = DeviceFailure;
            result.problem =
                invocation.match.isEmpty()
                    ? QStringLiteral("no device answered the search within %1 s").arg(invocation.waitSeconds)
                    : QStringLiteral("of the %1 devices that answered, none has a name or ESS-ID "
                                     "that matches '%2'")
                          .arg(search.devices().size())
                          .arg(printableText(invocation.match));
            return result;
        }
    } else {
        for (const TargetMatch &m :
             matchTargets(search, named.targets, invocation.waitSeconds, SearchEnd::WholeWait)) {
            if (!m.device) {
                console.error(printableText(m.problem));
                ++result.unresolved;
                continue;
            }
            if (m.target.kind != Target::Kind::Ip)
                console.status(QStringLiteral("%1 is %2 (%3)")
                                   .arg(printableText(m.target.text),
                                        printableText(m.device->entry.texts.deviceName),
                                        m.device->entry.texts.ipAddress));
            found.append(*m.device);
        }
    }
    // Each device by its own value: through the adapter it answered on, and only where
    // nothing but this device can receive.
    for (const ListedDevice &listed : std::as_const(found)) {
        const DeviceTarget device = listed.target();
        result.names.insert(device.ip, listed.entry.texts.deviceName);
        if (const auto problem =
                TargetAddress::uploadProblem(device, search.macsAnsweringFrom(device.ip), subnets)) {
            bool known = false;
            for (const RefusedUpload &refused : std::as_const(result.refused))
                known = known || refused.device == device;
            if (!known) {
                console.error(printableText(*problem));
                result.refused.append({device, *problem});
            }
            continue;
        }
        add(device);
    }
    if (result.devices.isEmpty() && result.refused.isEmpty()) {
        result.status = BadInput;
        result.problem = QStringLiteral("no device to upgrade");
    }
    return result;
}

} // namespace Apctl
