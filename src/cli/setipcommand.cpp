#include "setipcommand.h"

#include "apctlenvironment.h"
#include "commandline.h"
#include "console.h"
#include "deviceoutput.h"
#include "exitstatus.h"
#include "ipconfig/setipexchange.h"
#include "ipconfig/setipsession.h"
#include "management/managementpackets.h"
#include "management/targetaddress.h"
#include "platform/ipv4text.h"
#include "searchrun.h"
#include "targetresolution.h"

#include <optional>

namespace Apctl {

namespace {

constexpr qint16 SetIpSearchSequence = 2;

// A text that isPlainDottedDecimal() accepted, as a number.
quint32 ipv4Value(const QString &text)
{
    quint32 value = 0;
    for (const QString &part : text.split(QLatin1Char('.')))
        value = (value << 8) | part.toUInt();
    return value;
}

// One device of the command and what it is to get.
struct SetIpJob
{
    Target target;
    QString ip;
    QString mask;
    QString gateway;
    QString origin; // "file:line" of a batch line, for messages
    // The device as the search found it: the request goes out through its adapter and
    // only its own address's answer counts.
    DeviceTarget device;
    // Its name in the search's reply, for the batch's lines.
    QString name{};
};

// A batch line: the target as given, the answer, and the device's name and MAC.
QString batchLine(const SetIpJob &job, const QString &answer)
{
    return QStringList{job.target.text, answer, printableText(job.name), job.device.macText()}.join(
        QLatin1Char('\t'));
}

struct ExchangeResult
{
    int status = Success;
    // The device's answer in the program's words, or what went wrong.
    QString text;
    bool answered = false;
};

// What the Set IP dialog does when it loads and on one OK click, for one device.
ExchangeResult exchange(ApctlEnvironment &environment, ProgramValues &values, const SetIpJob &job,
                        bool staticIp, double waitSeconds)
{
    SetIpSession session;
    SetIpExchange exchange(environment.endpoints, environment.clock, session);
    if (const auto problem = exchange.open(values, job.device))
        return {DeviceFailure, problem->text};
    const auto unsent =
        staticIp ? exchange.requestStaticIp(job.ip, job.mask, job.gateway) : exchange.requestDhcp();
    if (unsent)
        return {unsent->outcome == SetIpExchange::Outcome::InvalidInput ? BadInput : DeviceFailure,
                unsent->text};
    const auto answer = exchange.waitForAnswer(waitSeconds);
    if (!answer)
        return {DeviceFailure, QStringLiteral("no answer from the device within %1 s").arg(waitSeconds)};
    const QString words = SetIpExchange::text(*answer);
    if (*answer == SetIpExchange::Outcome::SetIpFailure || *answer == SetIpExchange::Outcome::SetDhcpFailure)
        return {DeviceFailure, words, true};
    if (const auto problem = exchange.sendFollowUp())
        return {DeviceFailure, problem->text, true};
    return {Success, words, true};
}

// "hosts.csv:3 (10.99.0.5)": where a job was named, for messages.
QString origin(const SetIpJob &job)
{
    return job.origin.isEmpty() ? job.target.text
                                : QStringLiteral("%1 (%2)").arg(job.origin, job.target.text);
}

// The jobs of the command line or of --from, each device once; a device named twice
// with two different addresses, or one address for two devices, is refused.
QString readJobs(ApctlEnvironment &environment, const Invocation &invocation, QList<SetIpJob> &jobs,
                 bool &batch)
{
    const bool staticIp = invocation.command == Command::SetIp;
    QList<SetIpJob> all;
    batch = false;
    if (staticIp && !invocation.fromPath.isEmpty()) {
        const TargetSource source = readTargetSource(invocation.fromPath, environment.standardInput);
        if (!source.problem.isEmpty())
            return source.problem;
        const TargetLines lines = parseAssignmentLines(source);
        if (!lines.problem.isEmpty())
            return lines.problem;
        if (lines.assignments.isEmpty())
            return QStringLiteral("%1 names no device").arg(source.name);
        for (const StaticAssignment &a : lines.assignments)
            all.append({a.target, a.ip, a.mask, a.gateway, a.origin, {}});
        batch = true;
    } else if (staticIp) {
        all.append({invocation.targets.first(), invocation.ip, invocation.mask, invocation.gateway, {}, {}});
    } else {
        const CommandTargets named = commandTargets(environment, invocation);
        if (!named.problem.isEmpty())
            return named.problem;
        for (const Target &target : named.targets)
            all.append({target, {}, {}, {}, {}, {}});
        batch = named.batch;
    }
    for (const SetIpJob &job : std::as_const(all)) {
        const QString where = job.origin.isEmpty() ? QString() : job.origin + QStringLiteral(": ");
        if (staticIp)
            if (const auto problem = staticInputProblem(job.ip, job.mask, job.gateway, invocation.force))
                return where + *problem;
        bool seen = false;
        for (const SetIpJob &kept : std::as_const(jobs)) {
            if (kept.target.sameAs(job.target)) {
                if (kept.ip != job.ip || kept.mask != job.mask || kept.gateway != job.gateway)
                    return where + QStringLiteral("%1 is given two different addresses (also at %2)")
                                       .arg(job.target.text, kept.origin);
                seen = true;
            } else if (staticIp && kept.ip == job.ip) {
                return where + QStringLiteral("%1 is given to two devices, %2 and %3")
                                   .arg(job.ip, kept.target.text, job.target.text);
            }
        }
        if (!seen)
            jobs.append(job);
    }
    batch = batch || jobs.size() > 1;
    return QString();
}

} // namespace

std::optional<QString> staticInputProblem(const QString &ip, const QString &mask, const QString &gateway,
                                          bool force)
{
    // The companion takes plain dotted decimal only: a leading zero is octal to the
    // dialog's reading, and a script that wrote 10.99.0.033 meant 33, not 27. Refused in
    // the dialog's words, before the dialog's own checks.
    if (!isPlainDottedDecimal(ip))
        return ip + QStringLiteral(" is not a valid IP address");
    if (const auto problem = staticIpInputProblem(ip, mask))
        return problem;
    if (!isPlainDottedDecimal(mask))
        return mask + QStringLiteral(" is not a valid subnet mask");
    if (!isPlainDottedDecimal(gateway))
        return gateway + QStringLiteral(" is not a valid gateway address");

    const quint32 address = ipv4Value(ip);
    const quint32 maskBits = ipv4Value(mask);
    if ((~maskBits & (~maskBits + 1)) != 0)
        return mask + QStringLiteral(" is not a valid subnet mask (its one bits must come first, as in "
                                     "255.255.255.0)");
    const TargetAddress::Subnet newSubnet{address, maskBits};
    const QString subnet = TargetAddress::subnetText(newSubnet);
    // The device's new address obeys the rule of every target: the commands after this
    // one reach the device at it.
    if (const auto problem = TargetAddress::problem(ip, {newSubnet}))
        return problem;
    const quint32 gatewayValue = ipv4Value(gateway);
    // 0.0.0.0 is the device's "no gateway".
    if (gatewayValue != 0 && (gatewayValue & maskBits) != (address & maskBits) && !force)
        return QStringLiteral(
                   "the gateway %1 is outside %2, the subnet of %3 and %4, so the device could not "
                   "reach it (--force sends it all the same)")
            .arg(gateway, subnet, ip, mask);
    return std::nullopt;
}

int runSetIp(ApctlEnvironment &environment, const Invocation &invocation)
{
    Console &console = environment.console;
    const bool staticIp = invocation.command == Command::SetIp;
    QList<SetIpJob> jobs;
    bool batch = false;
    if (const QString problem = readJobs(environment, invocation, jobs, batch); !problem.isEmpty()) {
        console.error(problem);
        return BadInput;
    }

    // The request goes out moments after the search, under the Set IP exchange's first
    // number, 1. A discovery reply still on its way must not carry that number too: its
    // magic and sequence would make it an answer, and its byte 21 (inside the ESS-ID,
    // 0 for a short one) a success.
    SearchRun search(environment, invocation.adapters, SetIpSearchSequence);
    SearchRun::Result result = search.enumerate();
    if (!result.ok()) {
        console.error(result.problem);
        return result.status;
    }
    // The answer must come from the device's own address, so even a named adapter is
    // searched (through it alone) to learn it.
    QList<SetIpJob> ready;
    QStringList unmatched;
    QString conflict;
    {
        result = search.broadcast();
        if (!result.ok()) {
            console.error(result.problem);
            return result.status;
        }
        QList<Target> targets;
        for (const SetIpJob &job : std::as_const(jobs))
            targets.append(job.target);
        const QList<TargetMatch> matches =
            matchTargets(search, targets, invocation.waitSeconds, SearchEnd::WhenAllMacsAnswered);
        for (qsizetype i = 0; i < jobs.size(); ++i) {
            const TargetMatch &m = matches[i];
            if (!m.device) {
                console.error(printableText(m.problem));
                unmatched.append(jobs[i].target.text);
                continue;
            }
            SetIpJob job = jobs[i];
            job.device = m.device->target();
            job.name = m.device->entry.texts.deviceName;
            // Two names of one device (its address and its MAC): once, and only when both
            // lines give it the same configuration.
            const SetIpJob *twice = nullptr;
            for (const SetIpJob &kept : std::as_const(ready))
                if (kept.device.mac == job.device.mac)
                    twice = &kept;
            if (twice) {
                if (twice->ip != job.ip || twice->mask != job.mask || twice->gateway != job.gateway) {
                    conflict = QStringLiteral("%1 and %2 name one device (%3) and give it two different "
                                              "configurations; nothing was sent")
                                   .arg(origin(*twice), origin(job), job.device.macText());
                    break;
                }
                continue;
            }
            console.status(QStringLiteral("%1 (%2) answered on %3 (%4)")
                               .arg(printableText(m.device->entry.texts.deviceName),
                                    m.device->entry.texts.ipAddress, m.device->adapterName,
                                    m.device->entry.adapterIp));
            ready.append(job);
        }
        // Port 4001 on each adapter is the requests' now.
        search.close();
    }
    if (!conflict.isEmpty()) {
        console.error(conflict);
        return BadInput;
    }
    // Every device named and none answered: the devices failed, not the command line.
    if (ready.isEmpty())
        return DeviceFailure;

    int status = unmatched.isEmpty() ? Success : DeviceFailure;
    for (const SetIpJob &job : std::as_const(ready)) {
        if (invocation.dryRun) {
            const QString notSent = QStringLiteral("dry run: not sent");
            console.printLine(batch ? batchLine(job, notSent) : notSent);
            continue;
        }
        const ExchangeResult outcome =
            exchange(environment, search.values(), job, staticIp, invocation.waitSeconds);
        if (batch)
            console.printLine(batchLine(job, outcome.answered ? outcome.text : QStringLiteral("no answer")));
        else if (outcome.answered)
            console.printLine(outcome.text);
        if (!outcome.answered)
            console.error(batch ? job.target.text + QStringLiteral(": ") + outcome.text : outcome.text);
        if (outcome.status != Success)
            status = DeviceFailure;
    }
    for (const QString &target : std::as_const(unmatched))
        if (batch)
            console.printLine(target + QStringLiteral("\tnot found\t\t"));
    return status;
}

} // namespace Apctl
