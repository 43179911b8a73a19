/*
 * An event loop carries datagrams between two UDP sockets and the Responder. drain() reads a
 * socket, decodes and logs each datagram and passes it to the Responder; take() logs the resulting
 * events and queues the planned sends by due time; sendDue() transmits what has come due. run()
 * has to block the stop signals before it creates their descriptor, and it opens the sockets
 * before it plans the start-up sends. After that it alternates sendDue() with a poll that sleeps
 * no longer than the next deadline. One clock supplies both the queue's deadlines and the log's
 * time stamps.
 */
#include "simulator.h"

#include "ipv4.h"
#include "jsonline.h"
#include "logrecords.h"
#include "logsink.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// Upper bound on datagrams taken per readiness event, so timers still get their turn
// under a flood.
constexpr int DrainLimit = 20000;

} // namespace

Simulator::Simulator(SimConfig config, LogSink &log) : m_responder(std::move(config)), m_log(log)
{
    // Time zero is construction, not the call to run(), so the exit limit also counts whatever
    // passes between the two.
    m_clock.start();
}

void Simulator::logEvent(const QByteArray &line)
{
    m_log.write(line);
}

void Simulator::logError(const QString &message)
{
    logEvent(JsonLine()
                 .addMilliseconds("t", m_clock.nsecsElapsed())
                 .add("event", QStringLiteral("error"))
                 .add("message", message)
                 .line());
}

// The outcome comes in by value so that its payloads can be moved into the queue. Nothing is
// transmitted here: even a send that is already due waits for the next sendDue().
void Simulator::take(Outcome outcome)
{
    for (const DeviceEvent &event : outcome.events)
        logEvent(deviceEventLine(m_clock.nsecsElapsed(), event, m_responder.device(event.device).mac));
    for (PlannedSend &send : outcome.sends) {
        const qint64 due = send.dueMs;
        // m_order grows with each queued send and breaks ties. Two sends due at 500 ms with orders
        // 7 and 8 leave as 7, then 8, which the heap alone would not guarantee.
        m_queue.push(Due{due, m_order++, std::move(send)});
    }
}

void Simulator::sendDue()
{
    // Send the whole due batch first and log it afterwards, so formatting log lines does
    // not stretch a burst of thousands of replies.
    struct Sent
    {
        PlannedSend send;
        qint64 nanoseconds;
        std::uint16_t localPort;
        int failure;
    };
    std::vector<Sent> batch;
    // Read once, so the batch is fixed at entry: a send that falls due while earlier ones go out
    // waits for the next call.
    const qint64 now = nowMs();
    while (!m_queue.empty() && m_queue.top().dueMs <= now) {
        // top() gives only const access, so the entry is copied before pop() destroys it. The
        // payload is an implicitly shared QByteArray, which keeps the copy cheap.
        PlannedSend send = m_queue.top().send;
        m_queue.pop();
        // The download socket is used only if the planned source port asks for it and the socket
        // is open. Everything else leaves through the management socket, whatever source port was
        // planned, which is why the socket's real port is kept for the log.
        UdpSocket &socket =
            send.sourcePort == Wire::DownloadPort && m_download.descriptor() >= 0 ? m_download : m_management;
        const int failure = socket.send(send.bytes, send.sourceIp, send.interfaceIndex, send.destinationIp,
                                        send.destinationPort);
        // The time is taken after send() returns, so it includes any wait for buffer room.
        batch.push_back(Sent{std::move(send), m_clock.nsecsElapsed(), socket.localPort(), failure});
    }
    for (const Sent &sent : batch) {
        const PlannedSend &send = sent.send;
        if (sent.failure != 0) {
            // A failed send is counted and logged but not queued again, and the Responder is not
            // told.
            ++m_sendFailures;
            logEvent(JsonLine()
                         .addMilliseconds("t", sent.nanoseconds)
                         .add("event", QStringLiteral("sendFailed"))
                         .add("kind", Wire::kindName(send.kind))
                         .add("device", send.device)
                         .add("from", ipv4Text(send.sourceIp))
                         .add("to", ipv4Text(send.destinationIp) + QLatin1Char(':') +
                                        QString::number(send.destinationPort))
                         .add("message", QString::fromLocal8Bit(std::strerror(sent.failure)))
                         .line());
            continue;
        }
        DatagramRecord record;
        record.nanoseconds = sent.nanoseconds;
        record.outgoing = true;
        record.kind = send.kind;
        record.localIp = send.sourceIp;
        record.localPort = sent.localPort;
        record.remoteIp = send.destinationIp;
        record.remotePort = send.destinationPort;
        record.interfaceName = m_management.interfaceName(send.interfaceIndex);
        record.bytes = send.bytes;
        record.broadcast = send.broadcast;
        // A send without a device keeps the index -1, which must not reach device().
        if (send.device >= 0) {
            record.device = send.device;
            record.deviceMac = m_responder.device(send.device).mac;
        }
        logEvent(datagramLine(record));
    }
}

