#include "firmware/uploadresult.h"

QString uploadResultText(const UploadResult &result)
{
    // The device may hold the whole image: a re-run would flash it again.
    if (result.everyBlockSent)
        return result.text +
               QStringLiteral(": every block was sent and only the device's last acknowledgement "
                              "is missing, so the device may hold the whole image");
    if (!result.text.isEmpty())
        return result.text;
    switch (result.outcome) {
    case UploadOutcome::PeerError:
        return QStringLiteral("The device ended the upload with TFTP error %1").arg(result.code);
    case UploadOutcome::Refused:
        return QStringLiteral("The device sent a request or an unknown packet instead of an acknowledgement");
    case UploadOutcome::Stopped:
        return QStringLiteral("Stopped before the upload was over");
    case UploadOutcome::Finished:
    case UploadOutcome::TimedOut:
    case UploadOutcome::OutOfSequence:
    case UploadOutcome::OptionsRejected:
    case UploadOutcome::TooLarge:
    case UploadOutcome::SecondServer:
        break;
    }
    return QString();
}
