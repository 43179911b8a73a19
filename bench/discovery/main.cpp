// discovery MODE EXPECTED [LIMIT_SECONDS [INTERFACE]]
// One device search in the host namespace of run.sh's LAN, timed. MODE is
//   search  DeviceSearch with SocketUdpEndpoint and LinuxHostNetwork, as the main window
//           runs it: begin(), the 15 waits of 0.2 s that the progress dialog makes,
//           bind and send; the listed entries are counted
//   window  the real `start` window on the offscreen platform: SearchDevices() with its
//           progress dialog and every entry inserted into the device list
//   raw     the floor: one plain blocking socket tied to INTERFACE (no Qt, no list)
//           sends one discovery request and counts the distinct addresses that answer
//   bare    the list's floor: the same plain socket read in a Qt event loop, each
//           distinct answer an item of six texts in a bare six-column QTreeWidget of a
//           bare main window, as a Qt program without the product's code would list it
// Every mode prints its peak resident memory (peak_rss_kb) too.
// The search ends when EXPECTED distinct devices are listed, or LIMIT_SECONDS (default
// 20) after the request, or after 2 s without a new one. Prints one line of
// "key=value" figures; times in milliseconds from the request, CPU in seconds.
// Waits, each printing its wall and CPU seconds ("mode=... wall_s=... cpu_s=..."):
//   idle       `window`, then 10 s with the window open and nothing to do
//   idle-bare  the floor: a bare main window with the same six-column list, 10 s
//   ackwait    the download-mode SetIPD dialog: OK with nobody to answer, the 3 s
//              acknowledgement wait up to its "Set IP Fail"
//   wait-bare  the floor: a bare Qt event loop waiting 3 s for a timer
#include "downloadmode/setipd.h"
#include "ipconfig/quillipaddress.h"
#include "management/devicesearch.h"
#include "management/programvalues.h"
#include "platform/eventwait.h"
#include "platform/linuxhostnetwork.h"
#include "platform/platform.h"
#include "platform/processstarter.h"
#include "platform/socketudpendpoint.h"
#include "platform/udpendpointarray.h"
#include "platform/urlopener.h"
#include "platform/userprompts.h"
#include "shell/pending.h"
#include "shell/start.h"
#include "support/recordingdialogs.h"

#include "hostnet/adapterenumeration.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QHeaderView>
#include <QMainWindow>
#include <QPushButton>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <net/if.h>
#include <netinet/in.h>
#include <set>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The process's CPU time to the nanosecond: getrusage() splits it into user and
// system time by tick samples, which adds noise to a burst of a few tens of ms.
double cpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Times the process gave up the CPU to wait (for a datagram, mostly): each is a
// wake-up the burst paid for. A receiver that keeps up with the sender wakes once per
// few datagrams and pays more per device than one that falls behind and drains a
// full queue; this count says which of the two a round was.
long voluntarySwitches()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

double sinceMs(const QElapsedTimer &clock)
{
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// What one search produced, from the moment the request went out.
struct Figures
{
    int listed = 0;
    int distinct = 0;
    int accepted = -1; // replies that passed the acceptance test, duplicates included
    double firstMs = -1;
    double lastMs = -1;
    double waitWallS = -1;
    double waitCpuS = -1;
    double burstCpuS = 0;
    long burstWakeups = 0;
    int insertions = 0; // list insertions of the burst (window, bare)

    void print(const char *mode, int expected) const
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf(
            "mode=%s expected=%d listed=%d distinct=%d accepted=%d first_ms=%.2f last_ms=%.2f "
            "span_ms=%.2f burst_cpu_s=%.4f burst_wakeups=%ld insertions=%d wait_wall_s=%.3f wait_cpu_s=%.4f "
            "process_cpu_s=%.4f peak_rss_kb=%ld\n",
            mode, expected, listed, distinct, accepted, firstMs, lastMs, listed > 0 ? lastMs - firstMs : -1.0,
            burstCpuS, burstWakeups, insertions, waitWallS, waitCpuS, cpuSeconds(), usage.ru_maxrss);
    }
};

