#include "about/frmabout.h"
#include "downloadmode/setipd.h"
#include "firmware/download.h"
#include "ipconfig/setips.h"
#include "support/windowrig.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

// The main window with one listed device and each dialog, shown side by side on a
// real display for a screen reader to read over AT-SPI. Every seam is fake: no
// adapter of this machine is searched and nothing is sent. Ends when its standard
// input closes, or after a minute at the latest.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("corvane-atspi-host"));
    WindowRig rig;
    rig.open();
    rig.listDevice(QStringLiteral("10.0.0.20"));
    rig.values.SelectedAdapterIp = QStringLiteral("10.0.0.1");

    Setips setips(rig.values, *rig.platform);
    SetIPD setipd(rig.values, *rig.platform);
    Download download(rig.values, *rig.platform);
    frmAbout about;
    for (QWidget *dialog : std::initializer_list<QWidget *>{&setips, &setipd, &download, &about})
        dialog->show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app] {
        char buffer[64];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    QTimer::singleShot(60000, &app, &QApplication::quit);
    QTimer::singleShot(500, &app, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    return app.exec();
}
