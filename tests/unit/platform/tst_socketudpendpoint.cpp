#include "platform/eventwait.h"
#include "platform/nativeplatform.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <atomic>
#include <thread>

#ifdef Q_OS_WIN
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

// Real endpoints on 127.0.0.1 only, on ports the system hands out as free. The same
// cases hold for the Linux endpoint and for the Winsock one of the Windows build.

namespace {

#ifdef Q_OS_WIN
using SocketUdpEndpoint = WinsockUdpEndpoint;
using PeerSocket = SOCKET;
using PeerLength = int;
void closePeerSocket(PeerSocket socket)
{
    ::closesocket(socket);
}
#else
using PeerSocket = int;
using PeerLength = socklen_t;
void closePeerSocket(PeerSocket socket)
{
    ::close(socket);
}
#endif

const QString Loopback = QStringLiteral("127.0.0.1");

// Binding to port 0 lets the kernel pick a free port. The probe closes when it goes out of scope,
// so the port is free again on return but not reserved for the caller. Returns 0 if the probe
// cannot bind.
quint16 freeLoopbackPort()
{
    QUdpSocket probe;
    if (!probe.bind(QHostAddress::LocalHost, 0))
        return 0;
    return probe.localPort();
}

struct Arrival
{
    QByteArray data;
    qint64 byteCount;
    QString sourceIp;
    quint16 sourcePort;
    std::optional<quint32> sourceAddress;
};

// Records what the handler sees inside each arrival event.
struct ArrivalLog
{
    QList<Arrival> arrivals;
    explicit ArrivalLog(SocketUdpEndpoint &endpoint)
    {
        QObject::connect(&endpoint, &UdpEndpoint::dataArrival, &endpoint, [this, &endpoint](qint64 count) {
            arrivals.append({endpoint.getData(), count, endpoint.remoteHostIp(), endpoint.remoteHostPort(),
                             endpoint.remoteHostAddress()});
        });
    }
    QList<QByteArray> data() const
    {
        QList<QByteArray> result;
        for (const Arrival &a : arrivals)
            result.append(a.data);
        return result;
    }
};

// A loopback endpoint bound to a free port, or a failure message. Another test may
// take the port between the probe and the bind: then the next one is tried.
bool bindFree(SocketUdpEndpoint &endpoint, QString *why, const QString &interfaceName = QString())
{
    // A port of 0 counts as a failed attempt and skips the bind. The text in why is meaningful
    // only when false is returned: after a failed first attempt and a successful second one it
    // still holds the first error.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = freeLoopbackPort();
        if (port && endpoint.bind(port, Loopback, interfaceName))
            return true;
        *why = endpoint.errorString();
    }
    return false;
}

// A peer on a thread of its own, as a device is: it answers each of the first
// `answers` datagrams at once with the same bytes and then stays silent.
class EchoPeer
{
public:
    explicit EchoPeer(int answers) : m_answers(answers)
    {
#ifdef Q_OS_WIN
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const DWORD tick = 50; // milliseconds
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&tick), sizeof tick);
#else
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        timeval tick{0, 50000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
#endif
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        PeerLength length = sizeof local;
        if (::bind(m_fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&local), &length) == 0)
            m_port = ntohs(local.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~EchoPeer()
    {
        m_stop = true;
        m_thread.join();
        closePeerSocket(m_fd);
    }
    quint16 port() const
    {
        return m_port;
    }
    int received() const
    {
        return m_received;
    }

private:
    void run()
    {
        char buffer[2048];
        while (!m_stop) {
            sockaddr_in from{};
            PeerLength length = sizeof from;
            const auto n =
                ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length);
            if (n < 0)
                continue;
            if (++m_received <= m_answers)
                ::sendto(m_fd, buffer, n, 0, reinterpret_cast<const sockaddr *>(&from), length);
        }
    }

    const int m_answers;
    PeerSocket m_fd{};
    quint16 m_port = 0;
    // Atomic because the test thread and the peer thread share these two values without a lock.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_received{0};
    std::thread m_thread;
};

} // namespace

