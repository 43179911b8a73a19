// The floor for start-up: a bare Qt Widgets program with a main window holding the
// same six-column list, shown at once, with the event loop the program chooses.
#include <QApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QTreeWidget>

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    QMainWindow window;
    auto *list = new QTreeWidget(&window);
    list->setRootIsDecorated(false);
    list->setHeaderLabels({QStringLiteral("Wireless Device"), QStringLiteral("IP Address"),
                           QStringLiteral("ESS-ID"), QStringLiteral("Channel No"), QStringLiteral("WEP"),
                           QStringLiteral("Mac Address")});
    list->header()->setStretchLastSection(false);
    window.setCentralWidget(list);
    window.resize(632, 480);
    window.show();
    return QApplication::exec();
}
