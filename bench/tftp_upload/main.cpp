// tftp_upload SERVER_IP IMAGE [LOCAL_IP [INTERFACE]]
// Uploads IMAGE with TftpUpload over a QtUdpEndpoint on port 14321, wired as the
// Download dialog wires them, and prints "bytes seconds cpu-seconds" of the transfer
// itself. Exit status 0 only when the server acknowledged the final block.
#include "qtudpendpoint.h"
#include "tftpupload.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: tftp_upload SERVER_IP IMAGE [LOCAL_IP [INTERFACE]]\n");
        return 2;
    }
    QFile file(args[2]);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "tftp_upload: %s\n", qPrintable(file.errorString()));
        return 2;
    }
    const QByteArray image = file.readAll();

    QtUdpEndpoint endpoint;
    endpoint.setRemoteHost(args[1]);
    endpoint.setRemotePort(TftpUpload::ServerPort);
    if (!endpoint.bind(14321, args.value(3), args.value(4))) {
        std::fprintf(stderr, "tftp_upload: %s\n", qPrintable(endpoint.errorString()));
        return 2;
    }
    QTimer timer;
    timer.setInterval(1000);
    TftpUpload upload;

    QObject::connect(&endpoint, &UdpEndpoint::dataArrival, &upload, [&] {
        upload.HandleDatagram(endpoint.getData(), endpoint.remoteHostIp(), endpoint.remoteHostPort());
    });
    QObject::connect(&timer, &QTimer::timeout, &upload, &TftpUpload::HandleTick);
    QObject::connect(&upload, &TftpUpload::packetReady, &endpoint,
                     [&](const QByteArray &packet, quint16 port) {
                         endpoint.setRemotePort(port);
                         endpoint.sendData(packet);
                     });
    QObject::connect(&upload, &TftpUpload::timerStartRequested, &timer, qOverload<>(&QTimer::start));
    QObject::connect(&upload, &TftpUpload::timerStopRequested, &timer, &QTimer::stop);

    int status = 1;
    const char *outcome = "cancelled";
    auto end = [&](int s, const char *what) {
        status = s;
        outcome = what;
        app.quit();
    };
    QObject::connect(&upload, &TftpUpload::UploadFinished, &app, [&] { end(0, "finished"); });
    QObject::connect(&upload, &TftpUpload::PeerError, &app, [&] { end(1, "device error"); });
    QObject::connect(&upload, &TftpUpload::UploadRefused, &app, [&] { end(1, "refused"); });
    QObject::connect(&upload, &TftpUpload::UploadTimedOut, &app, [&] { end(1, "time out"); });
    QObject::connect(&upload, &TftpUpload::UploadAborted, &app, [&] { end(1, "out of sequence"); });

    QElapsedTimer clock;
    double cpuAtStart = 0;
    QTimer::singleShot(0, &app, [&] {
        cpuAtStart = cpuSeconds();
        clock.start();
        if (!upload.StartUpload(image, args[1]))
            end(2, "image refused");
    });
    app.exec();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpuAtStart;
    std::printf("%lld %.6f %.6f %s\n", static_cast<long long>(image.size()), seconds, cpu, outcome);
    return status;
}