class TestSocketUdpEndpoint : public QObject
{
    Q_OBJECT

private slots:
    void sendsAndReceivesWholeDatagrams_data();
    void sendsAndReceivesWholeDatagrams();
    void remotePortFollowsTheSender();
    void queuedDatagramsAreDeliveredOneEventEach();
    void datagramsKeepArrivingAfterOneRightAtBind();
    void handlerThatWaitsMissesNothing();
    void closingInsideTheHandlerStopsDelivery();
    void closeFreesThePortAtOnce();
    void bindFailures_data();
    void bindFailures();
    void sendFailures_data();
    void sendFailures();
    void tiedToAnInterfaceReportsTheAdapterAddress();
    void lockStepExchangeLosesNothing_data();
    void lockStepExchangeLosesNothing();
    void lockStepWaitEndsWhenThePeerFallsSilent();
    void batchLeavesWholeAndInOrder_data();
    void batchLeavesWholeAndInOrder();
};

void TestSocketUdpEndpoint::sendsAndReceivesWholeDatagrams_data()
{
    // The column name and type must match the QFETCH in the test function, which looks the value
    // up by name at run time.
    QTest::addColumn<QByteArray>("payload");

    QTest::addRow("one byte") << QByteArrayLiteral("\x87");
    QTest::addRow("16-byte request") << QByteArrayLiteral(
        "\x87\x65\x43\x21\x10\x00\x00\x01\x02\x00\x00\x00\x00\x01\x00\x00");
    // The length is given because the constructor would otherwise stop at the first NUL and yield
    // an empty array.
    QTest::addRow("NUL bytes inside") << QByteArray("\0a\0b\0", 5);
    QTest::addRow("92 bytes") << QByteArray(92, '\xa5');
    QTest::addRow("516-byte TFTP block") << QByteArray(516, 'T');
    // 9000 bytes exceed the 1500-byte payload of a standard Ethernet frame, yet must still arrive
    // as one event with one count.
    QTest::addRow("larger than one Ethernet frame") << QByteArray(9000, 'J');
}

void TestSocketUdpEndpoint::sendsAndReceivesWholeDatagrams()
{
    QFETCH(QByteArray, payload);
    SocketUdpEndpoint receiver, sender;
    QString why;
    QVERIFY2(bindFree(receiver, &why), qPrintable(why));
    QVERIFY2(bindFree(sender, &why), qPrintable(why));
    ArrivalLog log(receiver);

    sender.setRemoteHost(Loopback);
    sender.setRemotePort(receiver.localPort());
    QVERIFY2(sender.sendData(payload), qPrintable(sender.errorString()));

    QTRY_COMPARE_WITH_TIMEOUT(log.arrivals.size(), 1, 5000);
    const Arrival &a = log.arrivals.first();
    QCOMPARE(a.data, payload);
    QCOMPARE(a.byteCount, qint64(payload.size()));
    QCOMPARE(a.sourceIp, Loopback);
    QCOMPARE(a.sourceAddress, std::optional<quint32>(0x7F000001u));
    QCOMPARE(a.sourcePort, sender.localPort());
    QCOMPARE(receiver.localIp(), Loopback);
}

