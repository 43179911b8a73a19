#include "upgradecommand.h"

#include "apctlenvironment.h"
#include "commandline.h"
#include "console.h"
#include "deviceoutput.h"
#include "exitstatus.h"
#include "firmware/firmwareimage.h"
#include "firmware/firmwareupload.h"
#include "hostnet/hosthelpers.h"
#include "management/jsonwriter.h"
#include "platform/hostnetworkquery.h"
#include "progressdisplay.h"
#include "searchrun.h"
#include "signalwatcher.h"
#include "targetresolution.h"

#include <QEventLoop>
#include <QFile>
#include <algorithm>
#include <csignal>

namespace Apctl {

namespace {

QString statusWord(const UpgradeResult &result)
{
    if (!result.sent)
        return QStringLiteral("not-sent");
    if (result.upload.finished())
        return QStringLiteral("ok");
    return result.upload.outcome == UploadOutcome::Stopped ? QStringLiteral("stopped")
                                                           : QStringLiteral("failed");
}

QString outcomeKey(UploadOutcome outcome)
{
    switch (outcome) {
    case UploadOutcome::Finished:
        return QStringLiteral("finished");
    case UploadOutcome::PeerError:
        return QStringLiteral("device-error");
    case UploadOutcome::Refused:
        return QStringLiteral("refused");
    case UploadOutcome::TimedOut:
        return QStringLiteral("timed-out");
    case UploadOutcome::OutOfSequence:
        return QStringLiteral("out-of-sequence");
    case UploadOutcome::OptionsRejected:
        return QStringLiteral("bad-options");
    case UploadOutcome::TooLarge:
        return QStringLiteral("too-large");
    case UploadOutcome::SecondServer:
        return QStringLiteral("second-server");
    case UploadOutcome::Stopped:
        break;
    }
    return QStringLiteral("stopped");
}

QString negotiationKey(TftpNegotiation negotiation)
{
    switch (negotiation) {
    case TftpNegotiation::Off:
        return QStringLiteral("off");
    case TftpNegotiation::Asked:
        return QStringLiteral("asked");
    case TftpNegotiation::Agreed:
        return QStringLiteral("agreed");
    case TftpNegotiation::Ignored:
        return QStringLiteral("ignored");
    case TftpNegotiation::Refused:
        return QStringLiteral("refused");
    case TftpNegotiation::Unanswered:
        break;
    }
    return QStringLiteral("unanswered");
}

// One word for the table: what was agreed, or why the transfer went without options.
QString optionsWord(const TftpAgreement &agreement)
{
    if (agreement.negotiation != TftpNegotiation::Agreed)
        return negotiationKey(agreement.negotiation);
    return QStringLiteral("blksize=%1,windowsize=%2").arg(agreement.blockSize).arg(agreement.windowSize);
}

// Two decimals with a point in any locale, so the same text serves the table and a JSON number:
// 1234567890 ns gives "1.23".
QString seconds(const UploadResult &result)
{
    return QString::number(static_cast<double>(result.nanoseconds) / 1e9, 'f', 2);
}

// The window's words for a missing or unreadable file name no cause; a script's log
// needs the system's own ("No such file or directory", "Permission denied").
QString imageProblem(const QString &path, const FirmwareImage &image)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? image.problem : file.errorString();
}

// Each result beside the device it is for: its name and MAC where the search told them.
void label(QList<UpgradeResult> &results, const UpgradeTargets &targets)
{
    for (UpgradeResult &result : results) {
        const auto fill = [&result, &targets](const DeviceTarget &device) {
            if (result.device != device.ip && result.device != device.macText())
                return false;
            result.mac = device.macText();
            result.name = targets.names.value(device.ip);
            return true;
        };
        bool done = false;
        for (const DeviceTarget &device : targets.devices)
            done = done || fill(device);
        for (const RefusedUpload &refused : targets.refused)
            done = done || fill(refused.device);
    }
}

} // namespace

TftpOptionRequest upgradeOptions(const Invocation &invocation, HostNetworkQuery &network,
                                 const QString &interfaceName)
{
    TftpOptionRequest request;
    // The largest block that one datagram carries on the adapter's link; without a
    // named adapter, the common Ethernet MTU.
    int mtu = 1500;
    if (!interfaceName.isEmpty())
        mtu = network.interfaceMtu(interfaceName).value_or(mtu);
    request.blockSize = TftpOptions::blockSizeForMtu(mtu);
    request.transferSize = true;
    request.windowSize = invocation.windowSize;
    return request;
}

