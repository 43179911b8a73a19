#pragma once

#include "firmware/uploadresult.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct ApctlEnvironment;
class HostNetworkQuery;

namespace Apctl {
struct Invocation;

struct UpgradeResult
{
    QString device;
    UploadResult upload;
    // The window's words for the outcome, ours where it shows none.
    QString text;
    // False for a dry run or a device that was found but got nothing: `text` says why.
    bool sent = true;
    // The device's name and MAC (00-0A-FF-3C-41-9B), where a search told them.
    QString name{};
    QString mac{};
};

// The options the write request offers: the largest block for the adapter's MTU
// as `network` tells it (1500 when no adapter is named or its MTU is not known),
// the image's size and --windowsize.
TftpOptionRequest upgradeOptions(const Invocation &invocation, HostNetworkQuery &network,
                                 const QString &interfaceName);

// The table printed after the last upload: DEVICE, STATUS (ok, failed or stopped),
// SECONDS, BYTES (acknowledged by the device), OPTIONS (what the transfer agreed, or
// off, ignored, refused, unanswered) and RESULT.
QString upgradeSummary(const QList<UpgradeResult> &results);
// The same as one JSON array, one object per device.
QByteArray upgradeSummaryJson(const QList<UpgradeResult> &results);

// corvane-apctl upgrade: the image read once, then up to --parallel uploads at a time,
// each device its own TFTP transfer from port 14321 of the adapter it answered on; progress on
// standard error, the summary on standard output. SIGINT, SIGTERM and SIGHUP end every
// transfer (each device that has answered is told), print the summary so far and
// give the exit status 128 + the signal.
int runUpgrade(ApctlEnvironment &environment, const Invocation &invocation);

} // namespace Apctl