void TestSocketUdpEndpoint::remotePortFollowsTheSender()
{
    SocketUdpEndpoint endpoint;
    QString why;
    QVERIFY2(bindFree(endpoint, &why), qPrintable(why));
    ArrivalLog log(endpoint);
    endpoint.setRemoteHost(Loopback);
    // Nothing is sent to this port. It only gives remotePort() a starting value that the first
    // arrival has to replace.
    endpoint.setRemotePort(69);

    QUdpSocket first, second;
    QVERIFY(first.bind(QHostAddress::LocalHost, 0));
    QVERIFY(second.bind(QHostAddress::LocalHost, 0));

    first.writeDatagram(QByteArrayLiteral("one"), QHostAddress::LocalHost, endpoint.localPort());
    QTRY_COMPARE_WITH_TIMEOUT(log.arrivals.size(), 1, 5000);
    QCOMPARE(endpoint.remotePort(), first.localPort());

    second.writeDatagram(QByteArrayLiteral("two"), QHostAddress::LocalHost, endpoint.localPort());
    QTRY_COMPARE_WITH_TIMEOUT(log.arrivals.size(), 2, 5000);
    QCOMPARE(endpoint.remotePort(), second.localPort());
    QCOMPARE(endpoint.remoteHost(), Loopback);

    // The answer goes back to the latest sender only.
    QVERIFY2(endpoint.sendData(QByteArrayLiteral("ack")), qPrintable(endpoint.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(second.hasPendingDatagrams(), 5000);
    QCOMPARE(second.receiveDatagram().data(), QByteArrayLiteral("ack"));
    // Checked after the reply has reached the second socket, so the send is known to have
    // happened.
    QVERIFY(!first.hasPendingDatagrams());
}

void TestSocketUdpEndpoint::queuedDatagramsAreDeliveredOneEventEach()
{
    SocketUdpEndpoint endpoint;
    QString why;
    QVERIFY2(bindFree(endpoint, &why), qPrintable(why));
    ArrivalLog log(endpoint);
    // How many datagrams had arrived at each end of a burst.
    QList<qsizetype> bursts;
    connect(&endpoint, &UdpEndpoint::arrivalsHandled, this, [&] { bursts.append(log.arrivals.size()); });

    // All of them wait in the socket before the event loop runs once.
    const QList<QByteArray> sent{QByteArrayLiteral("first"), QByteArray(),
                                 QByteArray(60, 'x'),        QByteArrayLiteral("fourth"),
                                 QByteArray(200, 'y'),       QByteArrayLiteral("last")};
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    for (const QByteArray &d : sent)
        QCOMPARE(peer.writeDatagram(d, QHostAddress::LocalHost, endpoint.localPort()), qint64(d.size()));
    QVERIFY(log.arrivals.isEmpty());

    QTRY_COMPARE_WITH_TIMEOUT(log.arrivals.size(), sent.size(), 5000);
    QCOMPARE(log.data(), sent);
    for (const Arrival &a : log.arrivals)
        QCOMPARE(a.byteCount, qint64(a.data.size()));
    // One readiness event drained them all: one end of a burst, after the last.
    QCOMPARE(bursts, QList<qsizetype>{sent.size()});
    // No further events for datagrams already handed out.
    QTest::qWait(50);
    QCOMPARE(log.arrivals.size(), sent.size());
    QCOMPARE(bursts.size(), 1);
}

void TestSocketUdpEndpoint::datagramsKeepArrivingAfterOneRightAtBind()
{
    // A device answers before the event loop has run once after the bind (a search
    // binds and sends in one go). The endpoint must keep hearing the later replies.
    SocketUdpEndpoint endpoint;
    // Bound ahead of the endpoint, so that the first datagram can follow the endpoint's bind with
    // no event processing in between.
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    QString why;
    QVERIFY2(bindFree(endpoint, &why), qPrintable(why));
    const quint16 port = endpoint.localPort();
    ArrivalLog log(endpoint);
    peer.writeDatagram(QByteArrayLiteral("at bind"), QHostAddress::LocalHost, port);

    QList<QByteArray> expected{QByteArrayLiteral("at bind")};
    QTRY_COMPARE_WITH_TIMEOUT(log.arrivals.size(), 1, 5000);
    // Each datagram is sent only after the previous one was delivered, so each needs a fresh
    // notification from the socket. If notifications stopped after the first, the loop would time
    // out at i = 1.
    for (int i = 1; i <= 3; ++i) {
        const QByteArray later = QByteArrayLiteral("later ") + QByteArray::number(i);
        peer.writeDatagram(later, QHostAddress::LocalHost, port);
        expected.append(later);
        QTRY_COMPARE_WITH_TIMEOUT(log.arrivals.size(), expected.size(), 5000);
    }
    QCOMPARE(log.data(), expected);
}

void TestSocketUdpEndpoint::handlerThatWaitsMissesNothing()
{
    // A handler that waits with events running (a message box, a delay) sees the
    // datagrams that came meanwhile afterwards, in order, and later ones as well.
    SocketUdpEndpoint endpoint;
    QString why;
    QVERIFY2(bindFree(endpoint, &why), qPrintable(why));
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    const quint16 port = endpoint.localPort();
    QList<QByteArray> seen;
    connect(&endpoint, &UdpEndpoint::dataArrival, &endpoint, [&] {
        const QByteArray data = endpoint.getData();
        seen.append(data);
        if (data == "first") {
            peer.writeDatagram(QByteArrayLiteral("during the wait"), QHostAddress::LocalHost, port);
            // The second datagram is sent before this wait, so it can come in while the handler is
            // still on the stack. Because seen was appended to earlier, a nested delivery would
            // leave the same order in the list; the getData() check after the wait is what would
            // reveal that the current datagram had been replaced.
            delay(0.05);
            // The datagram of this event is still the one being handled.
            QCOMPARE(endpoint.getData(), QByteArrayLiteral("first"));
        }
    });
    peer.writeDatagram(QByteArrayLiteral("first"), QHostAddress::LocalHost, port);
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 2, 5000);
    peer.writeDatagram(QByteArrayLiteral("after"), QHostAddress::LocalHost, port);
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 3, 5000);
    QCOMPARE(seen, QList<QByteArray>({QByteArrayLiteral("first"), QByteArrayLiteral("during the wait"),
                                      QByteArrayLiteral("after")}));
}

