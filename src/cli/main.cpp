#include "apctl.h"
#include "apctlenvironment.h"
#include "console.h"
#include "platform/nativeplatform.h"
#include "platform/qtprocessstarter.h"

#include <QCoreApplication>
#include <QFile>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#ifdef Q_OS_WIN
#include <windows.h>

namespace {

// The console shows our UTF-8 as UTF-8, and the progress display's escape sequences as
// what they do rather than as text.
void prepareConsole()
{
    ::SetConsoleOutputCP(CP_UTF8);
    for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE handle = ::GetStdHandle(which);
        DWORD mode = 0;
        if (handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode))
            ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

} // namespace
#endif

int main(int argc, char *argv[])
{
    // Qt's own event loop instead of GLib's: an upload runs one event per 512-byte
    // block, and the GLib loop costs a fifth of the transfer rate.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
#ifdef Q_OS_WIN
    prepareConsole();
#else
    // A closed pipe is an error of the write, not the end of an upload in progress.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvane-apctl"));
    QCoreApplication::setApplicationVersion(QLatin1String(CORVANE_VERSION));

    QFile out;
    QFile err;
    out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);
    Console console(out, err, ::isatty(STDERR_FILENO) == 1, ::isatty(STDOUT_FILENO) == 1);

    NativeUdpEndpointFactory endpoints;
    NativeHostNetwork network;
    NativeHostSystem system;
    QtProcessStarter processes;
    ApctlEnvironment environment{endpoints, network, system, processes, console};
    QFile in;
    if (in.open(stdin, QIODevice::ReadOnly))
        environment.standardInput = &in;
    return Apctl::run(environment, QCoreApplication::arguments().mid(1));
}
