#include "about/frmabout.h"
#include "management/programvalues.h"
#include "platform/nativeplatform.h"
#include "platform/platform.h"
#include "platform/qtprocessstarter.h"
#include "platform/qturlopener.h"
#include "platform/qtuserprompts.h"
#include "platform/userprompts.h"
#include "shell/productdialogs.h"
#include "shell/programarguments.h"
#include "shell/programstyle.h"
#include "shell/sessionend.h"
#include "shell/start.h"

#include <QApplication>
#include <QSessionManager>
#include <cstdio>
#include <unistd.h>

#ifdef Q_OS_WIN
#include <windows.h>

namespace {

// A window program has no console of its own: --help and --version write into the
// console it was started from, unless their output goes to a file or a pipe already.
void reachTheStartingConsole()
{
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if ((out == nullptr || out == INVALID_HANDLE_VALUE) && ::AttachConsole(ATTACH_PARENT_PROCESS))
        std::freopen("CONOUT$", "w", stdout);
}

} // namespace
#endif

int main(int argc, char *argv[])
{
    // Before anything else: no window, no lock, no search.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const ProgramArguments::Action action = ProgramArguments::read(arguments);
#ifdef Q_OS_WIN
    if (action != ProgramArguments::Action::Run)
        reachTheStartingConsole();
#endif
    switch (action) {
    case ProgramArguments::Action::PrintHelp:
        std::fputs(ProgramArguments::helpText().toLocal8Bit().constData(), stdout);
        return 0;
    case ProgramArguments::Action::PrintVersion:
        std::fputs((frmAbout::versionText() + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
        return 0;
    case ProgramArguments::Action::Run:
        break;
    }

    // Qt's own event loop instead of GLib's: a TFTP upload runs one event per 512-byte
    // block, and the GLib loop costs a fifth of the transfer rate.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    QApplication::setStyle(new ProgramStyle);
    QApplication::setApplicationName(QStringLiteral("corvane-ap-utility"));
    // No display name: Qt would append it to every window caption ("Set IP" must read
    // "Set IP"). Message boxes get the title as their default caption instead.
    QApplication::setDesktopFileName(QStringLiteral("corvane-ap-utility"));

    NativeSingleInstance instance;
    if (!instance.tryAcquire())
        return 0;
    if (!instance.guarded())
        std::fputs("corvane-ap-utility: no lock file of its own, a second copy goes unnoticed\n", stderr);

    QtUserPrompts prompts(programTitle());
    NativeUdpEndpointFactory endpoints;
    QtProcessStarter processes;
    QtUrlOpener urls;
    NativeHostNetwork network;
    NativeHostSystem system;
    // At once: no further events run, no closing steps.
    const auto endWith = [&instance](int status) {
        instance.release();
        ::_exit(status);
    };
    Platform platform{prompts,
                      endpoints,
                      processes,
                      urls,
                      network,
                      system,
                      [endWith] { endWith(0); },
                      [endWith] { endWith(1); }};

    ProgramValues values;
    ProductDialogs dialogs(values, platform);
    start window(values, platform, dialogs);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window, [&window](QSessionManager &manager) {
        QtSessionEnd session(manager);
        window.commitData(session);
    });
    window.startUp();
    return QApplication::exec();
}