void TestSocketUdpEndpoint::closingInsideTheHandlerStopsDelivery()
{
    SocketUdpEndpoint endpoint;
    QString why;
    QVERIFY2(bindFree(endpoint, &why), qPrintable(why));
    const quint16 port = endpoint.localPort();
    int arrivals = 0;
    connect(&endpoint, &UdpEndpoint::dataArrival, &endpoint, [&] {
        // Five datagrams are sent before the event loop runs, so the second arrival closes the
        // endpoint with three still undelivered.
        if (++arrivals == 2)
            endpoint.close();
    });
    QUdpSocket peer;
    for (int i = 0; i < 5; ++i)
        peer.writeDatagram(QByteArray(8, char('0' + i)), QHostAddress::LocalHost, port);

    QTRY_COMPARE_WITH_TIMEOUT(arrivals, 2, 5000);
    // The count passes through 2 even if delivery goes on, so the remaining three get time to show
    // up before it is checked again.
    QTest::qWait(50);
    QCOMPARE(arrivals, 2);
    QCOMPARE(endpoint.state(), 0);
}

void TestSocketUdpEndpoint::closeFreesThePortAtOnce()
{
    SocketUdpEndpoint first;
    QString why;
    QVERIFY2(bindFree(first, &why), qPrintable(why));
    const quint16 port = first.localPort();
    QCOMPARE(first.state(), 1);
    // A bound endpoint keeps its binding when asked to bind again.
    QVERIFY(!first.bind(freeLoopbackPort(), Loopback));
    // The port asked for was a free one, so the message has to name the existing binding and not a
    // port conflict.
    QVERIFY2(first.errorString().contains(QStringLiteral("already bound")), qPrintable(first.errorString()));
    QCOMPARE(first.localPort(), port);

    first.close();
    QCOMPARE(first.state(), 0);
    // No event has run since the close.
    SocketUdpEndpoint second;
    // Succeeds only if close() gives up the socket before it returns. A release put off to the
    // event loop would leave the port in use here.
    QVERIFY2(second.bind(port, Loopback), qPrintable(second.errorString()));
    second.close();

    // A closed endpoint can be bound again, and receives again.
    QVERIFY2(first.bind(port, Loopback), qPrintable(first.errorString()));
    ArrivalLog log(first);
    QUdpSocket peer;
    peer.writeDatagram(QByteArrayLiteral("again"), QHostAddress::LocalHost, port);
    QTRY_COMPARE_WITH_TIMEOUT(log.arrivals.size(), 1, 5000);
    QCOMPARE(log.arrivals.first().data, QByteArrayLiteral("again"));
}

void TestSocketUdpEndpoint::bindFailures_data()
{
    QTest::addColumn<bool>("portTaken");
    QTest::addColumn<QString>("localIp");
    QTest::addColumn<QString>("interfaceName");
    QTest::addColumn<QString>("messagePart");

#ifdef Q_OS_WIN
    // The system's texts differ between Windows versions (and Wine): the step is named.
    QTest::addRow("port taken") << true << Loopback << QString() << QStringLiteral("bind");
#else
    QTest::addRow("port taken") << true << Loopback << QString() << QStringLiteral("in use");
#endif
    QTest::addRow("address is no IPv4 text")
        << false << QStringLiteral("localhost") << QString() << QStringLiteral("localhost");
    QTest::addRow("address of no local adapter")
        << false << QStringLiteral("192.0.2.1") << QString() << QStringLiteral("bind");
#ifndef Q_OS_WIN
    // On Windows the adapter's own address ties the endpoint to it; the name is not used.
    QTest::addRow("adapter that does not exist")
        << false << Loopback << QStringLiteral("nosuchif0") << QStringLiteral("SO_BINDTODEVICE");
#endif
}