// Times the entries from the request on: first, last, and the CPU they cost.
class EntryClock
{
public:
    void requestSent()
    {
        m_clock.start();
        m_cpuAtRequest = cpuSeconds();
        m_wakeupsAtRequest = voluntarySwitches();
    }
    void listed(Figures &f)
    {
        counted(f);
        shown(f);
    }
    // A device the search reported. Only counted here: the distinct addresses are
    // checked after the burst (distinctAddresses()), so that the bench's own set costs
    // the measured burst nothing.
    void counted(Figures &f) { ++f.listed; }
    // Entries are in the list now.
    void shown(Figures &f)
    {
        f.lastMs = sinceMs(m_clock);
        if (f.firstMs < 0)
            f.firstMs = f.lastMs;
        f.burstCpuS = cpuSeconds() - m_cpuAtRequest;
        f.burstWakeups = voluntarySwitches() - m_wakeupsAtRequest;
    }
    // Runs the event loop until `expected` entries, the limit, or 2 s without one.
    void waitForEntries(const Figures &f, int expected, double limitSeconds) const
    {
        waitUntil(limitSeconds, [&] {
            const double now = sinceMs(m_clock);
            return f.listed >= expected || now >= limitSeconds * 1000 ||
                   (f.lastMs >= 0 ? now - f.lastMs : now) > 2000;
        });
        // Late duplicates would show up here.
        delay(0.3);
    }

private:
    QElapsedTimer m_clock;
    double m_cpuAtRequest = 0;
    long m_wakeupsAtRequest = 0;
};

// Distinct addresses among the texts, after the burst.
int distinctAddresses(const QStringList &ips)
{
    return static_cast<int>(QSet<QString>(ips.begin(), ips.end()).size());
}

class AnsweringPrompts : public UserPrompts
{
public:
    MessageBoxRequest::Answer showMessage(QWidget *, const MessageBoxRequest &request) override
    {
        std::fprintf(stderr, "discovery: message \"%s\"\n", qPrintable(request.text));
        return MessageBoxRequest::Answer::Ok;
    }
    QString getOpenFileName(QWidget *, const QString &) override { return QString(); }
};

class NoProcesses : public ProcessStarter
{
public:
    bool startDetached(const QString &, const QStringList &) override { return true; }
};

class NoUrls : public UrlOpener
{
public:
    bool openUrl(const QString &) override { return false; }
};

// The real adapters and sockets of this namespace; nothing started, no box waits.
struct HostPlatform
{
    AnsweringPrompts prompts;
    SocketUdpEndpointFactory endpoints;
    NoProcesses processes;
    NoUrls urls;
    LinuxHostNetwork network;
    LinuxHostSystem system;
    Platform platform{prompts, endpoints, processes, urls, network, system, [] {
                          std::fprintf(stderr, "discovery: the program would end here\n");
                          std::_Exit(3);
                      }};
};

int runSearch(int argc, char **argv, int expected, double limitSeconds)
{
    QCoreApplication app(argc, argv);
    HostPlatform host;
    ProgramValues values;
    UdpEndpointArray endpoints(host.platform.endpoints);
    AdapterEnumeration enumeration(host.platform.network);
    DeviceSearch search(values, endpoints, enumeration, host.platform.clock);
    Figures f;
    EntryClock entries;
    QStringList ips;
    ips.reserve(expected);
    QObject::connect(&search, &DeviceSearch::deviceListed, &search, [&](const DeviceEntry &entry) {
        ips.append(entry.texts.ipAddress);
        entries.listed(f);
    });

    if (!search.begin())
        return 3;
    // The progress dialog's wait, without the dialog: 15 steps of 0.2 s.
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wait;
    wait.start();
    for (int step = 0; step <= 14; ++step)
        delay(0.2);
    f.waitWallS = sinceMs(wait) / 1000;
    f.waitCpuS = cpuSeconds() - cpuBefore;

    search.BindSearchEndpoints();
    entries.requestSent();
    search.SendDiscoveryRequests();
    entries.waitForEntries(f, expected, limitSeconds);
    f.accepted = search.replyCount();
    f.distinct = distinctAddresses(ips);
    f.print("search", expected);
    return 0;
}

