#pragma once

#include <QList>
#include <QString>

struct ApctlEnvironment;

namespace Apctl {
struct Invocation;

struct UpgradeResult
{
    QString device;
    bool ok = false;
    QString text;
};

// The table printed after the last upload: DEVICE, STATUS (ok or failed), RESULT.
QString upgradeSummary(const QList<UpgradeResult> &results);

// corvane-apctl upgrade: the image read once, then the Download dialog's upload to
// each device in turn, progress on standard error, the summary on standard output.
int runUpgrade(ApctlEnvironment &environment, const Invocation &invocation);

} // namespace Apctl
