#pragma once

#include "uploadresult.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class Clock;
class QTimer;
class TftpUpload;
class UdpEndpoint;
class UdpEndpointFactory;

// The firmware upload exchange, below both front ends: one endpoint on host port 14321
// (the address and interface of the adapter that reaches the devices), and one
// TftpUpload per device with its retransmission timer. Datagrams go to the transfer of
// their source address; a datagram from any other address is dropped unread. Each
// transfer reports its progress and one typed result; nothing here shows anything.
class FirmwareUpload : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 LocalPort = 14321;

    FirmwareUpload(UdpEndpointFactory &endpoints, const Clock &clock, QObject *parent = nullptr);
    ~FirmwareUpload() override;

    // The endpoint waits for each answer itself (one transfer at a time only).
    void setLockStep(bool on);
    // Transfers started from now on resend after a wait that follows the measured
    // round trip (AdaptiveRetransmission) instead of once a second on Timer1.
    void setAdaptiveRetransmission(bool on) { m_adaptive = on; }
    // Transfers started from now on offer these options (none by default: the
    // window's plain write request).
    void setOptionRequest(const TftpOptionRequest &request) { m_optionRequest = request; }
    // Binds port 14321. With `localIp` empty, on every local address. On failure the
    // words for it are in openProblem() and nothing has been sent.
    bool open(const QString &localIp, const QString &interfaceName);
    QString openProblem() const { return m_openProblem; }

    // Sends the write request to `deviceIp`; false (nothing sent) when the image does
    // not fit TFTP, the endpoint is not open or a transfer to that device is running.
    bool start(const QByteArray &image, const QString &deviceIp);
    // Ends every transfer at once and closes the endpoint; nothing more is sent.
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

signals:
    void progress(const QString &deviceIp, int percent);
    void ended(const QString &deviceIp, const UploadResult &result);

private:
    struct Transfer;
    Transfer &newTransfer();
    void wire(Transfer &transfer);
    void usePolicy(Transfer &transfer);
    void datagramArrived();
    void end(Transfer &transfer, UploadResult result);

    Q_DISABLE_COPY(FirmwareUpload)
    const Clock &m_clock;
    UdpEndpoint *m_endpoint = nullptr;
    QTimer *m_timer1 = nullptr;
    std::vector<std::unique_ptr<Transfer>> m_transfers;
    QHash<QString, Transfer *> m_byDevice;
    QString m_openProblem;
    QString m_sendHost;
    int m_running = 0;
    bool m_adaptive = false;
    TftpOptionRequest m_optionRequest;
};
