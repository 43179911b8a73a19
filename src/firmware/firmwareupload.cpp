#include "firmwareupload.h"

#include "adaptiveretransmission.h"
#include "platform/clock.h"
#include "platform/udpendpoint.h"
#include "retransmissiontimer.h"
#include "tftpupload.h"

#include <QTimer>

struct FirmwareUpload::Transfer
{
    QString deviceIp;
    TftpUpload machine;
    QTimer *timer = nullptr;
    std::unique_ptr<QTimer> ownTimer;
    std::unique_ptr<RetransmissionPolicy> retransmission;
    qint64 startedAt = 0;
    bool started = false;
    bool ended = false;
};

FirmwareUpload::FirmwareUpload(UdpEndpointFactory &endpoints, const Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock)
{
    m_endpoint = endpoints.createEndpoint(this);
    m_endpoint->setObjectName(QStringLiteral("Winsock2"));
    connect(m_endpoint, &UdpEndpoint::dataArrival, this, &FirmwareUpload::datagramArrived);
    // Endpoint errors are not shown: a device that has gone away is caught by the
    // upload's time-out.

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(1000);
    // The first transfer exists from the start, so that its timer and machine can be
    // looked at before the upload begins.
    newTransfer();
}

FirmwareUpload::~FirmwareUpload()
{
    for (auto &transfer : m_transfers)
        if (transfer->retransmission)
            transfer->retransmission->halt();
    m_endpoint->close();
}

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

void FirmwareUpload::usePolicy(Transfer &transfer)
{
    if (m_adaptive)
        transfer.retransmission = std::make_unique<AdaptiveRetransmission>(m_clock);
    else
        transfer.retransmission = std::make_unique<RetransmissionTimer>(transfer.timer, m_clock);
    RetransmissionPolicy *retransmission = transfer.retransmission.get();
    TftpUpload *machine = &transfer.machine;
    machine->setRetransmissionPolicy(retransmission);
    connect(retransmission, &RetransmissionPolicy::timeout, machine, &TftpUpload::HandleTick);
    connect(machine, &TftpUpload::timerStartRequested, retransmission, &RetransmissionPolicy::start);
    connect(machine, &TftpUpload::timerStopRequested, retransmission, &RetransmissionPolicy::stop);
}

void FirmwareUpload::wire(Transfer &transfer)
{
    TftpUpload *machine = &transfer.machine;
    Transfer *t = &transfer;
    connect(machine, &TftpUpload::packetReady, this, [this, t](const QByteArray &packet, quint16 port) {
        // The endpoint's remote port follows every sender; the machine knows which port
        // belongs to its device.
        if (m_sendHost != t->deviceIp) {
            m_sendHost = t->deviceIp;
            m_endpoint->setRemoteHost(m_sendHost);
        }
        m_endpoint->setRemotePort(port);
        m_endpoint->sendData(packet);
    });
    connect(machine, &TftpUpload::UploadProgress, this,
            [this, t](int percent) { emit progress(t->deviceIp, percent); });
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
    connect(machine, &TftpUpload::UploadTimedOut, this, [this, t] {
        end(*t, {UploadOutcome::TimedOut, 0, QStringLiteral("Time Out")});
    });
}

void FirmwareUpload::setLockStep(bool on)
{
    m_endpoint->setLockStep(on);
}

bool FirmwareUpload::open(const QString &localIp, const QString &interfaceName)
{
    m_openProblem.clear();
    if (m_endpoint->bind(LocalPort, localIp, interfaceName))
        return true;
    m_openProblem =
        QStringLiteral("Port %1 cannot be opened on %2: %3")
            .arg(LocalPort)
            .arg(localIp.isEmpty() ? QStringLiteral("0.0.0.0") : localIp, m_endpoint->errorString());
    return false;
}

bool FirmwareUpload::start(const QByteArray &image, const QString &deviceIp)
{
    if (m_endpoint->state() == 0 || m_byDevice.contains(deviceIp))
        return false;
    Transfer *transfer = nullptr;
    for (auto &candidate : m_transfers) {
        if (!candidate->started) {
            transfer = candidate.get();
            break;
        }
    }
    if (!transfer)
        transfer = &newTransfer();
    const TftpUpload::ImageCheck check = m_optionRequest.any()
                                             ? TftpUpload::checkImageLength(image.size(), m_optionRequest)
                                             : TftpUpload::checkImageLength(image.size());
    if (check != TftpUpload::ImageCheck::Ok)
        return false;
    transfer->machine.setOptionRequest(m_optionRequest);
    transfer->deviceIp = deviceIp;
    transfer->started = true;
    usePolicy(*transfer);
    transfer->startedAt = m_clock.nanoseconds();
    m_byDevice.insert(deviceIp, transfer);
    ++m_running;
    // Whatever the device answers comes through the event loop, after this returns.
    transfer->machine.StartUpload(image, deviceIp);
    return true;
}

void FirmwareUpload::cancel()
{
    m_endpoint->close();
    for (auto &transfer : m_transfers) {
        transfer->machine.Cancel();
        if (transfer->retransmission)
            transfer->retransmission->halt();
    }
    m_byDevice.clear();
    m_running = 0;
}

void FirmwareUpload::stop()
{
    // Each device that has answered hears that its transfer is over, instead of
    // waiting for a block that never comes; then nothing more is sent.
    for (auto &transfer : m_transfers) {
        if (!transfer->started || transfer->ended)
            continue;
        transfer->machine.Stop();
        end(*transfer, {UploadOutcome::Stopped, 0, QString()});
    }
    cancel();
}

const TftpUpload &FirmwareUpload::upload() const
{
    return m_transfers.front()->machine;
}

void FirmwareUpload::datagramArrived()
{
    const QByteArray datagram = m_endpoint->getData();
    const QString sourceIp = m_endpoint->remoteHostIp();
    Transfer *transfer = m_byDevice.value(sourceIp);
    if (!transfer)
        return;
    transfer->machine.HandleDatagram(datagram, sourceIp, m_endpoint->remoteHostPort());
}

void FirmwareUpload::end(Transfer &transfer, UploadResult result)
{
    // The upload is over: its timer stops now, not at its next expiry behind whatever
    // the front end shows.
    if (transfer.retransmission)
        transfer.retransmission->halt();
    if (transfer.ended)
        return;
    transfer.ended = true;
    m_byDevice.remove(transfer.deviceIp);
    --m_running;
    result.bytes = transfer.machine.acknowledgedBytes();
    result.agreement = transfer.machine.agreement();
    result.nanoseconds = m_clock.nanoseconds() - transfer.startedAt;
    emit ended(transfer.deviceIp, result);
}
