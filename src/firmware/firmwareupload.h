#pragma once

#include "management/devicetarget.h"
#include "uploadresult.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class Clock;
class QTimer;
class RetransmissionPolicy;
class TftpUpload;
class UdpEndpoint;
class UdpEndpointFactory;

// The firmware upload exchange, below both front ends: one TftpUpload per device with
// its retransmission timer, and one endpoint on host port 14321 per adapter, tied to
// that adapter, so that every datagram for a device leaves through the adapter the
// device answered on, whatever the host's routes say. Several devices may be started
// at once, through one adapter or several. A datagram goes to the transfer of its
// adapter and source address; any other is dropped unread. Each transfer reports its
// progress and one typed result; nothing here shows anything.
class FirmwareUpload : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 LocalPort = 14321;

    FirmwareUpload(UdpEndpointFactory &endpoints, const Clock &clock, QObject *parent = nullptr);
    ~FirmwareUpload() override;

    // The endpoints wait for each answer themselves (one transfer at a time only).
    void setLockStep(bool on);
    // Transfers started from now on resend after a wait that follows the measured
    // round trip (AdaptiveRetransmission, seeded with the device's round trip from the
    // search) instead of once a second on Timer1, and guard against a second TFTP
    // server (TftpUpload::setSecondServerGuard).
    void setAdaptiveRetransmission(bool on) { m_adaptive = on; }
    // Transfers started from now on offer these options (none by default: the
    // window's plain write request).
    void setOptionRequest(const TftpOptionRequest &request) { m_optionRequest = request; }

    // Sends the write request to `device` through its adapter: port 14321 on the
    // adapter's address, tied to its interface, bound by the first transfer through it.
    // A device without an adapter goes by the host's routes (from its adapterIp, or
    // every local address when that is empty). False when nothing was sent: the
    // image does not fit TFTP, the port cannot be bound (startProblem() says so in
    // words), or a transfer to that device is running.
    bool start(const QByteArray &image, const DeviceTarget &device);
    QString startProblem() const { return m_startProblem; }
    // Ends every transfer at once and closes the endpoints; nothing more is sent.
    void cancel();
    // Ends every running transfer with an error packet to its device (one that has
    // answered) and the result Stopped, then as cancel().
    void stop();
    // Transfers that have not reported their result yet.
    int running() const { return m_running; }

    // The first transfer's machine: the window's single upload.
    const TftpUpload &upload() const;
    // The first transfer's one-second timer, `Timer1`.
    QTimer *timer1() const { return m_timer1; }
    // The first transfer's retransmission, once it has started; null before.
    RetransmissionPolicy *retransmission() const;

signals:
    void progress(const DeviceTarget &device, int percent);
    void ended(const DeviceTarget &device, const UploadResult &result);

private:
    struct Transfer;
    struct Link;
    Transfer &newTransfer();
    Link &newLink();
    Link *linkFor(const DeviceTarget &device);
    void wire(Transfer &transfer);
    void usePolicy(Transfer &transfer);
    void datagramArrived(Link &link);
    void tick(Transfer &transfer);
    void end(Transfer &transfer, UploadResult result);

    Q_DISABLE_COPY(FirmwareUpload)
    UdpEndpointFactory &m_endpoints;
    const Clock &m_clock;
    QTimer *m_timer1 = nullptr;
    std::vector<std::unique_ptr<Transfer>> m_transfers;
    std::vector<std::unique_ptr<Link>> m_links;
    QString m_startProblem;
    int m_running = 0;
    bool m_adaptive = false;
    TftpOptionRequest m_optionRequest;
    bool m_lockStep = false;
};
