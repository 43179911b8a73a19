/*
 * Plays the devices on real sockets from one poll loop in run(). Management and download datagrams
 * are decoded, logged and given to the responder; take() logs the events it returns and queues its
 * sends, and sendDue() transmits them once their time has come. TFTP bypasses that queue: a
 * listener per device takes requests, and an accepted one gets a transfer with its own socket and
 * receiver, answered directly. The sockets must be open before the ready line is logged, and
 * transfers may only be removed between poll rounds, because a round finds them by index.
 */
#include "simulator.h"

#include "ipv4.h"
#include "jsonline.h"
#include "logrecords.h"
#include "logsink.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// Upper bound on datagrams taken per readiness event, so timers still get their turn
// under a flood.
constexpr int DrainLimit = 20000;
// Datagrams taken from one transfer before the others get their turn.
constexpr int TransferDrainLimit = 256;

QString endpointText(std::uint32_t ip, std::uint16_t port)
{
    return ipv4Text(ip) + QLatin1Char(':') + QString::number(port);
}

// Reads the opcode from the raw bytes, so a request that is not well formed is still logged as the
// read or write it tried to be.
Wire::Kind requestKind(const Tftp::Request &request, QByteArrayView bytes)
{
    const std::uint16_t opcode = Tftp::opcodeOf(bytes);
    if (opcode == static_cast<std::uint16_t>(Tftp::Opcode::WriteRequest))
        return Wire::Kind::TftpWriteRequest;
    if (opcode == static_cast<std::uint16_t>(Tftp::Opcode::ReadRequest))
        return Wire::Kind::TftpReadRequest;
    Q_UNUSED(request);
    return Wire::Kind::TftpOther;
}

} // namespace

// The clock starts here, so the times in the log count from construction and not from run().
Simulator::Simulator(SimConfig config, LogSink &log) : m_responder(std::move(config)), m_log(log)
{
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

// Events are logged at once, while sends wait in the queue until due. The rising m_order number
// records the planning order of sends that share a due time.
void Simulator::take(Outcome outcome)
{
    for (const DeviceEvent &event : outcome.events)
        logEvent(deviceEventLine(m_clock.nsecsElapsed(), event, m_responder.device(event.device).mac));
    for (PlannedSend &send : outcome.sends) {
        const qint64 due = send.dueMs;
        m_queue.push(Due{due, m_order++, std::move(send)});
    }
}

// The time is read once, so the batch is fixed by that moment. With sends due at 100, 100 and 140
// and a clock at 120, two leave now and the third stays queued for a later call.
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
    const qint64 now = nowMs();
    while (!m_queue.empty() && m_queue.top().dueMs <= now) {
        // top() gives only const access, so the send is copied out before pop() destroys the
        // entry.
        PlannedSend send = m_queue.top().send;
        m_queue.pop();
        // The planned source port picks the socket. When the download socket is not open, the
        // management socket sends instead, and the log then shows the port really used because it
        // is taken from the socket.
        UdpSocket &socket =
            send.sourcePort == Wire::DownloadPort && m_download.descriptor() >= 0 ? m_download : m_management;
        const int failure = socket.send(send.bytes, send.sourceIp, send.interfaceIndex, send.destinationIp,
                                        send.destinationPort);
        // The time is taken after the send call returns, so the later log line carries the moment
        // of sending and not the moment of formatting.
        batch.push_back(Sent{std::move(send), m_clock.nsecsElapsed(), socket.localPort(), failure});
    }
    for (const Sent &sent : batch) {
        const PlannedSend &send = sent.send;
        // A failed send gets its own event and no datagram line, so a tx line means that the
        // system accepted the datagram.
        if (sent.failure != 0) {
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
        if (send.device >= 0) {
            record.device = send.device;
            record.deviceMac = m_responder.device(send.device).mac;
        }
        logEvent(datagramLine(record));
    }
}

// Reads until receive() has nothing more to give or DrainLimit is reached; whatever is left is
// picked up in the next poll round. A false return with an empty error ends the loop quietly, one
// with a message is logged first.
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
            // Without a recognised message there is no sequence number to trust, so the key stays
            // out of the log line.
            if (message.kind != Wire::Kind::Unknown)
                record.sequence = message.sequence;
            // Logged before the responder acts, so the request stands in the log ahead of the
            // events and answers it causes.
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

// Opens one listener per device on that device's own address, so the host must have all those
// addresses configured. The first failure ends the attempt with the message in *error, and run()
// then stops before it reports ready.
bool Simulator::openTftp(QString *error)
{
    if (!m_tftpFolder.isEmpty() && !QDir().mkpath(m_tftpFolder)) {
        *error = QStringLiteral("cannot create the TFTP folder %1").arg(m_tftpFolder);
        return false;
    }
    // A socket per device and per transfer: take every descriptor the hard limit allows.
    rlimit files{};
    // Raising the soft limit up to the hard one needs no privilege. 2000 devices need 2000
    // descriptors for the listeners alone, before any transfer. If the limit still proves too low,
    // a later open fails and reports it.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    for (int i = 0; i < m_responder.deviceCount(); ++i) {
        TftpListener listener;
        listener.device = i;
        listener.ip = m_responder.device(i).ip;
        listener.socket = std::make_unique<UdpSocket>();
        if (!listener.socket->open(Tftp::ServerPort, error, listener.ip))
            return false;
        m_tftpListeners.push_back(std::move(listener));
    }
    return true;
}