void TestSocketUdpEndpoint::bindFailures()
{
    QFETCH(bool, portTaken);
    QFETCH(QString, localIp);
    QFETCH(QString, interfaceName);
    QFETCH(QString, messagePart);

    SocketUdpEndpoint holder;
    QString why;
    QVERIFY2(bindFree(holder, &why), qPrintable(why));
    SocketUdpEndpoint endpoint;
    // Only the row with a taken port collides with the holder. The others get a free port, so
    // their failure has to come from the address or the adapter name.
    const quint16 port = portTaken ? holder.localPort() : freeLoopbackPort();
    QVERIFY(port != 0);
    QVERIFY(!endpoint.bind(port, localIp, interfaceName));
    QCOMPARE(endpoint.state(), 0);
    QVERIFY2(endpoint.errorString().contains(messagePart, Qt::CaseInsensitive),
             qPrintable(endpoint.errorString()));
    // The holder is untouched and the failed endpoint can still be bound elsewhere.
    QCOMPARE(holder.state(), 1);
    // A failed bind must leave nothing behind: an endpoint that still counted as bound would
    // refuse this second attempt.
    QVERIFY2(bindFree(endpoint, &why), qPrintable(why));
}

void TestSocketUdpEndpoint::sendFailures_data()
{
    QTest::addColumn<bool>("bound");
    QTest::addColumn<QString>("remoteHost");
    QTest::addColumn<QString>("messagePart");

    // The remote host is valid in this row, so the missing bind is the only reason left for the
    // send to fail.
    QTest::addRow("not bound") << false << Loopback << QStringLiteral("not bound");
    QTest::addRow("host name") << true << QStringLiteral("localhost") << QStringLiteral("localhost");
    QTest::addRow("no remote host") << true << QString() << QStringLiteral("IPv4");
    // Some C library parsers, such as inet_aton, accept this short form. The endpoint must insist
    // on four parts.
    QTest::addRow("three parts") << true << QStringLiteral("127.0.1") << QStringLiteral("127.0.1");
}

void TestSocketUdpEndpoint::sendFailures()
{
    QFETCH(bool, bound);
    QFETCH(QString, remoteHost);
    QFETCH(QString, messagePart);
    SocketUdpEndpoint endpoint;
    QString why;
    if (bound)
        QVERIFY2(bindFree(endpoint, &why), qPrintable(why));
    endpoint.setRemoteHost(remoteHost);
    endpoint.setRemotePort(4000);
    QVERIFY(!endpoint.sendData(QByteArrayLiteral("x")));
    QVERIFY2(endpoint.errorString().contains(messagePart, Qt::CaseInsensitive),
             qPrintable(endpoint.errorString()));
    // A failed send changes nothing about the binding, whichever state the endpoint was in.
    QCOMPARE(endpoint.state(), bound ? 1 : 0);
}