QString upgradeSummary(const QList<UpgradeResult> &results)
{
    const QStringList titles{QStringLiteral("DEVICE"), QStringLiteral("NAME"),    QStringLiteral("MAC"),
                             QStringLiteral("STATUS"), QStringLiteral("SECONDS"), QStringLiteral("BYTES"),
                             QStringLiteral("OPTIONS")};
    const auto orDash = [](const QString &text) { return text.isEmpty() ? QStringLiteral("-") : text; };
    QList<QStringList> rows;
    for (const UpgradeResult &result : results)
        // A blank in a name as \x20, so that the columns split at blanks.
        rows.append({result.device,
                     orDash(printableText(result.name).replace(QLatin1Char(' '), QStringLiteral("\\x20"))),
                     orDash(result.mac), statusWord(result), seconds(result.upload),
                     QString::number(result.upload.bytes), optionsWord(result.upload.agreement)});
    QList<qsizetype> widths;
    for (qsizetype c = 0; c < titles.size(); ++c) {
        qsizetype width = titles[c].size();
        for (const QStringList &row : rows)
            width = qMax(width, row[c].size());
        widths.append(width + 2);
    }
    QString table;
    for (qsizetype c = 0; c < titles.size(); ++c)
        table += titles[c].leftJustified(widths[c]);
    table += QStringLiteral("RESULT\n");
    for (qsizetype r = 0; r < rows.size(); ++r) {
        for (qsizetype c = 0; c < titles.size(); ++c)
            table += rows[r][c].leftJustified(widths[c]);
        table += printableText(results[r].text) + QLatin1Char('\n');
    }
    return table;
}

QByteArray upgradeSummaryJson(const QList<UpgradeResult> &results)
{
    // As discover writes its array: one object a line.
    if (results.isEmpty())
        return QByteArrayLiteral("[]\n");
    QByteArray json("[\n");
    for (qsizetype i = 0; i < results.size(); ++i) {
        const UpgradeResult &result = results[i];
        JsonWriter object;
        object.add(QStringLiteral("device"), result.device)
            .add(QStringLiteral("name"), result.name)
            .add(QStringLiteral("mac"), result.mac)
            .add(QStringLiteral("ok"), result.sent && result.upload.finished())
            .add(QStringLiteral("outcome"),
                 result.sent ? outcomeKey(result.upload.outcome) : QStringLiteral("not-sent"))
            .add(QStringLiteral("result"), result.text)
            .addJson(QStringLiteral("seconds"), seconds(result.upload).toLatin1())
            .addJson(QStringLiteral("bytes"), QByteArray::number(result.upload.bytes));
        const TftpAgreement &agreement = result.upload.agreement;
        object.add(QStringLiteral("tftp_options"), negotiationKey(agreement.negotiation))
            .add(QStringLiteral("blksize"), agreement.blockSize)
            .add(QStringLiteral("windowsize"), agreement.windowSize)
            .add(QStringLiteral("tsize"), agreement.transferSize);
        if (result.sent && result.upload.outcome == UploadOutcome::PeerError)
            object.add(QStringLiteral("tftp_error"), result.upload.code);
        if (result.sent && result.upload.outcome == UploadOutcome::TimedOut)
            object.add(QStringLiteral("every_block_sent"), result.upload.everyBlockSent);
        if (result.sent)
            object.add(QStringLiteral("restarted"), result.upload.restarted);
        json += "  " + object.object() + (i + 1 < results.size() ? ",\n" : "\n");
    }
    return json + "]\n";
}

