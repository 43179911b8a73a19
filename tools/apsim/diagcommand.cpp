/*
 * Turns the command-line options into a list of ready datagrams, then sends them one by one over a
 * single UDP socket and logs each attempt as a JSON line. Options are checked and payloads built
 * before the log is opened, so a bad option leaves an existing log file untouched. The exit status
 * is 2 for a usage error, 1 when the log or socket cannot be opened or a send fails, and 0
 * otherwise.
 */
#include "diagcommand.h"

#include "ipv4.h"
#include "logrecords.h"
#include "logsink.h"
#include "textescapes.h"
#include "udpsocket.h"
#include "wireformat.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTextStream>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// At most MaxTexts blocks plus start and finish make 1002 messages, so the longest run pauses 1001
// times for 60 s, about 16.7 hours.
constexpr int MaxGapMs = 60 * 1000;
constexpr int MaxTexts = 1000;

void sleepMs(int ms)
{
    // nanosleep refuses a nanosecond part of a full second or more, hence the split: 1500 ms
    // becomes 1 s and 500000000 ns.
    timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    // When a signal interrupts the sleep, the time left is written back into t, so the next round
    // sleeps only the remainder. Any other error ends the pause early.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

int usageError(const QString &message)
{
    QTextStream(stderr)
        << "corvane-apsim diag: " << message << "\n"
        << "usage: corvane-apsim diag --to ADDRESS [--port 8001] [--from ADDRESS] [--source-port 8888]"
           " [--text TEXT]... [--gap-ms N] [--no-start] [--no-finish] [--log FILE]\n";
    return 2;
}

} // namespace