// Logs one TFTP datagram after the attempt to send it. `failure` is an errno value, with 0 for
// success; a failure is counted and logged as an event in place of the datagram line.
void Simulator::logTftpSend(int device, std::uint32_t localIp, std::uint16_t localPort,
                            std::uint32_t remoteIp, std::uint16_t remotePort, Wire::Kind kind,
                            const QByteArray &bytes, int failure)
{
    if (failure != 0) {
        ++m_sendFailures;
        logEvent(JsonLine()
                     .addMilliseconds("t", m_clock.nsecsElapsed())
                     .add("event", QStringLiteral("sendFailed"))
                     .add("kind", Wire::kindName(kind))
                     .add("device", device)
                     .add("from", ipv4Text(localIp))
                     .add("to", endpointText(remoteIp, remotePort))
                     .add("message", QString::fromLocal8Bit(std::strerror(failure)))
                     .line());
        return;
    }
    DatagramRecord record;
    record.nanoseconds = m_clock.nsecsElapsed();
    record.outgoing = true;
    record.kind = kind;
    record.localIp = localIp;
    record.localPort = localPort;
    record.remoteIp = remoteIp;
    record.remotePort = remotePort;
    record.bytes = bytes;
    record.device = device;
    record.deviceMac = m_responder.device(device).mac;
    if (kind == Wire::Kind::TftpOptionAck) {
        // An OACK has the layout of a request without its file name and mode.
        QByteArray asRequest = QByteArray::fromHex("0002") + "f" + '\0' + "octet" + '\0' + bytes.mid(2);
        // An OACK of 00 06 "blksize" 0 "1468" 0 loses its two opcode bytes and gains the front of
        // a write request for a file "f" in octet mode. The request decoder then finds the same
        // option, and the log shows blksize=1468.
        record.options = Tftp::optionsText(Tftp::decodeRequest(asRequest).options);
    }
    logEvent(datagramLine(record));
}

