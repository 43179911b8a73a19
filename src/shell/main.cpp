#include "about/frmabout.h"
#include "management/programvalues.h"
#include "platform/linuxhostnetwork.h"
#include "platform/platform.h"
#include "platform/qtprocessstarter.h"
#include "platform/qturlopener.h"
#include "platform/qtuserprompts.h"
#include "platform/singleinstance.h"
#include "platform/socketudpendpoint.h"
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

int main(int argc, char *argv[])
{
    // Before anything else: no window, no lock, no search.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    switch (ProgramArguments::read(arguments)) {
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

    SingleInstance instance;
    if (!instance.tryAcquire())
        return 0;
    if (!instance.guarded())
        std::fputs("corvane-ap-utility: no lock file of its own, a second copy goes unnoticed\n", stderr);

    QtUserPrompts prompts(programTitle());
    SocketUdpEndpointFactory endpoints;
    QtProcessStarter processes;
    QtUrlOpener urls;
    LinuxHostNetwork network;
    LinuxHostSystem system;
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
