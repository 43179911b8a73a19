#include "discovercommand.h"

#include "apctlenvironment.h"
#include "commandline.h"
#include "console.h"
#include "deviceoutput.h"
#include "devicewatch.h"
#include "exitstatus.h"
#include "management/devicerecordcsv.h"
#include "management/devicerecordjson.h"
#include "management/jsonwriter.h"
#include "searchrun.h"
#include "signalwatcher.h"

#include <QDateTime>
#include <csignal>

namespace Apctl {

namespace {

QString summaryText(qsizetype devices, int adapters, double seconds)
{
    const QString on = QStringLiteral("%1 %2 in %3 s")
                           .arg(adapters)
                           .arg(adapters == 1 ? QStringLiteral("adapter") : QStringLiteral("adapters"),
                                QString::number(seconds, 'f', 1));
    if (devices == 0)
        return QStringLiteral(
                   "no device answered on %1; check that the firewall lets the devices' replies in "
                   "(UDP to port 4001) and that an adapter that is up faces the devices")
            .arg(on);
    return QStringLiteral("%1 %2 answered on %3")
        .arg(devices)
        .arg(devices == 1 ? QStringLiteral("device") : QStringLiteral("devices"), on);
}

DeviceRecords shownRecords(const QList<ListedDevice> &devices, const Invocation &invocation)
{
    DeviceRecords records = deviceRecords(devices);
    for (DeviceRecord &record : records)
        record = withMacFormat(record, invocation.macFormat);
    return records;
}

QString eventLine(const DeviceWatch::Event &event, bool json)
{
    if (!json)
        return event.kind + QLatin1Char('\t') + recordLine(event.record);
    JsonWriter writer;
    writer.add(QStringLiteral("event"), QString(event.kind))
        .add(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    DeviceRecordJson::addMembers(writer, event.record);
    if (event.kind == QLatin1Char('=')) {
        QByteArray keys = "[";
        // A size above 1 means a key already follows the bracket, so the separator goes in front:
        // name and ip give ["name", "ip"].
        for (const QString &key : event.changed)
            keys += (keys.size() > 1 ? ", " : "") + JsonWriter::string(key);
        writer.addJson(QStringLiteral("changed"), keys + ']');
    }
    return QString::fromUtf8(writer.object());
}

// discover --watch: a search every interval until SIGINT or SIGTERM, each change a line.
int runWatch(ApctlEnvironment &environment, const Invocation &invocation)
{
    Console &console = environment.console;
    SignalWatcher watcher({SIGINT, SIGTERM});
    bool stopping = false;
    QObject::connect(&watcher, &SignalWatcher::caught, &watcher, [&stopping] { stopping = true; });
    const bool json = invocation.format == OutputFormat::Json;
    // A search never runs into the next one.
    const double searchSeconds = qMin(invocation.waitSeconds, invocation.intervalSeconds);
    DeviceWatch watch(invocation.forgetSeconds);
    Clock &clock = environment.clock;
    const qint64 start = clock.nanoseconds();
    const auto elapsed = [&clock, start] { return static_cast<double>(clock.nanoseconds() - start) / 1e9; };
    for (int round = 0; !stopping; ++round) {
        const double started = elapsed();
        {
            // Each search its own number, as the window's searches count on.
            SearchRun search(environment, invocation.adapters, static_cast<qint16>(round % 32767 + 1));
            SearchRun::Result result = search.enumerate();
            if (result.ok())
                result = search.broadcast();
            if (!result.ok()) {
                // An adapter may come back (a cable, a VPN); only the first search must work.
                console.error(result.problem);
                if (round == 0)
                    return result.status;
            } else {
                if (round == 0)
                    console.status(
                        QStringLiteral("Watching through %1, a search every %2 s; a device is gone after "
                                       "%3 s without an answer")
                            .arg(search.adapterDescriptions().join(QStringLiteral(", ")))
                            .arg(invocation.intervalSeconds)
                            .arg(invocation.forgetSeconds));
                search.collect(searchSeconds, [&stopping] { return stopping; });
                search.close();
                if (stopping)
                    break;
                const double now = elapsed();
                const QList<DeviceWatch::Event> events =
                    watch.update(shownRecords(search.devices(), invocation), now);
                for (const QString &notice : watch.takeNotices())
                    console.error(printableText(notice));
                for (const DeviceWatch::Event &event : events)
                    console.printLine(eventLine(event, json));
                if (console.outputFailed())
                    return DeviceFailure;
            }
        }
        const double next = started + invocation.intervalSeconds;
        clock.waitUntil(next - elapsed(), [&stopping] { return stopping; });
    }
    return Success;
}

} // namespace

int runDiscover(ApctlEnvironment &environment, const Invocation &invocation)
{
    if (invocation.watch)
        return runWatch(environment, invocation);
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
        QObject::connect(
            &search, &SearchRun::deviceFound, &search, [&console, &invocation](const ListedDevice &device) {
                console.printLine(recordLine(withMacFormat(deviceRecord(device), invocation.macFormat)));
            });
        break;
    case OutputFormat::Csv:
        console.print(QString::fromUtf8(DeviceRecordCsv::header()));
        QObject::connect(
            &search, &SearchRun::deviceFound, &search, [&console, &invocation](const ListedDevice &device) {
                console.print(QString::fromUtf8(
                    DeviceRecordCsv::row(withMacFormat(deviceRecord(device), invocation.macFormat))));
            });
        break;
    case OutputFormat::Json:
        break;
    }
    search.collect(invocation.waitSeconds);
    search.close();
    if (invocation.format == OutputFormat::Json)
        console.print(QString::fromUtf8(DeviceRecordJson::array(shownRecords(search.devices(), invocation))));
    console.status(
        summaryText(search.devices().size(), search.searchedAdapterCount(), invocation.waitSeconds));
    return Success;
}

} // namespace Apctl