// Takes requests on the device's TFTP server port. Each one is logged whether or not it is
// answered; then it is ignored, refused, or turned into a transfer.
void Simulator::drainTftpListener(TftpListener &listener)
{
    for (int i = 0; i < DrainLimit; ++i) {
        Arrival arrival;
        QString error;
        if (!listener.socket->receive(arrival, &error)) {
            if (!error.isEmpty())
                logError(error);
            return;
        }
        const Tftp::Request request = Tftp::decodeRequest(arrival.bytes);
        // Decided before the record is built, because the answer's note belongs in the log line of
        // the request.
        const TftpAnswer answer = answerRequest(m_responder.device(listener.device).tftp, request);
        DatagramRecord record;
        record.nanoseconds = m_clock.nsecsElapsed();
        record.kind = requestKind(request, arrival.bytes);
        record.localIp = listener.ip;
        record.localPort = Tftp::ServerPort;
        record.remoteIp = arrival.sourceIp;
        record.remotePort = arrival.sourcePort;
        record.interfaceName = listener.socket->interfaceName(arrival.interfaceIndex);
        record.bytes = arrival.bytes;
        record.text = request.fileName;
        record.options = Tftp::optionsText(request.options);
        record.note = request.wellFormed ? answer.note : request.note;
        record.device = listener.device;
        record.deviceMac = m_responder.device(listener.device).mac;
        logEvent(datagramLine(record));

        if (answer.type == TftpAnswer::Type::Silence)
            continue;
        if (answer.type == TftpAnswer::Type::Refusal) {
            // A refusal leaves from the server port, since no transfer socket exists for it.
            // Source address and interface are passed as 0 because the socket was opened on the
            // device's own address.
            const int failure =
                listener.socket->send(answer.reply, 0, 0, arrival.sourceIp, arrival.sourcePort);
            logTftpSend(listener.device, listener.ip, Tftp::ServerPort, arrival.sourceIp, arrival.sourcePort,
                        answer.replyKind, answer.reply, failure);
            continue;
        }
        startTransfer(listener, arrival, answer);
    }
}

