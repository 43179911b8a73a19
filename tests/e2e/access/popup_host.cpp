#include "support/windowrig.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

// The main window with one listed and selected device on a real display, for keys
// sent through the X server. Every seam is fake: nothing is searched or sent. Prints
// "ready" once the list has the focus, "menu NAME" when a menu shows and "opened
// NAME" for every dialog the window would open. Ends when its standard input closes,
// or after a minute at the latest.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("corvane-popup-host"));
    WindowRig rig;
    rig.open();
    rig.listDevice(QStringLiteral("10.0.0.20"));
    rig.window->show();
    rig.window->activateWindow();

    const auto say = [](const QByteArray &line) {
        std::fputs(line.constData(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    for (const char *name : {"Mpop", "Mall", "admin"}) {
        auto *menu = rig.window->findChild<QMenu *>(QLatin1String(name));
        QObject::connect(menu, &QMenu::aboutToShow, &app, [say, name] { say(QByteArray("menu ") + name); });
    }
    qsizetype told = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        for (; told < rig.dialogs.opened.size(); ++told)
            say("opened " + rig.dialogs.opened.at(told).toLatin1());
    });
    poll.start(20);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app] {
        char buffer[64];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    QTimer::singleShot(60000, &app, &QApplication::quit);
    QTimer ready;
    QObject::connect(&ready, &QTimer::timeout, &app, [&] {
        // A window manager may have missed the first request while it started.
        if (!rig.window->isActiveWindow()) {
            rig.window->activateWindow();
            return;
        }
        rig.deviceList()->setFocus();
        rig.deviceList()->setCurrentItem(rig.deviceList()->topLevelItem(0));
        rig.deviceList()->topLevelItem(0)->setSelected(true);
        ready.stop();
        say("ready");
    });
    ready.start(100);
    return app.exec();
}
