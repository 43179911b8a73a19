/*
 * Runs TFTP uploads to several devices side by side over UDP endpoints shared per adapter. A start
 * picks the endpoint of the device's adapter, claims a transfer, gives it a resend policy and
 * hands the image to its state machine. The machine's signals then send the packets, drive the
 * wait and report one outcome, while incoming datagrams find their machine by source address.
 * Transfers and links are kept until the whole object is destroyed, so the raw pointers between
 * them and those captured in the lambdas stay valid.
 */
#include "firmwareupload.h"

#include "adaptiveretransmission.h"
#include "platform/clock.h"
#include "platform/udpendpoint.h"
#include "retransmissiontimer.h"
#include "tftpupload.h"

#include <QPointer>
#include <QTimer>

// One upload to one device. Members are destroyed in reverse order, so the policy goes before the
// timer and the machine it works with.
struct FirmwareUpload::Transfer
{
    DeviceTarget device;
    Link *link = nullptr;
    TftpUpload machine;
    // Points to m_timer1 in the first transfer and to ownTimer in later ones.
    QTimer *timer = nullptr;
    std::unique_ptr<QTimer> ownTimer;
    std::unique_ptr<RetransmissionPolicy> retransmission;
    qint64 startedAt = 0;
    // Set by start() and not reset, even by cancel(): a transfer serves one upload, and the next
    // upload to the same device gets a new one.
    bool started = false;
    // Set by the first result; end() ignores later ones.
    bool ended = false;
};

// Port 14321 on one adapter: the device's own, named by its interface, or (without
// one) every local address.
struct FirmwareUpload::Link
{
    // False until linkFor() gives the link an adapter, as with the one the constructor makes.
    bool assigned = false;
    QString interfaceName;
    QString localIp;
    UdpEndpoint *endpoint = nullptr;
    // The remote host last set for sending, so that it is set again only when the next packet goes
    // to another device.
    QString sendHost;
    // Running transfers by device address. An entry lets datagrams in and blocks a second start()
    // to that device; end() and cancel() take it out.
    QHash<QString, Transfer *> byDevice;
};

// Both references are kept, so the factory and the clock must outlive this object.
FirmwareUpload::FirmwareUpload(UdpEndpointFactory &endpoints, const Clock &clock, QObject *parent)
    : QObject(parent), m_endpoints(endpoints), m_clock(clock)
{
    // Must exist before newTransfer(), which hands it to the first transfer and reads its interval
    // for the later ones.
    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(1000);
    // The first transfer and its endpoint `Winsock2` exist from the start, so that they
    // can be looked at before the upload begins; the endpoint is bound to the adapter of
    // the first device started.
    newTransfer();
    newLink();
}

// A transfer still running is dropped without a result, since end() is not called here.
FirmwareUpload::~FirmwareUpload()
{
    for (auto &transfer : m_transfers)
        if (transfer->retransmission)
            transfer->retransmission->halt();
    for (auto &link : m_links)
        link->endpoint->close();
}

// The lambda keeps the Link's address, which holds while m_links grows because the vector stores
// pointers. The new link is neither assigned nor bound; linkFor() does both.
FirmwareUpload::Link &FirmwareUpload::newLink()
{
    auto made = std::make_unique<Link>();
    made->endpoint = m_endpoints.createEndpoint(this);
    made->endpoint->setObjectName(QStringLiteral("Winsock2"));
    made->endpoint->setLockStep(m_lockStep);
    Link *link = made.get();
    connect(link->endpoint, &UdpEndpoint::dataArrival, this, [this, link] { datagramArrived(*link); });
    // Endpoint errors are not shown: a device that has gone away is caught by the
    // upload's time-out.
    m_links.push_back(std::move(made));
    return *link;
}