// Records the CPU and wall time between the progress dialog's Show and Hide.
class PendingWatch : public QObject
{
public:
    explicit PendingWatch(Figures &f) : m_figures(f) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched->isWidgetType() && qobject_cast<pending *>(watched)) {
            if (event->type() == QEvent::Show) {
                m_cpu = cpuSeconds();
                m_wall.start();
            } else if (event->type() == QEvent::Hide && m_wall.isValid()) {
                m_figures.waitWallS = sinceMs(m_wall) / 1000;
                m_figures.waitCpuS = cpuSeconds() - m_cpu;
                // Every event passes an application filter: none from here on.
                QCoreApplication::instance()->removeEventFilter(this);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    Figures &m_figures;
    QElapsedTimer m_wall;
    double m_cpu = 0;
};

// Wall and CPU seconds of one call.
template <typename Wait> void printWait(const char *mode, Wait wait)
{
    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    wait();
    std::printf("mode=%s wall_s=%.3f cpu_s=%.4f\n", mode, sinceMs(clock) / 1000, cpuSeconds() - cpuBefore);
}

// The application's own idle: its event loop with nothing but a timer to end it.
void idleFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

constexpr double IdleSeconds = 10.0;

int runWindow(int argc, char **argv, int expected, double limitSeconds, bool thenIdle = false)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    HostPlatform host;
    ProgramValues values;
    RecordingDialogs dialogs;
    Figures f;
    EntryClock entries;
    PendingWatch watch(f);
    app.installEventFilter(&watch);

    start window(values, host.platform, dialogs, start::Timing{0.0, 0.2});
    window.show();
    // The search's report counts a device; the time is taken when the list holds it
    // (a window may list a burst's devices at its end), read from the list's model by
    // name, so that the same bench measures a build of any version.
    QObject::connect(&window.search(), &DeviceSearch::deviceListed, &window,
                     [&](const DeviceEntry &) { entries.counted(f); });
    QAbstractItemModel *listModel = window.findChild<QTreeWidget *>(QStringLiteral("ListView1"))->model();
    QObject::connect(listModel, &QAbstractItemModel::rowsInserted, &window, [&] {
        ++f.insertions;
        entries.shown(f);
    });
    // The window's own waits run the event loop; quitting the application would ask
    // the window's exit question.
    delay(0.05);
    window.SearchDevices();
    // SearchDevices() returns right after the requests went out; replies are handled
    // from the next pass of the event loop on.
    entries.requestSent();
    entries.waitForEntries(f, expected, limitSeconds);
    f.accepted = window.search().replyCount();
    // Found by its name, so that the same bench measures a build of any version.
    const int rows = listModel->rowCount();
    if (rows != f.listed)
        std::fprintf(stderr, "discovery: %d entries reported, %d rows in the list\n", f.listed, rows);
    f.listed = rows;
    QStringList ips;
    ips.reserve(rows);
    for (int row = 0; row < rows; ++row)
        ips.append(listModel->index(row, 1).data().toString());
    f.distinct = distinctAddresses(ips);
    f.print("window", expected);
    if (thenIdle)
        printWait("idle", [] { idleFor(IdleSeconds); });
    return 0;
}

int runBareIdle(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QMainWindow window;
    auto *list = new QTreeWidget(&window);
    list->setRootIsDecorated(false);
    list->setHeaderLabels({QStringLiteral("Wireless Device"), QStringLiteral("IP Address"),
                           QStringLiteral("ESS-ID"), QStringLiteral("Channel No"), QStringLiteral("WEP"),
                           QStringLiteral("Mac Address")});
    list->header()->setStretchLastSection(false);
    window.setCentralWidget(list);
    window.show();
    idleFor(0.5);
    printWait("idle-bare", [] { idleFor(IdleSeconds); });
    return 0;
}

