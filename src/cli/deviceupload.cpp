/*
 * Wraps the signal-driven FirmwareUpload in a blocking call: run() opens it, starts it and turns a
 * local event loop until the ended signal supplies the outcome. Failures before the loop return
 * directly with a text of their own. The progress display is fed from the same loop.
 */
#include "deviceupload.h"

#include "firmwareupload.h"
#include "monotonicclock.h"
#include "progressdisplay.h"

#include <QEventLoop>

DeviceUpload::DeviceUpload(UdpEndpointFactory &endpoints, ProgressDisplay &progress, QObject *parent)
    : QObject(parent), m_endpoints(endpoints), m_progress(progress)
{
}

DeviceUpload::Outcome DeviceUpload::run(const QByteArray &image, const QString &deviceIp,
                                        const QString &localIp, const QString &interfaceName)
{
    FirmwareUpload upload(m_endpoints, MonotonicClock::steady());
    // One block in flight: the endpoint may wait for each acknowledgement itself.
    upload.setLockStep(true);
    if (!upload.open(localIp, interfaceName))
        return {false, upload.openProblem()};

    QEventLoop loop;
    Outcome outcome;
    // The loop is the context of both connections, so they end with it and the lambdas cannot
    // outlive the locals they capture by reference.
    connect(&upload, &FirmwareUpload::progress, &loop,
            [this](const QString &, int percent) { m_progress.show(percent); });
    connect(&upload, &FirmwareUpload::ended, &loop, [&](const QString &, const UploadResult &result) {
        if (result.finished())
            m_progress.show(100);
        outcome = {result.finished(), resultText(result)};
        loop.quit();
    });
    // A refused start must return here, since the loop below is left through the ended signal.
    if (!upload.start(image, deviceIp))
        return {false, QStringLiteral("The image cannot be uploaded")};
    loop.exec();
    upload.cancel();
    return outcome;
}

QString DeviceUpload::resultText(const UploadResult &result)
{
    // The result's own text wins; the switch only fills in for an empty one.
    if (!result.text.isEmpty())
        return result.text;
    // Where the window closes without a word, a log still needs one.
    switch (result.outcome) {
    case UploadOutcome::PeerError:
        return QStringLiteral("The device ended the upload with TFTP error %1").arg(result.code);
    case UploadOutcome::Refused:
        return QStringLiteral("The device sent a request or an unknown packet instead of an acknowledgement");
    case UploadOutcome::Stopped:
        return QStringLiteral("Stopped");
    // With no text of their own, these outcomes yield an empty string.
    case UploadOutcome::Finished:
    case UploadOutcome::TimedOut:
    case UploadOutcome::OutOfSequence:
        break;
    }
    return QString();
}
