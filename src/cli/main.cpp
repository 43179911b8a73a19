#include "apctl.h"
#include "apctlenvironment.h"
#include "console.h"
#include "platform/linuxhostnetwork.h"
#include "platform/qtprocessstarter.h"
#include "platform/socketudpendpoint.h"

#include <QCoreApplication>
#include <QFile>
#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    // Qt's own event loop instead of GLib's: an upload runs one event per 512-byte
    // block, and the GLib loop costs a fifth of the transfer rate.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    // A closed pipe is an error of the write, not the end of an upload in progress.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvane-apctl"));
    QCoreApplication::setApplicationVersion(QLatin1String(CORVANE_VERSION));

    QFile out;
    QFile err;
    out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);
    Console console(out, err, ::isatty(STDERR_FILENO) == 1, ::isatty(STDOUT_FILENO) == 1);

    SocketUdpEndpointFactory endpoints;
    LinuxHostNetwork network;
    LinuxHostSystem system;
    QtProcessStarter processes;
    ApctlEnvironment environment{endpoints, network, system, processes, console};
    QFile in;
    if (in.open(stdin, QIODevice::ReadOnly))
        environment.standardInput = &in;
    return Apctl::run(environment, QCoreApplication::arguments().mid(1));
}