// Makes a transfer with its signals wired but no policy yet: that depends on the device and the
// settings at the time of start().
FirmwareUpload::Transfer &FirmwareUpload::newTransfer()
{
    auto transfer = std::make_unique<Transfer>();
    if (m_transfers.empty()) {
        transfer->timer = m_timer1;
    } else {
        transfer->ownTimer = std::make_unique<QTimer>();
        transfer->ownTimer->setInterval(m_timer1->interval());
        transfer->timer = transfer->ownTimer.get();
    }
    transfer->machine.setObjectName(QStringLiteral("TftpUpload"));
    wire(*transfer);
    m_transfers.push_back(std::move(transfer));
    return *m_transfers.back();
}

// Must run after transfer.device is set, because the seed is read from it, and once per transfer,
// because each call adds its connections again.
void FirmwareUpload::usePolicy(Transfer &transfer)
{
    if (m_adaptive) {
        auto adaptive = std::make_unique<AdaptiveRetransmission>(m_clock);
        adaptive->seed(transfer.device.roundTrip);
        transfer.retransmission = std::move(adaptive);
    } else {
        transfer.retransmission = std::make_unique<RetransmissionTimer>(transfer.timer, m_clock);
    }
    RetransmissionPolicy *retransmission = transfer.retransmission.get();
    TftpUpload *machine = &transfer.machine;
    machine->setRetransmissionPolicy(retransmission);
    // The window's transfer keeps its wire: the second server only hears error 5.
    machine->setSecondServerGuard(m_adaptive);
    connect(machine, &TftpUpload::confirmationRequested, retransmission,
            &RetransmissionPolicy::startConfirmation);
    connect(machine, &TftpUpload::requestRestarted, retransmission, &RetransmissionPolicy::restartRequest);
    Transfer *t = &transfer;
    connect(retransmission, &RetransmissionPolicy::timeout, machine, [this, t] { tick(*t); });
    connect(machine, &TftpUpload::timerStartRequested, retransmission, &RetransmissionPolicy::start);
    connect(machine, &TftpUpload::timerStopRequested, retransmission, &RetransmissionPolicy::stop);
}

// Runs when the transfer is made, before it has a device or a link, so the lambdas read both
// through `t` when a signal comes. Each closing signal becomes one call of end() with the outcome,
// a TFTP error code (0 where there is none) and the text.
void FirmwareUpload::wire(Transfer &transfer)
{
    TftpUpload *machine = &transfer.machine;
    Transfer *t = &transfer;
    connect(machine, &TftpUpload::packetReady, this, [t](const QByteArray &packet, quint16 port) {
        Link *link = t->link;
        if (!link)
            return;
        // The endpoint's remote port follows every sender; the machine knows which port
        // belongs to its device.
        if (link->sendHost != t->device.ip) {
            // Devices on one adapter share the endpoint, so with two uploads interleaved the host
            // changes back and forth here.
            link->sendHost = t->device.ip;
            link->endpoint->setRemoteHost(link->sendHost);
        }
        link->endpoint->setRemotePort(port);
        link->endpoint->sendData(packet);
    });
    connect(machine, &TftpUpload::UploadProgress, this,
            [this, t](int percent) { emit progress(t->device, percent); });
    connect(machine, &TftpUpload::UploadFinished, this, [this, t] {
        end(*t, {UploadOutcome::Finished, 0, QStringLiteral("Data transmit finish")});
    });
    connect(machine, &TftpUpload::PeerError, this, [this, t](int code, const QString &text) {
        end(*t, {UploadOutcome::PeerError, code, text});
    });
    connect(machine, &TftpUpload::UploadAborted, this, [this, t](int code) {
        end(*t, {UploadOutcome::OutOfSequence, code, TftpUpload::TftpErrorText(code)});
    });
    connect(machine, &TftpUpload::UploadRefused, this, [this, t] {
        end(*t, {UploadOutcome::Refused, 0, QString()});
    });
    connect(machine, &TftpUpload::UploadOptionsRejected, this, [this, t](const QString &problem) {
        end(*t, {UploadOutcome::OptionsRejected, 8,
                 QStringLiteral("The device's option acknowledgement cannot be taken: %1").arg(problem)});
    });
    connect(machine, &TftpUpload::UploadTooLarge, this, [this, t](int blockSize) {
        end(*t, {UploadOutcome::TooLarge, 0, TftpUpload::tooLargeText(blockSize)});
    });
    connect(machine, &TftpUpload::UploadSecondServer, this, [this, t] {
        end(*t, {UploadOutcome::SecondServer, 0, TftpUpload::secondServerText()});
    });
    connect(machine, &TftpUpload::UploadTimedOut, this, [this, t] {
        end(*t, {UploadOutcome::TimedOut, 0, QStringLiteral("Time Out")});
    });
}