// Handles an accepted request in three steps: repeat the first reply if this is the same request
// again, otherwise end the device's running transfer, then set up the new one.
void Simulator::startTransfer(const TftpListener &listener, const Arrival &arrival, const TftpAnswer &answer)
{
    // The same request again (its answer was lost): answer it again from the same port.
    for (const auto &t : m_transfers) {
        // Address and port must both match. A client that asks twice from port 5000 gets the first
        // reply again, while a request from port 5001 counts as new and replaces the transfer.
        // Once the receiver has started, the same port asking again also means a new transfer.
        if (t->device == listener.device && t->clientIp == arrival.sourceIp &&
            t->clientPort == arrival.sourcePort && !t->receiver->started() &&
            t->receiver->state() == TftpReceiver::State::Receiving) {
            sendTftp(*t, t->receiver->repeatFirstReply());
            return;
        }
    }
    // A device takes one image at a time: a new request replaces the one under way.
    for (auto &t : m_transfers) {
        if (t->device == listener.device && t->receiver->state() == TftpReceiver::State::Receiving) {
            // Logged first so that the outcome reads "replaced"; the logged flag then keeps the
            // closing of the receiver from adding a second line. It also closes the image file
            // before the new transfer opens the same path and empties it.
            logTransferEnd(*t, QStringLiteral("replaced"), QStringLiteral("a new write request arrived"));
            // An ERROR packet fed in by hand closes the receiver. The transfer stays in the list
            // until tftpTimers() removes it, because run() may be walking the list by index.
            t->receiver->onDatagram(Tftp::error(Tftp::ErrorCode::NotDefined, "replaced"), 0);
        }
    }
    auto transfer = std::make_unique<TftpTransfer>();
    transfer->device = listener.device;
    transfer->ip = listener.ip;
    transfer->clientIp = arrival.sourceIp;
    transfer->clientPort = arrival.sourcePort;
    transfer->startNs = m_clock.nsecsElapsed();
    transfer->socket = std::make_unique<UdpSocket>();
    QString error;
    // Port 0 lets the system choose a free port. That port identifies the transfer to the client,
    // as TFTP requires, and keeps its packets apart from new requests.
    if (!transfer->socket->open(0, &error, listener.ip)) {
        logError(error);
        return;
    }
    transfer->receiver =
        std::make_unique<TftpReceiver>(answer, m_responder.device(listener.device).tftp, nowMs());
    if (!m_tftpFolder.isEmpty()) {
        // The file is named after the device's address, for example 192.168.0.7.bin. The name in
        // the request is only logged and has no influence on the path, and a later image for the
        // same device overwrites the earlier one.
        transfer->path = QDir(m_tftpFolder).filePath(ipv4Text(listener.ip) + QStringLiteral(".bin"));
        transfer->fileFd = ::open(QFile::encodeName(transfer->path).constData(),
                                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // Failing to open the file does not end the transfer: the client is served as usual and
        // the end line carries the reason as writeError.
        if (transfer->fileFd < 0)
            transfer->writeError = QString::fromLocal8Bit(std::strerror(errno));
    }
    // Sent from the new socket and not from the listener, because the client learns the transfer's
    // port from the source of this first reply.
    const int failure = transfer->socket->send(answer.reply, 0, 0, arrival.sourceIp, arrival.sourcePort);
    logTftpSend(listener.device, listener.ip, transfer->socket->localPort(), arrival.sourceIp,
                arrival.sourcePort, answer.replyKind, answer.reply, failure);
    m_transfers.push_back(std::move(transfer));
}

// An empty packet means the receiver has nothing to say. Successful sends are not logged one by
// one, which would flood the log during an image; the end line gives the totals.
void Simulator::sendTftp(TftpTransfer &transfer, const QByteArray &packet)
{
    if (packet.isEmpty())
        return;
    const int failure = transfer.socket->send(packet, 0, 0, transfer.clientIp, transfer.clientPort);
    if (failure != 0)
        logTftpSend(transfer.device, transfer.ip, transfer.socket->localPort(), transfer.clientIp,
                    transfer.clientPort, Wire::Kind::TftpAck, packet, failure);
}

// Feeds waiting packets to the receiver, stores the payload it accepts and sends its reply.
// TransferDrainLimit bounds one visit, so a fast client cannot hold up the other transfers.
void Simulator::drainTransfer(TftpTransfer &transfer)
{
    for (int i = 0; i < TransferDrainLimit; ++i) {
        Arrival arrival;
        QString error;
        if (!transfer.socket->receive(arrival, &error)) {
            if (!error.isEmpty())
                logError(error);
            return;
        }
        if (arrival.sourceIp != transfer.clientIp || arrival.sourcePort != transfer.clientPort) {
            // Someone else's packet: told so, and the transfer goes on (RFC 1350).
            const QByteArray refusal = Tftp::error(Tftp::ErrorCode::UnknownTransferId, "Unknown transfer ID");
            const int failure = transfer.socket->send(refusal, 0, 0, arrival.sourceIp, arrival.sourcePort);
            logTftpSend(transfer.device, transfer.ip, transfer.socket->localPort(), arrival.sourceIp,
                        arrival.sourcePort, Wire::Kind::TftpError, refusal, failure);
            continue;
        }
        const TftpReceiver::Step step = transfer.receiver->onDatagram(arrival.bytes, nowMs());
        // After the first write error nothing more is written, since later data would land at the
        // wrong offset. The receiver still runs to its end.
        if (!step.payload.isEmpty() && transfer.fileFd >= 0 && transfer.writeError.isEmpty()) {
            const ssize_t written = ::write(transfer.fileFd, step.payload.data(), step.payload.size());
            // errno has a meaning only for a negative result. If 1000 of 1468 bytes are written,
            // the call itself succeeded, so the text is fixed instead.
            if (written != step.payload.size())
                transfer.writeError = written < 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                                  : QStringLiteral("short write");
        }
        // Comes after the write, so data is handed to the file before the client is told that it
        // arrived.
        sendTftp(transfer, step.reply);
        // Ended and Closed are tested separately: a receiver that has ended but is not yet closed
        // goes on being read, while its end line is already in the log.
        if (step.ended)
            logTransferEnd(transfer, tftpEndName(transfer.receiver->end()), transfer.receiver->endNote());
        if (transfer.receiver->state() == TftpReceiver::State::Closed)
            return;
    }
}

// Lets receivers whose deadline has passed repeat their reply or give up, then removes the closed
// transfers. run() calls it after the poll round, when no index into the list is in use any more.
void Simulator::tftpTimers()
{
    const qint64 now = nowMs();
    for (auto &t : m_transfers) {
        if (t->receiver->state() != TftpReceiver::State::Closed && t->receiver->deadlineMs() <= now) {
            sendTftp(*t, t->receiver->onTimeout(now));
            // onTimeout() must run first, as it is what can set the end to TimedOut. The logged
            // flag covers a transfer whose end was reported earlier.
            if (t->receiver->end() == TftpReceiver::End::TimedOut && !t->logged)
                logTransferEnd(*t, tftpEndName(TftpReceiver::End::TimedOut), t->receiver->endNote());
        }
    }
    std::erase_if(m_transfers, [](const std::unique_ptr<TftpTransfer> &t) {
        return t->receiver->state() == TftpReceiver::State::Closed;
    });
}

// Writes the one summary line of a transfer and closes its image file. Several paths can reach it
// for the same transfer; the flag makes the first outcome the one that counts.
void Simulator::logTransferEnd(TftpTransfer &t, const QString &outcome, const QString &note)
{
    if (t.logged)
        return;
    t.logged = true;
    // Closed before the line is written, so a test that sees tftpEnd can open the finished file.
    if (t.fileFd >= 0) {
        ::close(t.fileFd);
        t.fileFd = -1;
    }
    TftpReceiver &r = *t.receiver;
    JsonLine line;
    line.addMilliseconds("t", m_clock.nsecsElapsed())
        .add("event", QStringLiteral("tftpEnd"))
        .add("outcome", outcome)
        .add("device", t.device)
        .add("mac", macText(m_responder.device(t.device).mac))
        .add("local", endpointText(t.ip, t.socket->localPort()))
        .add("remote", endpointText(t.clientIp, t.clientPort))
        .add("blksize", r.blockSize())
        .add("windowsize", r.windowSize());
    // A negative size means there is none to report, so 0 is still logged as a size.
    if (r.transferSize() >= 0)
        line.add("tsize", r.transferSize());
    // The field "ms" is the length of the transfer, unlike "t", which counts from the start of the
    // clock: begun at 2000 ms and ended at 2350 ms, it gives 350.
    line.add("bytes", r.bytes())
        .add("blocks", r.blocks())
        .add("sha1", r.sha1().toHex())
        .add("rx", r.datagramsIn())
        .add("tx", r.datagramsOut())
        .add("repeats", r.repeats())
        .add("outOfOrder", r.outOfOrder())
        .addMilliseconds("ms", m_clock.nsecsElapsed() - t.startNs);
    if (!t.path.isEmpty())
        line.add("file", t.path);
    if (!t.writeError.isEmpty())
        line.add("writeError", t.writeError);
    if (!note.isEmpty())
        line.add("note", note);
    logEvent(line.line());
}

// Opens the sockets, announces ready and loops until a signal or the time limit gives a reason to
// stop. Returns 0 after such a stop, or 1 with the cause in *error.
int Simulator::run(QString *error)
{
    // A signalfd only receives signals that are blocked; unblocked, SIGTERM or SIGINT would end
    // the process before the stop line is written. Blocking them again here keeps run()
    // independent of its caller.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signalFd = signalfd(-1, &stopSignals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalFd < 0) {
        *error =
            QStringLiteral("cannot watch for signalFd: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return 1;
    }
    // Writing the log to a pipe whose reader has gone would otherwise kill the process; with the
    // signal ignored, the write returns an error instead.
    std::signal(SIGPIPE, SIG_IGN);

    if (!m_management.open(Wire::ManagementPort, error)) {
        ::close(signalFd);
        return 1;
    }
    if (m_responder.needsDownloadPort() && !m_download.open(Wire::DownloadPort, error)) {
        ::close(signalFd);
        return 1;
    }
    if (m_tftpEnabled && !openTftp(error)) {
        ::close(signalFd);
        return 1;
    }

    // Written only after the sockets are open, so a test that waits for this line can send at once
    // without losing its first datagram.
    JsonLine ready;
    ready.addMilliseconds("t", m_clock.nsecsElapsed())
        .add("event", QStringLiteral("ready"))
        .add("devices", m_responder.deviceCount())
        .add("pid", static_cast<qint64>(::getpid()))
        .add("management", QStringLiteral("0.0.0.0:%1").arg(m_management.localPort()));
    if (m_download.descriptor() >= 0)
        ready.add("download", QStringLiteral("0.0.0.0:%1").arg(m_download.localPort()));
    if (m_tftpEnabled)
        ready.add("tftp", static_cast<qint64>(m_tftpListeners.size()));
    logEvent(ready.line());

    // Planned after the ready line, so start-up delays do not include the time spent opening
    // sockets.
    take(m_responder.startUp(nowMs()));

    QString reason;
    while (reason.isEmpty()) {
        sendDue();
        const qint64 now = nowMs();
        // A limit of 0 means no limit, which is why the value is tested before it is compared.
        if (m_exitAfterMs > 0 && now >= m_exitAfterMs) {
            reason = QStringLiteral("exit-after");
            break;
        }
        // The wait ends at the nearest deadline and lasts at most a second. At 5000, with a send
        // due at 5040, a transfer deadline at 5025 and the exit at 6000, poll waits 25 ms. Overdue
        // times are raised to 0, because a negative timeout would make poll wait without end.
        qint64 wait = 1000;
        if (!m_queue.empty())
            wait = std::min(wait, std::max<qint64>(0, m_queue.top().dueMs - now));
        if (m_exitAfterMs > 0)
            wait = std::min(wait, m_exitAfterMs - now);
        for (const auto &t : m_transfers)
            wait = std::min(wait, std::max<qint64>(0, t->receiver->deadlineMs() - now));

        // Rebuilt each round because transfers come and go. The order is the key to reading the
        // results: signal, management, download, the listeners, then the transfers.
        std::vector<pollfd> fds;
        fds.reserve(3 + m_tftpListeners.size() + m_transfers.size());
        fds.push_back({signalFd, POLLIN, 0});
        fds.push_back({m_management.descriptor(), POLLIN, 0});
        fds.push_back({m_download.descriptor(), POLLIN, 0}); // -1 when closed: poll skips it
        for (const TftpListener &l : m_tftpListeners)
            fds.push_back({l.socket->descriptor(), POLLIN, 0});
        for (const auto &t : m_transfers)
            fds.push_back({t->socket->descriptor(), POLLIN, 0});
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait));
        // An interrupted poll is no error; the round is skipped and the loop computes a new wait.
        if (ready < 0 && errno != EINTR) {
            *error = QStringLiteral("poll failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            ::close(signalFd);
            return 1;
        }
        if (ready > 0) {
            // The stop signal is looked at first and leaves the loop at once, so datagrams waiting
            // in the same round are not read.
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
            if (fds[2].revents & POLLIN)
                drain(m_download, false);
            std::size_t at = 3;
            // The index moves on for each listener, ready or not, so that it points at the first
            // transfer afterwards.
            for (TftpListener &l : m_tftpListeners)
                if (fds[at++].revents & POLLIN)
                    drainTftpListener(l);
            // Transfers started just now are not in this poll round; indices stay valid
            // because new ones are only appended.
            const std::size_t polled = fds.size() - at;
            // With 4 listeners and 2 polled transfers there are 9 entries; `at` is 7 here, so 2
            // transfers are visited even if a listener has just added a third.
            for (std::size_t k = 0; k < polled; ++k)
                if (fds[at + k].revents & POLLIN)
                    drainTransfer(*m_transfers[k]);
        }
        if (m_tftpEnabled)
            tftpTimers();
    }

    // "unsent" counts the sends still queued for a later time, which are dropped here.
    logEvent(JsonLine()
                 .addMilliseconds("t", m_clock.nsecsElapsed())
                 .add("event", QStringLiteral("stop"))
                 .add("reason", reason)
                 .add("unsent", static_cast<qint64>(m_queue.size()))
                 .add("sendFailures", m_sendFailures)
                 .line());
    // Transfers cut off by the stop still get their end line, after the stop line, and their files
    // are closed. This has to come before the lists are cleared, because the line reads the port
    // from the transfer's socket.
    for (auto &t : m_transfers)
        if (t->receiver->state() == TftpReceiver::State::Receiving)
            logTransferEnd(*t, QStringLiteral("stopped"), reason);
    m_transfers.clear();
    m_tftpListeners.clear();
    m_management.close();
    m_download.close();
    ::close(signalFd);
    return 0;
}
