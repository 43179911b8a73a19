// tftp_upload [--dialog] SERVER_IP IMAGE [LOCAL_IP [INTERFACE]]
// Uploads IMAGE to port 69 of SERVER_IP from port 14321 and prints "bytes seconds
// cpu-seconds outcome" of the transfer itself, from the write request to the outcome.
// Exit status 0 only when the server acknowledged the final block.
//   default   the Download dialog's exchange (FirmwareUpload: TftpUpload, SocketUdpEndpoint
//             and RetransmissionTimer, lock-step) in a console program
//   --dialog  the Download dialog itself on the offscreen platform, as the program runs
//             it: the path typed into Combo1 and Enter, the adapter's address and
//             interface from ProgramValues, progress bar and per-cent label updated,
//             the outcome's message box answered at once; only the ARP flush is not
//             started
#include "firmware/download.h"
#include "firmware/firmwareupload.h"
#include "firmware/tftpupload.h"
#include "management/programvalues.h"
#include "platform/clock.h"
#include "platform/linuxhostnetwork.h"
#include "platform/platform.h"
#include "platform/processstarter.h"
#include "platform/socketudpendpoint.h"
#include "platform/urlopener.h"
#include "platform/userprompts.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The transfer's wall and CPU time, from the first packet to the outcome.
struct Stopwatch
{
    QElapsedTimer clock;
    double cpuAtStart = 0;
    double seconds = 0;
    double cpu = 0;
    bool running = false;

    void start()
    {
        cpuAtStart = cpuSeconds();
        clock.start();
        running = true;
    }
    void stop()
    {
        if (!running)
            return;
        seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        cpu = cpuSeconds() - cpuAtStart;
        running = false;
    }
};

struct Outcome
{
    int status = 1;
    QByteArray text = "cancelled";
};

// Times the upload and records its outcome; `ended` runs after the outcome.
void watch(const TftpUpload &upload, Stopwatch &stopwatch, Outcome &outcome,
           const std::function<void()> &ended)
{
    QObject::connect(&upload, &TftpUpload::packetReady, &upload, [&stopwatch](const QByteArray &, quint16) {
        if (!stopwatch.running && stopwatch.seconds == 0)
            stopwatch.start();
    });
    auto end = [&stopwatch, &outcome, ended](int status, const char *text) {
        stopwatch.stop();
        outcome = {status, text};
        if (ended)
            ended();
    };
    QObject::connect(&upload, &TftpUpload::UploadFinished, &upload, [end] { end(0, "finished"); });
    QObject::connect(&upload, &TftpUpload::PeerError, &upload, [end] { end(1, "device error"); });
    QObject::connect(&upload, &TftpUpload::UploadRefused, &upload, [end] { end(1, "refused"); });
    QObject::connect(&upload, &TftpUpload::UploadTimedOut, &upload, [end] { end(1, "time out"); });
    QObject::connect(&upload, &TftpUpload::UploadAborted, &upload, [end] { end(1, "out of sequence"); });
}

int consoleUpload(int argc, char **argv, const QStringList &args)
{
    QCoreApplication app(argc, argv);
    QFile file(args[1]);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "tftp_upload: %s\n", qPrintable(file.errorString()));
        return 2;
    }
    const QByteArray image = file.readAll();

    SocketUdpEndpointFactory endpoints;
    FirmwareUpload upload(endpoints, systemClock());
    upload.setLockStep(true);
    DeviceTarget device;
    device.ip = args[0];
    device.adapterIp = args.value(2);
    device.adapter.name = args.value(3);

    Stopwatch stopwatch;
    Outcome outcome;
    watch(upload.upload(), stopwatch, outcome, [&app] { app.quit(); });

    QTimer::singleShot(0, &app, [&] {
        if (!upload.start(image, device)) {
            if (!upload.startProblem().isEmpty())
                std::fprintf(stderr, "tftp_upload: %s\n", qPrintable(upload.startProblem()));
            outcome = {2, "image refused"};
            app.quit();
        }
    });
    app.exec();
    upload.cancel();
    std::printf("%lld %.6f %.6f %s\n", static_cast<long long>(image.size()), stopwatch.seconds, stopwatch.cpu,
                outcome.text.constData());
    return outcome.status;
}

// Message boxes answered at once; the texts go to standard error.
class AnsweringPrompts : public UserPrompts
{
public:
    MessageBoxRequest::Answer showMessage(QWidget *, const MessageBoxRequest &request) override
    {
        std::fprintf(stderr, "tftp_upload: message \"%s\"\n", qPrintable(request.text));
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

int dialogUpload(int argc, char **argv, const QStringList &args)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 size = QFile(args[1]).size();

    AnsweringPrompts prompts;
    SocketUdpEndpointFactory endpoints;
    NoProcesses processes;
    NoUrls urls;
    LinuxHostNetwork network;
    LinuxHostSystem system;
    Platform platform{prompts, endpoints, processes, urls, network, system, [] { std::_Exit(3); }};
    ProgramValues values;
    values.SelectedDeviceIp = args[0];
    values.SelectedAdapterIp = args.value(2, QStringLiteral("0.0.0.0"));
    if (args.size() > 3) {
        values.AdapterCount = 1;
        values.HostAdapters[0].IpText = values.SelectedAdapterIp;
        values.HostAdapters[0].InterfaceName = args[3];
    }

    Download dialog(values, platform);
    Stopwatch stopwatch;
    Outcome outcome;
    // The dialog closes itself after the outcome.
    watch(dialog.upload(), stopwatch, outcome, {});
    QTimer::singleShot(0, &dialog, [&] {
        auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("Combo1"));
        combo->setEditText(args[1]);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(combo->lineEdit(), &press);
    });
    dialog.exec();
    std::printf("%lld %.6f %.6f %s\n", static_cast<long long>(size), stopwatch.seconds, stopwatch.cpu,
                outcome.text.constData());
    return outcome.status;
}

} // namespace

int main(int argc, char **argv)
{
    // The program's own choice: Qt's event loop instead of GLib's.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    const bool dialog = !args.isEmpty() && args.first() == QLatin1String("--dialog");
    if (dialog)
        args.removeFirst();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: tftp_upload [--dialog] SERVER_IP IMAGE [LOCAL_IP [INTERFACE]]\n");
        return 2;
    }
    return dialog ? dialogUpload(argc, argv, args) : consoleUpload(argc, argv, args);
}
