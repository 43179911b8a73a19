#pragma once

#include "tftpoptions.h"

#include <QMetaType>
#include <QString>

// How one device's upload ended.
enum class UploadOutcome
{
    // The device acknowledged the final block.
    Finished,
    // The device sent an error packet.
    PeerError,
    // The device sent a request or an unknown packet; our error reply went out.
    Refused,
    // No progress for the time-out.
    TimedOut,
    // The device acknowledged a block that was never sent; we told it so.
    OutOfSequence,
    // Ended on our side before it was over (the user or a signal).
    Stopped,
    // The device agreed to options that were not asked for; we sent it error 8.
    OptionsRejected,
    // The image needs more blocks than the agreed block size allows; nothing was sent.
    TooLarge,
    // A second TFTP server answered the write request even after the transfer had
    // started over: the device's copy may be cut short.
    SecondServer
};

struct UploadResult
{
    UploadOutcome outcome = UploadOutcome::Stopped;
    // PeerError: the low byte of the device's error code.
    int code = 0;
    // The window's words for the outcome; empty where it shows none.
    QString text;
    // Image bytes that the device has acknowledged.
    qint64 bytes = 0;
    // From the write request to the result.
    qint64 nanoseconds = 0;
    // The options the device and we agreed to, if any were asked.
    TftpAgreement agreement{};
    // TimedOut after the final block went out: every block was sent and only the
    // device's last acknowledgement is missing, so the device may hold the image.
    bool everyBlockSent = false;
    // A second server answered once data had gone out, and the transfer started over.
    bool restarted = false;

    bool finished() const { return outcome == UploadOutcome::Finished; }
};

Q_DECLARE_METATYPE(UploadResult)

// The outcome in words for a list of several devices (the companion's log, the window's
// summary of a batch): the window's own words where it has them, and words where the
// single upload closes without one.
QString uploadResultText(const UploadResult &result);
