#include "deviceupload.h"

#include "progressdisplay.h"
#include "retransmissiontimer.h"
#include "tftpupload.h"
#include "udpendpoint.h"

#include <QEventLoop>
#include <QTimer>
#include <memory>

DeviceUpload::DeviceUpload(UdpEndpointFactory &endpoints, ProgressDisplay &progress, QObject *parent)
    : QObject(parent), m_endpoints(endpoints), m_progress(progress)
{
}

DeviceUpload::Outcome DeviceUpload::run(const QByteArray &image, const QString &deviceIp,
                                        const QString &localIp, const QString &interfaceName)
{
    std::unique_ptr<UdpEndpoint> winsock2(m_endpoints.createEndpoint(nullptr));
    // One block in flight: the endpoint may wait for each acknowledgement itself.
    winsock2->setLockStep(true);
    winsock2->setRemoteHost(deviceIp);
    winsock2->setRemotePort(TftpUpload::ServerPort);
    if (!winsock2->bind(LocalPort, localIp, interfaceName))
        return {false,
                QStringLiteral("Port %1 cannot be opened on %2: %3")
                    .arg(LocalPort)
                    .arg(localIp.isEmpty() ? QStringLiteral("0.0.0.0") : localIp, winsock2->errorString())};

    QTimer timer1;
    timer1.setInterval(1000);
    RetransmissionTimer retransmission(&timer1);
    TftpUpload upload;
    QEventLoop loop;
    Outcome outcome;
    const auto end = [&](bool finished, const QString &text) {
        outcome = {finished, text};
        loop.quit();
    };

    connect(winsock2.get(), &UdpEndpoint::dataArrival, &upload, [&] {
        upload.HandleDatagram(winsock2->getData(), winsock2->remoteHostIp(), winsock2->remoteHostPort());
    });
    connect(&retransmission, &RetransmissionTimer::timeout, &upload, &TftpUpload::HandleTick);
    connect(&upload, &TftpUpload::packetReady, winsock2.get(), [&](const QByteArray &packet, quint16 port) {
        // The endpoint's remote port follows every sender; the upload knows the device's.
        winsock2->setRemotePort(port);
        winsock2->sendData(packet);
    });
    connect(&upload, &TftpUpload::timerStartRequested, &retransmission, &RetransmissionTimer::start);
    connect(&upload, &TftpUpload::timerStopRequested, &retransmission, &RetransmissionTimer::stop);
    connect(&upload, &TftpUpload::UploadProgress, &upload, [this](int percent) { m_progress.show(percent); });
    connect(&upload, &TftpUpload::UploadFinished, &loop, [&] {
        m_progress.show(100);
        end(true, QStringLiteral("Data transmit finish"));
    });
    connect(&upload, &TftpUpload::PeerError, &loop, [&](int code) {
        const QString text = TftpUpload::TftpErrorText(code);
        end(false, text.isEmpty() ? QStringLiteral("The device ended the upload with TFTP error %1").arg(code)
                                  : text);
    });
    connect(&upload, &TftpUpload::UploadAborted, &loop,
            [&](int code) { end(false, TftpUpload::TftpErrorText(code)); });
    connect(&upload, &TftpUpload::UploadRefused, &loop, [&] {
        end(false,
            QStringLiteral("The device sent a request or an unknown packet instead of an acknowledgement"));
    });
    connect(&upload, &TftpUpload::UploadTimedOut, &loop, [&] { end(false, QStringLiteral("Time Out")); });

    if (!upload.StartUpload(image, deviceIp))
        return {false, QStringLiteral("The image cannot be uploaded")};
    // An outcome may already have come while starting (a failing send is not one).
    if (!upload.isOver())
        loop.exec();
    retransmission.halt();
    winsock2->close();
    return outcome;
}
