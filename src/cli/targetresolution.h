#pragma once

#include "searchrun.h"
#include "targets.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

struct ApctlEnvironment;

namespace Apctl {

struct Invocation;

// What one search made of the targets: for each, the device it names, or why none.
// A MAC names the device that answered with it; an address names the device listed
// under it, unless several devices answered from that address.
struct TargetMatch
{
    Target target;
    std::optional<ListedDevice> device;
    QString problem;
};

// How long matchTargets() listens. A request that carries the MAC (Set IP) reaches only
// that device, so the search may end once every MAC has answered; an upload goes to an
// address, and only the whole wait shows whether another device answers from it too.
enum class SearchEnd
{
    WhenAllMacsAnswered,
    WholeWait,
};

// Waits for the search's answers as `end` says, at most `seconds`, and matches each
// target against what was listed.
QList<TargetMatch> matchTargets(SearchRun &search, const QList<Target> &targets, double seconds,
                                SearchEnd end);

// The targets of the command line and of --from together, each device once (a target
// named twice, as "00:0a:.." and "00-0A-..", is done once). For --from the file is read
// and checked here; `problem` is set for a file that cannot be read or a refused line.
struct CommandTargets
{
    QList<Target> targets;
    QString problem;
    // Whether the targets came from a file or were more than one: results then carry
    // the target they belong to.
    bool batch = false;
};
CommandTargets commandTargets(ApctlEnvironment &environment, const Invocation &invocation);

// A device that was found but gets no image, and why.
struct RefusedUpload
{
    DeviceTarget device;
    QString problem;
};

// The devices that upgrade uploads to, as device values in the order named. An
// address is checked against the target rule and taken as it is, through the
// attached adapter whose subnet holds it, --adapter, or the adapter that the host's
// route to it leaves through (refused alone when there is none); MACs, and --all with its
// --match, need one search first, and a device found by it goes through the adapter
// it answered on. A found device that an upload could not reach alone (0.0.0.0, an
// address other MACs answered from too) is refused by itself; the others go on.
struct UpgradeTargets
{
    QList<DeviceTarget> devices;
    QList<RefusedUpload> refused;
    // Set when the command must end before any upload (status: an ExitStatus).
    int status = 0;
    QString problem;
    // Targets that named no device: reported on standard error, the rest go on, and
    // the command cannot end with 0.
    int unresolved = 0;
    // The names the search gave, by the address the device answered from; none for an
    // address uploaded to without a search.
    QHash<QString, QString> names;
};
UpgradeTargets resolveUpgradeTargets(ApctlEnvironment &environment, const Invocation &invocation);

} // namespace Apctl