// Reads until the socket is empty, fails or reaches the limit. Datagrams left behind by the limit
// keep the descriptor readable, so the next poll returns at once and no wake-up is lost.
void Simulator::drain(UdpSocket &socket, bool management)
{
    for (int i = 0; i < DrainLimit; ++i) {
        Arrival arrival;
        QString error;
        if (!socket.receive(arrival, &error)) {
            if (!error.isEmpty())
                logError(error);
            return;
        }
        DatagramRecord record;
        record.nanoseconds = m_clock.nsecsElapsed();
        record.localIp = arrival.destinationIp;
        record.localPort = socket.localPort();
        record.remoteIp = arrival.sourceIp;
        record.remotePort = arrival.sourcePort;
        record.interfaceName = socket.interfaceName(arrival.interfaceIndex);
        record.bytes = arrival.bytes;
        Outcome outcome;
        if (management) {
            const Wire::ManagementMessage message = Wire::decodeManagement(arrival.bytes);
            record.kind = message.kind;
            record.note = message.note;
            // An Unknown message was rejected before its sequence field was read, so there is no
            // number to log.
            if (message.kind != Wire::Kind::Unknown)
                record.sequence = message.sequence;
            // Logged before the Responder acts, so a request stands in the log ahead of the events
            // and replies it causes.
            logEvent(datagramLine(record));
            outcome = m_responder.onManagement(arrival, message, nowMs());
        } else {
            const Wire::DownloadMessage message = Wire::decodeDownload(arrival.bytes);
            record.kind = message.kind;
            record.note = message.note;
            record.text = message.text;
            logEvent(datagramLine(record));
            outcome = m_responder.onDownload(arrival, message, nowMs());
        }
        take(std::move(outcome));
        // Immediate answers leave before the next request is read.
        sendDue();
    }
}

int Simulator::run(QString *error)
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // signalfd only delivers signals that are blocked. Without this, SIGTERM would end the process
    // by its default action and the stop line would never be written.
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signalFd = signalfd(-1, &stopSignals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalFd < 0) {
        *error =
            QStringLiteral("cannot watch for signalFd: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return 1;
    }
    // Writing to a pipe whose reader has gone then returns an error instead of killing the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    if (!m_management.open(Wire::ManagementPort, error)) {
        ::close(signalFd);
        return 1;
    }
    // When no device needs this port the socket stays closed, and its descriptor of -1 is what the
    // later checks go by.
    if (m_responder.needsDownloadPort() && !m_download.open(Wire::DownloadPort, error)) {
        ::close(signalFd);
        return 1;
    }

    JsonLine ready;
    ready.addMilliseconds("t", m_clock.nsecsElapsed())
        .add("event", QStringLiteral("ready"))
        .add("devices", m_responder.deviceCount())
        .add("pid", static_cast<qint64>(::getpid()))
        .add("management", QStringLiteral("0.0.0.0:%1").arg(m_management.localPort()));
    if (m_download.descriptor() >= 0)
        ready.add("download", QStringLiteral("0.0.0.0:%1").arg(m_download.localPort()));
    logEvent(ready.line());

    take(m_responder.startUp(nowMs()));

    QString reason;
    while (reason.isEmpty()) {
        sendDue();
        const qint64 now = nowMs();
        if (m_exitAfterMs > 0 && now >= m_exitAfterMs) {
            reason = QStringLiteral("exit-after");
            break;
        }
        // The timeout is the smallest of one second, the time to the next send and the time to the
        // exit limit. At now = 400 with a send due at 650 and a limit of 500, it goes from 1000 to
        // 250 to 100 ms. An overdue send is clamped to 0, because poll takes a negative timeout as
        // waiting forever.
        qint64 wait = 1000;
        if (!m_queue.empty())
            wait = std::min(wait, std::max<qint64>(0, m_queue.top().dueMs - now));
        if (m_exitAfterMs > 0)
            wait = std::min(wait, m_exitAfterMs - now);

        pollfd fds[3] = {{signalFd, POLLIN, 0},
                         {m_management.descriptor(), POLLIN, 0},
                         {m_download.descriptor(), POLLIN, 0}};
        const nfds_t count = m_download.descriptor() >= 0 ? 3 : 2;
        const int ready = ::poll(fds, count, static_cast<int>(wait));
        if (ready < 0 && errno != EINTR) {
            *error = QStringLiteral("poll failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            ::close(signalFd);
            return 1;
        }
        // On a timeout or an interrupted call the loop starts over, which sends whatever has come
        // due.
        if (ready <= 0)
            continue;
        // Checked before the sockets, so a stop request wins over datagrams that are still
        // waiting.
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                reason = info.ssi_signo == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM");
            else
                reason = QStringLiteral("signal");
            break;
        }
        if (fds[1].revents & POLLIN)
            drain(m_management, true);
        if (count == 3 && (fds[2].revents & POLLIN))
            drain(m_download, false);
    }

    logEvent(JsonLine()
                 .addMilliseconds("t", m_clock.nsecsElapsed())
                 .add("event", QStringLiteral("stop"))
                 .add("reason", reason)
                 .add("unsent", static_cast<qint64>(m_queue.size()))
                 .add("sendFailures", m_sendFailures)
                 .line());
    m_management.close();
    m_download.close();
    ::close(signalFd);
    return 0;
}