int runAckWait(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    HostPlatform host;
    ProgramValues values;
    SetIPD dialog(values, host.platform);
    dialog.show();
    idleFor(0.5);
    if (!dialog.isListening()) {
        std::fprintf(stderr, "discovery: SetIPD could not bind its port\n");
        return 2;
    }
    dialog.addressControl()->setIpAddress(QStringLiteral("10.0.0.7"));
    auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("Command1"));
    // The click returns after the wait and its "Set IP Fail" box, answered at once.
    printWait("ackwait", [ok] { ok->click(); });
    if (dialog.SetIpAcknowledged()) {
        std::fprintf(stderr, "discovery: a device acknowledged; the wait was not measured\n");
        return 2;
    }
    return 0;
}

int runBareWait(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    printWait("wait-bare", [] { idleFor(SetIpAckSeconds); });
    return 0;
}

// The plain socket of the floors: port 4001 tied to the interface, broadcast on, a
// large receive buffer. -1 after printing why not.
int plainSocket(const char *interfaceName, bool blocking)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
    const int on = 1;
    const int buffer = 4 * 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    if (interfaceName && ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, interfaceName,
                                      static_cast<socklen_t>(std::strlen(interfaceName))) != 0) {
        std::perror("discovery: SO_BINDTODEVICE");
        ::close(fd);
        return -1;
    }
    if (blocking) {
        timeval tick{0, 100000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(4001);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        std::perror("discovery: bind");
        ::close(fd);
        return -1;
    }
    return fd;
}

// Magic, discovery operation, sequence 1, no host MAC, two zero bytes.
bool sendPlainRequest(int fd)
{
    const unsigned char request[16] = {0x87, 0x65, 0x43, 0x21, 0x10, 0x00, 0x00, 0x01};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(4000);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    if (::sendto(fd, request, sizeof request, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) < 0) {
        std::perror("discovery: sendto");
        return false;
    }
    return true;
}

// The reply's magic, operation 10 01 and our sequence number.
bool plainReplyAccepted(const unsigned char *reply, ssize_t n)
{
    return n >= 60 && reply[0] == 0x87 && reply[1] == 0x65 && reply[4] == 0x10 && reply[5] == 0x01 &&
           reply[6] == 0x00 && reply[7] == 0x01;
}

int runRaw(int expected, double limitSeconds, const char *interfaceName)
{
    using Clock = std::chrono::steady_clock;
    const int fd = plainSocket(interfaceName, true);
    if (fd < 0)
        return 2;
    Figures f;
    f.accepted = 0;
    std::set<quint32> seen;
    const long wakeupsAtRequest = voluntarySwitches();
    const double cpuAtRequest = cpuSeconds();
    const auto sent = Clock::now();
    const auto ms = [&sent] {
        return std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    };
    if (!sendPlainRequest(fd))
        return 2;
    unsigned char reply[2048];
    while (static_cast<int>(seen.size()) < expected && ms() < limitSeconds * 1000 &&
           ms() - (f.lastMs >= 0 ? f.lastMs : 0) < 2000) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n =
            ::recvfrom(fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr *>(&from), &length);
        if (n < 0)
            continue;
        if (!plainReplyAccepted(reply, n))
            continue;
        ++f.accepted;
        if (!seen.insert(ntohl(from.sin_addr.s_addr)).second)
            continue;
        ++f.listed;
        f.lastMs = ms();
        if (f.firstMs < 0)
            f.firstMs = f.lastMs;
        f.burstCpuS = cpuSeconds() - cpuAtRequest;
        f.burstWakeups = voluntarySwitches() - wakeupsAtRequest;
    }
    f.distinct = static_cast<int>(seen.size());
    ::close(fd);
    f.print("raw", expected);
    return 0;
}

// A text field of a reply: up to its first NUL, one character per byte.
QString plainField(const unsigned char *bytes, int length)
{
    const auto *end = static_cast<const unsigned char *>(std::memchr(bytes, 0, static_cast<size_t>(length)));
    return QString::fromLatin1(reinterpret_cast<const char *>(bytes), end ? end - bytes : length);
}