int runUpgrade(ApctlEnvironment &environment, const Invocation &invocation)
{
    Console &console = environment.console;
    // A dry run may come before the image is on this host (a playbook's check mode).
    const FirmwareImage image = invocation.dryRun ? FirmwareImage{} : ReadFirmwareImage(invocation.imagePath);
    if (!invocation.dryRun && !image.ok()) {
        console.error(
            QStringLiteral("%1: %2").arg(invocation.imagePath, imageProblem(invocation.imagePath, image)));
        return BadInput;
    }

    // Addresses as they are; MACs and --all through one search. Each device once.
    const UpgradeTargets targets = resolveUpgradeTargets(environment, invocation);
    if (!targets.problem.isEmpty()) {
        console.error(targets.problem);
        return targets.status;
    }

    const QList<DeviceTarget> &devices = targets.devices;
    if (invocation.dryRun) {
        QList<UpgradeResult> notSent;
        for (const DeviceTarget &device : devices)
            notSent.append({device.ip, UploadResult{}, QStringLiteral("dry run: not sent"), false});
        for (const RefusedUpload &refused : targets.refused)
            notSent.append({refused.device.hasMac() ? refused.device.macText() : refused.device.ip,
                            UploadResult{}, refused.problem, false});
        label(notSent, targets);
        console.print(invocation.json ? QString::fromUtf8(upgradeSummaryJson(notSent))
                                      : upgradeSummary(notSent));
        return targets.unresolved > 0 || !targets.refused.isEmpty() ? DeviceFailure : Success;
    }
    const int parallel =
        static_cast<int>(qMin<qsizetype>(invocation.parallel, qMax<qsizetype>(1, devices.size())));

    const QString systemDirectory = ReadWindowsDirectory(environment.system);
    ProgressDisplay progress(console);
    FirmwareUpload upload(environment.endpoints, environment.clock);
    upload.setAdaptiveRetransmission(true);
    if (invocation.tftpOptions) {
        // The block size follows the link when every device is behind one adapter.
        QString interfaceName = devices.isEmpty() ? QString() : devices.first().adapter.name;
        for (const DeviceTarget &device : devices)
            if (device.adapter.name != interfaceName)
                interfaceName.clear();
        upload.setOptionRequest(upgradeOptions(invocation, environment.network, interfaceName));
    }
    // With one transfer at a time the endpoint may wait for each answer itself.
    upload.setLockStep(parallel == 1);
    QList<UpgradeResult> results;
    for (const RefusedUpload &refused : targets.refused)
        results.append({refused.device.hasMac() ? refused.device.macText() : refused.device.ip,
                        UploadResult{}, refused.problem, false});

    SignalWatcher signalWatcher({SIGINT, SIGTERM, SIGHUP});
    QEventLoop loop;
    qsizetype next = 0;
    bool stopping = false;
    const auto startNext = [&] {
        while (!stopping && upload.running() < parallel && next < devices.size()) {
            const DeviceTarget &device = devices[next++];
            // The device may have a new MAC after an earlier upgrade or a swap.
            FlushArpEntry(environment.processes, systemDirectory, device.ip);
            progress.begin(device.ip, image.bytes.size());
            if (!upload.start(image.bytes, device)) {
                UploadResult failed;
                failed.outcome = UploadOutcome::Refused;
                const QString problem = upload.startProblem();
                console.error(problem);
                progress.end(device.ip, problem);
                results.append({device.ip, failed, problem});
            }
        }
        if (upload.running() == 0)
            loop.quit();
    };
    QObject::connect(&upload, &FirmwareUpload::progress, &loop,
                     [&](const DeviceTarget &device, int percent) { progress.show(device.ip, percent); });
    QObject::connect(&upload, &FirmwareUpload::ended, &loop,
                     [&](const DeviceTarget &device, const UploadResult &result) {
                         if (result.finished())
                             progress.show(device.ip, 100);
                         const QString text = uploadResultText(result);
                         progress.end(device.ip, text);
                         results.append({device.ip, result, text});
                         startNext();
                     });
    QObject::connect(&signalWatcher, &SignalWatcher::caught, &loop, [&] {
        if (stopping)
            return;
        stopping = true;
        upload.stop();
        loop.quit();
    });
    startNext();
    if (upload.running() > 0)
        loop.exec();

    // In the order the devices were named, whichever finished first.
    const auto order = [&devices](const QString &ip) {
        for (qsizetype i = 0; i < devices.size(); ++i)
            if (devices[i].ip == ip)
                return i;
        return qsizetype(-1);
    };
    std::stable_sort(results.begin(), results.end(),
                     [&order](const UpgradeResult &a, const UpgradeResult &b) {
                         return order(a.device) < order(b.device);
                     });
    label(results, targets);
    console.print(invocation.json ? QString::fromUtf8(upgradeSummaryJson(results)) : upgradeSummary(results));
    if (const int signalNumber = signalWatcher.caughtSignal())
        return 128 + signalNumber;
    for (const UpgradeResult &result : results)
        if (!result.sent || !result.upload.finished())
            return DeviceFailure;
    return targets.unresolved > 0 ? DeviceFailure : Success;
}

} // namespace Apctl