// Kept as well as applied, so that links made later follow it too.
void FirmwareUpload::setLockStep(bool on)
{
    m_lockStep = on;
    for (auto &link : m_links)
        link->endpoint->setLockStep(on);
}

// Prefers the link that already has this interface and address, then an unassigned one, then a new
// one. With devices on adapters A, A and B, the first takes the constructor's link, the second
// shares it and the third gets a new link. Returns null with m_startProblem set when the port
// cannot be bound.
FirmwareUpload::Link *FirmwareUpload::linkFor(const DeviceTarget &device)
{
    const QString &interfaceName = device.adapter.name;
    const QString &localIp = device.adapterIp;
    Link *link = nullptr;
    for (auto &candidate : m_links)
        if (candidate->assigned && candidate->interfaceName == interfaceName && candidate->localIp == localIp)
            link = candidate.get();
    for (auto &candidate : m_links)
        if (!link && !candidate->assigned)
            link = candidate.get();
    if (!link)
        link = &newLink();
    // Assigned before binding is tried, so after a failure the next attempt for this adapter comes
    // back to the same link.
    link->assigned = true;
    link->interfaceName = interfaceName;
    link->localIp = localIp;
    // Any state but 0 counts as already open, and the port is not bound a second time.
    if (link->endpoint->state() != 0)
        return link;
    // Tied to the adapter, the endpoint sends through it even when a route to the
    // device's address points elsewhere (a foreign subnet on a direct cable).
    if (link->endpoint->bind(LocalPort, link->localIp, link->interfaceName)) {
        // Makes the next packet set the remote host again on the newly bound endpoint.
        link->sendHost.clear();
        return link;
    }
    const QString address = link->localIp.isEmpty() ? QStringLiteral("0.0.0.0") : link->localIp;
    const QString where =
        link->interfaceName.isEmpty() ? address : QStringLiteral("%1 (%2)").arg(address, link->interfaceName);
    // The last two texts are filled in by one arg() call, so a percent sign within the first is
    // not taken for a place marker.
    m_startProblem = QStringLiteral("Port %1 cannot be opened on %2: %3")
                         .arg(LocalPort)
                         .arg(where, link->endpoint->errorString());
    return nullptr;
}

// Each refusal comes before a transfer is claimed or counted, so a failed start leaves those as
// they were. startProblem() stays empty when the image length or a running transfer is the reason.
bool FirmwareUpload::start(const QByteArray &image, const DeviceTarget &device)
{
    m_startProblem.clear();
    const TftpUpload::ImageCheck check = m_optionRequest.any()
                                             ? TftpUpload::checkImageLength(image.size(), m_optionRequest)
                                             : TftpUpload::checkImageLength(image.size());
    if (check != TftpUpload::ImageCheck::Ok)
        return false;
    Link *link = linkFor(device);
    if (!link || link->byDevice.contains(device.ip))
        return false;
    Transfer *transfer = nullptr;
    for (auto &candidate : m_transfers) {
        // Only the constructor's transfer can be found here, as those made below are started at
        // once. The first upload therefore runs on Timer1 and is the one upload() shows.
        if (!candidate->started) {
            transfer = candidate.get();
            break;
        }
    }
    if (!transfer)
        transfer = &newTransfer();
    transfer->machine.setOptionRequest(m_optionRequest);
    transfer->device = device;
    transfer->link = link;
    transfer->started = true;
    usePolicy(*transfer);
    transfer->startedAt = m_clock.nanoseconds();
    // Entered and counted before the machine starts, so that end() finds both to undo however
    // early a result comes.
    link->byDevice.insert(device.ip, transfer);
    ++m_running;
    // Whatever the device answers comes through the event loop, after this returns.
    transfer->machine.StartUpload(image, device.ip);
    return true;
}

