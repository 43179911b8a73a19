/*
 * Drives the main window in tests on a faked platform. The constructor fills in the adapters and
 * wires the Platform, open() then builds and starts the window, and the calls that reach into the
 * window need that done first. Device entries come from discovery replies delivered to an
 * adapter's fake endpoint, and mouse input goes to the list's viewport.
 */
#include "windowrig.h"

#include "support/testwire.h"

#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

QTreeWidgetItem *rowForIp(const QTreeWidget *list, const QString &ip)
{
    // Looks at top-level entries only and returns the first match.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(1) == ip)
            return list->topLevelItem(i);
    return nullptr;
}

void clickRow(QTreeWidget *list, QTreeWidgetItem *item)
{
    // visualItemRect() gives viewport coordinates, so the events go to the viewport and not to the
    // tree widget itself.
    const QPoint at = list->visualItemRect(item).center();
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
}

QByteArray ListedReply::bytes(qint16 sequence) const
{
    TestWire::DiscoveryReply reply;
    reply.sequence = sequence;
    reply.deviceMac = mac.left(6);
    reply.essId = essId;
    reply.channel = channel;
    reply.wep = wep ? 1 : 0;
    // Fixed at 5, the length of the default "AP-01"; a test's other name does not change it.
    reply.nameLength = 5;
    reply.name = name;
    return reply.bytes();
}

bool LaunchLog::startDetached(const QString &program, const QStringList &arguments)
{
    // The program is joined like an argument: "ip" with "-4" and "neigh" is logged as "start
    // ip|-4|neigh".
    events.append(QStringLiteral("start ") + (QStringList{program} + arguments).join(QLatin1Char('|')));
    return m_processes.startDetached(program, arguments);
}

bool LaunchLog::openUrl(const QString &url)
{
    events.append(QStringLiteral("open ") + url);
    // The hook runs after the entry is logged, so it can already see it in `events`.
    if (onOpenUrl)
        onOpenUrl();
    m_urls.openUrl(url);
    // Only failOpen decides the result; what the fake opener returns is dropped.
    return !failOpen;
}

WindowRig::WindowRig(int adapters, bool realMessageBoxes)
{
    for (int i = 0; i < adapters; ++i)
        fake.network.info.records.append(
            FakeHostNetwork::ethernet(QStringLiteral("10.%1.0.1").arg(i), i + 1));
    // The cast gives both branches of the conditional the common base type.
    wirePlatform(realMessageBoxes ? static_cast<UserPrompts &>(realPrompts) : fake.prompts, launches);
}

WindowRig::~WindowRig()
{
    // The window goes first, while the platform and the values it was built on still exist.
    window.reset();
}

void WindowRig::wirePlatform(UserPrompts &prompts, UrlOpener &urls)
{
    platform.reset(new Platform{prompts, fake.endpoints, launches, urls, fake.network, fake.system,
                                [this] { ++endProgramCalls; }, [this] { ++endProgramFailedCalls; },
                                fake.clock});
}

void WindowRig::useUrlOpener(UrlOpener &urls)
{
    // Keeps the message boxes chosen in the constructor, and started programs still go to
    // `launches`.
    wirePlatform(platform->prompts, urls);
}

start &WindowRig::open(double searchStepSeconds)
{
    window = std::make_unique<start>(values, *platform, dialogs, start::Timing{0.5, searchStepSeconds});
    window->startUp();
    return *window;
}

FakeEndpoint &WindowRig::endpoint(int adapter) const
{
    // Found by object name inside the window, so open() must have run.
    auto *array = window->findChild<UdpEndpointArray *>(QStringLiteral("udpPeerA"));
    return *qobject_cast<FakeEndpoint *>(array->at(adapter));
}

void WindowRig::list(const ListedReply &reply)
{
    // The sequence is read at delivery, so a reply prepared earlier still fits the search current
    // now.
    endpoint(reply.adapter).deliver(reply.bytes(window->search().searchSequence()), reply.ip);
}

void WindowRig::listDevice(const QString &ip, int adapter, const QByteArray &mac, const QByteArray &name)
{
    // Network name, channel and WEP keep ListedReply's defaults.
    ListedReply reply;
    reply.ip = ip;
    reply.adapter = adapter;
    reply.mac = mac;
    reply.name = name;
    list(reply);
}

QAction *WindowRig::item(const QString &name) const
{
    return window->findChild<QAction *>(name);
}

QMenu *WindowRig::menu(const QString &name) const
{
    return window->findChild<QMenu *>(name);
}

QToolButton *WindowRig::button(const char *name) const
{
    return window->findChild<QToolButton *>(QLatin1String(name));
}

QTreeWidget *WindowRig::deviceList() const
{
    return window->deviceList();
}

QWidget *WindowRig::viewport() const
{
    return deviceList()->viewport();
}

QPoint WindowRig::entryPoint(int row) const
{
    return deviceList()->visualItemRect(deviceList()->topLevelItem(row)).center();
}

QPoint WindowRig::emptyPoint() const
{
    // Four pixels above the lower edge: empty only while the entries do not reach down there.
    return QPoint(8, viewport()->height() - 4);
}

QStringList WindowRig::column(int column) const
{
    QStringList texts;
    for (int i = 0; i < deviceList()->topLevelItemCount(); ++i)
        texts.append(deviceList()->topLevelItem(i)->text(column));
    return texts;
}

QStringList WindowRig::enabledOf(const QStringList &names) const
{
    QStringList result;
    for (const QString &name : names) {
        const QAction *action = item(name);
        const QWidget *widget = window->findChild<QWidget *>(name);
        // An action takes precedence: if it is disabled, an enabled widget of the same name does
        // not count. Unknown names are left out.
        if ((action && action->isEnabled()) || (!action && widget && widget->isEnabled()))
            result.append(name);
    }
    return result;
}

void WindowRig::press(Qt::MouseButton button, const QPoint &at)
{
    QTest::mousePress(viewport(), button, {}, at);
}

void WindowRig::release(Qt::MouseButton button, const QPoint &at)
{
    QTest::mouseRelease(viewport(), button, {}, at);
}

void WindowRig::click(Qt::MouseButton button, const QPoint &at)
{
    press(button, at);
    release(button, at);
}

void WindowRig::doubleClick(const QPoint &at)
{
    // Qt gives a widget a double click as press, release, double click, release, and this repeats
    // that order.
    click(Qt::LeftButton, at);
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, at);
    release(Qt::LeftButton, at);
}

bool WindowRig::openBarMenu(const QString &name)
{
    QMenu *m = menu(name);
    QMenuBar *bar = window->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(m->menuAction()).center());
    if (!QTest::qWaitFor([m] { return m->isVisible(); }, 10000))
        return false;
    // Hides the menu and clears the bar's active entry, so that the next call starts from a closed
    // bar.
    m->hide();
    bar->setActiveAction(nullptr);
    return true;
}

void WindowRig::closePopups()
{
    for (QMenu *m : {window->popupMenu(), window->popupAllMenu()})
        m->hide();
}
