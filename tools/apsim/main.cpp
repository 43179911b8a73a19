// corvane-apsim: plays many wireless access points for the utility's tests and demos.

#include "devicefile.h"
#include "diagcommand.h"
#include "logsink.h"
#include "simulator.h"

#include <QCommandLineParser>
#include <QTextStream>

#include <csignal>

namespace {

constexpr double MaxExitAfter = 24.0 * 3600.0;

// Status 2 stands for bad input, here and for a device file that cannot be read or parsed. A log
// or simulation that fails gives 1, so a calling script can tell the two apart.
int usageError(const QString &message)
{
    QTextStream(stderr)
        << "corvane-apsim: " << message << "\n"
        << "usage: corvane-apsim --devices FILE [--log FILE] [--exit-after SECONDS] [--check]\n"
        << "                     [--tftp FOLDER | --tftp-digest]\n"
        << "       corvane-apsim diag --to ADDRESS [--text TEXT]... (corvane-apsim diag --help)\n";
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // Block the stop signals before anything can start a thread; the simulator takes them
    // from a signalfd.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    // Checked before the parser exists, because diag has options of its own that this parser would
    // refuse. The word itself is removed, so runDiagCommand sees the program name followed
    // directly by its options.
    if (arguments.size() > 1 && arguments.at(1) == QLatin1String("diag")) {
        arguments.removeAt(1);
        return runDiagCommand(arguments);
    }

    QCommandLineParser parser;
    parser.addOptions({
        {QStringLiteral("devices"), QStringLiteral("The device file (JSON)."), QStringLiteral("file")},
        {QStringLiteral("log"), QStringLiteral("Write the JSON log here instead of standard output."),
         QStringLiteral("file")},
        {QStringLiteral("exit-after"), QStringLiteral("Stop after this many seconds."),
         QStringLiteral("seconds")},
        {QStringLiteral("check"), QStringLiteral("Only read the device file and report what it describes.")},
        {QStringLiteral("tftp"),
         QStringLiteral("Give each device a TFTP write server; keep each image in this folder."),
         QStringLiteral("folder")},
        {QStringLiteral("tftp-digest"),
         QStringLiteral("Give each device a TFTP write server; keep only each image's digest.")},
    });
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    parser.addOption(help);
    parser.setApplicationDescription(
        QStringLiteral("Plays many wireless access points from a JSON device file (see README.md)."));
    // parse() reports a problem by returning false, where process() would print and exit by
    // itself; this keeps the message and the exit status in usageError.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    // Handled before the checks for required options, so --help works alone.
    if (parser.isSet(help)) {
        // No QCoreApplication is created here, so Qt has no program name and leaves a placeholder
        // in the help text.
        QTextStream(stdout) << parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                         QStringLiteral("corvane-apsim"));
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));
    if (!parser.isSet(QStringLiteral("devices")))
        return usageError(QStringLiteral("--devices FILE is required"));

    double exitAfter = 0.0;
    if (parser.isSet(QStringLiteral("exit-after"))) {
        bool ok = false;
        exitAfter = parser.value(QStringLiteral("exit-after")).toDouble(&ok);
        // Written as a negated range so that NaN, which fails both comparisons, is refused too. 0
        // is refused and 86400 is the largest value taken.
        if (!ok || !(exitAfter > 0.0 && exitAfter <= MaxExitAfter))
            return usageError(QStringLiteral("--exit-after must be a number of seconds above 0, at most %1")
                                  .arg(MaxExitAfter));
    }

    const bool tftpFolder = parser.isSet(QStringLiteral("tftp"));
    const bool tftpDigest = parser.isSet(QStringLiteral("tftp-digest"));
    if (tftpFolder && tftpDigest)
        return usageError(QStringLiteral("--tftp FOLDER and --tftp-digest exclude each other"));
    // An empty folder name means digest-only further down, so an empty --tftp value has to stop
    // here or it would silently keep no images.
    if (tftpFolder && parser.value(QStringLiteral("tftp")).isEmpty())
        return usageError(QStringLiteral("--tftp needs a folder"));

    const QString path = parser.value(QStringLiteral("devices"));
    const DeviceFileBytes read = readDeviceFileBytes(path);
    if (!read.error.isEmpty()) {
        QTextStream(stderr) << "corvane-apsim: " << path << ": " << read.error << "\n";
        return 2;
    }
    const DeviceFileResult parsed = parseDeviceFile(read.bytes);
    if (!parsed.ok()) {
        QTextStream(stderr) << "corvane-apsim: " << path << ": " << parsed.error << "\n";
        return 2;
    }
    // Runs before the log is opened, so a check never empties an existing log file.
    if (parser.isSet(QStringLiteral("check"))) {
        int download = 0;
        for (const DeviceProfile &d : parsed.config->devices)
            download += d.mode == DeviceMode::Download ? 1 : 0;
        QTextStream(stdout) << path << ": " << parsed.config->devices.size() << " devices, " << download
                            << " in download mode\n";
        return 0;
    }

    // Declared before the simulator, which refers to it, so it is destroyed after it.
    LogSink log;
    QString error;
    // Without --log the value is empty, which the sink takes as standard output.
    if (!log.open(parser.value(QStringLiteral("log")), &error)) {
        QTextStream(stderr) << "corvane-apsim: " << error << "\n";
        return 1;
    }
    Simulator simulator(*parsed.config, log);
    simulator.setExitAfter(exitAfter);
    // With --tftp-digest alone this passes an empty folder; the simulator then receives images
    // without opening files for them.
    if (tftpFolder || tftpDigest)
        simulator.enableTftp(parser.value(QStringLiteral("tftp")));
    const int status = simulator.run(&error);
    if (status != 0)
        QTextStream(stderr) << "corvane-apsim: " << error << "\n";
    return status;
}