void TestSocketUdpEndpoint::tiedToAnInterfaceReportsTheAdapterAddress()
{
    // Tied to "lo" the endpoint listens on the wildcard address of that adapter only,
    // and still names the adapter's address as its own.
    SocketUdpEndpoint endpoint;
    QString why;
    QVERIFY2(bindFree(endpoint, &why, QStringLiteral("lo")), qPrintable(why));
    const quint16 port = endpoint.localPort();
    QCOMPARE(endpoint.localIp(), Loopback);
    ArrivalLog log(endpoint);

    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    peer.writeDatagram(QByteArrayLiteral("via lo"), QHostAddress::LocalHost, port);
    QTRY_COMPARE_WITH_TIMEOUT(log.arrivals.size(), 1, 5000);
    QCOMPARE(log.arrivals.first().sourcePort, peer.localPort());

    // No remote port is set: the reply goes to the port learned from the datagram that has just
    // arrived.
    endpoint.setRemoteHost(Loopback);
    QVERIFY2(endpoint.sendData(QByteArrayLiteral("back")), qPrintable(endpoint.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(peer.hasPendingDatagrams(), 5000);
    QCOMPARE(peer.receiveDatagram().data(), QByteArrayLiteral("back"));
}

void TestSocketUdpEndpoint::lockStepExchangeLosesNothing_data()
{
    QTest::addColumn<bool>("lockStep");
    QTest::addColumn<int>("strays");
    QTest::addRow("lock-step") << true << 0;
    QTest::addRow("lock-step, another sender in between") << true << 200;
    QTest::addRow("not in lock-step, another sender in between") << false << 200;
}

void TestSocketUdpEndpoint::lockStepExchangeLosesNothing()
{
    // Each answer makes the handler send the next number, as a TFTP upload sends the
    // next block; datagrams of another sender arrive in between.
    QFETCH(bool, lockStep);
    QFETCH(int, strays);
    // The payloads run from 0 to 9999, each sent once and never repeated. A lost datagram
    // therefore stops the exchange for good and shows up as a timeout with the number reached.
    constexpr int Rounds = 10000;
    EchoPeer peer(Rounds);
    QVERIFY(peer.port() != 0);
    SocketUdpEndpoint endpoint;
    endpoint.setLockStep(lockStep);
    QString why;
    QVERIFY2(bindFree(endpoint, &why), qPrintable(why));
    endpoint.setRemoteHost(Loopback);
    endpoint.setRemotePort(peer.port());

    QUdpSocket stray;
    QVERIFY(stray.bind(QHostAddress::LocalHost, 0));
    int answers = 0;
    int straysSeen = 0;
    QList<QByteArray> wrong;
    connect(&endpoint, &UdpEndpoint::dataArrival, &endpoint, [&] {
        // The stray's arrival has made its sender the remote port, so the peer's is put back. The
        // answer counter stays as it is, and the exchange goes on waiting for the same number.
        if (endpoint.remoteHostPort() == stray.localPort()) {
            ++straysSeen;
            endpoint.setRemotePort(peer.port());
            return;
        }
        const QByteArray data = endpoint.getData();
        // The counter doubles as the expected payload: with 7 answers handled, the next echo must
        // read 7. A duplicate or a swapped pair lands in the list of wrong ones.
        if (data != QByteArray::number(answers))
            wrong.append(data);
        // The answer to 9999 raises the counter to 10000 and sends nothing more, so the peer
        // receives exactly as many datagrams as there are rounds.
        if (++answers < Rounds)
            endpoint.sendData(QByteArray::number(answers));
    });
    // The window's own timer, to see that the event loop gets its turn meanwhile.
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(1);
    connect(&ticker, &QTimer::timeout, &ticker, [&] { ++ticks; });
    ticker.start();
    QTimer strayTimer;
    strayTimer.setInterval(1);
    int straysSent = 0;
    connect(&strayTimer, &QTimer::timeout, &strayTimer, [&] {
        if (straysSent < strays) {
            stray.writeDatagram(QByteArrayLiteral("stray"), QHostAddress::LocalHost, endpoint.localPort());
            ++straysSent;
        }
    });
    strayTimer.start();

    QElapsedTimer clock;
    clock.start();
    // Starts the chain; from here on each further number is sent by the handler.
    QVERIFY(endpoint.sendData(QByteArray::number(0)));
    // Waits in the event loop proper: QTRY_ sleeps between its passes.
    QVERIFY2(waitUntil(60, [&] { return answers == Rounds; }), qPrintable(QString::number(answers)));
    const qint64 elapsed = clock.elapsed();
    // Taken before the waits below, which run the event loop themselves and would add ticks that
    // do not belong to the exchange.
    const int ticksDuringExchange = ticks;
    // value(0) is defined for an empty list, where first() is not, so the message can be formed in
    // either case.
    QVERIFY2(wrong.isEmpty(), wrong.value(0).constData());
    // The exchange may end before the timer has sent its last stray, so the rest are waited for
    // here.
    QTRY_COMPARE_WITH_TIMEOUT(straysSeen, strays, 5000);
    QCOMPARE(peer.received(), Rounds);
    // The exchange yields to the window every few milliseconds, so a long one shows
    // timer ticks.
    if (elapsed >= 100)
        QVERIFY2(ticksDuringExchange > 0, qPrintable(QStringLiteral("no tick in %1 ms").arg(elapsed)));
}

void TestSocketUdpEndpoint::lockStepWaitEndsWhenThePeerFallsSilent()
{
    // The wait for an answer is bounded: when none comes the event loop runs on.
    EchoPeer peer(5);
    SocketUdpEndpoint endpoint;
    endpoint.setLockStep(true);
    QString why;
    QVERIFY2(bindFree(endpoint, &why), qPrintable(why));
    endpoint.setRemoteHost(Loopback);
    endpoint.setRemotePort(peer.port());
    int answers = 0;
    connect(&endpoint, &UdpEndpoint::dataArrival, &endpoint, [&] {
        ++answers;
        endpoint.sendData(QByteArrayLiteral("next"));
    });
    bool later = false;
    QVERIFY(endpoint.sendData(QByteArrayLiteral("first")));
    QTRY_COMPARE_WITH_TIMEOUT(answers, 5, 5000);
    // A zero timer fires only when the event loop gets its turn, so the flag shows that the
    // endpoint no longer holds the thread.
    QTimer::singleShot(0, &endpoint, [&] { later = true; });
    QTRY_VERIFY_WITH_TIMEOUT(later, 5000);
    QCOMPARE(answers, 5);
    QTRY_COMPARE_WITH_TIMEOUT(peer.received(), 6, 5000);
    // An answer that comes late is still delivered.
    QUdpSocket late;
    QVERIFY(late.bind(QHostAddress::LocalHost, 0));
    // Comes from a socket other than the silent peer, and must raise the counter from 5 to 6
    // although the wait for an answer is long over.
    late.writeDatagram(QByteArrayLiteral("late"), QHostAddress::LocalHost, endpoint.localPort());
    QTRY_COMPARE_WITH_TIMEOUT(answers, 6, 5000);
}

void TestSocketUdpEndpoint::batchLeavesWholeAndInOrder_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("endByClose");
    QTest::addRow("one datagram") << 1 << false;
    QTest::addRow("a window of 32") << 32 << false;
    // More than one system call takes.
    QTest::addRow("130, two devices' windows at once") << 130 << false;
    QTest::addRow("held ones go out at close") << 5 << true;
}

void TestSocketUdpEndpoint::batchLeavesWholeAndInOrder()
{
    QFETCH(int, count);
    QFETCH(bool, endByClose);
    SocketUdpEndpoint sender, first, second;
    QString why;
    QVERIFY2(bindFree(sender, &why), qPrintable(why));
    QVERIFY2(bindFree(first, &why), qPrintable(why));
    QVERIFY2(bindFree(second, &why), qPrintable(why));
    ArrivalLog toFirst(first), toSecond(second);
    sender.setRemoteHost(Loopback);

    // Blocks of every length up to a full one, numbered, alternately to two ports.
    QList<QByteArray> expectFirst, expectSecond;
    sender.beginBatch();
    for (int i = 0; i < count; ++i) {
        QByteArray datagram(4 + (i * 37) % 1469, static_cast<char>('a' + i % 26));
        datagram[0] = static_cast<char>(i >> 8);
        datagram[1] = static_cast<char>(i);
        const bool even = i % 2 == 0;
        sender.setRemotePort(even ? first.localPort() : second.localPort());
        QVERIFY2(sender.sendData(datagram), qPrintable(sender.errorString()));
        (even ? expectFirst : expectSecond).append(datagram);
    }
#ifndef Q_OS_WIN
    // Held until the batch ends.
    QTest::qWait(20);
    QVERIFY(toFirst.arrivals.isEmpty());
    QVERIFY(toSecond.arrivals.isEmpty());
#endif
    if (endByClose)
        sender.close();
    else
        sender.endBatch();

    QTRY_COMPARE_WITH_TIMEOUT(toFirst.data(), expectFirst, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(toSecond.data(), expectSecond, 5000);
    for (const Arrival &a : toFirst.arrivals + toSecond.arrivals)
        QCOMPARE(a.sourceIp, Loopback);
    if (endByClose)
        return;
    // After the batch each datagram leaves at once again.
    sender.setRemotePort(first.localPort());
    QVERIFY(sender.sendData(QByteArrayLiteral("after")));
    QTRY_COMPARE_WITH_TIMEOUT(toFirst.arrivals.size(), expectFirst.size() + 1, 5000);
    QCOMPARE(toFirst.arrivals.last().data, QByteArrayLiteral("after"));
}

// Runs the tests under a QCoreApplication, which supplies the event loop without needing a
// display. The moc include has to follow because the class with Q_OBJECT is defined in a source
// file, not a header.
QTEST_GUILESS_MAIN(TestSocketUdpEndpoint)
#include "tst_socketudpendpoint.moc"