int runDiagCommand(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.addOptions({
        {QStringLiteral("to"), QStringLiteral("Host address to send to."), QStringLiteral("address")},
        {QStringLiteral("port"), QStringLiteral("Host port (8001)."), QStringLiteral("port"),
         QStringLiteral("8001")},
        {QStringLiteral("from"), QStringLiteral("Device address to send from."), QStringLiteral("address")},
        {QStringLiteral("source-port"), QStringLiteral("Device port to send from (8888; 0 = any)."),
         QStringLiteral("port"), QStringLiteral("8888")},
        {QStringLiteral("text"), QStringLiteral("One DiagnosticText block; escapes \\r \\n \\t \\xHH."),
         QStringLiteral("text")},
        {QStringLiteral("gap-ms"), QStringLiteral("Pause between messages."), QStringLiteral("ms"),
         QStringLiteral("0")},
        {QStringLiteral("no-start"), QStringLiteral("Leave out DiagnosticStart.")},
        {QStringLiteral("no-finish"), QStringLiteral("Leave out DiagnosticFinish.")},
        {QStringLiteral("log"), QStringLiteral("Write the JSON log here instead of standard output."),
         QStringLiteral("file")},
    });
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    parser.addOption(help);
    parser.setApplicationDescription(
        QStringLiteral("Sends one diagnostic sequence of a download-mode device to a host."));
    // parse() only records an error, where process() would print it and exit by itself; this keeps
    // the exit status in our hands.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(help)) {
        // Qt puts this placeholder where the program name belongs when there is no application
        // object to ask.
        QTextStream(stdout) << parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                         QStringLiteral("corvane-apsim diag"));
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));

    // A missing --to yields an empty string, which parseIpv4() refuses, so this check also makes
    // the option mandatory.
    const auto to = parseIpv4(parser.value(QStringLiteral("to")));
    if (!to || *to == 0)
        return usageError(QStringLiteral("--to needs a dotted IPv4 address"));
    bool ok = false;
    const int port = parser.value(QStringLiteral("port")).toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return usageError(QStringLiteral("--port must be 1 to 65535"));
    // An explicit all-zero address is refused below, so 0 can only mean that no source address was
    // asked for.
    std::uint32_t from = 0;
    if (parser.isSet(QStringLiteral("from"))) {
        const auto address = parseIpv4(parser.value(QStringLiteral("from")));
        if (!address || *address == 0)
            return usageError(QStringLiteral("--from needs a dotted IPv4 address"));
        from = *address;
    }
    const int sourcePort = parser.value(QStringLiteral("source-port")).toInt(&ok);
    if (!ok || sourcePort < 0 || sourcePort > 65535)
        return usageError(QStringLiteral("--source-port must be 0 to 65535"));
    const int gapMs = parser.value(QStringLiteral("gap-ms")).toInt(&ok);
    if (!ok || gapMs < 0 || gapMs > MaxGapMs)
        return usageError(QStringLiteral("--gap-ms must be 0 to %1").arg(MaxGapMs));

    QList<std::pair<Wire::Kind, QByteArray>> messages;
    if (!parser.isSet(QStringLiteral("no-start")))
        messages.append({Wire::Kind::DiagnosticStart, Wire::diagnosticStart()});
    const QStringList texts = parser.values(QStringLiteral("text"));
    if (texts.size() > MaxTexts)
        return usageError(QStringLiteral("at most %1 --text blocks").arg(MaxTexts));
    // Every block is decoded before anything is sent: one bad escape in the last --text stops the
    // whole sequence, not just its tail.
    for (const QString &text : texts) {
        QString error;
        const auto bytes = decodeEscapes(text, &error);
        if (!bytes)
            return usageError(QStringLiteral("--text: %1").arg(error));
        messages.append({Wire::Kind::DiagnosticText, Wire::diagnosticText(*bytes)});
    }
    if (!parser.isSet(QStringLiteral("no-finish")))
        messages.append({Wire::Kind::DiagnosticFinish, Wire::diagnosticFinish()});

    LogSink log;
    QString error;
    if (!log.open(parser.value(QStringLiteral("log")), &error)) {
        QTextStream(stderr) << "corvane-apsim diag: " << error << "\n";
        return 1;
    }
    UdpSocket socket;
    // A simulator in the same namespace may hold 8888; the host does not look at the
    // sender's port, so any port does unless one was asked for.
    if (!socket.open(static_cast<std::uint16_t>(sourcePort), &error) &&
        (parser.isSet(QStringLiteral("source-port")) || !socket.open(0, &error))) {
        // A log file named with --log has been created or emptied by now, so a socket failure
        // leaves it empty.
        QTextStream(stderr) << "corvane-apsim diag: " << error << "\n";
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        // Pauses fall between messages only, so three messages take two gaps. With both ends left
        // out and no text the list is empty, and the command succeeds without sending.
        if (i > 0 && gapMs > 0)
            sleepMs(gapMs);
        const auto &[kind, bytes] = messages.at(i);
        const int failure = socket.send(bytes, from, 0, *to, static_cast<std::uint16_t>(port));
        DatagramRecord record;
        // Read after the send returns and counted from just after the socket was opened, so it
        // includes the pauses.
        record.nanoseconds = clock.nsecsElapsed();
        record.outgoing = true;
        record.kind = kind;
        record.localIp = from;
        // Asked from the socket, because after the fallback or with --source-port 0 the system
        // chose the port and sourcePort does not tell it.
        record.localPort = socket.localPort();
        record.remoteIp = *to;
        record.remotePort = static_cast<std::uint16_t>(port);
        record.bytes = bytes;
        // Only the all-ones address counts here; a subnet's own broadcast address is logged as
        // unicast.
        record.broadcast = *to == 0xFFFFFFFFu;
        if (failure != 0) {
            record.note =
                QStringLiteral("send failed: %1").arg(QString::fromLocal8Bit(std::strerror(failure)));
            QTextStream(stderr) << "corvane-apsim diag: sending " << Wire::kindName(kind) << " to "
                                << ipv4Text(*to) << ":" << port
                                << " failed: " << QString::fromLocal8Bit(std::strerror(failure)) << "\n";
            // One failure does not end the sequence; it is remembered for the exit status while
            // later messages are still tried and logged.
            status = 1;
        }
        log.write(datagramLine(record));
    }
    return status;
}