// Emits no `ended`, so the count is set to zero outright. The links keep their adapters and are
// bound again by a later start().
void FirmwareUpload::cancel()
{
    for (auto &link : m_links) {
        link->endpoint->close();
        link->byDevice.clear();
    }
    for (auto &transfer : m_transfers) {
        transfer->machine.Cancel();
        if (transfer->retransmission)
            transfer->retransmission->halt();
    }
    m_running = 0;
}

void FirmwareUpload::stop()
{
    // Each device that has answered hears that its transfer is over, instead of
    // waiting for a block that never comes; then nothing more is sent.
    for (auto &transfer : m_transfers) {
        if (!transfer->started || transfer->ended)
            continue;
        // Comes while the endpoint is still open, because the machine's packets leave through it;
        // cancel() closes it afterwards.
        transfer->machine.Stop();
        end(*transfer, {UploadOutcome::Stopped, 0, QString()});
    }
    cancel();
}

// Valid from construction on, as the first transfer is made there and stays.
const TftpUpload &FirmwareUpload::upload() const
{
    return m_transfers.front()->machine;
}

RetransmissionPolicy *FirmwareUpload::retransmission() const
{
    return m_transfers.front()->retransmission.get();
}

// Only the source address is matched here; the port goes to the machine, which knows the one its
// device uses.
void FirmwareUpload::datagramArrived(Link &link)
{
    const QByteArray datagram = link.endpoint->getData();
    const QString sourceIp = link.endpoint->remoteHostIp();
    Transfer *transfer = link.byDevice.value(sourceIp);
    if (!transfer)
        return;
    // An acknowledgement may move a window of blocks: they leave in one batch.
    const QPointer<UdpEndpoint> endpoint = link.endpoint;
    endpoint->beginBatch();
    transfer->machine.HandleDatagram(datagram, sourceIp, endpoint->remoteHostPort());
    // Handling may end the transfer and run the slots of `ended`. If the endpoint was destroyed
    // meanwhile, the pointer is null and there is no batch left to close.
    if (endpoint)
        endpoint->endBatch();
}

void FirmwareUpload::tick(Transfer &transfer)
{
    // A time-out resends a window or two.
    const QPointer<UdpEndpoint> endpoint = transfer.link ? transfer.link->endpoint : nullptr;
    if (endpoint)
        endpoint->beginBatch();
    transfer.machine.HandleTick();
    if (endpoint)
        endpoint->endBatch();
}

// Every reported result passes through here. The transfer leaves the table and the count before
// the signal, so a slot of `ended` sees the new running() and may start the same device again:
// when the first of two ends, it reads 1.
void FirmwareUpload::end(Transfer &transfer, UploadResult result)
{
    // The upload is over: its timer stops now, not at its next expiry behind whatever
    // the front end shows.
    if (transfer.retransmission)
        transfer.retransmission->halt();
    if (transfer.ended)
        return;
    // Set before the signal, so that a slot calling stop() does not get this transfer's result
    // twice.
    transfer.ended = true;
    if (transfer.link)
        transfer.link->byDevice.remove(transfer.device.ip);
    --m_running;
    result.bytes = transfer.machine.acknowledgedBytes();
    result.agreement = transfer.machine.agreement();
    result.restarted = transfer.machine.restarted();
    // True only for a time-out with the final block still unanswered, which tells it from one in
    // mid-image.
    result.everyBlockSent = result.outcome == UploadOutcome::TimedOut && transfer.machine.lastBlockPending();
    result.nanoseconds = m_clock.nanoseconds() - transfer.startedAt;
    emit ended(transfer.device, result);
}