int runBare(int argc, char **argv, int expected, double limitSeconds, const char *interfaceName)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QMainWindow window;
    auto *list = new QTreeWidget(&window);
    list->setRootIsDecorated(false);
    list->setHeaderLabels({QStringLiteral("Wireless Device"), QStringLiteral("IP Address"),
                           QStringLiteral("ESS-ID"), QStringLiteral("Channel No"), QStringLiteral("WEP"),
                           QStringLiteral("Mac Address")});
    list->header()->setStretchLastSection(false);
    window.setCentralWidget(list);
    window.resize(632, 433);
    window.show();
    idleFor(0.05);

    const int fd = plainSocket(interfaceName, false);
    if (fd < 0)
        return 2;
    Figures f;
    f.accepted = 0;
    std::set<quint32> seen;
    QElapsedTimer clock;
    unsigned char reply[2048];
    double cpuAtRequest = 0;
    long wakeupsAtRequest = 0;
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &notifier, [&] {
        for (;;) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n =
                ::recvfrom(fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr *>(&from), &length);
            if (n < 0)
                return;
            if (!plainReplyAccepted(reply, n))
                continue;
            ++f.accepted;
            if (!seen.insert(ntohl(from.sin_addr.s_addr)).second)
                continue;
            unsigned char padded[92] = {};
            std::memcpy(padded, reply, static_cast<size_t>(std::min<ssize_t>(n, sizeof padded)));
            char ip[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
            const QString mac = QString::asprintf("%02X-%02X-%02X-%02X-%02X-%02X", padded[14], padded[15],
                                                  padded[16], padded[17], padded[18], padded[19]);
            const bool named = padded[55] >= 1 && padded[55] <= 127;
            list->addTopLevelItem(new QTreeWidgetItem(
                {named ? plainField(padded + 60, 32) : QString(), QString::fromLatin1(ip),
                 plainField(padded + 20, 32), QString::number(padded[53]),
                 padded[54] == 1 ? QStringLiteral("Enabled") : QStringLiteral("Disabled"), mac}));
            ++f.listed;
            ++f.insertions;
            f.distinct = static_cast<int>(seen.size());
            f.lastMs = sinceMs(clock);
            if (f.firstMs < 0)
                f.firstMs = f.lastMs;
            f.burstCpuS = cpuSeconds() - cpuAtRequest;
            f.burstWakeups = voluntarySwitches() - wakeupsAtRequest;
        }
    });
    wakeupsAtRequest = voluntarySwitches();
    cpuAtRequest = cpuSeconds();
    clock.start();
    if (!sendPlainRequest(fd))
        return 2;
    waitUntil(limitSeconds, [&] {
        const double now = sinceMs(clock);
        return f.distinct >= expected || now >= limitSeconds * 1000 ||
               (f.lastMs >= 0 ? now - f.lastMs : now) > 2000;
    });
    delay(0.3);
    ::close(fd);
    f.listed = list->topLevelItemCount();
    f.print("bare", expected);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The program's own choice: Qt's event loop instead of GLib's.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    if (argc >= 2 && std::strcmp(argv[1], "idle-bare") == 0)
        return runBareIdle(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "ackwait") == 0)
        return runAckWait(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "wait-bare") == 0)
        return runBareWait(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: discovery search|window|raw|bare|idle EXPECTED [LIMIT_SECONDS [INTERFACE]]\n"
                     "       discovery idle-bare|ackwait|wait-bare\n");
        return 2;
    }
    // 0: nobody answers; the search ends 2 s after its request.
    const int expected = std::max(0, std::atoi(argv[2]));
    const double limit = argc > 3 ? std::min(std::max(std::atof(argv[3]), 1.0), 120.0) : 20.0;
    if (std::strcmp(argv[1], "search") == 0)
        return runSearch(argc, argv, expected, limit);
    if (std::strcmp(argv[1], "window") == 0)
        return runWindow(argc, argv, expected, limit);
    if (std::strcmp(argv[1], "idle") == 0)
        return runWindow(argc, argv, expected, limit, true);
    if (std::strcmp(argv[1], "raw") == 0)
        return runRaw(expected, limit, argc > 4 ? argv[4] : nullptr);
    if (std::strcmp(argv[1], "bare") == 0)
        return runBare(argc, argv, expected, limit, argc > 4 ? argv[4] : nullptr);
    std::fprintf(stderr, "discovery: unknown mode %s\n", argv[1]);
    return 2;
}
