#pragma once

#include "management/devicesearch.h"
#include "management/programvalues.h"
#include "platform/qtuserprompts.h"
#include "platform/udpendpointarray.h"
#include "shell/devicelist.h"
#include "shell/start.h"
#include "support/fakehost.h"
#include "support/recordingdialogs.h"

#include <QByteArray>
#include <QPoint>
#include <QStringList>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <memory>

class QMenu;
class QToolButton;

// The main window's list entry whose address column shows `ip`; none when no entry does.
QTreeWidgetItem *rowForIp(const QTreeWidget *list, const QString &ip);
// A left click on the entry, as the user makes it.
void clickRow(QTreeWidget *list, QTreeWidgetItem *item);

// One device's discovery reply as the main window's tests list it (TestWire's layout).
struct ListedReply
{
    QString ip;
    QByteArray name = QByteArrayLiteral("AP-01");
    QByteArray essId = QByteArrayLiteral("lab-net");
    quint8 channel = 11;
    bool wep = true;
    QByteArray mac = QByteArrayLiteral("\x00\x0a\xff\x3c\x41\x9b");
    // Through which adapter's search endpoint it arrives.
    int adapter = 0;

    QByteArray bytes(qint16 sequence) const;
};

// Started programs and opened addresses in the order they happened, arguments joined
// with "|" so that their boundaries show ("start /usr/sbin/ip|-4|neigh|...", "open
// http://..."); each is passed on to the FakePlatform's own recorder as well.
class LaunchLog : public ProcessStarter, public UrlOpener
{
public:
    LaunchLog(FakeProcessStarter &processes, FakeUrlOpener &urls) : m_processes(processes), m_urls(urls) {}
    bool startDetached(const QString &program, const QStringList &arguments) override;
    bool openUrl(const QString &url) override;
    QString failureReason() const override { return failOpen ? reason : QString(); }

    QStringList events;
    // The browser cannot be started, for `reason` (may be empty).
    bool failOpen = false;
    QString reason;
    std::function<void()> onOpenUrl;

private:
    FakeProcessStarter &m_processes;
    FakeUrlOpener &m_urls;
};

// The main window `start` on the offscreen platform with every seam faked: adapter i is
// 10.<i>.0.1 with MAC 02-00-00-00-00-<i+1> on eth<i+1>; fake endpoints; recorded
// message boxes (or real ones), dialogs, started programs and the ends of the program.
// Devices are listed by delivering discovery replies through the fake endpoints.
struct WindowRig
{
    FakePlatform fake;
    QtUserPrompts realPrompts;
    LaunchLog launches{fake.processes, fake.urls};
    ProgramValues values;
    RecordingDialogs dialogs;
    int endProgramCalls = 0;
    int endProgramFailedCalls = 0;
    std::unique_ptr<Platform> platform;
    std::unique_ptr<start> window;

    explicit WindowRig(int adapters = 1, bool realMessageBoxes = false);
    ~WindowRig();
    // Another browser opener, before open().
    void useUrlOpener(UrlOpener &urls);

    // Builds the window and runs its start-up, which ends with the first search. Every
    // wait of the window (the start-up's, the progress dialog's steps) is on fake.clock.
    start &open(double searchStepSeconds = 0.2);

    FakeEndpoint &endpoint(int adapter) const;
    // Delivers the reply as an answer to the current search.
    void list(const ListedReply &reply);
    void listDevice(const QString &ip, int adapter = 0,
                    const QByteArray &mac = QByteArrayLiteral("\x00\x0a\xff\x3c\x41\x9b"),
                    const QByteArray &name = QByteArrayLiteral("AP-01"));

    QAction *item(const QString &name) const;
    QAction *item(const char *name) const { return item(QLatin1String(name)); }
    QMenu *menu(const QString &name) const;
    QToolButton *button(const char *name) const;
    QTreeWidget *deviceList() const;
    QTreeWidget *list() const { return deviceList(); }
    QWidget *viewport() const;

    QPoint entryPoint(int row) const;
    QPoint emptyPoint() const;
    // The texts of one column from the top of the list down; listedAddresses(): column 1.
    QStringList column(int column) const;
    QStringList listedAddresses() const { return column(1); }
    // Of the named actions (or, where no action has the name, widgets) those enabled.
    QStringList enabledOf(const QStringList &names) const;

    void press(Qt::MouseButton button, const QPoint &at);
    void release(Qt::MouseButton button, const QPoint &at);
    void click(Qt::MouseButton button, const QPoint &at);
    void clickEntry(int row, Qt::MouseButton button = Qt::LeftButton) { click(button, entryPoint(row)); }
    void doubleClick(const QPoint &at);
    // Opens a menu of the bar with the mouse, as the user does, and closes it again.
    bool openBarMenu(const QString &name);
    void closePopups();

private:
    void wirePlatform(UserPrompts &prompts, UrlOpener &urls);
};
